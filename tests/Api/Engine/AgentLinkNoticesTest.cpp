// What the agent link tells the application and the log, each in a private
// namespace: the agent's texts for the user by their kind, with the quiet mode of
// a connection the user did not start, and the agent's termination requests,
// through the real engine against the agent stand-in; the agent model's notice
// when the global preferences cannot be saved, and its log of start parameters
// that cannot be queued; the verbose lines of the session information.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/StartParams.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/AgentMessageReader.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/IpcMessagePtr.h"
#include "Common/TLV/CSessionInfoTlv.h"
#include "Common/i18n/UITranslator.h"
#include "FullCapabilityAttach.h"
#include "LogCapture.h"
#include "MockAgentIfcReports.h"
#include "MockAgentLink.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "RecordingApp.h"
#include "StatusCodes.h"

using testing::_;
using testing::NiceMock;
using testing::Return;

namespace
{
const std::string kProfilePath = "/opt/varek/qorvelclient/vpn/profile/demo.xml";
const char kProfile[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ServerList>"
                        "<HostEntry><HostName>First Gate</HostName><HostAddress>first.example.test</HostAddress>"
                        "</HostEntry></ServerList></KestrelinkProfile>\n";
// The agent's texts are told apart from the engine's own notices by this start.
const std::string kAgentText = "agent: ";

void expectInChild(const vqc_test::PrivateNamespace& ns, const std::function<void()>& body)
{
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(60));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    // The child ends with _exit, so a sanitizer's report does not change its status.
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
}

// An application in the event model (the connection manager runs on its own
// thread, so a connection the agent starts does not hold up the agent link) that
// records the agent's notices with their type ("<type> <text>"), the engine's
// notices as "engine <text>" and the exit notice as "exit <code> <text>", and
// lets a test wait for one of them.
class NoticeApp : public RecordingApp
{
public:
    void NoticeCB(const std::string& notice, MessageType type, bool) override
    {
        m_seen.push_back(notice.starts_with(kAgentText) ? std::to_string(type) + " " + notice.substr(kAgentText.size())
                                                        : "engine " + notice);
    }
    void ExitNoticeCB(const std::string& notice, int code) override
    {
        m_seen.push_back("exit " + std::to_string(code) + " " + notice);
    }
    void EventAvailable() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_bEventAvailable = true;
        }
        m_available.notify_all();
    }

    // Delivers the queued callbacks until the entry came (at least count times);
    // false when it did not come within the limit.
    bool waitFor(const std::string& entry, std::size_t count = 1)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (true)
        {
            ProcessEvents();
            if (static_cast<std::size_t>(std::count(m_seen.begin(), m_seen.end(), entry)) >= count)
            {
                return true;
            }
            std::unique_lock lock(m_mutex);
            if (!m_available.wait_until(lock, deadline, [this] { return m_bEventAvailable; }))
            {
                return false;
            }
            m_bEventAvailable = false;
        }
    }

    // The entries so far; the engine's own notices only with engineNotices.
    std::vector<std::string> seen(bool engineNotices = false) const
    {
        std::vector<std::string> entries;
        std::copy_if(m_seen.begin(), m_seen.end(), std::back_inserter(entries),
                     [&](const std::string& entry) { return engineNotices || !entry.starts_with("engine "); });
        return entries;
    }

private:
    // Written by the callbacks, which run on the test's thread inside ProcessEvents.
    std::vector<std::string> m_seen;
    std::mutex m_mutex;
    std::condition_variable m_available;
    bool m_bEventAvailable = false;
};

// Runs body(app) with app attached to the stand-in playing the scenario (its
// settings merged over the defaults), in a private namespace with one gateway in
// the profile; detaches app after it.
void withStandin(const std::string& scenario, const std::function<void(NoticeApp&)>& body)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfilePath, kProfile);
    expectInChild(ns,
                  [&]
                  {
                      vqc_test::PythonPeer agent("agent_standin.py", {"--max-seconds", "50", "--set", scenario});
                      ASSERT_TRUE(agent.started());
                      static_cast<void>(agent.port());
                      NoticeApp app;
                      ASSERT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
                      body(app);
                      app.detach();
                  });
}

struct UserMessageCase
{
    const char* name;
    // More of the scenario, and the user messages' "after" event.
    const char* scenario;
    const char* after;
    // The kinds sent, in order (-1: a message without a kind); each text is "kind N".
    std::vector<int> kinds;
    // What the application is shown, "<MessageType> kind N" in order.
    std::vector<std::string> shown;
};

void PrintTo(const UserMessageCase& c, std::ostream* os)
{
    *os << c.name;
}

class UserMessageTest : public testing::TestWithParam<UserMessageCase>
{
};

// The messages end with a critical one, which every mode shows: once it is shown,
// the agent's messages before it have been handled.
TEST_P(UserMessageTest, EachKindIsShownAsItsNoticeTypeOrNotAtAll)
{
    const UserMessageCase& c = GetParam();
    std::string messages;
    for (const int kind : c.kinds)
    {
        messages += std::string(R"({"text":")") + kAgentText + "kind " + std::to_string(kind) + "\"" +
                    (kind >= 0 ? R"(,"kind":)" + std::to_string(kind) : "") + c.after + "},";
    }
    messages += std::string(R"({"text":")") + kAgentText + "end\",\"kind\":10" + c.after + "}";
    withStandin(std::string("{") + c.scenario + R"("user_messages":[)" + messages + "]}",
                [&c](NoticeApp& app)
                {
                    ASSERT_TRUE(app.waitFor("8 end")) << testing::PrintToString(app.seen(true));
                    std::vector<std::string> expected = c.shown;
                    expected.push_back("8 end");
                    EXPECT_EQ(app.seen(), expected) << testing::PrintToString(app.seen(true));
                });
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UserMessageTest,
    testing::Values(
        // The user's own session: connection errors are shown as errors.
        UserMessageCase{"AllKinds",
                        "",
                        "",
                        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11, -1},
                        {"0 kind 1", "2 kind 2", "3 kind 3", "4 kind 4", "0 kind 5", "0 kind 7", "1 kind 8", "7 kind 9",
                         "8 kind 10", "3 kind 0", "3 kind 11", "3 kind -1"}},
        // A connection the agent started keeps its errors quiet: kind 7 is not
        // shown at all, kind 5 turns the quiet mode on, in which the engine shows
        // it as a warning.
        UserMessageCase{"ConnectionTheAgentStarted",
                        R"("requests":[{"kind":"initiate_connect"}],"connect_host":[{"answer":"silent"}],)",
                        R"(,"after":"connect_host")",
                        {7, 5},
                        {"2 kind 5"}}),
    [](const testing::TestParamInfo<UserMessageCase>& info) { return info.param.name; });

struct TerminationCase
{
    int reason;
    const char* text;
    // The exit code of the exit notice that follows the notice; -1: the application
    // does not exit, the link is attached again.
    int exitCode;
};

void PrintTo(const TerminationCase& c, std::ostream* os)
{
    *os << "reason " << c.reason;
}

class TerminationTest : public testing::TestWithParam<TerminationCase>
{
};

// The agent sends the request on the first connection only, once the client sent
// it a preference update (after the attach); every connection sends a user message
// after its first state, so a second "end" notice shows that a second connection
// was attached.
TEST_P(TerminationTest, ExitsAfterTheDelayOrAttachesAgain)
{
    const TerminationCase& c = GetParam();
    withStandin(R"({"faults":{"terminate":{"reason":)" + std::to_string(c.reason) +
                    R"(,"delay_ms":10,"after":"preference_update"}},
                   "user_messages":[{"kind":10,"text":"agent: end"}]})",
                [&c](NoticeApp& app)
                {
                    static_cast<void>(app.getPreferences());
                    ASSERT_TRUE(app.savePreferences());
                    const std::string notice = std::string("engine ") + c.text;
                    if (c.exitCode >= 0)
                    {
                        const std::string exit = "exit " + std::to_string(c.exitCode) + " " + c.text;
                        ASSERT_TRUE(app.waitFor(exit)) << testing::PrintToString(app.seen(true));
                        // Shown before the delay; one delivery may hand over both, the exit first.
                        EXPECT_THAT(app.seen(true), testing::Contains(notice));
                        return;
                    }
                    ASSERT_TRUE(app.waitFor("8 end", 2)) << testing::PrintToString(app.seen(true));
                    const std::vector<std::string> seen = app.seen(true);
                    EXPECT_EQ(std::count(seen.begin(), seen.end(), notice), 1) << testing::PrintToString(seen);
                    // A stopped service is not a lost connection.
                    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                            [](const std::string& entry)
                                            { return entry.find("connection to VPN service") != std::string::npos; }),
                              0)
                        << testing::PrintToString(seen);
                    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                            [](const std::string& entry) { return entry.starts_with("exit "); }),
                              0);
                });
}

INSTANTIATE_TEST_SUITE_P(Reasons, TerminationTest,
                         testing::Values(TerminationCase{1, "Exiting.  System shutting down.", 0},
                                         TerminationCase{3, "The VPN service was stopped", -1},
                                         TerminationCase{4, "Exiting.  User logging off.", 0},
                                         TerminationCase{5, "Exiting.  Upgrade in progress.", 0},
                                         TerminationCase{6, "Exiting.  Uninstall in progress.", 0},
                                         // The start-before-logon client that the agent let pass.
                                         TerminationCase{7, "Exiting. Bypassing start before logon.", 100001}),
                         [](const testing::TestParamInfo<TerminationCase>& info)
                         { return "Reason" + std::to_string(info.param.reason); });

// A graphical client whose preferences the agent cannot take is told so by a
// notice of its own: the window is not brought up for it. The management
// registration is not retried, so nothing else reaches the engine after the
// failed attach.
TEST(AgentModelNotices, FailedPreferenceSaveIsAnErrorNoticeWithoutAWindowHint)
{
    vqc_test::PrivateNamespace ns;
    expectInChild(ns,
                  []
                  {
                      CExecutionContext* context = nullptr;
                      ASSERT_EQ(CExecutionContext::CreateMultitonInstance(context, CExecutionContext::API_IPC), 0);
                      NiceMock<MockAgentIfcReports> reports;
                      ON_CALL(reports, isOperatingMode(OM_GUI_CLIENT)).WillByDefault(Return(true));
                      AgentIfc agent(reports);
                      ASSERT_FALSE(agent.AgentAttach(false, true));

                      std::vector<std::string> notices;
                      EXPECT_CALL(reports, notice(_))
                          .WillRepeatedly([&](CUserNoticeData& data)
                                          { notices.push_back(std::to_string(data.m_type) + " " + data.m_text); });
                      EXPECT_CALL(reports, setWMHint(_, _)).Times(0);
                      EXPECT_FALSE(agent.saveGlobalPreferences());
                      EXPECT_EQ(notices, std::vector<std::string>{
                                             "0 " + UITranslator::Translate(UITranslator::ErrorSavingPreferences)});
                      agent.AgentDetach();
                  });
}

// Start parameters that cannot be queued (the endpoint was built without the IPC
// thread's execution context, so without its send queue) are logged as the
// endpoint's failure to queue them.
TEST(AgentModelNotices, StartParametersThatCannotBeQueuedAreLogged)
{
    vqc_test::PrivateNamespace ns;
    expectInChild(ns,
                  []
                  {
                      vqc_test::LogCapture log;
                      NiceMock<MockAgentIfcReports> reports;
                      AgentIfc agent(reports);
                      StartParams params;
                      params.profileName = "demo.xml";
                      EXPECT_EQ(agent.SendStartParams(params), GLOBAL_ERROR_UNEXPECTED);
                      EXPECT_EQ(log.count("ApiIpc::sendIpcMessage failed, unable to send start params"), 1u);
                  });
}

IpcMessagePtr sessionInfo(const std::string& logoutUrl)
{
    long status = 0;
    CSessionInfoTlv info(status, CIpcResponseInfo::GenericResponseCB());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(info.setSGHostName("gw.example.test"), 0);
    if (!logoutUrl.empty())
    {
        EXPECT_EQ(info.SetExternalSSOLogoutUrl(logoutUrl), 0);
    }
    CIpcMessage* frame = nullptr;
    EXPECT_EQ(info.getIpcMessage(frame), 0);
    return IpcMessagePtr(frame);
}

// With the agent link's verbose lines on: the single-sign-on logout URL, or its
// absence, and the state told again when the session information that was asked
// for names the same gateway.
TEST(SessionInfoLog, VerboseLinesTellTheLogoutUrlAndTheStateToldAgain)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile("/opt/varek/qorvelclient/debuglogconfig.json", R"({"vpn_ipc": 2})");
    expectInChild(ns,
                  []
                  {
                      vqc_test::LogCapture log;
                      NiceMock<MockAgentLink> agent;
                      ON_CALL(agent, isFullAgentConnection()).WillByDefault(Return(true));
                      ON_CALL(agent, getCurrentStates()).WillByDefault(Return(AgentTunnelState{STATE_CONNECTED}));
                      ON_CALL(agent, getCurrentNetEnvState()).WillByDefault(Return(NETENV_NETWORK_ACCESSIBLE));
                      AgentMessageReader reader(agent);

                      reader.read(sessionInfo("https://idp.example.test/logout").get());
                      EXPECT_EQ(log.count("GetExternalSSOLogoutUrl url=https://idp.example.test/logout isFullAgent=1"),
                                1u);

                      EXPECT_CALL(agent, setState(STATE_CONNECTED, VPNCON_SUBSTATE_NORMAL, false));
                      reader.setSessionInfoRequested(true);
                      reader.read(sessionInfo("").get());
                      EXPECT_EQ(log.count("no external sso logout url received from sessionInfo"), 1u);
                      EXPECT_EQ(log.count("' from requested session info"), 1u);
                  });
}
} // namespace
