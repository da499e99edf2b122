// The engine's connect refusals through the real engine and agent link: the
// agent stand-in (in a private network namespace) takes the connect-host notice
// and leaves it unanswered, so the first request stays under way while the next
// ones are refused; detach ends the unanswered wait at once (the test's time limit
// is well below the minute the wait would last).

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "RecordingApp.h"

using testing::Contains;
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
                      // The handshake by which the public interface proves itself to the engine.
                      app.setStandaloneConnection(true);
                      app.hasFullCapabilities();
                      app.setStandaloneConnection(false);
                      ASSERT_TRUE(app.attach(ClientType_CLI, true, true, false));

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
} // namespace
