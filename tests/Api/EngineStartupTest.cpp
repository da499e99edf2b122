// Start-up of the real engine inside a private namespace: the operating modes it
// takes from the local policy and the profile, the network status it reports, the
// default host it keeps in the user's preference file, attaches whose connection
// manager does not start, and a second attach.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Engine/ClientIfcInternal.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/ILogger.h"
#include "FullCapabilityAttach.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "RecordingApp.h"
#include "TwoGateProfile.h"

namespace
{
const std::string kPolicyPath = "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml";
const std::string kProfilePath = "/opt/varek/qorvelclient/vpn/profile/demo.xml";

// Runs body in a forked child inside the namespace; failed expectations in the
// child fail the test and show the child's output.
void expectInChild(const vqc_test::PrivateNamespace& ns, const std::function<void()>& body)
{
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

struct PolicyCase
{
    const char* name;
    const char* body;
    bool fips;
    bool strict;
};

class PolicyModesTest : public testing::TestWithParam<PolicyCase>
{
};

TEST_P(PolicyModesTest, StartUpRecordsTheModesThePolicyAsksFor)
{
    const PolicyCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kPolicyPath, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkLocalPolicy>\n") +
                                  c.body + "\n</KestrelinkLocalPolicy>\n");
    expectInChild(ns,
                  [&c]
                  {
                      RecordingApp app;
                      EXPECT_EQ(app.isOperatingMode(OM_FIPS), c.fips);
                      EXPECT_EQ(app.isOperatingMode(OM_STRICT_CERT_TRUST), c.strict);
                  });
}

INSTANTIATE_TEST_SUITE_P(
    Policies, PolicyModesTest,
    testing::Values(PolicyCase{"Empty", "", false, false}, PolicyCase{"Fips", "<FipsMode>true</FipsMode>", true, false},
                    PolicyCase{"StrictTrust", "<StrictCertificateTrust>true</StrictCertificateTrust>", false, true},
                    // A restricted server-certificate store also means strict trust.
                    PolicyCase{"RestrictedStore", "<RestrictServerCertStore>true</RestrictServerCertStore>", false,
                               true}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

struct DefaultHostCase
{
    const char* name;
    bool withProfile;
    const char* given; // to setDefaultHost
    const char* shown; // getDefaultHostName afterwards
};

class SetDefaultHostTest : public testing::TestWithParam<DefaultHostCase>
{
};

TEST_P(SetDefaultHostTest, StoresOnlyAHostTheProfilesKnowInTheirSpelling)
{
    const DefaultHostCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    if (c.withProfile)
    {
        ns.writeFile(kProfilePath, kTwoGateProfile);
    }
    ns.writeFile(ns.home() + "/.vpn/.kestrelink", R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkPreferences><DefaultHostName>Second Gate</DefaultHostName></KestrelinkPreferences>
)");
    expectInChild(ns,
                  [&c]
                  {
                      RecordingApp app;
                      std::string host = c.given;
                      app.setDefaultHost(host);
                      EXPECT_EQ(app.getDefaultHostName(), c.shown);
                  });
}

INSTANTIATE_TEST_SUITE_P(Hosts, SetDefaultHostTest,
                         testing::Values(DefaultHostCase{"ByName", true, "first gate", "First Gate"},
                                         DefaultHostCase{"ByAddress", true, "FIRST.example.test", "First Gate"},
                                         // A host no profile lists leaves the stored default as it was.
                                         DefaultHostCase{"Unlisted", true, "elsewhere.example.test", "Second Gate"},
                                         // Without profile hosts any host is stored as given.
                                         DefaultHostCase{"NoProfile", false, "own.example.test", "own.example.test"}),
                         [](const testing::TestParamInfo<DefaultHostCase>& info) { return info.param.name; });

std::string alwaysOnProfile(const char* allowDisconnect, const char* trustedPolicy)
{
    return std::string("<KestrelinkProfile><ClientInitialization><AutomaticVPNPolicy>true"
                       "<TrustedDNSDomains>corp.example.test</TrustedDNSDomains><TrustedNetworkPolicy>") +
           trustedPolicy + "</TrustedNetworkPolicy><AlwaysOn>true<AllowVPNDisconnect>" + allowDisconnect +
           "</AllowVPNDisconnect></AlwaysOn></AutomaticVPNPolicy></ClientInitialization></KestrelinkProfile>";
}

struct DisconnectCase
{
    const char* name;
    bool alwaysOn;
    const char* allowDisconnect;
    const char* trustedPolicy;
    NETWORK_TYPE netType;
    bool userMayDisconnect;
};

class UserMayDisconnectTest : public testing::TestWithParam<DisconnectCase>
{
};

// Whether the user may disconnect follows the network states and, under Always On,
// the profile's rules.
TEST_P(UserMayDisconnectTest, NetworkStatesSetTheModeByTheAlwaysOnRules)
{
    const DisconnectCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfilePath, alwaysOnProfile(c.allowDisconnect, c.trustedPolicy));
    expectInChild(ns,
                  [&c]
                  {
                      RecordingApp app;
                      if (c.alwaysOn)
                      {
                          app.setOperatingMode(OM_ALWAYS_ON);
                      }
                      app.setNetworkStates(NETENV_NETWORK_ACCESSIBLE, NETCTRL_AVAILABLE, c.netType, false, false);
                      EXPECT_EQ(app.isOperatingMode(OM_USER_MAY_DISCONNECT), c.userMayDisconnect);
                      EXPECT_EQ(app.isOperatingMode(OM_TRUSTED_NETWORK), c.netType == NETWORK_TRUSTED);
                  });
}

INSTANTIATE_TEST_SUITE_P(
    Rules, UserMayDisconnectTest,
    testing::Values(DisconnectCase{"WithoutAlwaysOn", false, "false", "Connect", NETWORK_UNTRUSTED, true},
                    DisconnectCase{"AlwaysOnForbids", true, "false", "Connect", NETWORK_UNTRUSTED, false},
                    DisconnectCase{"AlwaysOnAllows", true, "true", "Connect", NETWORK_UNTRUSTED, true},
                    // A trusted network that does not ask for the VPN lets the user disconnect.
                    DisconnectCase{"TrustedWithoutVpn", true, "false", "Disconnect", NETWORK_TRUSTED, true},
                    DisconnectCase{"TrustedAsksForVpn", true, "false", "Connect", NETWORK_TRUSTED, false}),
    [](const testing::TestParamInfo<DisconnectCase>& info) { return info.param.name; });

struct StatusCase
{
    const char* name;
    OperatingMode modes;
    VPNState state;
    NETENV_STATE netEnv;
    NETCTRL_STATE netCtrl;
    NETWORK_TYPE netType;
    const char* text;
    // Always On with this connect-failure policy (elements of "AlwaysOn"), after
    // a connection to the profile's gateway failed; null for none.
    const char* failedUnderPolicy = nullptr;
};

// An Always On profile whose gateway, gw.example.test, the agent stand-in cannot reach.
std::string failurePolicyProfile(const char* alwaysOn)
{
    return std::string("<KestrelinkProfile><ClientInitialization><AutomaticVPNPolicy>true"
                       "<TrustedDNSDomains>corp.example.test</TrustedDNSDomains><TrustedNetworkPolicy>Disconnect"
                       "</TrustedNetworkPolicy><AlwaysOn>true") +
           alwaysOn +
           "</AlwaysOn></AutomaticVPNPolicy></ClientInitialization><ServerList><HostEntry><HostName>Gate</HostName>"
           "<HostAddress>gw.example.test</HostAddress></HostEntry></ServerList></KestrelinkProfile>";
}

class NetworkStatusTextTest : public testing::TestWithParam<StatusCase>
{
};

TEST_P(NetworkStatusTextTest, StatusLineOfTheConnectPrompt)
{
    const StatusCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    if (c.failedUnderPolicy != nullptr)
    {
        ns.writeFile(kProfilePath, failurePolicyProfile(c.failedUnderPolicy));
    }
    expectInChild(ns,
                  [&c]
                  {
                      std::unique_ptr<vqc_test::PythonPeer> agent;
                      RecordingApp app(false);
                      if (c.failedUnderPolicy != nullptr)
                      {
                          agent = std::make_unique<vqc_test::PythonPeer>(
                              "agent_standin.py",
                              std::vector<std::string>{
                                  "--max-seconds", "30", "--set",
                                  R"({"policy":{"always_on":true},"connect_host":[{"answer":"stop","reason":9}]})"});
                          ASSERT_TRUE(agent->started());
                          static_cast<void>(agent->port());
                          ASSERT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
                          // Without the event model the attempt ends (and fails) within the call.
                          static_cast<void>(app.connect("gw.example.test"));
                      }
                      app.setOperatingMode(c.modes);
                      app.setNetworkStates(c.netEnv, c.netCtrl, c.netType, false, false);
                      EXPECT_EQ(app.getNetworkStatusText(c.state, VPNSS_NORMAL, c.netEnv, c.netCtrl), c.text);
                      app.detach();
                  });
}

constexpr OperatingMode kNoModes = static_cast<OperatingMode>(0);

INSTANTIATE_TEST_SUITE_P(
    Texts, NetworkStatusTextTest,
    testing::Values(StatusCase{"Accessible", kNoModes, DISCONNECTED, NETENV_NETWORK_ACCESSIBLE, NETCTRL_AVAILABLE,
                               NETWORK_UNTRUSTED, "Disconnected"},
                    StatusCase{"NoConnectivity", kNoModes, DISCONNECTED, NETENV_NO_CONNECTIVITY, NETCTRL_AVAILABLE,
                               NETWORK_UNTRUSTED, "No Network Connectivity"},
                    StatusCase{"DnsFailure", kNoModes, DISCONNECTED, NETENV_DNS_FAILURE, NETCTRL_RESTRICTED,
                               NETWORK_UNTRUSTED, "Limited Access - DNS Failure"},
                    StatusCase{"WebAuthOnTrusted", kNoModes, DISCONNECTED, NETENV_WEB_AUTH_REQUIRED, NETCTRL_AVAILABLE,
                               NETWORK_TRUSTED, "Network Access: Blocked"},
                    // Under Always On the environment's text, not the access control's, unless the
                    // network is accessible.
                    StatusCase{"AlwaysOnAuthProxy", OM_ALWAYS_ON, DISCONNECTED, NETENV_AUTH_PROXY_DETECTED,
                               NETCTRL_AVAILABLE, NETWORK_UNTRUSTED, "Authenticating Proxy Detected"},
                    StatusCase{"AlwaysOnRestricted", OM_ALWAYS_ON, DISCONNECTED, NETENV_NETWORK_ACCESSIBLE,
                               NETCTRL_RESTRICTED, NETWORK_UNTRUSTED, "VPN Connection Required"},
                    StatusCase{"AlwaysOnAvailable", OM_ALWAYS_ON, DISCONNECTED, NETENV_NETWORK_ACCESSIBLE,
                               NETCTRL_AVAILABLE, NETWORK_UNTRUSTED, "Network Access: Available"},
                    // After a failed connection the user may not disconnect from, the
                    // connect-failure policy tells what is left of the network.
                    StatusCase{"AlwaysOnFailedOpen", OM_ALWAYS_ON, DISCONNECTED, NETENV_NETWORK_ACCESSIBLE,
                               NETCTRL_RESTRICTED, NETWORK_UNTRUSTED, "Trying to Reach VPN Server",
                               "<ConnectFailurePolicy>Open</ConnectFailurePolicy>"
                               "<AllowVPNDisconnect>false</AllowVPNDisconnect>"},
                    StatusCase{"AlwaysOnFailedClosed", OM_ALWAYS_ON, DISCONNECTED, NETENV_NETWORK_ACCESSIBLE,
                               NETCTRL_RESTRICTED, NETWORK_UNTRUSTED, "Network Access: Denied",
                               "<ConnectFailurePolicy>Closed</ConnectFailurePolicy>"
                               "<AllowVPNDisconnect>false</AllowVPNDisconnect>"},
                    StatusCase{"AlwaysOnFailedClosedWithLastRules", OM_ALWAYS_ON, DISCONNECTED,
                               NETENV_NETWORK_ACCESSIBLE, NETCTRL_RESTRICTED, NETWORK_UNTRUSTED, "Limited Local Access",
                               "<ConnectFailurePolicy>Closed<ApplyLastVPNLocalResourceRules>true"
                               "</ApplyLastVPNLocalResourceRules></ConnectFailurePolicy>"
                               "<AllowVPNDisconnect>false</AllowVPNDisconnect>"},
                    // A user who may disconnect is told that the VPN is required.
                    StatusCase{"AlwaysOnFailedUserMayDisconnect", OM_ALWAYS_ON, DISCONNECTED, NETENV_NETWORK_ACCESSIBLE,
                               NETCTRL_RESTRICTED, NETWORK_UNTRUSTED, "VPN Connection Required",
                               "<ConnectFailurePolicy>Closed</ConnectFailurePolicy>"
                               "<AllowVPNDisconnect>true</AllowVPNDisconnect>"},
                    StatusCase{"Quarantine", OM_QUARANTINE, CONNECTED, NETENV_NETWORK_ACCESSIBLE, NETCTRL_AVAILABLE,
                               NETWORK_UNTRUSTED, "Quarantined - Remediation Required"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// A log sink that, while armed, at the line the connection manager's thread writes
// first (with verbose logging of the API) lowers the process's descriptor limit to
// the descriptors already open, and counts the lines that hold a text. The thread
// then cannot make its event loop and never reports its start.
class DescriptorsRunOut : public ILogger
{
public:
    explicit DescriptorsRunOut(const char* counted) : m_counted(counted) {}

    long Log(Logging::Severity, const char* line, const char*, Logging::MessageID, Logging::DebugImportance) override
    {
        if (line == nullptr)
        {
            return 0;
        }
        if (m_armed && std::strstr(line, "ConnectMgr thread ID") != nullptr)
        {
            // The lowest free descriptor: every one below it is taken.
            const int lowestFree = open("/dev/null", O_RDONLY);
            close(lowestFree);
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(lowestFree);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (std::strstr(line, m_counted) != nullptr)
        {
            ++m_count;
        }
        return 0;
    }

    void arm(bool armed) { m_armed = armed; }
    int count() const { return m_count; }

private:
    const char* m_counted;
    std::atomic<bool> m_armed{true};
    std::atomic<int> m_count{0};
};

// How long an attach whose connection manager cannot start waits for it.
constexpr unsigned kShortWaitMs = 50;

// The connection manager's thread does not report its start: the failure is
// logged and attach fails instead of reporting the service ready. A later attach
// starts the thread anew and waits for it: it fails again while the thread cannot
// start, and attaches once it can, with a thread that takes connect requests.
// The thread never starts in the failing attaches: they wait a short time, not the
// engine's 8 s; the last attach, whose thread starts, waits as the engine does.
TEST(EngineAttach, ConnectionManagerThreadThatDoesNotStartFailsTheAttachUntilItStarts)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile("/opt/varek/qorvelclient/debuglogconfig.json", R"({"vpn_api": 3})");
    expectInChild(ns,
                  []
                  {
                      vqc_test::PythonPeer agent("agent_standin.py", {"--max-seconds", "60", "--set",
                                                                      R"({"connect_host":[{"answer":"silent"}]})"});
                      ASSERT_TRUE(agent.started());
                      static_cast<void>(agent.port());
                      rlimit before{};
                      getrlimit(RLIMIT_NOFILE, &before);
                      auto* sink = new DescriptorsRunOut("ConnectMgr::WaitForConnectThreadToStart");
                      long status = 0;
                      CAppLog log(status, "test", sink);
                      RecordingApp app;
                      ClientIfcInternal::setConnectThreadStartWaitMs(kShortWaitMs);
                      EXPECT_FALSE(attachWithFullCapabilities(app, ClientType_CLI));
                      setrlimit(RLIMIT_NOFILE, &before);
                      EXPECT_EQ(sink->count(), 1);
                      app.ProcessEvents();
                      EXPECT_THAT(app.events(), testing::Not(testing::Contains("ready")));

                      EXPECT_FALSE(attachWithFullCapabilities(app, ClientType_CLI));
                      setrlimit(RLIMIT_NOFILE, &before);
                      EXPECT_EQ(sink->count(), 2) << "the second attach waited for a thread of its own";
                      app.ProcessEvents();
                      EXPECT_THAT(app.events(), testing::Not(testing::Contains("ready")));

                      sink->arm(false);
                      ClientIfcInternal::setConnectThreadStartWaitMs(ConnectMgr::kThreadStartWaitMs);
                      EXPECT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
                      EXPECT_EQ(sink->count(), 2);
                      app.ProcessEvents();
                      EXPECT_THAT(app.events(), testing::Contains("ready"));
                      EXPECT_TRUE(app.connect("gw.example.test"));
                      EXPECT_TRUE(app.isConnectRequestActive());
                      app.detach();
                  });
}

// A second attach while the agent link is up logs the programming error and goes
// on with the rest of attach over the same link: the agent sees one registration.
TEST(EngineAttach, SecondAttachKeepsTheAgentLink)
{
    vqc_test::PrivateNamespace ns;
    expectInChild(ns,
                  []
                  {
                      vqc_test::PythonPeer agent("agent_standin.py", {"--max-seconds", "30"});
                      ASSERT_TRUE(agent.started());
                      static_cast<void>(agent.port());
                      vqc_test::LogCapture log;
                      RecordingApp app;
                      ASSERT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
                      EXPECT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
                      EXPECT_EQ(log.count("Programming error: Attach already called."), 1u);
                      app.ProcessEvents();
                      EXPECT_THAT(app.events(), testing::Contains("ready"));
                      app.detach();
                      // The stand-in reports a registration before it answers it.
                      const std::vector<std::string>& lines = agent.lines();
                      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                              [](const std::string& line)
                                              { return line.find(R"("event": "registration")") != std::string::npos; }),
                                1)
                          << testing::PrintToString(lines);
                  });
}
} // namespace
