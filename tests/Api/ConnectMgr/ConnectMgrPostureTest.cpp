// The connection manager's hook-ups of posture and downloader: while a
// downloader runs, the agent's downloader-arguments requests are answered at once
// on the calling thread (the manager's own thread waits for the downloader),
// other agent messages still wait for that thread; without a preference manager nothing bypasses the
// downloader; the posture library's reports from its own thread meet the
// manager's replacement of the attempt's conversation safely (each report reads
// the one attempt it holds), and so does the application's question whether the
// posture token was verified.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Posture/AttemptPosture.h"
#include "Api/Posture/NimbrelLauncher.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/CDnldrArgsTlv.h"
#include "ConnectMgrFixture.h"
#include "HeldPoints.h"
#include "StatusCodes.h"

namespace
{
// The agent model that keeps what the manager sends it.
class SendingAgent : public FakeConnectMgrAgent
{
public:
    long SendIpcMessageToAgent(const CIpcMessage& message) override
    {
        long status = 0;
        CDnldrArgsTlv reply(status, message);
        STATE state = STATE_CONNECTED;
        if (status == 0)
        {
            status = reply.GetTunnelState(state);
        }
        std::lock_guard<std::mutex> guard(m_mutex);
        sent.emplace_back(static_cast<int>(message.getMessageId()), state);
        return status;
    }

    std::mutex m_mutex;
    // Message id and the tunnel state it carries.
    std::vector<std::pair<int, STATE>> sent;
};

using Request = DownloaderRequest;

class ConnectMgrPostureTest : public ConnectMgrFixture<FakeConnectMgrHost, SendingAgent>
{
protected:
    void SetUp() override
    {
        ConnectMgrFixture::SetUp();
        ASSERT_NE(m_mgr, nullptr);
        // An attempt with aggregate authentication and its session.
        data().setAggAuthMarker("1");
        data().setURL("https://gateway.test/");
    }
};

TEST_F(ConnectMgrPostureTest, DownloaderArgumentRequestsAreAnsweredAtOnce)
{
    m_mgr->context().downloaderStarting();
    for (const IPC_MESSAGE_ID id : {IPC_MSG_REQUEST_DNLDR_ARGS, IPC_MSG_REQUEST_DNLDR_ARGS_MGMT})
    {
        const Request request(id);
        EXPECT_EQ(m_mgr->SetInboundIpcMessage(request.message, true), 0) << id;
        EXPECT_TRUE(m_mgr->isIpcMsgQueueEmpty()) << id;
    }
    ASSERT_EQ(m_agent.sent.size(), 2u);
    for (const auto& [id, state] : m_agent.sent)
    {
        EXPECT_EQ(id, IPC_MSG_DOWNLOADER_ARGS);
        EXPECT_EQ(state, STATE_DISCONNECTED);
    }
}

TEST_F(ConnectMgrPostureTest, RequestWhileTheTunnelIsUpGetsNoReply)
{
    m_agent.state = STATE_CONNECTED;
    m_mgr->context().downloaderStarting();

    const Request request(IPC_MSG_REQUEST_DNLDR_ARGS);
    EXPECT_EQ(m_mgr->SetInboundIpcMessage(request.message, true), CONNECTMGR_ERROR_UNEXPECTED);

    EXPECT_TRUE(m_agent.sent.empty());
    EXPECT_TRUE(m_mgr->isIpcMsgQueueEmpty());
}

TEST_F(ConnectMgrPostureTest, OtherAgentMessagesWaitForTheManagersThread)
{
    const Request request(IPC_MSG_USER_AUTHENTICATION);
    EXPECT_EQ(m_mgr->SetInboundIpcMessage(request.message, true), 0);

    EXPECT_FALSE(m_mgr->isIpcMsgQueueEmpty());
    EXPECT_TRUE(m_agent.sent.empty());
}

TEST_F(ConnectMgrPostureTest, WithoutALocalPolicyTheDownloaderIsNotBypassed)
{
    EXPECT_FALSE(m_mgr->posture().isDownloaderBypassed());
}

// A conversation that waits for the posture token's validity result.
class WaitingConnectIfc : public ScriptedConnectIfc
{
public:
    using ScriptedConnectIfc::ScriptedConnectIfc;
    bool isWaitingForNimbrelToken() const override { return true; }
};

// A state record of the posture library: a text for the user, the scan still running.
struct UserTextState
{
    std::int32_t state = 3;
    std::int32_t kind = NimbrelLauncher::kKindUserText;
    char message[32] = "Checking your system";

    const nimbrel_state* record() const { return reinterpret_cast<const nimbrel_state*>(this); }
};

// The library reports on its own thread while the manager's thread drops the
// attempt's conversation and makes a new one.
TEST_F(ConnectMgrPostureTest, LibraryReportsWhileTheConversationIsReplaced)
{
    GatewayScript script;
    const UserTextState text;
    void* context = &m_mgr->getNimbrelLauncher();
    constexpr int kRounds = 300;
    // The library was initialised for this attempt.
    data().setNimbrelApiInitialized();

    std::thread library(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                NimbrelLauncher::handleNimbrelApiStateCB(context, text.record());
            }
        });
    for (int round = 0; round < kRounds; ++round)
    {
        m_mgr->setConnectIfc(std::make_unique<WaitingConnectIfc>(script));
        services().teardown.resetConnection(false);
    }
    library.join();

    // Without a conversation the text is kept but not shown; with a waiting one it is shown.
    const int shown = m_host.count("notice: Checking your system");
    NimbrelLauncher::handleNimbrelApiStateCB(context, text.record());
    EXPECT_EQ(m_host.count("notice: Checking your system"), shown);
    m_mgr->setConnectIfc(std::make_unique<WaitingConnectIfc>(script));
    NimbrelLauncher::handleNimbrelApiStateCB(context, text.record());
    EXPECT_EQ(m_host.count("notice: Checking your system"), shown + 1);
    EXPECT_EQ(data().getZenprobeText(), "Checking your system");
    EXPECT_EQ(data().getNimbrelApiState(), NimbrelLauncher::kStateRunning);
}

// The library reports on its own thread while requests end and begin, each end
// putting a new attempt in place. A report holds the attempt it finds for its
// whole length, and changes nothing once the library no longer runs for that
// attempt: it was freed, or a new attempt took that one's place.
TEST_F(ConnectMgrPostureTest, LibraryReportsAfterTheirAttemptEndedChangeNothing)
{
    const UserTextState text;
    void* context = &m_mgr->getNimbrelLauncher();
    data().setNimbrelApiInitialized();
    NimbrelLauncher::handleNimbrelApiStateCB(context, text.record());
    EXPECT_EQ(data().getZenprobeText(), "Checking your system");
    EXPECT_EQ(data().getNimbrelApiState(), NimbrelLauncher::kStateRunning);

    // The library's work for the attempt was freed.
    data().resetNimbrelApiState();
    data().clearNimbrelApiInitialized();
    NimbrelLauncher::handleNimbrelApiStateCB(context, text.record());
    EXPECT_EQ(data().getNimbrelApiState(), NimbrelLauncher::kStateReset);

    data().setNimbrelApiInitialized();
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    constexpr int kRounds = 300;
    std::thread library(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                NimbrelLauncher::handleNimbrelApiStateCB(context, text.record());
            }
        });
    for (int round = 0; round < kRounds; ++round)
    {
        EXPECT_TRUE(m_mgr->connectRequest("gateway.test", true, true));
        endOpenRequest(*m_mgr, false);
    }
    library.join();

    NimbrelLauncher::handleNimbrelApiStateCB(context, text.record());
    EXPECT_EQ(data().getNimbrelApiState(), NimbrelLauncher::kStateReset)
        << "the attempt in place now never ran the library";
}

struct HeldReportCase
{
    const char* name;
    // Whether the conversation of the report's attempt, and of the attempt that
    // takes its place during the report, waits for the posture token.
    bool reportAttemptWaits;
    bool nextAttemptWaits;
};

class HeldReportTest : public ConnectMgrPostureTest, public testing::WithParamInterface<HeldReportCase>
{
};

// The library reports on its own thread, held between its two reads of the
// attempt, while the manager's thread ends the request and a new attempt takes
// its place: the text goes to the report's attempt, and is shown as a notice
// just when that attempt (not the new one) waits for the posture token.
TEST_P(HeldReportTest, AReportReadsTheAttemptItHolds)
{
    const HeldReportCase& c = GetParam();
    GatewayScript script;
    const UserTextState text;
    void* context = &m_mgr->getNimbrelLauncher();
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    ASSERT_TRUE(m_mgr->connectRequest("gateway.test", true, true));
    data().setNimbrelApiInitialized();
    if (c.reportAttemptWaits)
    {
        m_mgr->setConnectIfc(std::make_unique<WaitingConnectIfc>(script));
    }
    const std::shared_ptr<Attempt> reportAttempt = m_mgr->context().shareAttempt();

    HeldPoints points;
    points.hold("NimbrelLauncher.reportDataShared");
    std::thread library([&] { NimbrelLauncher::handleNimbrelApiStateCB(context, text.record()); });
    ASSERT_TRUE(points.waitUntilHeld("NimbrelLauncher.reportDataShared"));
    endOpenRequest(*m_mgr, false);
    ASSERT_NE(m_mgr->context().shareAttempt(), reportAttempt) << "a new attempt is in place";
    if (c.nextAttemptWaits)
    {
        m_mgr->setConnectIfc(std::make_unique<WaitingConnectIfc>(script));
    }
    points.release("NimbrelLauncher.reportDataShared");
    library.join();

    EXPECT_EQ(m_host.count("notice: Checking your system"), c.reportAttemptWaits ? 1 : 0);
    EXPECT_EQ(reportAttempt->data().getZenprobeText(), "Checking your system");
    EXPECT_NE(data().getZenprobeText(), "Checking your system") << "nothing of the report reaches the new attempt";
}

INSTANTIATE_TEST_SUITE_P(Attempts, HeldReportTest,
                         testing::Values(HeldReportCase{"TheNewAttemptWaits", false, true},
                                         HeldReportCase{"TheReportsAttemptWaits", true, false}),
                         [](const testing::TestParamInfo<HeldReportCase>& info) { return info.param.name; });

// The application asks on its own thread while the manager's thread has the
// gateway check the token and starts the next attempt.
TEST_F(ConnectMgrPostureTest, TokenVerifiedIsAskedWhileTheManagerChecksIt)
{
    GatewayScript script;
    ScriptedConnectIfc conversation(script);
    constexpr int kRounds = 300;
    std::thread application(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                static_cast<void>(data().isNimbrelTokenVerified());
            }
        });
    for (int round = 0; round < kRounds; ++round)
    {
        EXPECT_EQ(conversation.checkNimbrelTokenValidity(data()), 0);
        data().reset();
    }
    application.join();

    EXPECT_EQ(script.tokenChecks, kRounds);
    EXPECT_FALSE(data().isNimbrelTokenVerified());
    EXPECT_EQ(conversation.checkNimbrelTokenValidity(data()), 0);
    EXPECT_TRUE(ConnectIfcData(data()).isNimbrelTokenVerified()) << "a copy keeps the mark";
}
} // namespace
