// Runs the real command-line client against the agent stand-in inside a private
// mount and network namespace: the stand-in listens on 127.0.0.1:29754 there and
// the profiles lie under /opt/varek/qorvelclient as on a machine.

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "TwoGateProfile.h"

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string kProfile = "/opt/varek/qorvelclient/vpn/profile/demo.xml";
const std::string kEvents = "/opt/standin-events";

class AgentLinkEndToEnd : public testing::Test
{
protected:
    // Runs "example <command>" while the stand-in plays the scenario.
    vqc_test::RunResult runExample(const std::string& scenario, const std::vector<std::string>& command,
                                   const std::vector<std::string>& options = {})
    {
        std::vector<std::string> argv = vqc_test::PythonPeer::commandLine(
            "with_standin.py", {"--set", scenario, "--events", kEvents, "--max-seconds", "60"});
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("--");
        argv.push_back(EXAMPLE_PATH);
        argv.insert(argv.end(), command.begin(), command.end());
        return m_namespace.run(argv, {{"VQC_LOGGING_OUTPUT", "STDOUT"}}, std::chrono::seconds(90));
    }

    std::string events() const { return m_namespace.readFile(kEvents); }

    vqc_test::PrivateNamespace m_namespace;
};

struct StateCase
{
    int agentState;
    const char* tunnelLine;
    const char* stateLine;
    // The notice the state gives, or null where it gives none: its message goes into
    // the state prompt, which the command-line client does not print, or the state
    // is not one the application is told.
    const char* notice = nullptr;
    // More of the scenario: the state's network fields, or other top-level keys.
    const char* stateFields = "";
    const char* scenarioFields = "";
    const char* name = "";
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << "state " << c.agentState << " " << c.name;
}

class AgentStateEndToEnd : public AgentLinkEndToEnd, public testing::WithParamInterface<StateCase>
{
};

TEST_P(AgentStateEndToEnd, AttachesAndPrintsTheAgentsState)
{
    const StateCase& c = GetParam();
    vqc_test::RunResult result = runExample(std::string(R"({)") + c.scenarioFields + R"("states":[{"state":)" +
                                                std::to_string(c.agentState) + c.stateFields + "}]}",
                                            {"state"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(std::string(c.tunnelLine) + "\n"));
    EXPECT_THAT(result.out, HasSubstr(std::string(c.stateLine) + "\n"));
    if (c.notice != nullptr)
    {
        EXPECT_THAT(result.out, HasSubstr(std::string("Notice (Info): ") + c.notice + "\n"));
    }
    else
    {
        EXPECT_THAT(result.out, Not(HasSubstr("Notice (")));
    }
    // Exactly one state line for one "state" command.
    EXPECT_EQ(result.out.find("Current State ("), result.out.rfind("Current State (")) << result.out;
    // Registration as the command-line client with the full subscription, the key
    // exchange, the first state request and the closing message, in that order.
    std::string log = events();
    EXPECT_THAT(log, HasSubstr(R"("name": "cli", "bitmap": 5405)"));
    EXPECT_THAT(log, HasSubstr(R"("event": "key_exchange")"));
    EXPECT_THAT(log, HasSubstr(R"("ok": true, "scope": 0)"));
    EXPECT_LT(log.find("key_exchange"), log.find(R"("id": 15)"));
    EXPECT_THAT(log, HasSubstr(R"("event": "closing")"));
}

INSTANTIATE_TEST_SUITE_P(
    States, AgentStateEndToEnd,
    testing::Values(
        StateCase{0, "Tunnel up", "Current State (0): Connecting", "Establishing VPN session..."},
        StateCase{1, "Tunnel up", "Current State (1): Connected", "Connected to vpn.example.test."},
        StateCase{2, "Tunnel up", "Current State (2): Reconnecting", "Reconnecting to ..."},
        StateCase{3, "Tunnel down", "Current State (3): Disconnecting", "Disconnect in progress, please wait..."},
        StateCase{4, "Tunnel down", "Current State (4): Disconnected", "Ready to connect."},
        StateCase{5, "Tunnel up", "Current State (5): Pausing", "Pausing VPN session..."},
        StateCase{6, "Tunnel up", "Current State (6): Paused", "VPN session paused."},
        // Authenticating is not told to the application; it shows as disconnected.
        StateCase{7, "Tunnel up", "Current State (4): Disconnected"},
        // States the API does not know reach the application as unknown.
        StateCase{8, "Tunnel up", "Current State (4): Unknown"},
        // On a restricted network, under Always On and in quarantine the
        // state's message goes into the state prompt instead of a notice.
        StateCase{4, "Tunnel down", "Current State (4): Disconnected", nullptr, R"(,"netenv":1)", "", "NoConnectivity"},
        StateCase{4, "Tunnel down", "Current State (4): Disconnected", nullptr, R"(,"netenv":2)", "", "NoInterface"},
        StateCase{4, "Tunnel down", "Current State (4): Disconnected", nullptr, R"(,"netenv":4)", "", "DnsFailure"},
        StateCase{4, "Tunnel down", "Current State (4): Disconnected", nullptr, R"(,"netenv":8)", "",
                  "WebAuthentication"},
        StateCase{4, "Tunnel down", "Current State (4): Disconnected", "Ready to connect.", R"(,"netenv":16)", "",
                  "AuthenticatingProxy"},
        StateCase{4, "Tunnel down", "Current State (4): Disconnected", nullptr, "", R"("policy":{"always_on":true},)",
                  "AlwaysOn"},
        StateCase{1, "Tunnel up", "Current State (1): Remediation Required", nullptr, "",
                  R"("session_info":{"quarantine":1},)", "Quarantine"}),
    [](const testing::TestParamInfo<StateCase>& info) {
        return *info.param.name != '\0' ? std::string(info.param.name)
                                        : "Agent" + std::to_string(info.param.agentState);
    });

TEST_F(AgentLinkEndToEnd, StatsComeFromSessionInfoAndStatistics)
{
    vqc_test::RunResult result = runExample(R"({"states":[{"state":1}]})", {"stats"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out,
                AllOf(HasSubstr("VPN Stats:"), HasSubstr("Connection State: Connected"),
                      HasSubstr("Connection Mode (IPv4):Tunnel All Traffic"), HasSubstr("Time Connected: 00:01:15"),
                      HasSubstr("Bytes Sent: 12345"), HasSubstr("Bytes Received: 67890")));
}

TEST_F(AgentLinkEndToEnd, StatsWithoutTunnelSaysSo)
{
    vqc_test::RunResult result = runExample(R"({"states":[{"state":4}]})", {"stats"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Tunnel not up, no stats to print.\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("VPN Stats:")));
}

TEST_F(AgentLinkEndToEnd, HostsAndDefaultHostComeFromTheProfiles)
{
    m_namespace.writeFile(kProfile, kTwoGateProfile);
    // No agent is needed for either command.
    vqc_test::RunResult hosts = m_namespace.run({EXAMPLE_PATH, "hosts"});
    vqc_test::RunResult defaultHost = m_namespace.run({EXAMPLE_PATH, "defaultHost"});

    ASSERT_EQ(hosts.exitStatus, 0) << hosts.err;
    EXPECT_THAT(hosts.out, HasSubstr("Host List:\n\tFirst Gate\n\tSecond Gate\n\t\n"));
    ASSERT_EQ(defaultHost.exitStatus, 0) << defaultHost.err;
    EXPECT_THAT(defaultHost.out, HasSubstr("Default host: First Gate\n"));
}

struct StoreOpeningCase
{
    const char* name;
    const char* policy; // elements of the local policy
    bool nssDatabase;   // the user's NSS database is made
    bool storesFail;    // the stores cannot be opened (logged once)
};

class StoreOpeningEndToEnd : public AgentLinkEndToEnd, public testing::WithParamInterface<StoreOpeningCase>
{
};

// A command that attaches opens the certificate stores that the local policy
// leaves with the engine, though it needs no certificate: a user without an NSS
// database is given one, and stores that cannot be opened are logged.
TEST_P(StoreOpeningEndToEnd, StateOpensTheCertificateStores)
{
    const StoreOpeningCase& c = GetParam();
    m_namespace.writeFile("/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
                          std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkLocalPolicy>") +
                              c.policy + "</KestrelinkLocalPolicy>\n");
    const std::string nssdb = m_namespace.home() + "/.varek/certificates/nssdb";
    vqc_test::RunResult result = runExample(R"({"states":[{"state":4}]})", {"state"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected\n"));
    EXPECT_EQ(std::filesystem::exists(m_namespace.hostPath(nssdb + "/cert9.db")), c.nssDatabase);
    const std::string failure = "Invoked Function: CCertHelper::CCertHelper ";
    const std::size_t first = result.out.find(failure);
    EXPECT_EQ(first != std::string::npos, c.storesFail) << result.out;
    EXPECT_EQ(first, result.out.rfind(failure)) << "opened once";
}

INSTANTIATE_TEST_SUITE_P(
    Policies, StoreOpeningEndToEnd,
    testing::Values(StoreOpeningCase{"AllStores", "", true, false},
                    StoreOpeningCase{"NssExcluded", "<ExcludeFirefoxNSSCertStore>true</ExcludeFirefoxNSSCertStore>",
                                     false, false},
                    // Without the NSS and the file stores no store is left on this platform.
                    StoreOpeningCase{"NoStoreLeft",
                                     "<ExcludePemFileCertStore>true</ExcludePemFileCertStore>"
                                     "<ExcludeFirefoxNSSCertStore>true</ExcludeFirefoxNSSCertStore>",
                                     false, true}),
    [](const testing::TestParamInfo<StoreOpeningCase>& info) { return info.param.name; });

struct StoredDefaultCase
{
    const char* name;
    const char* profile; // null: no profile at all
    const char* stored;  // DefaultHostName in the user's preference file
    const char* shown;   // what "defaultHost" prints
    bool keptOnDisk;     // the stored name is still in the file afterwards
};

class StoredDefaultHostEndToEnd : public AgentLinkEndToEnd, public testing::WithParamInterface<StoredDefaultCase>
{
};

TEST_P(StoredDefaultHostEndToEnd, UsersDefaultHostIsShownWhileAProfileListsIt)
{
    const StoredDefaultCase& c = GetParam();
    if (c.profile != nullptr)
    {
        m_namespace.writeFile(kProfile, c.profile);
    }
    const std::string userFile = m_namespace.home() + "/.vpn/.kestrelink";
    m_namespace.writeFile(userFile, std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkPreferences><DefaultUser>alice</DefaultUser><DefaultHostName>)") +
                                        c.stored + "</DefaultHostName></KestrelinkPreferences>\n");

    vqc_test::RunResult result = m_namespace.run({EXAMPLE_PATH, "defaultHost"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(std::string("Default host: ") + c.shown + "\n"));
    const std::string after = m_namespace.readFile(userFile);
    EXPECT_EQ(after.find(std::string(">") + c.stored + "<") != std::string::npos, c.keptOnDisk) << after;
    // Clearing the default host keeps the user's other values.
    EXPECT_THAT(after, HasSubstr("<DefaultUser>alice</DefaultUser>"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredDefaultHostEndToEnd,
    testing::Values(StoredDefaultCase{"ListedHost", kTwoGateProfile, "Second Gate", "Second Gate", true},
                    // A stored host that no profile lists is dropped at start-up.
                    StoredDefaultCase{"UnlistedHost", kTwoGateProfile, "Gone Gate", "First Gate", false},
                    // Without any profile host the stored default stays.
                    StoredDefaultCase{"NoProfile", nullptr, "Own Gate", "Own Gate", true}),
    [](const testing::TestParamInfo<StoredDefaultCase>& info) { return info.param.name; });

struct MarkerCase
{
    const char* name;
    const char* storedPreferences; // ControllablePreferences of the user file before start-up
    const char* valueAfter;        // BlockUntrustedServers in the user file afterwards
};

class UntrustedServersMarkerEndToEnd : public AgentLinkEndToEnd, public testing::WithParamInterface<MarkerCase>
{
};

TEST_P(UntrustedServersMarkerEndToEnd, MarkerIsConsumedAndOnlyAnUnsetChoiceChanges)
{
    const MarkerCase& c = GetParam();
    m_namespace.writeFile(kProfile, kTwoGateProfile);
    const std::string userFile = m_namespace.home() + "/.vpn/.kestrelink";
    const std::string marker = m_namespace.home() + "/.vpn/AllowUntrustedServers";
    m_namespace.writeFile(userFile, std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkPreferences><ControllablePreferences>)") +
                                        c.storedPreferences + "</ControllablePreferences></KestrelinkPreferences>\n");
    m_namespace.writeFile(marker, "");

    vqc_test::RunResult result = m_namespace.run({EXAMPLE_PATH, "hosts"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_FALSE(std::filesystem::exists(m_namespace.hostPath(marker)));
    EXPECT_THAT(m_namespace.readFile(userFile),
                HasSubstr(std::string("<BlockUntrustedServers>") + c.valueAfter + "</BlockUntrustedServers>"));
}

INSTANTIATE_TEST_SUITE_P(Cases, UntrustedServersMarkerEndToEnd,
                         testing::Values(MarkerCase{"NotStored", "", "false"},
                                         // The user's own choice wins over the marker.
                                         MarkerCase{"StoredByUser",
                                                    "<BlockUntrustedServers>true</BlockUntrustedServers>", "true"}),
                         [](const testing::TestParamInfo<MarkerCase>& info) { return info.param.name; });

struct FailureCase
{
    const char* name;
    const char* scenario;
    // A profile installed for the run, or null.
    const char* profile = nullptr;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class AttachFailureEndToEnd : public AgentLinkEndToEnd, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(AttachFailureEndToEnd, PrintsTheFailureTextAndExitsWithOne)
{
    if (GetParam().profile != nullptr)
    {
        m_namespace.writeFile(kProfile, GetParam().profile);
    }
    vqc_test::RunResult result = runExample(GetParam().scenario, {"state"});

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Failed to contact vpn service, check log\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("Current State")));
    // However much the peer sends, the log (on standard output here) stays short.
    EXPECT_LT(result.out.size(), 64u * 1024u);
}

INSTANTIATE_TEST_SUITE_P(Faults, AttachFailureEndToEnd,
                         testing::Values(FailureCase{"Absent", R"({"faults":{"absent":true}})"},
                                         FailureCase{"Refusing", R"({"faults":{"refuse":true}})"},
                                         FailureCase{"BadMagic", R"({"faults":{"bad_frame":"magic"}})"},
                                         FailureCase{"OversizeFrame", R"({"faults":{"bad_frame":"oversize"}})"},
                                         FailureCase{"UnknownGrant", R"({"grant":4})"},
                                         // A connection lost while waiting for the first state fails
                                         // the attach; the re-attach is not run inside that wait.
                                         FailureCase{"GarbageAfterEveryKeyExchange",
                                                     R"({"faults":{"garbage_after_key_exchange":true}})"},
                                         // The service is switched off: no attach is tried.
                                         FailureCase{"ServiceDisabled", "{}",
                                                     "<KestrelinkProfile><ClientInitialization>"
                                                     "<ServiceDisable>true</ServiceDisable>"
                                                     "</ClientInitialization></KestrelinkProfile>"}),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Frames of no known kind, sent before the key exchange, are dropped and the
// attach goes on; the 1st, 2nd, 4th ... 16384th are logged, so the log of a flood
// stays short.
TEST_F(AgentLinkEndToEnd, FloodOfUnknownFramesIsDroppedAndTheAttachGoesOn)
{
    vqc_test::RunResult result = runExample(R"({"faults":{"flood_unknown":20000}})", {"state"});

    ASSERT_EQ(result.exitStatus, 0) << result.out.substr(0, 4096) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected\n"));
    std::size_t logged = 0;
    for (std::size_t at = result.out.find("Received unrecognized message ID '"); at != std::string::npos;
         at = result.out.find("Received unrecognized message ID '", at + 1))
    {
        ++logged;
    }
    EXPECT_EQ(logged, 15u);
    EXPECT_THAT(result.out, HasSubstr("(16384 so far)"));
    EXPECT_LT(result.out.size(), 64u * 1024u);
    EXPECT_THAT(events(), HasSubstr(R"("connection": 1, "count": 20000, "event": "unknown_frames_sent")"));
}

TEST_F(AgentLinkEndToEnd, ListenerOfAnotherUserIsRefusedBeforeTheKeyExchange)
{
    // The stand-in runs as "nobody": it could receive the session key, so the
    // client must not register with it.
    vqc_test::RunResult result = runExample("{}", {"state"}, {"--standin-uid", "65534"});

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("refusing to attach"));
    EXPECT_THAT(result.out, HasSubstr("Failed to contact vpn service, check log\n"));
    EXPECT_THAT(events(),
                AllOf(Not(HasSubstr(R"("event": "registration")")), Not(HasSubstr(R"("event": "key_exchange")"))));
}

TEST_F(AgentLinkEndToEnd, FipsMismatchGivesTheErrorNotice)
{
    vqc_test::RunResult result = runExample(R"({"policy":{"fips":true}})", {"state"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Notice (Error): The GUI and Agent processes are not both operating in FIPS "
                                      "Mode.  A restart of your device may resolve this issue.\n"));
}

TEST_F(AgentLinkEndToEnd, UserTunnelStartedExitsAtOnce)
{
    vqc_test::RunResult result = runExample(R"({"faults":{"terminate":{"reason":8,"before_state":true}}})", {"state"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("ExitNoticeCB (0): Exiting. User tunnel started.\n"));
}

// The agent's service fails before it sends the first state: the attach fails and
// the first re-attach is scheduled, not run inside the wait for that state.
TEST_F(AgentLinkEndToEnd, ServiceFailureBeforeTheStateFailsTheAttachAndSchedulesTheReattach)
{
    vqc_test::RunResult result = runExample(R"({"faults":{"terminate":{"reason":2,"before_state":true}}})", {"state"});

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Failed to contact vpn service, check log\n"));
    EXPECT_THAT(result.out, HasSubstr("Sending failure notice 'The VPN service has failed. Contact your help desk.'"));
    EXPECT_THAT(result.out, HasSubstr("Re-attaching to Agent IPC in '2' seconds"));
    EXPECT_THAT(result.out, Not(HasSubstr("Current State")));
    const std::string log = events();
    EXPECT_EQ(log.find(R"("event": "registration")"), log.rfind(R"("event": "registration")"));
}

// The demo's namespace half runs from a checkout below /tmp, where a newcomer's
// clone may lie: nothing it mounts may hide the checkout.
TEST(DemoScript, RunsFromACheckoutBelowTmp)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/vqc-demo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path checkout = pattern;
    struct Removal
    {
        const fs::path& path;
        ~Removal() { fs::remove_all(path); }
    } removal{checkout};
    const fs::path source = VQC_SOURCE_DIR;
    for (const char* folder : {"scripts", "build/bin", "tests"})
    {
        fs::create_directories(checkout / folder);
    }
    for (const char* script : {"scripts/demo_inside.sh", "scripts/demo_env.sh"})
    {
        fs::copy(source / script, checkout / script);
    }
    fs::copy(source / "tests/peers", checkout / "tests/peers", fs::copy_options::recursive);
    fs::copy(EXAMPLE_PATH, checkout / "build/bin/example");
    // The demo connects: the HTTP module goes beside the program.
    fs::copy(fs::path(EXAMPLE_PATH).parent_path() / "libvqc_http_module.so",
             checkout / "build/bin/libvqc_http_module.so");

    const std::string command =
        "unshare --mount --net --propagation private " + (checkout / "scripts/demo_inside.sh").string() + " 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof(buffer), pipe)) != 0;)
    {
        out.append(buffer, got);
    }
    const int status = pclose(pipe);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_THAT(out, HasSubstr("Host List:\n"));
    EXPECT_THAT(out, HasSubstr("Current State (1): Connected\n"));
    EXPECT_THAT(out, HasSubstr("VPN Stats:"));
    EXPECT_THAT(out, HasSubstr("Current State (4): Disconnected\n"));
}
} // namespace
