// The preference set of a profile's client-initialization settings: kept as its
// changes to the shared defaults while the profile is read and merged, and built
// whole when asked for. What callers read must not depend on when that happens.
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Model/PromptEntry.h"
#include "LogCapture.h"
#include "ParsedProfile.h"

namespace
{

using profile_test::parseProfile;
using profile_test::profileText;

const char kProfileBody[] = R"(
<ProxySettings UserControllable="true">Override<PublicProxyServerAddress UserControllable="true">proxy:8080</PublicProxyServerAddress></ProxySettings>
<PPPExclusion UserControllable="true">Override<PPPExclusionServerIP UserControllable="true">10.1.1.1</PPPExclusionServerIP></PPPExclusion>
<AutoConnectOnStart UserControllable="true">true</AutoConnectOnStart>
<LocalLanAccess>true</LocalLanAccess>
<CertificateStoreLinux>Machine</CertificateStoreLinux>)";

std::unique_ptr<PreferenceInfo> defaultSet()
{
    return std::unique_ptr<PreferenceInfo>(PreferenceInfoBase::createDefaultPreferenceInfo());
}

// Each preference of the set as "name=value flags", the flags as four digits.
std::vector<std::string> describe(const PreferenceInfo& set)
{
    std::vector<std::string> lines;
    for (const Preference* preference : set.getAllPreferences())
    {
        std::string line = PreferenceBase::getPreferenceNameFromId(preference->getPreferenceId()) + "=" +
                           preference->getPreferenceValue() + " ";
        for (unsigned flag = 0; flag < UnknownAttribute; ++flag)
        {
            line += preference->getPreferenceAttribute(static_cast<PreferenceAttribute>(flag)) ? "1" : "0";
        }
        lines.push_back(line);
    }
    return lines;
}

// What the settings' queries answer for every preference: its value and its four flags.
std::vector<std::string> queries(const HostInitSettings& settings)
{
    std::vector<std::string> answers;
    for (unsigned index = 0; index < UnknownPreference; ++index)
    {
        const auto id = static_cast<PreferenceId>(index);
        if (!PreferenceBase::isValidPreference(id))
        {
            continue;
        }
        std::string answer = PreferenceBase::getPreferenceNameFromId(id) + (settings.isEnabled(id) ? " on " : " off ");
        for (unsigned flag = 0; flag < UnknownAttribute; ++flag)
        {
            answer += settings.isEnabled(id, static_cast<PreferenceAttribute>(flag)) ? "1" : "0";
        }
        answers.push_back(answer);
    }
    return answers;
}

TEST(ProfilePreferenceSet, EditedParentsKeepTheirChildren)
{
    const auto parsed = parseProfile(profileText(kProfileBody));
    ASSERT_EQ(parsed.status, 0);
    PreferenceInfo* set = parsed.settings->getPreferenceInfo();
    ASSERT_NE(set, nullptr);

    for (const auto& [parentId, childId] :
         {std::pair{ProxySettings, PublicProxyServerAddress}, std::pair{PPPExclusion, PPPExclusionServerIP}})
    {
        SCOPED_TRACE(PreferenceBase::getPreferenceNameFromId(parentId));
        Preference* parent = nullptr;
        Preference* child = nullptr;
        ASSERT_TRUE(set->getPreference(parentId, parent));
        ASSERT_TRUE(set->getPreference(childId, child));
        EXPECT_TRUE(parent->getPreferenceAttribute(UserControllable));
        EXPECT_TRUE(child->getPreferenceAttribute(UserControllable));
        EXPECT_EQ(parent->getChildren(), std::list<Preference*>{child});

        std::list<std::pair<Preference*, unsigned>> sorted;
        set->getAllPreferencesSorted(sorted);
        auto at = sorted.begin();
        while (at != sorted.end() && at->first != parent)
        {
            ++at;
        }
        ASSERT_NE(at, sorted.end());
        ASSERT_NE(std::next(at), sorted.end());
        EXPECT_EQ(std::next(at)->first, child);
        EXPECT_EQ(std::next(at)->second, at->second + 1);
    }
    EXPECT_EQ(set->countPreferences(), defaultSet()->countPreferences());
}

TEST(ProfilePreferenceSet, QueriesAnswerTheSameBeforeAndAfterTheWholeSetIsBuilt)
{
    const auto early = parseProfile(profileText(kProfileBody));
    const auto late = parseProfile(profileText(kProfileBody));
    ASSERT_EQ(early.status, 0);
    ASSERT_EQ(late.status, 0);
    const std::vector<std::string> before = queries(*late.settings);

    // One set is built whole at once, the other after its queries.
    const std::vector<std::string> built = describe(*early.settings->getPreferenceInfo());
    EXPECT_EQ(queries(*early.settings), before);
    EXPECT_EQ(describe(*late.settings->getPreferenceInfo()), built);
    EXPECT_EQ(early.settings->getPreferenceInfo()->getString(), late.settings->getPreferenceInfo()->getString());

    // A change made after the set was built, as the profile manager makes one, is seen by both ways of reading.
    EXPECT_FALSE(late.settings->isEnabled(EnableAutomaticServerSelection, UserControllable));
    late.settings->setActiveElement(EnableAutomaticServerSelection);
    late.settings->setAttribute(PreferenceBase::getAttributeNameFromId(UserControllable), "true");
    EXPECT_TRUE(late.settings->isEnabled(EnableAutomaticServerSelection, UserControllable));
    Preference* selection = nullptr;
    ASSERT_TRUE(late.settings->getPreferenceInfo()->getPreference(EnableAutomaticServerSelection, selection));
    EXPECT_TRUE(selection->getPreferenceAttribute(UserControllable));

    // Reset brings back the catalogue defaults, whether or not the set was built.
    const std::string defaults = defaultSet()->getString();
    for (const auto* parsed : {&early, &late})
    {
        parsed->settings->Reset();
        EXPECT_FALSE(parsed->settings->isEnabled(AutoConnectOnStart));
        EXPECT_EQ(parsed->settings->getPreferenceInfo()->getString(), defaults);
    }
}

TEST(ProfilePreferenceSet, ValuesAreTakenAndReadAsThePreferenceTakesAndReadsThem)
{
    // The set keeps only what a profile changed; a value it is given must be refused,
    // stored and read back as the preference itself does it (a choice's label or value,
    // a check box's words, free text), whether the whole set is built or not.
    for (unsigned index = 0; index < UnknownPreference; ++index)
    {
        const auto id = static_cast<PreferenceId>(index);
        // That name opens the trusted-server section instead of taking a value.
        if (!PreferenceBase::isValidPreference(id) || id == TrustedHttpsServerList)
        {
            continue;
        }
        const PreferenceBase::PreferenceDefinition& row = PreferenceBase::sm_defaultPreferences[id];
        std::vector<std::string> candidates = {"true", "false", "", "no such choice"};
        for (unsigned option = 0; option < row.optionCount; ++option)
        {
            candidates.emplace_back(row.optionLabels[option]);
            candidates.emplace_back(row.optionValues[option]);
        }
        for (const std::string& value : candidates)
        {
            SCOPED_TRACE(PreferenceBase::getPreferenceNameFromId(id) + " = \"" + value + "\"");
            const std::unique_ptr<Preference> reference(PreferenceBase::createPreferenceFromId(id));
            ASSERT_NE(reference, nullptr);
            static_cast<void>(reference->setPreferenceValue(value));

            HostInitSettings settings;
            settings.setActiveElement(id);
            settings.setActiveElementValue(value);
            EXPECT_TRUE(settings.compareValue(id, reference->getPreferenceValue()));
            Preference* built = nullptr;
            ASSERT_TRUE(settings.getPreferenceInfo()->getPreference(id, built));
            EXPECT_EQ(built->getPreferenceValue(), reference->getPreferenceValue());
            EXPECT_EQ(built->getPromptEntry()->getValue(), reference->getPromptEntry()->getValue());
        }
    }
}

TEST(ProfilePreferenceSet, MovesPastTheTopLevelPreferencesAreLoggedAndChangeNothing)
{
    const unsigned topLevel = static_cast<unsigned>(defaultSet()->getListPreferences().size());
    const unsigned repeats = topLevel + 3;
    std::string body = "<LocalLanAccess>true</LocalLanAccess>";
    for (unsigned repeat = 1; repeat < repeats; ++repeat)
    {
        body += "<AutoConnectOnStart>true</AutoConnectOnStart>";
    }

    vqc_test::LogCapture log;
    const auto parsed = parseProfile(profileText(body));
    ASSERT_EQ(parsed.status, 0);
    // Each element ends at the next place; the places from the length of the list on are refused.
    for (unsigned place = topLevel; place < repeats; ++place)
    {
        SCOPED_TRACE(place);
        EXPECT_EQ(log.count("Trying to add preference 6 to position " + std::to_string(place)), 1u);
    }
    EXPECT_EQ(log.count("Trying to add preference"), repeats - topLevel);
    const std::vector<Preference*>& order = parsed.settings->getPreferenceInfo()->getListPreferences();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0]->getPreferenceId(), LocalLanAccess);
    EXPECT_EQ(order[topLevel - 1]->getPreferenceId(), AutoConnectOnStart);
}

TEST(ProfilePreferenceSet, ConcurrentReadersGetOneWholeSet)
{
    const auto parsed = parseProfile(profileText(kProfileBody));
    ASSERT_EQ(parsed.status, 0);
    const HostInitSettings& settings = *parsed.settings;
    const std::vector<std::string> expected = queries(settings);

    constexpr unsigned kReaders = 4;
    std::vector<PreferenceInfo*> sets(kReaders, nullptr);
    std::vector<std::vector<std::string>> answers(kReaders);
    std::vector<std::thread> readers;
    for (unsigned reader = 0; reader < kReaders; ++reader)
    {
        readers.emplace_back(
            [&, reader]
            {
                answers[reader] = queries(settings);
                sets[reader] = settings.getPreferenceInfo();
            });
    }
    for (std::thread& reader : readers)
    {
        reader.join();
    }
    for (unsigned reader = 0; reader < kReaders; ++reader)
    {
        EXPECT_EQ(sets[reader], settings.getPreferenceInfo());
        EXPECT_EQ(answers[reader], expected);
    }
}

} // namespace
