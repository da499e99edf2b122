// The real engine's prompt hand-over and state changes, attached to the agent
// stand-in inside a private namespace: the window hint and the log line of a
// prompt, the single-sign-on logout prompt that forgets the last answer, the
// recorded time of a disconnect, a login in an embedded browser that ended
// DISCONNECTED, which is held back from the application while it is tried again,
// and the notice of a cancelled authentication.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EventDrivenApp.h"
#include "FullCapabilityAttach.h"
#include "HeldPoints.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "RecordingApp.h"

using testing::Contains;

namespace
{
// Runs body in a forked child inside a fresh namespace, with an application
// attached to the agent stand-in (which reports DISCONNECTED) and the callbacks
// of the attach already taken; the engine's log lines are captured.
void withAttachedApp(const std::function<void(RecordingApp&, vqc_test::LogCapture&)>& body)
{
    vqc_test::PrivateNamespace ns;
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            vqc_test::PythonPeer agent("agent_standin.py", {"--max-seconds", "30"});
            EXPECT_TRUE(agent.started());
            static_cast<void>(agent.port());
            {
                vqc_test::LogCapture log;
                RecordingApp app;
                EXPECT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
                app.ProcessEvents();
                app.clear();
                body(app, log);
                app.detach();
            }
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(40));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

bool hasEvent(RecordingApp& app, const std::string& prefix)
{
    const std::vector<std::string> events = app.events();
    return std::any_of(events.begin(), events.end(),
                       [&](const std::string& event) { return event.rfind(prefix, 0) == 0; });
}

// Runs body in a forked child inside a fresh namespace with an application whose
// connect request to gw.example.test is under way and set up (it contacts the
// gateway): the agent stand-in never answers its connect-host notice, so the
// connection manager's thread stays in that wait and nothing of its own reaches
// the application. The callbacks so far are taken; the engine's log lines are
// captured.
void withRequestUnderWay(const std::function<void(EventDrivenApp&, vqc_test::LogCapture&, HeldPoints&)>& body)
{
    vqc_test::PrivateNamespace ns;
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            vqc_test::PythonPeer agent("agent_standin.py",
                                       {"--max-seconds", "30", "--set", R"({"connect_host":[{"answer":"silent"}]})"});
            EXPECT_TRUE(agent.started());
            static_cast<void>(agent.port());
            {
                // Outlives the application's threads, which reach its points until
                // they end.
                HeldPoints points;
                vqc_test::LogCapture log;
                EventDrivenApp app;
                EXPECT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
                EXPECT_TRUE(app.connect("gw.example.test"));
                EXPECT_TRUE(app.processUntil([&app] { return hasEvent(app, "notice Contacting gw.example.test."); },
                                             std::chrono::seconds(10)));
                app.clear();
                body(app, log, points);
                app.detach();
            }
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(40));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

struct PromptCase
{
    const char* name;
    ConnectPromptType type;
    const char* message;
    bool shows;             // the application is asked to show itself (hint 1, reason 5)
    bool sensitive = false; // the message shows a secret
};

void PrintTo(const PromptCase& c, std::ostream* out)
{
    *out << c.name;
}

class PromptHandOverTest : public testing::TestWithParam<PromptCase>
{
};

// A prompt asks the application to show itself, unless it only shows the state;
// its message is logged as a catalogued prompt event, masked when it shows a
// secret.
TEST_P(PromptHandOverTest, HintsTheApplicationAndLogsTheMessage)
{
    const PromptCase& c = GetParam();
    withAttachedApp(
        [&c](RecordingApp& app, vqc_test::LogCapture& log)
        {
            ConnectPromptInfo prompt("Connect");
            prompt.setConnectPromptType(c.type);
            prompt.setMessage(c.message);
            prompt.setMessageSensitive(c.sensitive);
            app.setUserPrompt(prompt);
            app.ProcessEvents();

            EXPECT_THAT(app.events(), Contains(std::string("prompt ") + c.message));
            EXPECT_EQ(hasEvent(app, "hint 1 5"), c.shows);
            const std::vector<std::string> lines = log.lines();
            const auto loggedAs = [&lines](const std::string& text)
            {
                return std::count_if(lines.begin(), lines.end(),
                                     [&text](const std::string& line)
                                     {
                                         return line.find("Message type prompt sent to the user:") !=
                                                    std::string::npos &&
                                                line.find(text) != std::string::npos;
                                     });
            };
            const bool hasMessage = c.message[0] != '\0';
            EXPECT_EQ(loggedAs(c.message), hasMessage && !c.sensitive ? 1 : 0) << testing::PrintToString(lines);
            if (c.sensitive)
            {
                EXPECT_EQ(loggedAs("****"), 1) << testing::PrintToString(lines);
                EXPECT_EQ(log.count(c.message), 0u) << testing::PrintToString(lines);
            }
        });
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, PromptHandOverTest,
    testing::Values(PromptCase{"Credentials", ConnectPromptType_Eap, "Enter your credentials", true},
                    PromptCase{"StateOnly", ConnectPromptType_StateAndHost, "Ready to connect.", false},
                    PromptCase{"WithoutMessage", ConnectPromptType_Eap, "", true},
                    PromptCase{"AssignedPin", ConnectPromptType_Eap, "Your new PIN is 27182818.", true, true}),
    [](const testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// The connection manager waits for the answer to the logout prompt: an answer
// given to an earlier question must not count as it.
TEST(EngineStates, SingleSignOnLogoutPromptForgetsTheLastAnswer)
{
    withAttachedApp(
        [](RecordingApp& app, vqc_test::LogCapture&)
        {
            app.setBannerResponse(true);
            ASSERT_TRUE(app.isUserResponseSet());
            ConnectPromptInfo logout("");
            logout.setConnectPromptType(ConnectPromptType_SsoLogout);
            app.sendSSoLogoutPrompt(logout);
            EXPECT_FALSE(app.isUserResponseSet());
        });
}

// The end of a connection is recorded once the first CONNECTED started the
// recording; before it the time stays 0. No request runs meanwhile: a request's
// set-up may itself move a fresh disconnect time back, so that a second retry
// is not delayed again.
TEST(EngineStates, DisconnectTimeIsRecordedAfterTheFirstConnected)
{
    withAttachedApp(
        [](RecordingApp& app, vqc_test::LogCapture&)
        {
            app.setState(DISCONNECTED, CONNECTING, VPNSS_NORMAL, false, false);
            EXPECT_EQ(app.getLastDisconnectTime(), 0);
            app.setState(CONNECTED, CONNECTING, VPNSS_NORMAL, false, false);
            EXPECT_EQ(app.getLastDisconnectTime(), 1);
            const long before = static_cast<long>(std::time(nullptr));
            app.setState(DISCONNECTED, CONNECTED, VPNSS_NORMAL, true, false);
            EXPECT_GE(app.getLastDisconnectTime(), before);
        });
}

struct HoldBackCase
{
    const char* name;
    bool embeddedBrowserLogin; // the last prompt was a login in an embedded browser
    VPNState previousState;
    bool published;
};

void PrintTo(const HoldBackCase& c, std::ostream* out)
{
    *out << c.name;
}

class HoldBackTest : public testing::TestWithParam<HoldBackCase>
{
};

// A login in an embedded browser that ended DISCONNECTED is tried again: the
// application gets neither the state nor its notice meanwhile.
TEST_P(HoldBackTest, DisconnectedAfterAnEmbeddedBrowserLogin)
{
    const HoldBackCase& c = GetParam();
    withRequestUnderWay(
        [&c](EventDrivenApp& app, vqc_test::LogCapture&, HeldPoints& points)
        {
            // The end's clean-up, on the manager's thread, reports the request's end
            // of its own: it waits until the engine's decision on this DISCONNECTED
            // has been seen.
            points.hold("ConnectMgr.endTaken");
            if (c.embeddedBrowserLogin)
            {
                // The agent's report of the login's logout address marks the last
                // login as one in an embedded browser (no address: no logout).
                app.setExternalSSOLogoutUrlFromAgent("");
            }
            app.setState(CONNECTING, DISCONNECTED, VPNSS_NORMAL, false, false);
            app.ProcessEvents();
            app.clear();
            app.setState(DISCONNECTED, c.previousState, VPNSS_NORMAL, true, false);
            app.ProcessEvents();

            EXPECT_EQ(hasEvent(app, "state 4"), c.published) << testing::PrintToString(app.events());
            EXPECT_EQ(hasEvent(app, "notice "), c.published) << testing::PrintToString(app.events());
            EXPECT_FALSE(app.isConnectRequestActive());
            points.release("ConnectMgr.endTaken");
        });
}

INSTANTIATE_TEST_SUITE_P(Logins, HoldBackTest,
                         testing::Values(HoldBackCase{"EmbeddedBrowserLogin", true, CONNECTING, false},
                                         HoldBackCase{"OtherLogin", false, CONNECTING, true},
                                         // The first state of a link is never held back.
                                         HoldBackCase{"EmbeddedBrowserLoginFromUnknown", true, UNKNOWN, true}),
                         [](const testing::TestParamInfo<HoldBackCase>& info) { return std::string(info.param.name); });

struct IdleTimerCase
{
    const char* name;
    VPNState state;
    bool stops;
};

void PrintTo(const IdleTimerCase& c, std::ostream* out)
{
    *out << c.name;
}

class IdleTimerTest : public testing::TestWithParam<IdleTimerCase>
{
};

// A prompt waits for its answer under the authentication idle timer; a tunnel
// that came up, or an attempt that is over, leaves nothing to answer.
TEST_P(IdleTimerTest, StopsWhenTheTunnelIsUpOrTheAttemptIsOver)
{
    const IdleTimerCase& c = GetParam();
    withRequestUnderWay(
        [&c](EventDrivenApp& app, vqc_test::LogCapture& log, HeldPoints&)
        {
            ConnectPromptInfo prompt("Connect");
            prompt.setConnectPromptType(ConnectPromptType_Eap);
            prompt.setMessage("Enter your credentials");
            app.setUserPrompt(prompt);
            app.setState(c.state, CONNECTING, VPNSS_NORMAL, false, false);

            const std::size_t stopped = log.count("Authentication idle timer stopped.");
            if (c.stops)
            {
                EXPECT_GE(stopped, 1u);
            }
            else
            {
                EXPECT_EQ(stopped, 0u);
            }
        });
}

INSTANTIATE_TEST_SUITE_P(States, IdleTimerTest,
                         testing::Values(IdleTimerCase{"Connected", CONNECTED, true},
                                         IdleTimerCase{"Disconnected", DISCONNECTED, true},
                                         IdleTimerCase{"Reconnecting", RECONNECTING, false}),
                         [](const testing::TestParamInfo<IdleTimerCase>& info)
                         { return std::string(info.param.name); });

// A cancelled authentication leaves the state DISCONNECTED as it was, and still
// gives the state's notice: the user sees the cancel take effect.
TEST(EngineStates, CancelledAuthenticationGivesTheStateNotice)
{
    vqc_test::PrivateNamespace ns;
    const vqc_test::RunResult result = ns.runFunction(
        []
        {
            vqc_test::PythonPeer agent("agent_standin.py", {"--max-seconds", "30"});
            EXPECT_TRUE(agent.started());
            static_cast<void>(agent.port());
            {
                EventDrivenApp app;
                EXPECT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
                app.ProcessEvents();
                app.clear();
                // The cancel is the connection manager's thread's; its state change is
                // announced to the application, which delivers it here.
                app.cancel();
                EXPECT_TRUE(app.processUntil([&app] { return hasEvent(app, "notice Ready to connect."); },
                                             std::chrono::seconds(10)))
                    << testing::PrintToString(app.events());
                app.detach();
            }
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(40));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}
} // namespace
