// Moments at which a cancel meets another thread, each forced in order instead of
// hoped for: a peer holds its answer behind a named pipe (the gateway its reply to
// the cancel's logout, the agent its report of the tunnel or the next step of its
// IPsec dialogue), or a thread of the engine waits at a named point, while the
// application does what the row says. Through the real engine in the event model,
// with the HTTPS test gateway and the agent stand-in in a private mount and network
// namespace (the IPsec rows with the agent alone, which relays the gateway's part).

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Model/PromptEntry.h"
#include "EngineStandins.h"
#include "EventDrivenApp.h"
#include "GatewayReplies.h"
#include "HeldPoints.h"
#include "LogCapture.h"
#include "PeerGate.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace
{
const char kGatewayGate[] = "/opt/gateway-gate";
const char kAgentGate[] = "/opt/agent-gate";
// A bound out of a passing run's reach, and short of the transport's own
// time-out: a wait past it is one for the gateway.
constexpr std::chrono::seconds kNoEnd{20};
// The agent's gate before a step of its IPsec dialogue.
const char kDialogueGate[] = "/opt/dialogue-gate";
const char kHoldTunnel[] = "hold_tunnel_until";
const char kHoldDisconnect[] = "hold_disconnect_until";
// The engine's points where a row holds a thread.
const char kNextAttemptReady[] = "CurrentAttempt.nextComplete";
const char kDisconnectedSettled[] = "EngineStates.disconnectedSettled";
const char kCancelReported[] = "CancelAndLogout.endReported";
const char kCleanupBegun[] = "ConnectMgr.cleanupBegun";
const char kLoggingOut[] = "CancelAndLogout.loggingOut";
const char kStateStored[] = "AgentIfc.stateStored";
const char kDrainingEvents[] = "ConnectMgr.drainingEvents";

const std::string kForm = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                          R"(<input type="text" name="username" label="Username:"/>)"
                          R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";
const std::string kComplete =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N</session-token><auth id="success"/>)"
    R"(<config client="vpn" type="private"><vpn-base-config><server-cert-hash>{sha1:good}</server-cert-hash>)"
    R"(</vpn-base-config></config></config-auth>)";
// The gateway's answer to a logout.
const std::string kLoggedOut = R"({"status":200,"body":""})";

// The entry "gateway.test" as an IPsec one, with a backup host: its gateway speaks
// through the agent.
const std::string kIpsecProfile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ServerList><HostEntry>"
    "<HostName>gateway.test</HostName><HostAddress>gateway.test</HostAddress><PrimaryProtocol>IPsec"
    "<StandardAuthenticationOnly>true<AuthMethodDuringIKENegotiation>EAP-Aggregate"
    "</AuthMethodDuringIKENegotiation></StandardAuthenticationOnly></PrimaryProtocol>"
    "<BackupServerList><HostAddress>backup1.example.test</HostAddress></BackupServerList></HostEntry></ServerList>"
    "</KestrelinkProfile>\n";

// A step of the agent's IPsec dialogue: the gateway's document xml relayed (more:
// further members of the entry).
std::string relayed(const std::string& xml, const std::string& more = "")
{
    return R"({"kind":"agg_auth","xml":")" + vqc_test::jsonEscaped(xml) + "\"" + more + "}";
}

using Gate = vqc_test::PeerGate;

// A reply the gateway sends only once its gate was opened and closed.
std::string heldReply(const std::string& reply)
{
    std::string held = reply;
    held.insert(1, std::string(R"("hold_until":")") + kGatewayGate + R"(",)");
    return held;
}

// The user: answers the logon form with alice's password when told to.
class MomentApp : public EventDrivenApp
{
public:
    explicit MomentApp(bool answering) : m_answering(answering) {}

    void UserPromptCB(ConnectPromptInfo& prompt) override
    {
        RecordingApp::UserPromptCB(prompt);
        PromptEntry* password = prompt.getPromptEntry(PromptEntry::Password);
        if (password != nullptr)
        {
            ++m_forms;
        }
        if (!m_answering || password == nullptr)
        {
            return;
        }
        prompt.getPromptEntry(PromptEntry::Username)->setValue("alice");
        password->setValue("s3cret-pw");
        UserSubmit();
        m_answered = true;
    }

    bool answered() const { return m_answered; }
    // The gateway's logon forms shown (delivered on this thread).
    int forms() const { return m_forms; }
    int prompts()
    {
        const std::vector<std::string> all = events();
        return static_cast<int>(
            std::count_if(all.begin(), all.end(), [](const std::string& e) { return e.rfind("prompt ", 0) == 0; }));
    }
    // Where the record stands now.
    std::size_t mark() { return events().size(); }
    // The states given since mark, by number ("4" is DISCONNECTED).
    std::vector<std::string> statesSince(std::size_t mark)
    {
        const std::vector<std::string> all = events();
        std::vector<std::string> states;
        for (std::size_t i = mark; i < all.size(); ++i)
        {
            if (all[i].rfind("state ", 0) == 0)
            {
                states.push_back(all[i].substr(6, all[i].find(' ', 6) - 6));
            }
        }
        return states;
    }
    bool until(const std::function<bool()>& done) { return processUntil(done, std::chrono::seconds(60)); }

private:
    const bool m_answering;
    bool m_answered = false;
    int m_forms = 0;
};

bool contains(const std::vector<std::string>& states, const std::string& state)
{
    return std::find(states.begin(), states.end(), state) != states.end();
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    {
        ++count;
    }
    return count;
}

// The kinds of the documents the gateway received, in order ("init", "logout").
std::vector<std::string> requestKinds(const std::string& events)
{
    const std::string marker = R"(config-auth client=\"vpn\" type=\")";
    std::vector<std::string> kinds;
    for (std::size_t at = events.find(marker); at != std::string::npos; at = events.find(marker, at + 1))
    {
        const std::size_t start = at + marker.size();
        kinds.push_back(events.substr(start, events.find('\\', start) - start));
    }
    return kinds;
}

// The agent's replies to its IPsec dialogue, in order.
std::vector<std::string> dialogueReplies(const std::string& agent)
{
    std::vector<std::string> replies;
    std::istringstream lines(agent);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find(R"("event": "user_auth_reply")") != std::string::npos)
        {
            replies.push_back(line);
        }
    }
    return replies;
}

// The IPsec rows' cancel, once the gateway's first form is shown (mark: the
// application's mark then): the cancel is held as it logs out of the gateway
// through the agent (at kLoggingOut, until the row lets it go) while the agent
// takes the next step of its dialogue (behind kDialogueGate) and then reports
// CONNECTING: once the application has that state, the step was taken in.
testing::AssertionResult cancelHeldWhileTheDialogueGoesOn(MomentApp& app, HeldPoints& points, std::size_t mark)
{
    points.hold(kLoggingOut);
    app.cancel();
    if (!points.waitUntilHeld(kLoggingOut))
    {
        return testing::AssertionFailure() << "the cancel did not log out";
    }
    Gate step(kDialogueGate);
    if (!step.reach())
    {
        return testing::AssertionFailure() << "the agent did not reach its dialogue's gate";
    }
    step.release();
    if (!app.until([&] { return contains(app.statesSince(mark), "0"); }))
    {
        return testing::AssertionFailure() << "no CONNECTING came after the agent's step";
    }
    return testing::AssertionSuccess();
}

class CancelMoments : public testing::Test
{
protected:
    CancelMoments()
    {
        EXPECT_EQ(mkfifo(m_ns.hostPath(kGatewayGate).c_str(), 0600), 0);
        EXPECT_EQ(mkfifo(m_ns.hostPath(kAgentGate).c_str(), 0600), 0);
        m_ns.writeFile("/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
                       "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
    }

    // Runs row in the namespace with the gateway playing replies and the agent
    // reporting tunnel after the start parameters; agentHold, when given, names what
    // the agent holds behind its gate ("hold_tunnel_until": its report of the tunnel,
    // "hold_disconnect_until": the tunnel's end on a disconnect command). The
    // application connects before the row, unless the row connects itself. The row
    // ends by detaching; the records are then complete.
    void run(const std::vector<std::string>& replies, const std::string& tunnel, const char* agentHold,
             const std::function<void(MomentApp&, HeldPoints&)>& row, bool answering, bool rowConnects = false)
    {
        const std::string gatewayScenario = gatewayScenarioOf(replies);
        const std::string agentScenario = agentScenarioOf(tunnel, agentHold, "");
        const vqc_test::RunResult result = m_ns.runFunction(
            [&]
            {
                EngineStandins peers(m_ns, gatewayScenario, agentScenario, {"--exit-after-clients", "1"});
                return peers.ready() ? play(peers.agent, row, answering, rowConnects) : 1;
            },
            std::chrono::seconds(120));
        EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    }

    // As run, with "gateway.test" the IPsec entry of kIpsecProfile: the agent alone
    // plays the gateway's part as dialogue says (its IPsec dialogue, the
    // "user_auth" list), and reports nothing of a tunnel after it. The application
    // does not answer.
    void runIpsec(const std::string& dialogue, const char* agentHold,
                  const std::function<void(MomentApp&, HeldPoints&)>& row)
    {
        m_ns.writeFile("/opt/varek/qorvelclient/vpn/profile/gateway.xml", kIpsecProfile);
        EXPECT_EQ(mkfifo(m_ns.hostPath(kDialogueGate).c_str(), 0600), 0);
        const std::string agentScenario = agentScenarioOf("silent", agentHold, R"(,"user_auth":)" + dialogue);
        const vqc_test::RunResult result = m_ns.runFunction(
            [&]
            {
                vqc_test::PythonPeer agent(
                    "agent_standin.py", EngineStandins::agentArguments(agentScenario, {"--exit-after-clients", "1"}));
                if (!agent.started())
                {
                    ADD_FAILURE() << "the agent stand-in did not start";
                    return 1;
                }
                // Returns with the stand-in's first line: it listens.
                static_cast<void>(agent.port());
                return play(agent, row, false, false);
            },
            std::chrono::seconds(120));
        EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    }

    // The gateway's scenario: "gateway.test" on 127.0.0.1:443 playing replies.
    static std::string gatewayScenarioOf(const std::vector<std::string>& replies)
    {
        std::string responses;
        for (const std::string& reply : replies)
        {
            responses += (responses.empty() ? "" : ",") + reply;
        }
        return R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
               R"("tls":{"cert":"good","client_cert":"none"},"responses":[)" +
               responses + "]}]}";
    }

    // The agent's scenario: the row's answers and states, tunnel and agentHold as for
    // run, and more members.
    std::string agentScenarioOf(const std::string& tunnel, const char* agentHold, const std::string& more) const
    {
        return R"({"connect_host":)" + m_connectHost + R"(,"tunnel":")" + tunnel + "\"" +
               (agentHold != nullptr ? std::string(",\"") + agentHold + "\":\"" + kAgentGate + "\"" : std::string()) +
               (m_states.empty() ? std::string() : ",\"states\":" + m_states) + more + "}";
    }

    // Plays row with the application attached (and connected, unless the row
    // connects itself) and detaches; then, with the records complete, the row's
    // checks. The exit status of the namespace's child.
    int play(vqc_test::PythonPeer& agent, const std::function<void(MomentApp&, HeldPoints&)>& row, bool answering,
             bool rowConnects)
    {
        // The engine's log, from its start.
        vqc_test::LogCapture log;
        // Goes after the application and its engine's threads: a thread let go at a
        // point has left it by then.
        HeldPoints points;
        MomentApp app(answering);
        if (rowConnects)
        {
            EXPECT_TRUE(attachWithFullCapabilities(app, ClientType_GUI));
        }
        else
        {
            attachAndConnect(app, "gateway.test");
        }
        row(app, points);
        app.detach();
        // The agent has recorded everything once its client has gone.
        static_cast<void>(agent.waitForExit());
        m_gateway = m_ns.readFile(EngineStandins::kGatewayEvents);
        for (const std::string& line : agent.lines())
        {
            m_agent += line + "\n";
        }
        for (const std::string& line : log.lines())
        {
            m_log += line + "\n";
        }
        m_check();
        if (::testing::Test::HasFailure())
        {
            ADD_FAILURE() << "the agent's record:\n"
                          << m_agent << "the application's:\n"
                          << testing::PrintToString(app.events());
            return 1;
        }
        return 0;
    }

    // The row's checks of the records, in the namespace's child.
    std::function<void()> m_check = [] {};
    // The agent's answers to the connect-host notices, in order (the last repeats).
    std::string m_connectHost = R"([{"answer":"continue","primary":"127.0.0.1"}])";
    // The agent's states, when the row gives them (see the agent stand-in).
    std::string m_states;
    vqc_test::PrivateNamespace m_ns;
    std::string m_gateway;
    std::string m_agent;
    std::string m_log;
};

// An application that cancels and connects again while the cancel is still logging
// out: the new request is taken and runs (the agent is told of its host, the
// gateway gets its init), and later cancels and connects behave.
TEST_F(CancelMoments, AConnectDuringTheCancelsLogoutRuns)
{
    m_check = [this]
    {
        EXPECT_THAT(requestKinds(m_gateway), ElementsAre("init", "logout", "init", "logout", "init", "logout"))
            << m_gateway;
        EXPECT_EQ(countOf(m_agent, R"("id": 23,)"), 3u) << m_agent;
        EXPECT_EQ(countOf(m_agent, R"("id": 32,)"), 3u) << m_agent;
    };
    run(
        {vqc_test::xmlReply(kForm), heldReply(kLoggedOut), vqc_test::xmlReply(kForm), kLoggedOut,
         vqc_test::xmlReply(kForm), kLoggedOut},
        "up", nullptr,
        [](MomentApp& app, HeldPoints&)
        {
            ASSERT_TRUE(app.until([&] { return app.prompts() == 1; }));
            Gate logout(kGatewayGate);
            app.cancel();
            ASSERT_TRUE(logout.reach());
            EXPECT_TRUE(app.connect("gateway.test"));
            logout.release();
            // The new request's attempt reaches the gateway, whose form is shown.
            ASSERT_TRUE(app.until([&] { return app.prompts() == 2; }));
            // Later requests behave: a cancel ends this one, and the next one runs.
            std::size_t mark = app.mark();
            app.cancel();
            ASSERT_TRUE(app.until([&] { return contains(app.statesSince(mark), "4"); }));
            EXPECT_FALSE(app.isConnectRequestActive());
            EXPECT_TRUE(app.connect("gateway.test"));
            ASSERT_TRUE(app.until([&] { return app.prompts() == 3; }));
            mark = app.mark();
            app.cancel();
            ASSERT_TRUE(app.until([&] { return contains(app.statesSince(mark), "4"); }));
            EXPECT_FALSE(app.isConnectRequestActive());
        },
        false);
}

// A second cancel while the first one's logout is held changes nothing: one
// logout, one notice to the agent, one DISCONNECTED. The next request shows what
// the first left behind: it runs once every event queued before it has.
TEST_F(CancelMoments, ASecondCancelDuringTheLogoutIsTheSameCancel)
{
    std::vector<std::string> statesOfTheCancel;
    m_check = [this, &statesOfTheCancel]
    {
        EXPECT_THAT(requestKinds(m_gateway), ElementsAre("init", "logout", "init", "logout")) << m_gateway;
        EXPECT_EQ(countOf(m_agent, R"("id": 32,)"), 2u) << m_agent;
        EXPECT_EQ(std::count(statesOfTheCancel.begin(), statesOfTheCancel.end(), "4"), 1)
            << testing::PrintToString(statesOfTheCancel);
    };
    run(
        {vqc_test::xmlReply(kForm), heldReply(kLoggedOut), vqc_test::xmlReply(kForm), kLoggedOut}, "up", nullptr,
        [&statesOfTheCancel](MomentApp& app, HeldPoints&)
        {
            ASSERT_TRUE(app.until([&] { return app.prompts() == 1; }));
            const std::size_t mark = app.mark();
            Gate logout(kGatewayGate);
            app.cancel();
            ASSERT_TRUE(logout.reach());
            app.cancel();
            logout.release();
            ASSERT_TRUE(app.until([&] { return contains(app.statesSince(mark), "4"); }));
            EXPECT_TRUE(app.connect("gateway.test"));
            ASSERT_TRUE(app.until([&] { return app.prompts() == 2; }));
            statesOfTheCancel = app.statesSince(mark);
            const std::size_t next = app.mark();
            app.cancel();
            ASSERT_TRUE(app.until([&] { return contains(app.statesSince(next), "4"); }));
        },
        false);
}

// The agent holds its report of the tunnel until the cancel has reported its
// DISCONNECTED, then reports the tunnel up, and takes it down on the cancel's
// disconnect command: once the cancel has ended, or while the cancel has yet to go
// on from its report (the agent's DISCONNECTED is decided meanwhile). Either way the
// application sees the tunnel Connected and then Disconnected, the agent's last
// state.
struct ReportCase
{
    const char* name;
    bool whileTheCancelReports;
};

void PrintTo(const ReportCase& c, std::ostream* out)
{
    *out << c.name;
}

class TunnelReportedAfterTheCancelsDisconnected : public CancelMoments, public testing::WithParamInterface<ReportCase>
{
};

TEST_P(TunnelReportedAfterTheCancelsDisconnected, EndsAtTheAgentsLastState)
{
    const ReportCase& c = GetParam();
    std::vector<std::string> states;
    m_check = [this, &states]
    {
        EXPECT_EQ(countOf(m_agent, R"("event": "start_params")"), 1u) << m_agent;
        EXPECT_EQ(countOf(m_agent, R"("id": 11, "event": "command")"), 1u) << m_agent;
        EXPECT_EQ(countOf(m_agent, R"("id": 32,)"), 1u) << m_agent;
        // The cancel's DISCONNECTED, then the tunnel Connected, and Disconnected last.
        const auto cancelled = std::find(states.begin(), states.end(), "4");
        EXPECT_NE(std::find(cancelled, states.end(), "1"), states.end()) << testing::PrintToString(states);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), "4") << testing::PrintToString(states);
    };
    run(
        {vqc_test::xmlReply(kForm), vqc_test::xmlReply(kComplete), kLoggedOut}, "up", kHoldTunnel,
        [&c, &states](MomentApp& app, HeldPoints& points)
        {
            ASSERT_TRUE(app.until([&] { return app.answered(); }));
            Gate tunnel(kAgentGate);
            ASSERT_TRUE(tunnel.reach());
            const std::size_t mark = app.mark();
            points.hold(kCancelReported);
            app.cancel();
            ASSERT_TRUE(points.waitUntilHeld(kCancelReported));
            if (!c.whileTheCancelReports)
            {
                points.release(kCancelReported);
            }
            points.hold(kDisconnectedSettled);
            tunnel.release();
            // The agent's answer to the disconnect command is published or held back.
            ASSERT_TRUE(points.waitUntilHeld(kDisconnectedSettled));
            points.release(kDisconnectedSettled);
            points.release(kCancelReported);
            ASSERT_TRUE(app.until([&] { return contains(app.statesSince(mark), "3"); }))
                << testing::PrintToString(app.statesSince(mark));
            // What was published by now.
            app.ProcessEvents();
            states = app.statesSince(mark);
        },
        true);
}

INSTANTIATE_TEST_SUITE_P(Moments, TunnelReportedAfterTheCancelsDisconnected,
                         testing::Values(ReportCase{"OnceTheCancelHasEnded", false},
                                         ReportCase{"WhileTheCancelReportsItsEnd", true}),
                         [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// The agent brings the tunnel up (it reported CONNECTING) when the application
// cancels: the cancel's DISCONNECTED ends the request, and the manager's thread
// readies the stand-in attempt. The agent's DISCONNECTED, its answer to the
// cancel's disconnect command, is decided then, before the stand-in is in place: it
// repeats the DISCONNECTED the application has and is not published again, and the
// application ends at the agent's last state (not lost, not twice).
TEST_F(CancelMoments, TheAgentsDisconnectedWhileTheStandInIsPutInPlaceIsPublishedByTheRules)
{
    std::vector<std::string> states;
    m_check = [this, &states]
    {
        EXPECT_EQ(countOf(m_agent, R"("id": 11, "event": "command")"), 1u) << m_agent;
        EXPECT_THAT(states, ElementsAre("4"));
    };
    run(
        {vqc_test::xmlReply(kForm), vqc_test::xmlReply(kComplete), kLoggedOut}, "connecting", kHoldDisconnect,
        [&states](MomentApp& app, HeldPoints& points)
        {
            // The agent's CONNECTING follows the engine's own.
            ASSERT_TRUE(app.until(
                [&]
                {
                    const std::vector<std::string> all = app.statesSince(0);
                    return app.answered() && std::count(all.begin(), all.end(), "0") == 2;
                }));
            const std::size_t mark = app.mark();
            points.hold(kNextAttemptReady);
            app.cancel();
            // The cancel's end has ended the request: its stand-in is ready.
            ASSERT_TRUE(points.waitUntilHeld(kNextAttemptReady));
            points.hold(kDisconnectedSettled);
            Gate disconnect(kAgentGate);
            ASSERT_TRUE(disconnect.reach());
            disconnect.release();
            ASSERT_TRUE(points.waitUntilHeld(kDisconnectedSettled));
            points.release(kDisconnectedSettled);
            points.release(kNextAttemptReady);
            ASSERT_TRUE(app.until([&] { return contains(app.statesSince(mark), "4"); }));
            // Whatever else was published by now.
            app.ProcessEvents();
            states = app.statesSince(mark);
        },
        true);
}

// The agent reports the tunnel down while the gateway holds the answer to the
// cancel's logout: nothing reaches the application until the logout and the
// notice to the agent are done, and then one DISCONNECTED.
TEST_F(CancelMoments, TheAgentsDisconnectedDuringTheCancelsLogoutWaitsForTheCancelsEnd)
{
    std::vector<std::string> states;
    m_check = [this, &states]
    {
        EXPECT_EQ(countOf(m_agent, R"("id": 32,)"), 1u) << m_agent;
        EXPECT_THAT(requestKinds(m_gateway), ElementsAre("init", "auth-reply", "logout")) << m_gateway;
        EXPECT_EQ(std::count(states.begin(), states.end(), "4"), 1) << testing::PrintToString(states);
    };
    run(
        {vqc_test::xmlReply(kForm), vqc_test::xmlReply(kComplete), heldReply(kLoggedOut)}, "down", kHoldTunnel,
        [&states](MomentApp& app, HeldPoints& points)
        {
            ASSERT_TRUE(app.until([&] { return app.answered(); }));
            Gate tunnel(kAgentGate);
            Gate logout(kGatewayGate);
            ASSERT_TRUE(tunnel.reach());
            const std::size_t mark = app.mark();
            app.cancel();
            ASSERT_TRUE(logout.reach());
            points.hold(kDisconnectedSettled);
            tunnel.release();
            // The agent's DISCONNECTED has been published or held back; what was
            // published reaches the application.
            ASSERT_TRUE(points.waitUntilHeld(kDisconnectedSettled));
            app.ProcessEvents();
            EXPECT_FALSE(contains(app.statesSince(mark), "4")) << testing::PrintToString(app.statesSince(mark));
            points.release(kDisconnectedSettled);
            logout.release();
            ASSERT_TRUE(app.until([&] { return contains(app.statesSince(mark), "4"); }));
            app.ProcessEvents();
            states = app.statesSince(mark);
        },
        true);
}

// The application cancels between the request's opening and its attempt's
// beginning: the request's attempt is complete, but the one before is still in
// place. The cancel is the request's: its attempt does not run (the gateway hears
// nothing of it), the agent hears of the cancel once, the application sees one
// DISCONNECTED, and the request is closed: the next one is taken and runs.
TEST_F(CancelMoments, ACancelBeforeTheRequestsAttemptBeginsEndsThatRequest)
{
    std::vector<std::string> statesOfTheCancel;
    int promptsOfTheCancelled = -1;
    m_check = [this, &statesOfTheCancel, &promptsOfTheCancelled]
    {
        // The next request's init, and its cancel's logout.
        EXPECT_THAT(requestKinds(m_gateway), ElementsAre("init", "logout")) << m_gateway;
        // The agent is told of the next request's host only; one notice per cancel.
        EXPECT_EQ(countOf(m_agent, R"("id": 23,)"), 1u) << m_agent;
        EXPECT_EQ(countOf(m_agent, R"("id": 32,)"), 2u) << m_agent;
        EXPECT_EQ(std::count(statesOfTheCancel.begin(), statesOfTheCancel.end(), "4"), 1)
            << testing::PrintToString(statesOfTheCancel);
        EXPECT_EQ(promptsOfTheCancelled, 0);
    };
    run(
        {vqc_test::xmlReply(kForm), kLoggedOut}, "up", nullptr,
        [&statesOfTheCancel, &promptsOfTheCancelled](MomentApp& app, HeldPoints& points)
        {
            // What the attach brought has reached the application.
            ASSERT_TRUE(app.until([&] { return contains(app.statesSince(0), "4"); }));
            const std::size_t mark = app.mark();
            points.hold(kNextAttemptReady);
            EXPECT_TRUE(app.connect("gateway.test"));
            ASSERT_TRUE(points.waitUntilHeld(kNextAttemptReady));
            // The request's own attempt: the first made since the attach.
            EXPECT_EQ(points.count(kNextAttemptReady), 1);
            app.cancel();
            points.release(kNextAttemptReady);
            ASSERT_TRUE(app.until([&] { return contains(app.statesSince(mark), "4"); }));
            app.ProcessEvents();
            promptsOfTheCancelled = app.prompts();
            EXPECT_FALSE(app.isConnectRequestActive());
            // The request is closed: the next one runs, once every event queued
            // before it has.
            EXPECT_TRUE(app.connect("gateway.test"));
            ASSERT_TRUE(app.until([&] { return app.prompts() == 1; }));
            statesOfTheCancel = app.statesSince(mark);
            const std::size_t next = app.mark();
            app.cancel();
            ASSERT_TRUE(app.until([&] { return contains(app.statesSince(next), "4"); }));
        },
        false, true);
}
// While the gateway's form waits for the user, the agent reports a tunnel coming up
// and going down again (once the test opens its gate): the request ends, and its
// clean-up waits where the user may still be answering the single-sign-on logout
// page.
const std::string kEndAtTheGate = R"([{"state":4,"sub":0},{"state":0,"sub":0,"hold_until":")" +
                                  std::string(kAgentGate) + R"("},{"state":4,"sub":0}])";

// The application connects again after a request's DISCONNECTED, while the end's
// clean-up has not yet cancelled that request: the clean-up ends (and logs out) only
// the request that ended, and the new one runs: the agent is told of its host, the
// gateway gets its init, and its form is shown.
TEST_F(CancelMoments, AConnectAfterTheEndAndBeforeItsCleanUpRuns)
{
    int forms = 0;
    m_states = kEndAtTheGate;
    m_check = [this, &forms]
    {
        EXPECT_EQ(countOf(m_agent, R"("id": 23,)"), 2u) << m_agent;
        EXPECT_THAT(requestKinds(m_gateway), ElementsAre("init", "logout", "init")) << m_gateway;
        EXPECT_EQ(forms, 2);
    };
    run(
        {vqc_test::xmlReply(kForm), kLoggedOut, vqc_test::xmlReply(kForm)}, "up", nullptr,
        [&](MomentApp& app, HeldPoints& points)
        {
            ASSERT_TRUE(app.until([&] { return app.forms() == 1; }));
            const std::size_t mark = app.mark();
            points.hold(kCleanupBegun);
            Gate disconnected(kAgentGate);
            ASSERT_TRUE(disconnected.reach());
            disconnected.release();
            ASSERT_TRUE(points.waitUntilHeld(kCleanupBegun));
            ASSERT_TRUE(app.until([&] { return contains(app.statesSince(mark), "4"); }));
            EXPECT_FALSE(app.isConnectRequestActive());
            EXPECT_TRUE(app.connect("gateway.test"));
            points.release(kCleanupBegun);
            // The new request shows its form, or (as it did before) is ended at once.
            ASSERT_TRUE(app.until([&] { return app.forms() == 2 || !app.isConnectRequestActive(); }));
            forms = app.forms();
        },
        false);
}

// The user cancels after the request ended and before the end's clean-up ran: the
// clean-up carries the cancel out, through the request's conversation, once: the
// gateway's session is logged out, the agent hears of the cancel once, and the
// cancel's end is one DISCONNECTED. The gateway answers the logout, or never
// does: the cancel was asked for, so its logout ends at the cancel's bound, not at
// the transport's own time-out, and the DISCONNECTED comes all the same.
struct CleanUpCase
{
    const char* name;
    bool logoutHeld;
};

void PrintTo(const CleanUpCase& c, std::ostream* out)
{
    *out << c.name;
}

class CancelBetweenTheEndAndItsCleanUp : public CancelMoments, public testing::WithParamInterface<CleanUpCase>
{
};

TEST_P(CancelBetweenTheEndAndItsCleanUp, IsCarriedOutOnce)
{
    const CleanUpCase& c = GetParam();
    std::vector<std::string> statesOfTheCancel;
    m_states = kEndAtTheGate;
    m_check = [this, &c, &statesOfTheCancel]
    {
        EXPECT_THAT(requestKinds(m_gateway), ElementsAre("init", "logout")) << m_gateway;
        EXPECT_EQ(countOf(m_agent, R"("id": 32,)"), 1u) << m_agent;
        EXPECT_EQ(std::count(statesOfTheCancel.begin(), statesOfTheCancel.end(), "4"), 1)
            << testing::PrintToString(statesOfTheCancel);
        if (c.logoutHeld)
        {
            // The logout's transfer ended at its deadline; libcurl's own time-out
            // ("Operation timed out after ...") never came.
            EXPECT_EQ(countOf(m_log, "'Timeout was reached'"), 1u) << m_log;
            EXPECT_EQ(countOf(m_log, "timed out after"), 0u) << m_log;
        }
    };
    run(
        {vqc_test::xmlReply(kForm), c.logoutHeld ? heldReply(kLoggedOut) : kLoggedOut}, "up", nullptr,
        [&](MomentApp& app, HeldPoints& points)
        {
            ASSERT_TRUE(app.until([&] { return app.forms() == 1; }));
            points.hold(kCleanupBegun);
            Gate disconnected(kAgentGate);
            ASSERT_TRUE(disconnected.reach());
            disconnected.release();
            ASSERT_TRUE(points.waitUntilHeld(kCleanupBegun));
            // The end's DISCONNECTED, after the agent's CONNECTING, is delivered.
            ASSERT_TRUE(
                app.until([&] { return contains(app.statesSince(0), "0") && app.statesSince(0).back() == "4"; }));
            EXPECT_FALSE(app.isConnectRequestActive());
            const std::size_t mark = app.mark();
            app.cancel();
            points.release(kCleanupBegun);
            ASSERT_TRUE(app.until([&] { return contains(app.statesSince(mark), "4"); }));
            // The cancel's event, queued behind the clean-up, has run by the time the
            // agent has the notice; whatever it published is delivered by the detach.
            statesOfTheCancel = app.statesSince(mark);
        },
        false);
}

INSTANTIATE_TEST_SUITE_P(Moments, CancelBetweenTheEndAndItsCleanUp,
                         testing::Values(CleanUpCase{"LogoutAnswered", false},
                                         CleanUpCase{"LogoutNeverAnswered", true}),
                         [](const testing::TestParamInfo<CleanUpCase>& info) { return std::string(info.param.name); });

// The agent ends the request while the gateway's form waits (nobody cancelled),
// and the gateway holds its answer to the end's own logout: the clean-up cancels
// the request itself, and its logout has the cancel's bound, so its DISCONNECTED
// reaches the application while the gateway still holds the answer, well before
// the transport's own time-out.
TEST_F(CancelMoments, TheEndsOwnLogoutHoldsTheEndBackByItsBoundAtMost)
{
    m_states = kEndAtTheGate;
    m_check = [this] { EXPECT_THAT(requestKinds(m_gateway), ElementsAre("init", "logout")) << m_gateway; };
    run(
        {vqc_test::xmlReply(kForm), heldReply(kLoggedOut)}, "up", nullptr,
        [](MomentApp& app, HeldPoints&)
        {
            ASSERT_TRUE(app.until([&] { return app.forms() == 1; }));
            const std::size_t mark = app.mark();
            Gate ended(kAgentGate);
            ASSERT_TRUE(ended.reach());
            ended.release();
            Gate logout(kGatewayGate);
            ASSERT_TRUE(logout.reach());
            // The agent's DISCONNECTED, then the clean-up's own once its logout
            // ended; a wait shorter than the transport's own time-out.
            EXPECT_TRUE(app.processUntil(
                [&]
                {
                    const std::vector<std::string> states = app.statesSince(mark);
                    return std::count(states.begin(), states.end(), "4") == 2;
                },
                kNoEnd))
                << "the end waited for the gateway's answer to its logout";
        },
        false);
}

// The agent ends the request while the gateway's form waits (nobody cancelled),
// and the gateway holds its answer to the end's own logout; the application leaves
// meanwhile. Its detach returns while the gateway still holds the answer: it waits
// for that logout at most the bound, instead of the transport's own time-out.
TEST_F(CancelMoments, ADetachDoesNotWaitForTheGatewayToAnswerTheEndsOwnLogout)
{
    m_states = kEndAtTheGate;
    m_check = [this] { EXPECT_THAT(requestKinds(m_gateway), ElementsAre("init", "logout")) << m_gateway; };
    run(
        {vqc_test::xmlReply(kForm), heldReply(kLoggedOut)}, "up", nullptr,
        [](MomentApp& app, HeldPoints&)
        {
            ASSERT_TRUE(app.until([&] { return app.forms() == 1; }));
            Gate ended(kAgentGate);
            ASSERT_TRUE(ended.reach());
            ended.release();
            // The end's own logout has reached the gateway, which holds its answer.
            Gate logout(kGatewayGate);
            ASSERT_TRUE(logout.reach());
            std::future<void> detach = std::async(std::launch::async, [&] { app.detach(); });
            EXPECT_EQ(detach.wait_for(kNoEnd), std::future_status::ready) << "the detach waited for the gateway";
        },
        false);
}

// The application leaves while the gateway holds its answer to the request's
// first document: the detach stops the request in place, so the manager's thread
// leaves the transfer at once and the detach returns while the gateway still holds
// the answer; no form reaches the application.
TEST_F(CancelMoments, ADetachStopsTheRequestInPlace)
{
    int forms = -1;
    m_check = [this, &forms]
    {
        EXPECT_THAT(requestKinds(m_gateway), ElementsAre("init")) << m_gateway;
        EXPECT_EQ(forms, 0);
    };
    run(
        {heldReply(vqc_test::xmlReply(kForm))}, "up", nullptr,
        [&forms](MomentApp& app, HeldPoints&)
        {
            Gate init(kGatewayGate);
            ASSERT_TRUE(init.reach());
            std::future<void> detach = std::async(std::launch::async, [&] { app.detach(); });
            EXPECT_EQ(detach.wait_for(kNoEnd), std::future_status::ready) << "the detach waited for the gateway";
            detach.wait();
            forms = app.forms();
        },
        false);
}

// After a request's end the agent reports a tunnel of its own coming and going
// (CONNECTING, then DISCONNECTED); once its model has stored the DISCONNECTED and
// before the engine decides on it, the application connects (the agent is
// DISCONNECTED, no request is open). That DISCONNECTED is about what the agent knew
// of, the request that ended, not the new request, whether the new request's attempt is in place by the decision or
// not: the new request runs on (the agent is told of its host, the gateway gets its
// init and no logout of it, its form is shown).
struct DecisionCase
{
    const char* name;
    // The new request's attempt is under way before the engine decides, else the
    // engine decides before the attempt is put in place.
    bool attemptFirst;
};

void PrintTo(const DecisionCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectBetweenTheAgentsDisconnectedAndTheDecision : public CancelMoments,
                                                          public testing::WithParamInterface<DecisionCase>
{
};

TEST_P(ConnectBetweenTheAgentsDisconnectedAndTheDecision, RunsTheNewRequest)
{
    const DecisionCase& c = GetParam();
    bool active = false;
    const std::string gate = R"(,"hold_until":")" + std::string(kAgentGate) + "\"";
    m_states = R"([{"state":4,"sub":0},{"state":0,"sub":0)" + gate + R"(},{"state":4,"sub":0},{"state":0,"sub":0)" +
               gate + R"(},{"state":4,"sub":0)" + gate + "}]";
    m_check = [this, &active]
    {
        EXPECT_TRUE(active) << "the new request goes on";
        EXPECT_EQ(countOf(m_agent, R"("id": 23,)"), 2u) << m_agent;
        EXPECT_THAT(requestKinds(m_gateway), ElementsAre("init", "logout", "init")) << m_gateway;
    };
    run(
        {vqc_test::xmlReply(kForm), kLoggedOut, vqc_test::xmlReply(kForm)}, "up", nullptr,
        [&](MomentApp& app, HeldPoints& points)
        {
            ASSERT_TRUE(app.until([&] { return app.forms() == 1; }));
            const std::size_t mark = app.mark();
            Gate ended(kAgentGate);
            ASSERT_TRUE(ended.reach());
            ended.release();
            // The agent's DISCONNECTED, then the clean-up's own once its logout is done.
            ASSERT_TRUE(app.until(
                [&]
                {
                    const std::vector<std::string> states = app.statesSince(mark);
                    return std::count(states.begin(), states.end(), "4") == 2;
                }));
            ASSERT_FALSE(app.isConnectRequestActive());
            // The agent's own CONNECTING reaches the application; its DISCONNECTED is
            // stored and held before the engine decides on it.
            const std::size_t own = app.mark();
            Gate connecting(kAgentGate);
            ASSERT_TRUE(connecting.reach());
            connecting.release();
            ASSERT_TRUE(app.until([&] { return contains(app.statesSince(own), "0"); }));
            points.hold(kStateStored);
            Gate again(kAgentGate);
            ASSERT_TRUE(again.reach());
            again.release();
            ASSERT_TRUE(points.waitUntilHeld(kStateStored));
            if (!c.attemptFirst)
            {
                points.hold(kNextAttemptReady);
            }
            EXPECT_TRUE(app.connect("gateway.test"));
            if (c.attemptFirst)
            {
                // The new attempt is under way (it waits for the agent's answer to
                // its connect-host notice, which this held thread would take in).
                ASSERT_TRUE(app.until(
                    [&]
                    {
                        const std::vector<std::string> all = app.events();
                        return std::count(all.begin(), all.end(), "notice Contacting gateway.test.") == 2;
                    }));
            }
            else
            {
                ASSERT_TRUE(points.waitUntilHeld(kNextAttemptReady));
            }
            points.hold(kDisconnectedSettled);
            points.release(kStateStored);
            ASSERT_TRUE(points.waitUntilHeld(kDisconnectedSettled));
            points.release(kDisconnectedSettled);
            points.release(kNextAttemptReady);
            ASSERT_TRUE(app.until([&] { return app.forms() == 2; }));
            active = app.isConnectRequestActive();
        },
        false);
}

INSTANTIATE_TEST_SUITE_P(Orders, ConnectBetweenTheAgentsDisconnectedAndTheDecision,
                         testing::Values(DecisionCase{"TheNewAttemptFirst", true},
                                         DecisionCase{"TheDecisionFirst", false}),
                         [](const testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

// The user cancels while the gateway's form waits; before the manager's thread
// takes the cancel's event, the agent link is lost (the service stops). With the
// agent gone (the manager takes no event before the link returns), the link's
// DISCONNECTED is the cancel's end: it reaches the application at once, and the
// cancel's own report, once its event ran, does not repeat it.
TEST_F(CancelMoments, TheAgentLinkLostWhileACancelIsUnderWayEndsIt)
{
    std::vector<std::string> states;
    m_states = R"([{"state":4,"sub":0},{"terminate":3,"hold_until":")" + std::string(kAgentGate) + R"("}])";
    m_check = [&states]
    { EXPECT_EQ(std::count(states.begin(), states.end(), "4"), 1) << testing::PrintToString(states); };
    run(
        {vqc_test::xmlReply(kForm), kLoggedOut}, "up", nullptr,
        [&](MomentApp& app, HeldPoints& points)
        {
            ASSERT_TRUE(app.until([&] { return app.forms() == 1; }));
            const std::size_t mark = app.mark();
            points.hold(kDrainingEvents);
            app.cancel();
            ASSERT_TRUE(points.waitUntilHeld(kDrainingEvents));
            Gate lost(kAgentGate);
            ASSERT_TRUE(lost.reach());
            lost.release();
            EXPECT_TRUE(app.until([&] { return contains(app.statesSince(mark), "4"); }))
                << "the cancel holds the link's DISCONNECTED back";
            points.release(kDrainingEvents);
            states = app.statesSince(mark);
        },
        false);
}

// Without the event model the agent link's thread cleans a request's end up itself:
// the agent ends the request while the gateway's form waits, and the gateway holds
// its answer to the end's own logout. The engine's step of that DISCONNECTED is
// over by then: a disconnect the application asks for meanwhile (its state decided
// under that step's lock, the manager's own lock taken on the way) does not wait
// for the logout.
TEST_F(CancelMoments, WithoutTheEventModelTheEndsOwnLogoutHoldsNoLockOfTheEngine)
{
    m_states = kEndAtTheGate;
    const std::string gatewayScenario = gatewayScenarioOf({vqc_test::xmlReply(kForm), heldReply(kLoggedOut)});
    const std::string agentScenario = agentScenarioOf("up", nullptr, "");
    const vqc_test::RunResult result = m_ns.runFunction(
        [&]
        {
            EngineStandins peers(m_ns, gatewayScenario, agentScenario, {"--exit-after-clients", "1"});
            if (!peers.ready())
            {
                return 1;
            }
            RecordingApp app(false);
            // The attempt runs on this thread up to the gateway's form.
            attachAndConnect(app, "gateway.test");
            Gate ended(kAgentGate);
            EXPECT_TRUE(ended.reach());
            ended.release();
            Gate logout(kGatewayGate);
            EXPECT_TRUE(logout.reach());
            std::future<void> disconnect = std::async(std::launch::async, [&] { app.disconnect(); });
            EXPECT_EQ(disconnect.wait_for(std::chrono::seconds(20)), std::future_status::ready)
                << "the disconnect waited for the end's logout";
            logout.release();
            disconnect.wait();
            app.detach();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(120));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

// The agent reports that the IPsec connection failed while the user's cancel logs
// out of the gateway (through the agent), before the cancel reports its end: the
// failure's reason is still to be read when the cancel's DISCONNECTED is decided.
// That DISCONNECTED reaches the application, and the cancelled request tries no
// backup host: no notice of one, no connect-host notice or start parameters for
// it. The agent's DISCONNECTED, its answer to the cancel's disconnect command
// (held until then), repeats it and is not given again.
TEST_F(CancelMoments, AnIpsecFailureBeforeTheCancelsEndTriesNoBackupHost)
{
    std::vector<std::string> atTheCancelsEnd;
    std::vector<std::string> states;
    std::vector<std::string> events;
    m_check = [&]
    {
        EXPECT_EQ(std::count(atTheCancelsEnd.begin(), atTheCancelsEnd.end(), "4"), 1)
            << testing::PrintToString(atTheCancelsEnd);
        EXPECT_EQ(std::count(states.begin(), states.end(), "4"), 1) << testing::PrintToString(states);
        EXPECT_THAT(events, Not(Contains(HasSubstr("Trying backup"))));
        // The requested host alone was contacted; the agent heard of the cancel once.
        EXPECT_EQ(countOf(m_agent, R"("id": 23,)"), 1u) << m_agent;
        EXPECT_EQ(countOf(m_agent, R"("event": "start_params")"), 1u) << m_agent;
        EXPECT_EQ(countOf(m_agent, "backup1.example.test"), 0u) << m_agent;
        EXPECT_EQ(countOf(m_agent, R"("id": 32,)") + countOf(m_agent, R"("id": 21,)"), 1u) << m_agent;
    };
    runIpsec("[" + relayed(kForm, R"(,"reply":false)") +
                 R"(,{"kind":"state","state":0,"connect_failure":1,"hold_until":")" + kDialogueGate + R"("}])",
             kHoldDisconnect,
             [&](MomentApp& app, HeldPoints& points)
             {
                 ASSERT_TRUE(app.until([&] { return app.forms() == 1; }));
                 const std::size_t mark = app.mark();
                 // The agent's step is the failure.
                 ASSERT_TRUE(cancelHeldWhileTheDialogueGoesOn(app, points, mark));
                 points.hold(kCancelReported);
                 points.release(kLoggingOut);
                 ASSERT_TRUE(points.waitUntilHeld(kCancelReported));
                 app.ProcessEvents();
                 atTheCancelsEnd = app.statesSince(mark);
                 points.release(kCancelReported);
                 // The agent takes the tunnel down.
                 points.hold(kDisconnectedSettled);
                 Gate disconnect(kAgentGate);
                 ASSERT_TRUE(disconnect.reach());
                 disconnect.release();
                 ASSERT_TRUE(points.waitUntilHeld(kDisconnectedSettled));
                 points.release(kDisconnectedSettled);
                 app.ProcessEvents();
                 states = app.statesSince(mark);
                 events = app.events();
             });
}

// The agent relays the gateway's next form (a gateway document, or its request
// for EAP credentials) once the user's cancel is under way (held as it logs out of
// the gateway through the agent), and then reports CONNECTING: once the
// application has the state, the form waits for the manager's thread, behind the
// cancel and before the clean-up of the end the cancel reports. The form is not
// shown, and the agent gets no answer to it: only the cancel's logout, the answer
// to the form the user had.
struct LateFormCase
{
    const char* name;
    std::string entry; // the agent's relayed form, without its gate
};

class FormRelayedAfterTheCancel : public CancelMoments, public testing::WithParamInterface<LateFormCase>
{
};

TEST_P(FormRelayedAfterTheCancel, IsNotShown)
{
    int forms = -1;
    m_check = [&]
    {
        EXPECT_EQ(forms, 1);
        const std::vector<std::string> replies = dialogueReplies(m_agent);
        ASSERT_EQ(replies.size(), 1u) << m_agent;
        EXPECT_THAT(replies[0], AllOf(HasSubstr(R"("request_id": 200,)"), HasSubstr(R"(type=\"logout\")")));
    };
    std::string late = GetParam().entry;
    late.insert(late.size() - 1, std::string(R"(,"reply":false,"hold_until":")") + kDialogueGate + "\"");
    runIpsec("[" + relayed(kForm, R"(,"reply":false)") + "," + late + R"(,{"kind":"state","state":0}])", nullptr,
             [&](MomentApp& app, HeldPoints& points)
             {
                 ASSERT_TRUE(app.until([&] { return app.forms() == 1; }));
                 const std::size_t mark = app.mark();
                 // The agent's step is the late form.
                 ASSERT_TRUE(cancelHeldWhileTheDialogueGoesOn(app, points, mark));
                 // The clean-up readies the request's stand-in attempt: the form was
                 // handled before it.
                 points.hold(kNextAttemptReady);
                 points.release(kLoggingOut);
                 ASSERT_TRUE(points.waitUntilHeld(kNextAttemptReady));
                 app.ProcessEvents();
                 forms = app.forms();
                 points.release(kNextAttemptReady);
             });
}

INSTANTIATE_TEST_SUITE_P(Moments, FormRelayedAfterTheCancel,
                         testing::Values(LateFormCase{"GatewayDocument", relayed(kForm)},
                                         LateFormCase{
                                             "EapCredentials",
                                             R"({"kind":"eap","message":"Enter your password","identity":"Username:",)"
                                             R"("password":"Password:","verify":""})"}),
                         [](const testing::TestParamInfo<LateFormCase>& info) { return std::string(info.param.name); });
} // namespace
