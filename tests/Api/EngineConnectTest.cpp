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
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
        wake();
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
};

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
