// The preferences the application edits through the real engine, inside a private
// namespace: the set it is handed, the user file the engine writes and the update
// the agent stand-in receives for the global file (or, too large for a frame, the
// log line of the failure).

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceInfo.h"
#include "FullCapabilityAttach.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "RecordingApp.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string kProfileDir = "/opt/varek/qorvelclient/vpn/profile/";

// A profile with two switches the user controls, a combo with a text-input child
// and a preference the user does not control.
std::string profile(const std::string& hostName)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ClientInitialization>"
           "<LocalLanAccess UserControllable=\"true\">false</LocalLanAccess>"
           "<AutoConnectOnStart UserControllable=\"true\">false</AutoConnectOnStart>"
           "<PPPExclusion UserControllable=\"true\">Override"
           "<PPPExclusionServerIP UserControllable=\"true\">10.1.1.1</PPPExclusionServerIP></PPPExclusion>"
           "<AutoReconnect>true</AutoReconnect>"
           "</ClientInitialization><ServerList><HostEntry><HostName>" +
           hostName + "</HostName><HostAddress>" + hostName +
           ".example.test</HostAddress></HostEntry>"
           "</ServerList></KestrelinkProfile>\n";
}

std::string userFile(const vqc_test::PrivateNamespace& ns)
{
    return ns.home() + "/.vpn/.kestrelink";
}

void expectInChild(const vqc_test::PrivateNamespace& ns, const std::function<void()>& body)
{
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(30));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

// Attaches an application to the stand-in, runs body, detaches and gives the
// stand-in's event lines once it has ended (it serves one client). With
// closeAfterUpdate the stand-in ends the session once it has acknowledged a
// preference update; the body's awaitUpdate waits for that.
std::string withAttachedApp(const std::function<void(RecordingApp&, const std::function<void()>&)>& body,
                            bool closeAfterUpdate = true)
{
    vqc_test::PythonPeer agent("agent_standin.py", {"--max-seconds", "30", "--exit-after-clients", "1", "--set",
                                                    closeAfterUpdate ? R"({"close_after":[17]})" : "{}"});
    EXPECT_TRUE(agent.started());
    static_cast<void>(agent.port());
    bool ended = false;
    const std::function<void()> awaitUpdate = [&]
    {
        EXPECT_EQ(agent.waitForExit(), 0);
        ended = true;
    };
    {
        RecordingApp app;
        EXPECT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
        body(app, awaitUpdate);
        app.detach();
    }
    if (!ended)
    {
        EXPECT_EQ(agent.waitForExit(), 0);
    }
    std::string events;
    for (const std::string& line : agent.lines())
    {
        events += line + "\n";
    }
    return events;
}

bool holds(PreferenceInfo& preferences, PreferenceId id)
{
    Preference* preference = nullptr;
    return preferences.getPreference(id, preference);
}

TEST(EnginePreferences, EditedSwitchesReachTheUserFileAndTheAgent)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfileDir + "corp.xml", profile("Corp"));
    expectInChild(ns,
                  [&ns]
                  {
                      const std::string events = withAttachedApp(
                          [](RecordingApp& app, const std::function<void()>& awaitUpdate)
                          {
                              PreferenceInfo& preferences = app.getPreferences();
                              EXPECT_TRUE(holds(preferences, LocalLanAccess));
                              EXPECT_TRUE(holds(preferences, AutoConnectOnStart));
                              // The text input takes its whole group out of the set.
                              EXPECT_FALSE(holds(preferences, PPPExclusion));
                              EXPECT_FALSE(holds(preferences, PPPExclusionServerIP));
                              // Not the user's to change.
                              EXPECT_FALSE(holds(preferences, AutoReconnect));

                              Preference* lan = nullptr;
                              ASSERT_TRUE(preferences.getPreference(LocalLanAccess, lan));
                              ASSERT_TRUE(lan->setPreferenceValue("true"));
                              // A preference the application dropped is left as it was.
                              ASSERT_TRUE(preferences.removeAndDeletePreference(AutoConnectOnStart, false));
                              EXPECT_TRUE(app.savePreferences());
                              awaitUpdate();
                          });
                      const std::string file = ns.readFile(userFile(ns));
                      EXPECT_THAT(file, HasSubstr("<LocalLanAccess>true</LocalLanAccess>"));
                      EXPECT_THAT(file, Not(HasSubstr("<AutoConnectOnStart>true")));
                      EXPECT_THAT(events, HasSubstr(R"("event": "preference_update")"));
                      EXPECT_THAT(events, HasSubstr("\"" + std::to_string(LocalLanAccess) + "\": \"true\""));
                  });
}

TEST(EnginePreferences, UpdateSavedJustBeforeDetachStillReachesTheAgent)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfileDir + "corp.xml", profile("Corp"));
    expectInChild(ns,
                  []
                  {
                      const std::string events = withAttachedApp(
                          [](RecordingApp& app, const std::function<void()>&)
                          {
                              Preference* lan = nullptr;
                              ASSERT_TRUE(app.getPreferences().getPreference(LocalLanAccess, lan));
                              ASSERT_TRUE(lan->setPreferenceValue("true"));
                              EXPECT_TRUE(app.savePreferences());
                              // Detached at once, without waiting for the agent's acknowledgement.
                          },
                          false);
                      EXPECT_THAT(events, HasSubstr(R"("event": "preference_update")"));
                  });
}

TEST(EnginePreferences, SavingWithoutAHandedOutSetChangesNothing)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfileDir + "corp.xml", profile("Corp"));
    ns.writeFile(userFile(ns), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkPreferences>"
                               "<ControllablePreferences><LocalLanAccess>true</LocalLanAccess>"
                               "</ControllablePreferences></KestrelinkPreferences>\n");
    expectInChild(ns,
                  [&ns]
                  {
                      static_cast<void>(withAttachedApp(
                          [](RecordingApp& app, const std::function<void()>&)
                          {
                              // Never asked for a set; then once more after a successful save.
                              EXPECT_TRUE(app.savePreferences());
                              Preference* lan = nullptr;
                              ASSERT_TRUE(app.getPreferences().getPreference(LocalLanAccess, lan));
                              EXPECT_EQ(lan->getPreferenceValue(), "true");
                              EXPECT_TRUE(app.savePreferences());
                              EXPECT_TRUE(app.savePreferences());
                          },
                          false));
                      EXPECT_THAT(ns.readFile(userFile(ns)), HasSubstr("<LocalLanAccess>true</LocalLanAccess>"));
                  });
}

TEST(EnginePreferences, ProfileChangeIsWrittenBackEvenUnchanged)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfileDir + "corp.xml", profile("Corp"));
    ns.writeFile(kProfileDir + "lab.xml", profile("Lab"));
    expectInChild(ns,
                  [&ns]
                  {
                      const std::string events = withAttachedApp(
                          [](RecordingApp& app, const std::function<void()>& awaitUpdate)
                          {
                              EXPECT_TRUE(app.syncProfileChange("lab.xml"));
                              awaitUpdate();
                              EXPECT_THAT(app.getHostNames(), testing::UnorderedElementsAre("Corp", "Lab"));
                          });
                      EXPECT_THAT(ns.readFile(userFile(ns)), HasSubstr("<ControllablePreferences>"));
                      EXPECT_THAT(events, HasSubstr(R"("profile": "lab.xml")"));
                  });
}

// A headend-selection cache in the global file that, with the preferences, is too
// large for one frame: the update cannot be framed, which is logged under the
// update's own class, nothing reaches the agent and the save fails.
TEST(EnginePreferences, AnUpdateTooLargeForAFrameIsLoggedUnderItsClass)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfileDir + "corp.xml", profile("Corp"));
    ns.writeFile("/opt/varek/qorvelclient/vpn/.kestrelink_global",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkPreferences><HeadendSelectionCache><![CDATA["
                 "<SelectionEntry><Host>" +
                     std::string(65360, 'h') +
                     "</Host></SelectionEntry>]]></HeadendSelectionCache></KestrelinkPreferences>\n");
    expectInChild(ns,
                  []
                  {
                      vqc_test::LogCapture log;
                      const std::string events = withAttachedApp(
                          [](RecordingApp& app, const std::function<void()>&)
                          {
                              Preference* lan = nullptr;
                              ASSERT_TRUE(app.getPreferences().getPreference(LocalLanAccess, lan));
                              ASSERT_TRUE(lan->setPreferenceValue("true"));
                              EXPECT_FALSE(app.savePreferences());
                          },
                          false);
                      EXPECT_EQ(log.count("Invoked Function: CPreferenceUpdateTlv::getIpcMessage\n"), 1u);
                      EXPECT_THAT(events, Not(HasSubstr(R"("event": "preference_update")")));
                  });
}

struct UntrustedServersCase
{
    const char* name;
    const char* policy;
    ClientType clientType;
    bool offered;
};

void PrintTo(const UntrustedServersCase& c, std::ostream* os)
{
    *os << c.name;
}

class UntrustedServersTest : public testing::TestWithParam<UntrustedServersCase>
{
};

// Blocking untrusted servers is not the user's choice under strict certificate
// trust or before logon.
TEST_P(UntrustedServersTest, SwitchIsOfferedOnlyWhereTheUserMayChoose)
{
    const UntrustedServersCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    ns.writeFile("/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
                 std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkLocalPolicy>") + c.policy +
                     "</KestrelinkLocalPolicy>\n");
    expectInChild(ns,
                  [&c]
                  {
                      RecordingApp app;
                      // Attaching sets the client's modes; no agent is needed for that.
                      static_cast<void>(app.attach(c.clientType, true, true, false));
                      EXPECT_EQ(holds(app.getPreferences(), BlockUntrustedServers), c.offered);
                  });
}

INSTANTIATE_TEST_SUITE_P(Modes, UntrustedServersTest,
                         testing::Values(UntrustedServersCase{"Plain", "", ClientType_GUI, true},
                                         UntrustedServersCase{"StrictTrust",
                                                              "<StrictCertificateTrust>true</StrictCertificateTrust>",
                                                              ClientType_GUI, false},
                                         UntrustedServersCase{"BeforeLogon", "", ClientType_GUI_SBL, false}),
                         [](const testing::TestParamInfo<UntrustedServersCase>& info) { return info.param.name; });
} // namespace
