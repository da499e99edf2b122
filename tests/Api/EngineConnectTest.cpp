// The engine's connect refusals through the real engine and agent link: the
// agent stand-in (in a private network namespace) takes the connect-host notice
// and leaves it unanswered, so the first request stays under way while the next
// ones are refused; detach ends the unanswered wait at once (the test's time limit
// is well below the minute the wait would last). And a failed IPsec connection in
// an application without the event model.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Model/PromptEntry.h"
#include "EventDrivenApp.h"
#include "FullCapabilityAttach.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "RecordingApp.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace
{
void expectInChild(const vqc_test::PrivateNamespace& ns, const std::function<void()>& body)
{
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(20));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

int countOf(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

TEST(EngineConnectTest, RefusalsWhileARequestIsUnderWay)
{
    vqc_test::PrivateNamespace ns;
    expectInChild(ns,
                  []
                  {
                      vqc_test::PythonPeer agent("agent_standin.py", {"--max-seconds", "30", "--set",
                                                                      R"({"connect_host":[{"answer":"silent"}]})"});
                      ASSERT_TRUE(agent.started());
                      // Blocks until the stand-in's first line, its "listening" event.
                      static_cast<void>(agent.port());

                      RecordingApp app;
                      ASSERT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));

                      EXPECT_FALSE(app.connect(""));
                      EXPECT_TRUE(app.connect("gw.example.test"));
                      EXPECT_TRUE(app.isConnectRequestActive());
                      EXPECT_FALSE(app.connect("gw.example.test"));
                      EXPECT_FALSE(app.connect("other.example.test"));
                      app.ProcessEvents();

                      const std::vector<std::string> events = app.events();
                      EXPECT_EQ(countOf(events, "notice Please enter a secure gateway to connect to."), 1);
                      EXPECT_EQ(countOf(events, "notice Connect already in progress. Please wait."), 2);
                      EXPECT_THAT(events, Not(Contains("notice Contacting other.example.test.")));

                      // Detach does not wait out the agent's silence.
                      app.detach();
                      EXPECT_FALSE(app.isConnectRequestActive() && app.connect("gw.example.test"));
                  });
}

// A DISCONNECTED that only refreshes the application's view ends the request
// that was running (its attempt has begun) when the network is restricted.
TEST(EngineConnectTest, RestrictedNetworkEndsTheRunningRequest)
{
    vqc_test::PrivateNamespace ns;
    expectInChild(
        ns,
        []
        {
            vqc_test::PythonPeer agent("agent_standin.py",
                                       {"--max-seconds", "30", "--set", R"({"connect_host":[{"answer":"silent"}]})"});
            ASSERT_TRUE(agent.started());
            static_cast<void>(agent.port());
            EventDrivenApp app;
            ASSERT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
            ASSERT_TRUE(app.connect("gw.example.test"));
            ASSERT_TRUE(app.processUntil([&]
                                         { return countOf(app.events(), "notice Contacting gw.example.test.") == 1; },
                                         std::chrono::seconds(60)));
            ASSERT_TRUE(app.isConnectRequestActive());

            // The network becomes accessible again: nothing ends.
            app.setNetworkStates(NETENV_NETWORK_ACCESSIBLE, NETCTRL_AVAILABLE, NETWORK_UNTRUSTED, false, true);
            EXPECT_TRUE(app.isConnectRequestActive());
            app.setNetworkStates(NETENV_NO_CONNECTIVITY, NETCTRL_RESTRICTED, NETWORK_UNTRUSTED, false, true);
            EXPECT_FALSE(app.isConnectRequestActive());
            app.detach();
        });
}

// The engine as the user, the agent or automatic connection started it, against
// the agent stand-in; the profile names one gateway, gw.example.test.
const char kProfilePath[] = "/opt/varek/qorvelclient/vpn/profile/demo.xml";

std::string gatewayProfile(const std::string& clientSettings = "")
{
    return "<KestrelinkProfile><ClientInitialization>" + clientSettings +
           "</ClientInitialization><ServerList><HostEntry><HostName>Gate</HostName>"
           "<HostAddress>gw.example.test</HostAddress></HostEntry></ServerList></KestrelinkProfile>";
}

// An application without the event model that can wait for a callback's text.
class WaitingApp : public RecordingApp
{
public:
    WaitingApp() : RecordingApp(false) {}

    void StateCB(VPNState state, VPNSubState subState, std::string text) override
    {
        RecordingApp::StateCB(state, subState, text);
        wake();
    }
    void NoticeCB(const std::string& notice, MessageType type, bool sensitive) override
    {
        RecordingApp::NoticeCB(notice, type, sensitive);
        {
            std::lock_guard lock(m_waitMutex);
            m_noticeTypes.emplace_back(notice, type);
        }
        wake();
    }
    // The reminder is acknowledged at once.
    void PreConnectReminderCB(const std::string& reminder) override
    {
        RecordingApp::PreConnectReminderCB(reminder);
        setPreConnectReminderResponse();
    }

    // The type of the first notice that begins with text.
    std::optional<MessageType> noticeType(const std::string& text)
    {
        std::lock_guard lock(m_waitMutex);
        for (const auto& [notice, type] : m_noticeTypes)
        {
            if (notice.rfind(text, 0) == 0)
            {
                return type;
            }
        }
        return std::nullopt;
    }

    // Whether a callback with the text came within limit.
    bool waitFor(const std::string& text, std::chrono::seconds limit)
    {
        std::unique_lock lock(m_waitMutex);
        return m_changed.wait_for(lock, limit, [&] { return countOf(events(), text) > 0; });
    }

private:
    void wake()
    {
        // Taken so that a waiter between its check and its wait cannot miss the call.
        std::lock_guard lock(m_waitMutex);
        m_changed.notify_all();
    }

    std::mutex m_waitMutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, MessageType>> m_noticeTypes;
};

// With the preference "ShowPreConnectMessage", the first attempt of the process
// shows the pre-connect reminder and goes on once it is acknowledged; the next
// attempt does not show it again.
TEST(EngineConnectTest, PreConnectReminderComesOnceBeforeTheFirstAttempt)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfilePath, gatewayProfile("<ShowPreConnectMessage>true</ShowPreConnectMessage>"));
    expectInChild(
        ns,
        []
        {
            vqc_test::PythonPeer agent("agent_standin.py", {"--max-seconds", "30", "--set",
                                                            R"({"connect_host":[{"answer":"stop","reason":9}]})"});
            ASSERT_TRUE(agent.started());
            static_cast<void>(agent.port());
            WaitingApp app;
            ASSERT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));

            static_cast<void>(app.connect("gw.example.test"));
            static_cast<void>(app.connect("gw.example.test"));

            const std::vector<std::string> events = app.events();
            EXPECT_EQ(countOf(events, "reminder This is a pre-connect reminder message."), 1)
                << testing::PrintToString(events);
            EXPECT_EQ(countOf(events, "notice Contacting gw.example.test."), 2);
            // The reminder comes before the attempt contacts the gateway.
            const auto reminder = std::find_if(events.begin(), events.end(),
                                               [](const std::string& e) { return e.rfind("reminder ", 0) == 0; });
            const auto contacting = std::find(events.begin(), events.end(), "notice Contacting gw.example.test.");
            EXPECT_LT(reminder, contacting);
            app.detach();
        });
}

struct QuietErrorsCase
{
    const char* name;
    bool automatic; // connected by "AutoConnectOnStart" at attach, else by the user
    MessageType type;
};

void PrintTo(const QuietErrorsCase& c, std::ostream* out)
{
    *out << c.name;
}

class QuietErrorsTest : public testing::TestWithParam<QuietErrorsCase>
{
};

// A connection the user did not start keeps its errors quiet: the failure is a
// warning, not an error pop-up.
TEST_P(QuietErrorsTest, FailureOfTheAttemptIsAnErrorOnlyForTheUser)
{
    const QuietErrorsCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfilePath, gatewayProfile(std::string("<AutoConnectOnStart>") + (c.automatic ? "true" : "false") +
                                              "</AutoConnectOnStart>"));
    expectInChild(
        ns,
        [&c]
        {
            vqc_test::PythonPeer agent(
                "agent_standin.py",
                {"--max-seconds", "30", "--set",
                 R"({"connect_host":[{"answer":"continue","primary":"198.51.100.7","secondary":"198.51.100.8"}]})"});
            ASSERT_TRUE(agent.started());
            static_cast<void>(agent.port());
            WaitingApp app;
            app.setStandaloneConnection(true);
            app.hasFullCapabilities();
            app.setStandaloneConnection(false);
            // The automatic connection runs within the attach.
            ASSERT_TRUE(app.attach(ClientType_CLI, true, !c.automatic, false));
            if (!c.automatic)
            {
                static_cast<void>(app.connect("gw.example.test"));
            }
            ASSERT_TRUE(app.waitFor("notice Could not connect to server.", std::chrono::seconds(10)))
                << testing::PrintToString(app.events());
            EXPECT_EQ(app.noticeType("Could not connect to server."), c.type);
            app.detach();
        });
}

INSTANTIATE_TEST_SUITE_P(Initiators, QuietErrorsTest,
                         testing::Values(QuietErrorsCase{"User", false, MsgType_Error},
                                         QuietErrorsCase{"AutoConnectOnStart", true, MsgType_Warn}),
                         [](const testing::TestParamInfo<QuietErrorsCase>& info)
                         { return std::string(info.param.name); });

// The user chose enrollment in the gateway's form, and the profile enrolls the
// connect host by SCEP: the answer goes to the agent as a legacy enrollment
// request instead of to the gateway.
TEST(EngineConnectTest, EnrollmentChosenInTheFormGoesToTheAgent)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfilePath, gatewayProfile("<CertificateEnrollment><CertificateSCEP><Name_CN>%USER%</Name_CN>"
                                              "</CertificateSCEP></CertificateEnrollment>"));
    expectInChild(ns,
                  []
                  {
                      // The stand-in ends once it has handled the enrollment request (31).
                      vqc_test::PythonPeer agent("agent_standin.py",
                                                 {"--max-seconds", "30", "--exit-after-clients", "1", "--set",
                                                  R"({"connect_host":[{"answer":"silent"}],"close_after":[31]})"});
                      ASSERT_TRUE(agent.started());
                      static_cast<void>(agent.port());
                      RecordingApp app;
                      ASSERT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
                      ASSERT_TRUE(app.connect("gw.example.test"));

                      ConnectPromptInfo form("Connect");
                      form.addPromptEntry(new PromptEntry(PromptEntry::Username, "Username:", Prompt_Input, "", {}));
                      form.setHasEnrollmentCA(true);
                      form.setUseEnrollmentCA(true);
                      app.setUserPrompt(form);
                      app.ProcessEvents();
                      app.UserSubmit();

                      EXPECT_EQ(agent.waitForExit(), 0);
                      std::string agentEvents;
                      for (const std::string& line : agent.lines())
                      {
                          agentEvents += line + "\n";
                      }
                      EXPECT_THAT(agentEvents, HasSubstr(R"("id": 31, "type": 7, "event": "message")"));
                      app.detach();
                  });
}

// Without the event model the agent's states arrive on the thread that reads its
// messages, which cannot also wait for the agent's answer about a backup host: a
// failed IPsec connection ends the request with its text, backup hosts or not.
TEST(EngineConnectTest, FailedIpsecConnectionWithoutTheEventModelEndsTheRequest)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile("/opt/varek/qorvelclient/vpn/profile/demo.xml",
                 "<KestrelinkProfile><ServerList><HostEntry><HostName>Ipsec Gate</HostName>"
                 "<HostAddress>ipsec.example.test</HostAddress><PrimaryProtocol>IPsec<StandardAuthenticationOnly>true"
                 "<AuthMethodDuringIKENegotiation>EAP-GTC</AuthMethodDuringIKENegotiation></StandardAuthenticationOnly>"
                 "</PrimaryProtocol><BackupServerList><HostAddress>backup1.example.test</HostAddress>"
                 "</BackupServerList></HostEntry></ServerList></KestrelinkProfile>");
    expectInChild(ns,
                  []
                  {
                      vqc_test::PythonPeer agent("agent_standin.py",
                                                 {"--max-seconds", "30", "--set",
                                                  R"({"connect_host":[{"answer":"continue","primary":"198.51.100.1"}],)"
                                                  R"("connect_failure":{"reason":1}})"});
                      ASSERT_TRUE(agent.started());
                      static_cast<void>(agent.port());

                      WaitingApp app;
                      ASSERT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));

                      EXPECT_TRUE(app.connect("Ipsec Gate"));
                      ASSERT_TRUE(app.waitFor("notice Could not connect to server.", std::chrono::seconds(10)))
                          << testing::PrintToString(app.events());

                      EXPECT_FALSE(app.isConnectRequestActive());
                      EXPECT_EQ(countOf(app.events(), "Trying backup"), 0);
                      app.detach();
                      std::string agentEvents;
                      for (const std::string& line : agent.lines())
                      {
                          agentEvents += line + "\n";
                      }
                      EXPECT_THAT(agentEvents, HasSubstr(R"("event": "connect_failure_sent")"));
                      EXPECT_THAT(agentEvents, Not(HasSubstr("backup1.example.test")));
                  });
}
} // namespace
