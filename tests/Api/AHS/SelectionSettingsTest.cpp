// The selection's settings from the preferences of a profile. This platform does
// not know the two numeric preferences, so while selection is enabled their reads
// fail (logged) and the defaults stay.

#include <string>

#include <gtest/gtest.h>

#include "AhsNamespace.h"
#include "Api/AHS/AHSSettings.h"
#include "LogCapture.h"

namespace
{

// Writes a profile into a private namespace, loads the preferences there and checks what
// GetSettings makes of them. Each row changes only the text of the enabling element; the two
// numbers in the profile stay the same. Whether they were read is told from the log, since the
// resulting values are the defaults either way.
struct SettingsCase
{
    const char* name;
    const char* enable;
    bool enabled;
};

class SelectionSettings : public testing::TestWithParam<SettingsCase>
{
};

TEST_P(SelectionSettings, EnabledOnlyByExactlyTrueAndOnlyThenAreTheNumbersRead)
{
    const SettingsCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    // The enabling value is the text in front of the two nested elements, so it shares its parent
    // with them. Their numbers, 50 and 8, differ from the defaults 20 and 4, so a successful read
    // would show.
    ns.writeFile(ahs_test::kProfileDir + "corp.xml",
                 ahs_test::profile({{"Gate", "gate.test"}},
                                   std::string("<EnableAutomaticServerSelection UserControllable=\"false\">") +
                                       c.enable +
                                       "<AutoServerSelectionImprovement>50</AutoServerSelectionImprovement>"
                                       "<AutoServerSelectionSuspendTime>8</AutoServerSelectionSuspendTime>"
                                       "</EnableAutomaticServerSelection>"));
    ahs_test::inNamespace(ns,
                          [&c]
                          {
                              // The preferences have to exist before GetSettings runs, and the
                              // capture starts after them so that messages from setting them up
                              // are not counted.
                              ahs_test::Preferences preferences;
                              vqc_test::LogCapture log;
                              HS_SETTINGS settings;
                              CAHSSettings::GetSettings(settings);
                              EXPECT_EQ(settings.bEnabled, c.enabled);
                              EXPECT_EQ(settings.uiImprovementPercent, 20u);
                              EXPECT_EQ(settings.uiSuspendTime, 4u);
                              // One failed read per number when enabled, none otherwise.
                              const std::size_t reads = c.enabled ? 1u : 0u;
                              EXPECT_EQ(log.count("AutoServerSelectionImprovement"), reads);
                              EXPECT_EQ(log.count("AutoServerSelectionSuspendTime"), reads);
                          });
}

// The comparison is exact: "TRUE" and "1" leave selection off just as "false" does.
INSTANTIATE_TEST_SUITE_P(Table, SelectionSettings,
                         testing::Values(SettingsCase{"True", "true", true},
                                         SettingsCase{"UpperCaseTrue", "TRUE", false}, SettingsCase{"One", "1", false},
                                         SettingsCase{"False", "false", false}),
                         [](const testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

} // namespace
