// The connection manager against fakes of the engine, the agent model and the
// clock: its event queue and thread, the start handshake, the timers, the request
// rules and the cancel. No sleeps: the thread is started and joined, and the
// agent link the fake reports decides when queued events are taken.

#include "Api/ConnectMgr/ConnectMgr.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/RequestEndReport.h"
#include "Api/ConnectMgr/Ssl/RequestSetup.h"
#include "Common/Foundation/Utility/CTimerList.h"
#include "ConnectMgrFixture.h"
#include "LogCapture.h"
#include "StatusCodes.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace
{
constexpr int kConnectFailure = IPC_MSG_NAPT_CONNECT_FAILURE;
constexpr int kConnectCanceled = IPC_MSG_NAPT_CONNECT_CANCELED;

class ConnectMgrTest : public ConnectMgrFixture<>
{
protected:
    // Lets the thread take what is queued (STOP included) and waits for its end.
    void releaseAndJoin()
    {
        m_agent.connected = true;
        // Any id wakes the loop; 8 is never produced and does nothing.
        static_cast<void>(m_mgr->activateConnectEvent(static_cast<ConnectMgr::ConnectEventId>(8)));
        m_thread.join();
    }
};

TEST_F(ConnectMgrTest, StopGoesToTheFrontOfTheQueue)
{
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    ASSERT_TRUE(m_mgr->activateConnectEvent(ConnectMgr::EVENT_CONNECT));
    ASSERT_TRUE(m_mgr->activateConnectEvent(ConnectMgr::EVENT_USER_RESPONSE));
    ASSERT_TRUE(m_mgr->activateConnectEvent(ConnectMgr::EVENT_STOP));

    EXPECT_EQ(m_mgr->getNextConnectEventId(), ConnectMgr::EVENT_STOP);
    EXPECT_EQ(m_mgr->getNextConnectEventId(), ConnectMgr::EVENT_CONNECT);
    EXPECT_EQ(m_mgr->getNextConnectEventId(), ConnectMgr::EVENT_USER_RESPONSE);
    EXPECT_EQ(m_mgr->getNextConnectEventId(), ConnectMgr::EVENT_NONE);
}

TEST_F(ConnectMgrTest, EventsQueuedBeforeStopStillRunInItsPass)
{
    m_agent.connected = false; // queued events wait while the agent link is down
    startThread();
    ASSERT_TRUE(m_mgr->activateConnectEvent(ConnectMgr::EVENT_USER_RESPONSE));
    ASSERT_EQ(m_mgr->cancelUserAuth(true), 0) << "queues the cancel's event";
    ASSERT_TRUE(m_mgr->stopEventLoop());
    EXPECT_TRUE(m_mgr->hasConnectEvent());

    releaseAndJoin();

    EXPECT_EQ(m_host.count("prompt answered"), 1);
    EXPECT_EQ(m_agent.disconnects, 1);
    EXPECT_THAT(m_agent.notices(), ElementsAre(kConnectCanceled));
    EXPECT_FALSE(m_mgr->hasConnectEvent());
    EXPECT_FALSE(m_mgr->activateConnectEvent(ConnectMgr::EVENT_CONNECT)) << "the thread has ended";
}

struct StateCase
{
    const char* name;
    STATE agentState;
    bool connectRuns;
    bool userResponseRuns;
};

void PrintTo(const StateCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectMgrStateTest : public ConnectMgrTest, public testing::WithParamInterface<StateCase>
{
};

// Each event is judged against the agent's state when it is taken; one taken in
// the wrong state is dropped, not retried.
TEST_P(ConnectMgrStateTest, EventsRunOnlyInTheirAgentStates)
{
    const StateCase& c = GetParam();
    m_agent.connected = false;
    startThread();
    ASSERT_TRUE(m_mgr->connectRequest("gw.example.test", true, true));
    m_agent.state = c.agentState;
    ASSERT_TRUE(m_mgr->activateConnectEvent(ConnectMgr::EVENT_USER_RESPONSE));
    ASSERT_TRUE(m_mgr->stopEventLoop());

    releaseAndJoin();

    // Without preferences an attempt that runs fails at once with its notice.
    EXPECT_EQ(m_host.count("notice: Failed to load preferences."), c.connectRuns ? 1 : 0);
    EXPECT_EQ(m_host.count("prompt answered"), c.userResponseRuns ? 1 : 0);
    EXPECT_FALSE(m_mgr->hasConnectEvent());
}

INSTANTIATE_TEST_SUITE_P(States, ConnectMgrStateTest,
                         testing::Values(StateCase{"Disconnected", STATE_DISCONNECTED, true, true},
                                         StateCase{"Authenticating", STATE_AUTHENTICATING, false, true},
                                         StateCase{"Connected", STATE_CONNECTED, false, false},
                                         StateCase{"Connecting", STATE_CONNECTING, false, false}),
                         [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST_F(ConnectMgrTest, RequestCancelledBeforeItIsTakenIsSkipped)
{
    m_agent.connected = false;
    startThread();
    ASSERT_TRUE(m_mgr->connectRequest("gw.example.test", true, true));
    ASSERT_TRUE(m_mgr->isConnectRequestActive());
    ASSERT_EQ(m_mgr->cancelUserAuth(false), 0);
    EXPECT_FALSE(m_mgr->isConnectRequestActive());
    ASSERT_TRUE(m_mgr->stopEventLoop());

    releaseAndJoin();

    EXPECT_EQ(m_host.count("notice: Failed to load preferences."), 0) << "the attempt did not run";
    EXPECT_THAT(m_agent.notices(), ElementsAre(kConnectCanceled)) << "only the cancel told the agent";
}

TEST_F(ConnectMgrTest, ThreadStartHandshake)
{
    // Each start of the thread makes the handshake it waits on: the manager makes none.
    EXPECT_EQ(m_mgr->WaitForConnectThreadToStart(0), CONNECTMGR_ERROR_BAD_HANDLE) << "no handshake before a start";
    startThread();
    EXPECT_EQ(m_mgr->WaitForConnectThreadToStart(), CONNECTMGR_ERROR_BAD_HANDLE) << "one handshake only";
    EXPECT_TRUE(m_mgr->activateConnectEvent(ConnectMgr::EVENT_RESEND_AUTH_POLL));
}

TEST_F(ConnectMgrTest, ThreadStartedAfterTheWaitGaveUpEndsAtOnce)
{
    ASSERT_EQ(m_mgr->createThreadStartEvent(), 0);
    EXPECT_EQ(m_mgr->WaitForConnectThreadToStart(0), EVENT_ERROR_WAIT_TIMEOUT);
    std::thread late([this] { m_mgr->run(); });
    late.join();
    EXPECT_FALSE(m_mgr->activateConnectEvent(ConnectMgr::EVENT_CONNECT));
    EXPECT_FALSE(m_mgr->connectRequest("gw.example.test", true, true));
}

TEST_F(ConnectMgrTest, ThreadEndsWhenTheIpcThreadStops)
{
    startThread();
    m_agent.ipcRunning = false;
    static_cast<void>(m_mgr->activateConnectEvent(static_cast<ConnectMgr::ConnectEventId>(8)));
    m_thread.join();
    EXPECT_FALSE(m_mgr->activateConnectEvent(ConnectMgr::EVENT_CONNECT));
}

// A request that cannot be queued must not stay open: every later request would
// otherwise be refused as already in progress.
TEST_F(ConnectMgrTest, RequestThatCannotBeQueuedDoesNotStayActive)
{
    EXPECT_FALSE(m_mgr->connectRequest("gw.example.test", true, true));
    EXPECT_FALSE(m_mgr->isConnectRequestActive());

    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    EXPECT_TRUE(m_mgr->connectRequest("gw.example.test", true, true));
    EXPECT_TRUE(m_mgr->isConnectRequestActive());
    EXPECT_EQ(m_mgr->getConnectHost(), "gw.example.test");
}

TEST_F(ConnectMgrTest, SecondRequestIsRefusedWhileOneIsActiveAndOutsideDisconnected)
{
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    ASSERT_TRUE(m_mgr->connectRequest("first.example.test", true, true));
    EXPECT_FALSE(m_mgr->connectRequest("second.example.test", true, true));
    EXPECT_EQ(m_mgr->getConnectHost(), "first.example.test");

    ASSERT_EQ(m_mgr->cancelUserAuth(false), 0);
    m_agent.state = STATE_CONNECTED;
    EXPECT_FALSE(m_mgr->connectRequest("second.example.test", true, true));
}

// Without a preference manager an attempt ends with its notice, DISCONNECTED and
// the agent told, instead of reading through a missing manager.
TEST_F(ConnectMgrTest, InlineAttemptWithoutPreferencesEndsCleanly)
{
    EXPECT_FALSE(m_mgr->connectRequest("gw.example.test", false, true));
    EXPECT_FALSE(m_mgr->isConnectRequestActive());
    EXPECT_THAT(m_host.calls(), Contains("notice: Failed to load preferences."));
    EXPECT_THAT(m_host.calls(), Contains("state: " + std::to_string(static_cast<int>(DISCONNECTED))));
    EXPECT_THAT(m_agent.notices(), ElementsAre(kConnectCanceled));
}

// What a request's attempt set goes with it: once the request ended the engine
// still reads it (the host contacted last, the marks), but the next request's
// attempt starts without it, and without the gateway's name the agent was told.
TEST_F(ConnectMgrTest, TheNextRequestsAttemptStartsWithoutWhatTheLastOneSet)
{
    m_mgr->setConnectHostCurrent("backup.example.test");
    m_mgr->SetConnectHostFqdn("gate.example.test");
    m_mgr->setLastConnectType(ConnectPromptType_SsoEmbeddedBrowser);
    m_mgr->setConnectRequestFailed(true);
    endOpenRequest(*m_mgr, false);

    EXPECT_EQ(m_mgr->GetConnectHostCurrent(), "backup.example.test");
    EXPECT_TRUE(m_mgr->isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser));
    EXPECT_TRUE(m_mgr->isConnectRequestFailed());
    EXPECT_TRUE(m_mgr->isAuthCancelled()) << "the end of a request cancels its authentication";

    m_agent.connected = false;
    startThread();
    ASSERT_TRUE(m_mgr->connectRequest("gw.example.test", true, true));
    ASSERT_TRUE(m_mgr->stopEventLoop());
    releaseAndJoin();

    // Without preferences the attempt stops after its first steps.
    EXPECT_EQ(m_host.count("notice: Failed to load preferences."), 1);
    EXPECT_EQ(m_mgr->GetConnectHostCurrent(), "gw.example.test");
    EXPECT_EQ(m_mgr->getConnectHostFqdn(), "");
    EXPECT_TRUE(m_mgr->isLastConnectType(ConnectPromptType_Credentials));
    EXPECT_FALSE(m_mgr->isConnectRequestFailed());
    EXPECT_FALSE(m_mgr->isAuthCancelled());
}

// A cancel while the agent reports the tunnel coming up takes the tunnel down;
// the cancel's own report of the request's end is the application's one
// DISCONNECTED. While the cancel is under way the engine holds back every other
// DISCONNECTED; once it has ended, only one that would repeat the DISCONNECTED the
// application shows, also after the request's end has put the stand-in in place:
// what the agent reports afterwards (its tunnel came up after all, then went) is
// published as it comes.
TEST_F(ConnectMgrTest, AfterTheCancelOnlyARepeatedDisconnectedIsHeldBack)
{
    m_agent.state = STATE_CONNECTING;
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    ASSERT_EQ(m_mgr->cancelUserAuth(true), 0);
    EXPECT_TRUE(m_mgr->holdsDisconnectedForCancel(false)) << "the cancel is under way";
    runQueuedEvents();
    EXPECT_EQ(m_agent.disconnects, 1);

    for (const bool standIn : {false, true})
    {
        if (standIn)
        {
            endOpenRequest(*m_mgr, false);
        }
        EXPECT_TRUE(m_mgr->holdsDisconnectedForCancel(true)) << "a repeat of the cancel's end";
        EXPECT_FALSE(m_mgr->holdsDisconnectedForCancel(false)) << "the end of what the agent reported since";
    }
}

// What the user and the gateway settled about certificates in one attempt, as a
// running SSL attempt with aggregate authentication holds it.
class CertificateChoicesTest : public ConnectMgrTest
{
protected:
    void settleCertificates()
    {
        m_mgr->getAggAuth().setAggAuthMarker("1");
        XmlAggAuthMgr reader;
        ASSERT_EQ(m_mgr->getAggAuth().processXML(R"(<config-auth client="vpn" type="auth-request">
<opaque is-for="sg"><group-tag>Staff</group-tag></opaque><auth id="main"/></config-auth>)",
                                                 reader, false),
                  0);
        m_mgr->context().attempt().setConnectionType(Attempt::kConnectionTypeSsl);
        data().setServerCertThumbprint("5A1F");
        data().setClientAuthCert(m_clientCert, m_clientCertificate);
        data().setMultiCertRequestData("request-to-sign");
        data().setAggAuthClientCert(m_clientCert);
        data().setMultiCertAuthenticated(true);
        data().setUserCertSelectPrompt(true);
    }

    alignas(std::max_align_t) unsigned char m_objectStorage[1];
    alignas(std::max_align_t) unsigned char m_certificateStorage[1];
    // Never dereferenced on these paths.
    CertObj* const m_clientCert = reinterpret_cast<CertObj*>(m_objectStorage);
    CCertificate* const m_clientCertificate = reinterpret_cast<CCertificate*>(m_certificateStorage);
};

// A tunnel-group change starts the request again with a new attempt: the server
// certificate the user accepted is not put to the user again, and the client
// certificate and the gateway's multiple-certificate request stay chosen; the
// aggregate authentication exchange goes on.
TEST_F(CertificateChoicesTest, TunnelGroupChangeGoesOnWithThem)
{
    m_host.eventModel = false;
    settleCertificates();

    // The restart runs here and fails at once (no preferences) after its new
    // attempt was made.
    EXPECT_EQ(m_mgr->setNewTunnelGroup("Staff"), CONNECTMGR_ERROR_UNKNOWN);
    EXPECT_THAT(m_host.calls(), Contains("notice: Failed to load preferences."));

    EXPECT_EQ(data().getServerCertThumbprint(), "5A1F");
    EXPECT_EQ(data().getClientAuthCert(), m_clientCert);
    EXPECT_EQ(data().getClientAuthCertificate(), m_clientCertificate);
    EXPECT_EQ(data().getMultiCertRequestData(), "request-to-sign");
    EXPECT_EQ(data().getAggAuthClientCert(), m_clientCert);
    EXPECT_TRUE(data().isMultiCertAuthenticated());
    EXPECT_TRUE(data().getUserCertSelectPrompt());
    // The request's aggregate authentication goes on: its next init document
    // hands the gateway back its opaque value.
    EXPECT_TRUE(m_mgr->isAggAuthEnabled());
    EXPECT_THAT(m_mgr->getAggAuth().CreateInitXMLusingCachedAggAuthVersion(),
                HasSubstr("<group-tag>Staff</group-tag>"));
}

// The attempt goes with the request that ended: nothing it held (certificates,
// the banner) reaches the next request, but its path, which the next request
// reads to end an IPsec tunnel it left. The aggregate-authentication record is
// the manager's: aggregate authentication stays in use.
TEST_F(CertificateChoicesTest, TheyGoWithTheRequestThatEnded)
{
    settleCertificates();
    m_mgr->context().attempt().bannerText() = "Authorized use only.";
    endOpenRequest(*m_mgr, false);

    EXPECT_FALSE(data().hasServerCertHash());
    EXPECT_FALSE(data().hasClientAuthCert());
    EXPECT_TRUE(data().getMultiCertRequestData().empty());
    EXPECT_TRUE(m_mgr->context().attempt().bannerText().empty());
    EXPECT_TRUE(m_mgr->isAggAuthEnabled());
    EXPECT_EQ(m_mgr->context().attempt().connectionType(), Attempt::kConnectionTypeSsl);
}

TEST_F(ConnectMgrTest, ConnectDelayRule)
{
    // A failed attempt records its host and time.
    EXPECT_FALSE(m_mgr->connectRequest("gw.example.test", false, true));

    m_clock.now += 2;
    EXPECT_TRUE(services().requestSetup.connectNeedsDelay("gw.example.test")) << "same host, failed 2 s ago";
    EXPECT_FALSE(services().requestSetup.connectNeedsDelay("other.example.test"));
    m_clock.now += 1;
    EXPECT_FALSE(services().requestSetup.connectNeedsDelay("gw.example.test")) << "3 s ago is long enough";

    // The management host right after a disconnect: delayed once, and the recorded
    // disconnect is moved back so that an immediate retry is not delayed again.
    m_host.setOperatingMode(OM_MANAGEMENT_TUNNEL);
    m_host.mgmtHost = "mgmt.example.test";
    m_host.lastDisconnectTime = static_cast<long>(m_clock.now - 2);
    EXPECT_TRUE(services().requestSetup.connectNeedsDelay("mgmt.example.test"));
    EXPECT_EQ(m_host.lastDisconnectTime, static_cast<long>(m_clock.now - 3));
    EXPECT_FALSE(services().requestSetup.connectNeedsDelay("mgmt.example.test"));

    // After a prompt of another connect type the disconnect rule does not apply.
    m_host.lastDisconnectTime = static_cast<long>(m_clock.now);
    m_mgr->setLastConnectType(ConnectPromptType_SsoEmbeddedBrowser);
    EXPECT_FALSE(services().requestSetup.connectNeedsDelay("mgmt.example.test"));
}

struct IdleCase
{
    ConnectPromptType type;
    std::uint32_t gatewaySeconds;
    unsigned long ms;
};

TEST(ConnectMgrIdleTimeout, DurationByPromptTypeAndGatewayTimeout)
{
    const IdleCase cases[] = {
        {ConnectPromptType_Credentials, 0, 180000},        {ConnectPromptType_SsoEmbeddedBrowser, 0, 1800000},
        {ConnectPromptType_SsoExternalBrowser, 0, 180000}, {ConnectPromptType_StateAndHost, 0, 0},
        {ConnectPromptType_Credentials, 30, 30000},        {ConnectPromptType_SsoEmbeddedBrowser, 30, 30000},
        {ConnectPromptType_StateAndHost, 30, 0},
    };
    for (const IdleCase& c : cases)
    {
        EXPECT_EQ(ConnectMgr::authIdleTimeoutMs(c.type, c.gatewaySeconds), c.ms)
            << "type " << c.type << ", gateway " << c.gatewaySeconds;
    }
}

TEST_F(ConnectMgrTest, PromptsStartTheIdleTimerExceptTheConnectPrompt)
{
    ConnectPromptInfo connectPrompt("");
    connectPrompt.setConnectPromptType(ConnectPromptType_StateAndHost);
    m_mgr->onUserPromptRequested(connectPrompt);
    EXPECT_FALSE(m_mgr->isAuthIdleTimerRunning());

    ConnectPromptInfo sso("");
    sso.setConnectPromptType(ConnectPromptType_SsoEmbeddedBrowser);
    m_mgr->onUserPromptRequested(sso);
    ASSERT_TRUE(m_mgr->isAuthIdleTimerRunning());
    unsigned long ms = 0;
    ASSERT_EQ(m_context->GetTimerList().TimeToExpired(ms), 0);
    EXPECT_GT(ms, ConnectMgr::kPromptIdleMs) << "the single-sign-on prompt's longer time";

    // A connect prompt does not stop a running timer; the answer does.
    m_mgr->onUserPromptRequested(connectPrompt);
    EXPECT_TRUE(m_mgr->isAuthIdleTimerRunning());
    m_mgr->cancelAuthIdleTimer();
    EXPECT_FALSE(m_mgr->isAuthIdleTimerRunning());
}

TEST_F(ConnectMgrTest, SingleSignOnPollTimerRunsForThreeSeconds)
{
    m_mgr->startSsoAuthPollTimer();
    ASSERT_TRUE(m_mgr->isSsoAuthPollTimerRunning());
    unsigned long ms = 0;
    ASSERT_EQ(m_context->GetTimerList().TimeToExpired(ms), 0);
    EXPECT_LE(ms, ConnectMgr::kSsoAuthPollMs);
    m_mgr->stopSsoAuthPollTimer();
    EXPECT_FALSE(m_mgr->isSsoAuthPollTimerRunning());
}

// What the agent reports of a request that is no longer the one open (a newer
// request opened meanwhile) is that request's: whether it was cancelled, and the
// end of the tunnel it handed over; the request open now is left as it is.
TEST_F(ConnectMgrTest, TheAgentsReportGoesByTheRecordOfItsRequest)
{
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    m_mgr->openRequestWithItsAttempt();
    const std::shared_ptr<RequestCancel> reported = m_mgr->context().currentRequest();
    long sent = -1;
    ASSERT_TRUE(reported->handOverTunnel([] { return 0; }, sent));
    ASSERT_EQ(m_mgr->cancelUserAuth(true), 0);
    m_mgr->setConnectRequestActive(false);
    m_mgr->setConnectRequestActive(true);
    const std::shared_ptr<RequestCancel> open = m_mgr->context().currentRequest();
    ASSERT_NE(open, reported);
    ASSERT_TRUE(open->handOverTunnel([] { return 0; }, sent));

    {
        const RequestEndReport report(reported, RequestEndReport::Kind::AgentReport);
        EXPECT_TRUE(m_mgr->isAuthCancelled());
        EXPECT_EQ(m_mgr->activateTunnelInitiationCompletionEvent(), 0);
    }
    EXPECT_FALSE(reported->isTunnelHandedOver()) << "the report's request has its tunnel reported";
    EXPECT_TRUE(open->isTunnelHandedOver()) << "the open request's tunnel is not the report's";
    EXPECT_FALSE(m_mgr->isAuthCancelled()) << "without a report: the request open now";
}

TEST_F(ConnectMgrTest, CancelRunsOnceAndReportsTheAgentsFailureReason)
{
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    ASSERT_TRUE(m_mgr->connectRequest("gw.example.test", true, true));
    // Written by the IPC thread while the request runs.
    std::thread ipc([this] { m_mgr->SetConnectFailureReasonFromAgent(static_cast<CONNECT_FAILURE_REASON>(1)); });
    ipc.join();

    EXPECT_EQ(m_mgr->cancelUserAuth(false), 0);
    EXPECT_EQ(m_mgr->cancelUserAuth(false), 0);
    EXPECT_EQ(m_mgr->cancelUserAuth(true), 0);

    EXPECT_THAT(m_agent.notices(), ElementsAre(kConnectFailure));
    EXPECT_EQ(m_agent.disconnects, 1);
    EXPECT_TRUE(m_mgr->isAuthCancelled());
    // The next request clears the mark.
    ASSERT_TRUE(m_mgr->connectRequest("gw.example.test", true, true));
    EXPECT_FALSE(m_mgr->isAuthCancelled());
}

struct CancelDisconnectCase
{
    const char* name;
    AgentDisconnect answer;
    const char* logged;
};

class CancelDisconnectTest : public ConnectMgrTest, public testing::WithParamInterface<CancelDisconnectCase>
{
};

// The cancel says whether the agent was asked to take a tunnel down, found none
// to take down, or could not be asked.
TEST_P(CancelDisconnectTest, TheCancelLogsWhatTheAgentsDisconnectDid)
{
    const vqc_test::LogCapture log;
    m_agent.disconnectAnswer = GetParam().answer;
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    ASSERT_TRUE(m_mgr->connectRequest("gw.example.test", true, true));

    EXPECT_EQ(m_mgr->cancelUserAuth(false), 0);

    EXPECT_EQ(m_agent.disconnects, 1);
    EXPECT_EQ(log.count(GetParam().logged), 1u);
    EXPECT_THAT(m_agent.notices(), ElementsAre(kConnectCanceled)) << "the agent hears of the cancel whatever it did";
}

INSTANTIATE_TEST_SUITE_P(Answers, CancelDisconnectTest,
                         testing::Values(CancelDisconnectCase{"Sent", AgentDisconnect::Sent,
                                                              "asked the agent to take down the tunnel it reports."},
                                         CancelDisconnectCase{"NotNeeded", AgentDisconnect::NotNeeded,
                                                              "finds no tunnel for the agent to take down."},
                                         CancelDisconnectCase{"Failed", AgentDisconnect::Failed,
                                                              "AgentIfc::disconnect failed"}),
                         [](const testing::TestParamInfo<CancelDisconnectCase>& info) { return info.param.name; });

// The agent model as another thread's report changes it between two readings:
// each reading gives the next report (the last one stays).
class ReportingAgent : public FakeConnectMgrAgent
{
public:
    STATE getCurrentState() override { return next().state; }
    AgentTunnelState getCurrentStates() override { return next(); }
    std::string getStateText(STATE s, VPNCON_SUBSTATE sub, NETENV_STATE) override
    {
        return std::to_string(s) + "/" + std::to_string(sub);
    }

    std::vector<AgentTunnelState> reports;

private:
    AgentTunnelState next()
    {
        const AgentTunnelState reading = reports.front();
        if (reports.size() > 1)
        {
            reports.erase(reports.begin());
        }
        return reading;
    }
};

class ConnectMgrReadingTest : public ConnectMgrFixture<FakeConnectMgrHost, ReportingAgent>
{
};

// A request refused while a tunnel is up logs the state with its own sub-state,
// though the agent reports again just after the manager read it.
TEST_F(ConnectMgrReadingTest, ARefusedRequestLogsOneReadingOfTheAgentsState)
{
    const vqc_test::LogCapture log;
    m_agent.reports = {{STATE_CONNECTED, VPNCON_SUBSTATE_SESSION_EXPIRING}, {STATE_DISCONNECTING}};
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);

    EXPECT_FALSE(m_mgr->connectRequest("gw.example.test", true, true));

    EXPECT_EQ(log.count("Current state: 1/2. A new connection will not be initiated"), 1u)
        << testing::PrintToString(log.lines());
}

// The agent model that notes, with each notice, whether the application had been
// shown the DISCONNECTED state already.
class AgentWatchingTheHost : public FakeConnectMgrAgent
{
public:
    long sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification) override
    {
        if (host != nullptr && host->count("state: 4") > 0)
        {
            ++noticesAfterDisconnected;
        }
        return FakeConnectMgrAgent::sendPreTunnelNotification(notification);
    }

    FakeConnectMgrHost* host = nullptr;
    std::atomic<int> noticesAfterDisconnected{0};
};

class ConnectMgrCancelOrderTest : public ConnectMgrFixture<FakeConnectMgrHost, AgentWatchingTheHost>
{
};

// An application that ends on the DISCONNECTED state detaches from the agent: the
// cancel tells the agent before it shows that state.
TEST_F(ConnectMgrCancelOrderTest, DeferredCancelTellsTheAgentBeforeTheApplicationSeesItsEnd)
{
    m_agent.host = &m_host;
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    m_mgr->setConnectRequestActive(true);
    ASSERT_EQ(m_mgr->cancelUserAuth(true), 0);

    runQueuedEvents();

    EXPECT_THAT(m_agent.notices(), ElementsAre(kConnectCanceled));
    EXPECT_EQ(m_host.count("state: 4"), 1);
    EXPECT_EQ(m_agent.noticesAfterDisconnected, 0);
}

TEST_F(ConnectMgrTest, DisconnectReasonIsReadOnce)
{
    ASSERT_EQ(m_mgr->Disconnect(static_cast<VPNDisconnectReason>(7)), 0);
    EXPECT_EQ(m_mgr->getVpnDisconnectReason(), static_cast<VPNDisconnectReason>(7));
    EXPECT_EQ(m_mgr->getVpnDisconnectReason(), VPN_DISCONNECT_REASON_NONE);
    EXPECT_EQ(m_agent.disconnects, 0) << "an SSL attempt is disconnected by the engine";
}

TEST_F(ConnectMgrTest, RequestCompleteQueuesTheCleanupOrRunsItInline)
{
    // Without a running thread the cleanup cannot be queued: the mark is cleared again.
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    ASSERT_TRUE(m_mgr->connectRequest("gw.example.test", true, true));
    endOpenRequest(*m_mgr, true);
    EXPECT_TRUE(m_mgr->isConnectRequestCleanup()) << "queued for the thread";
    EXPECT_FALSE(m_mgr->isConnectRequestActive());

    ConnectMgr inlineMgr(m_host, m_agent, &m_clock);
    inlineMgr.setConnectRequestComplete(true);
    EXPECT_FALSE(inlineMgr.isConnectRequestCleanup()) << "no thread: nothing queued";
    inlineMgr.setConnectRequestComplete(false);
    EXPECT_TRUE(inlineMgr.isConnectRequestCleanup()) << "pending until the engine has decided the state";
    inlineMgr.cleanUpEndedRequests();
    EXPECT_FALSE(inlineMgr.isConnectRequestCleanup());
    EXPECT_THAT(m_agent.notices(), Contains(kConnectCanceled)) << "the inline cleanup cancels";
}

// The agent's connection-interface request that an attempt left due is made once,
// by the clean-up that clears the attempt's data.
TEST_F(ConnectMgrTest, PendingAgentConnectInterfaceRequestIsMadeOnceAtTheCleanup)
{
    m_mgr->context().attempt().setAgentConnectIfcRequestPending(true);
    m_mgr->cleanAfterConnect();
    m_mgr->cleanAfterConnect();
    EXPECT_EQ(m_agent.cleanupRequests, 1);

    m_mgr->context().attempt().setAgentConnectIfcRequestPending(true);
    endOpenRequest(*m_mgr, false);
    EXPECT_EQ(m_agent.cleanupRequests, 2);
    EXPECT_FALSE(m_mgr->context().attempt().isAgentConnectIfcRequestPending());

    // A request that failed before its end leaves its conversation and the
    // request due: the next request makes it when it drops that attempt.
    GatewayScript gateway;
    m_mgr->setConnectIfc(std::make_unique<ScriptedConnectIfc>(gateway));
    m_mgr->context().attempt().setAgentConnectIfcRequestPending(true);
    m_host.eventModel = false;
    EXPECT_FALSE(m_mgr->connectRequest("gw.example.test", false, true));
    EXPECT_EQ(m_agent.cleanupRequests, 3);
    EXPECT_EQ(m_mgr->context().attempt().conversation(), nullptr);
}

// A request that ended with its conversation open leaves what the manager keeps
// beside the attempt (the profile name handed to the agent, the pop-up
// suppression) to the next request, whose start drops it.
TEST_F(ConnectMgrTest, NextRequestDropsWhatTheLastOneLeftBesideItsAttempt)
{
    GatewayScript gateway;
    m_mgr->setConnectIfc(std::make_unique<ScriptedConnectIfc>(gateway));
    m_mgr->context().attempt().history().alternativeProfileName() = "Branch";
    endOpenRequest(*m_mgr, false);
    ASSERT_EQ(m_mgr->context().attempt().history().alternativeProfileName(), "Branch");
    m_host.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);

    m_host.eventModel = false;
    EXPECT_FALSE(m_mgr->connectRequest("gw.example.test", false, true));
    EXPECT_EQ(m_mgr->context().attempt().history().alternativeProfileName(), "");
    EXPECT_FALSE(m_host.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS));
}

TEST_F(ConnectMgrTest, QuarantinedReconnectAfterTheDisconnectedCleanup)
{
    startThread();
    m_mgr->SetQuarantinedReconnect(true);
    m_mgr->SetConnectHost("gw.example.test");
    m_mgr->setConnectRequestComplete(true);
    ASSERT_TRUE(m_mgr->stopEventLoop());
    m_thread.join();

    EXPECT_EQ(m_host.count("notice: Reconnecting..."), 1);
    EXPECT_FALSE(m_mgr->isConnectRequestCleanup());
}

} // namespace
