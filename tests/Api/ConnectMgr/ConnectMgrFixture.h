#pragma once

// A connection manager for each test, against the fakes of the engine, the
// agent model and the clock, with the execution context it runs in; and a
// stand-in for the gateway conversation that answers from a script.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Events/AttemptTimers.h"
#include "Api/ConnectMgr/Events/ConnectEvents.h"
#include "Api/ConnectMgr/Forms/DialogueChecks.h"
#include "Api/ConnectMgr/Forms/FormAnswers.h"
#include "Api/ConnectMgr/Forms/FormReader.h"
#include "Api/ConnectMgr/Forms/PromptTexts.h"
#include "Api/ConnectMgr/Forms/ReplyReader.h"
#include "Api/ConnectMgr/Ipsec/IpsecRoad.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "Api/ConnectMgr/RequestEndReport.h"
#include "Api/ConnectMgr/Ssl/RequestSetup.h"
#include "Api/ConnectMgr/Ssl/SslRoad.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Api/ConnectMgr/Transport/GroupSelection.h"
#include "Api/ConnectMgr/Transport/IpsecRelay.h"
#include "Api/ConnectMgr/Tunnel/TunnelInitiation.h"
#include "Api/Gateway/IConnectIfc.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/IPC/CIpcMessage.h"
#include "ConnectMgrFakes.h"
#include "StatusCodes.h"

// The engine takes the end of mgr's request open now as the manager reports it (a
// failed attempt's DISCONNECTED, whether or not its attempt began): the request
// closes, and its clean-up is queued for the manager's thread (eventModel) or runs
// on this thread once the engine has decided the state.
inline void endOpenRequest(ConnectMgr& mgr, bool eventModel)
{
    const RequestEndReport report(mgr.context().currentRequest(), RequestEndReport::Kind::Failure);
    mgr.setConnectRequestComplete(eventModel);
    if (!eventModel)
    {
        mgr.cleanUpEndedRequests();
    }
}

// Services and steps of the attempts that a test calls itself, built over a
// manager's context with the engine and the agent model the manager was given.
// The agent's replies are the manager's: they hold the request of the agent that
// an answer goes to. The timers are the services' own, on an event queue of
// their own that no thread runs.
struct AttemptServices
{
    AttemptServices(ConnectMgr& mgr, IConnectMgrHost& host, IConnectMgrAgent& agent)
        : timers(lock, events), link(mgr.context(), agent), ssoSession(mgr.context()), tokenPages(mgr.context(), host),
          relay(mgr.context(), mgr.agentReplies()),
          teardown(mgr.context(), agent, mgr.agentReplies(), tokenPages, ssoSession, link, relay),
          profileSync(mgr.context()), promptTexts(mgr.context(), mgr.certificates()),
          formReader(mgr.context(), promptTexts, tokenPages), checks(mgr.context()),
          formAnswers(mgr.context(), agent, ssoSession), groups(mgr.context()),
          replyReader(mgr.context(), formReader, profileSync, mgr.posture(), mgr.certificates(), mgr.certSteps()),
          sslRoad(mgr.context(), link, tokenPages),
          ipsecRoad(mgr.context(), agent, link, groups, tokenPages, mgr.certSteps()),
          requestSetup(mgr.context(), groups, ssoSession, mgr.certificates(), tokenPages, mgr.agentReplies(), timers),
          tunnel(mgr.context(), agent, profileSync, mgr.posture(), mgr.certificates())
    {
    }

    ConnectEvents events;
    CManualLock lock{500};
    AttemptTimers timers;
    GatewayLink link;
    SsoSession ssoSession;
    TokenPages tokenPages;
    IpsecRelay relay;
    Teardown teardown;
    ProfileSync profileSync;
    PromptTexts promptTexts;
    FormReader formReader;
    DialogueChecks checks;
    FormAnswers formAnswers;
    GroupSelection groups;
    ReplyReader replyReader;
    SslRoad sslRoad;
    IpsecRoad ipsecRoad;
    RequestSetup requestSetup;
    TunnelInitiation tunnel;
};

// m_mgr is made in SetUp and released in TearDown, before its context. A test
// that sets the fakes up first does so in its SetUp before calling this one.
template <class Host = FakeConnectMgrHost, class Agent = FakeConnectMgrAgent, class Base = testing::Test>
class ConnectMgrFixture : public Base
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CExecutionContext::CreateMultitonInstance(m_context, CExecutionContext::CONNECT_MGR), 0);
        m_mgr = std::make_unique<ConnectMgr>(m_host, m_agent, &m_clock);
    }
    void TearDown() override
    {
        stopThread();
        m_services.reset();
        m_mgr.reset();
        if (m_context != nullptr)
        {
            m_context->releaseInstance();
        }
    }
    ConnectIfcData& data() { return m_mgr->getConnectIfcData(); }
    // The services the test calls, made on first use.
    AttemptServices& services()
    {
        if (m_services == nullptr)
        {
            m_services = std::make_unique<AttemptServices>(*m_mgr, m_host, m_agent);
        }
        return *m_services;
    }

    // Runs the manager's thread (m_thread) and waits for its start handshake.
    void startThread()
    {
        ASSERT_EQ(m_mgr->createThreadStartEvent(), 0);
        m_thread = std::thread([this] { m_mgr->run(); });
        ASSERT_EQ(m_mgr->WaitForConnectThreadToStart(), 0);
    }
    // Stops and joins the manager's thread if it runs; TearDown does it too.
    void stopThread()
    {
        if (m_thread.joinable())
        {
            static_cast<void>(m_mgr->stopEventLoop());
            m_thread.join();
        }
    }
    // The manager's thread handles what was queued, then ends.
    void runQueuedEvents()
    {
        startThread();
        ASSERT_TRUE(m_mgr->stopEventLoop());
        m_thread.join();
    }

    // The configuration of a "complete" reply, read as aggregate authentication.
    void completeWithConfig(const std::string& config)
    {
        m_mgr->getAggAuth().setAggAuthMarker("1");
        XmlAggAuthMgr reader;
        ASSERT_EQ(m_mgr->getAggAuth().processXML(R"(<config-auth type="complete"><auth id="success"/>
<config client="vpn" type="private">)" + config + "</config></config-auth>",
                                                 reader, true),
                  0);
    }

    CExecutionContext* m_context = nullptr;
    Host m_host;
    Agent m_agent;
    FakeConnectMgrClock m_clock;
    std::unique_ptr<ConnectMgr> m_mgr;
    std::unique_ptr<AttemptServices> m_services;
    std::thread m_thread;
};

// A downloader's request of the agent link, without content.
struct DownloaderRequest
{
    explicit DownloaderRequest(IPC_MESSAGE_ID id)
    {
        EXPECT_EQ(CIpcMessage::buildIpcMessage(message, 0, id, IPC_MSG_TYPE_DOWNLOADER, CIpcResponseInfo(), false), 0);
    }
    ~DownloaderRequest() { message->destroyIpcMessage(); }
    DownloaderRequest(const DownloaderRequest&) = delete;
    DownloaderRequest& operator=(const DownloaderRequest&) = delete;

    CIpcMessage* message = nullptr;
};

// What the gateway answers, in order, and what it was sent (the attempt's
// aggregate-authentication request of each request). Owned by the test, so it
// outlives a conversation the manager drops.
struct GatewayScript
{
    std::vector<std::string> replies;
    std::vector<std::string> requests;
    // The posture token check: how often it ran, its status and whether the
    // gateway confirms the token.
    int tokenChecks = 0;
    long tokenCheckStatus = 0;
    bool tokenConfirmed = true;
    // The gateway's policy refuses HTTPS beside the IPsec tunnel.
    bool httpNotAllowed = false;
};

// The gateway conversation: every request gets the next reply of the script as
// an aggregate-authentication document (an empty body once the script is done);
// once the request's token is aborted, every request is cancelled but those of
// the cancel's logout. One thread drives it at a time, as the real one.
class ScriptedConnectIfc : public IConnectIfc
{
public:
    explicit ScriptedConnectIfc(GatewayScript& script) : m_script(script) {}

    long connect(ConnectIfcData& data) override { return answer(data); }
    long send(ConnectIfcData& data) override { return answer(data); }
    long requestLogout(ConnectIfcData& /*data*/) override
    {
        const std::lock_guard<std::recursive_mutex> drive(m_driveLock);
        return aborted() ? CTRANSPORT_ERROR_USER_CANCELED : 0;
    }
    void setAbortToken(std::shared_ptr<const CAbortToken> abort) override
    {
        const std::lock_guard<std::recursive_mutex> drive(m_driveLock);
        m_pAbort = std::move(abort);
    }
    long runLogout(std::shared_ptr<const CAbortToken> /*end*/, std::chrono::steady_clock::time_point /*deadline*/,
                   const std::function<long()>& logout) override
    {
        const std::lock_guard<std::recursive_mutex> drive(m_driveLock);
        m_loggingOut = true;
        const long status = logout();
        m_loggingOut = false;
        return status;
    }
    long processNotifyAgentConnectResponse(bool, CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON, const std::string&,
                                           const std::string&, const std::string&, const std::string&,
                                           const std::string&, bool, bool, bool, ConnectIfcData&) override
    {
        return 0;
    }
    ConnectIfcState getState() const override { return m_state; }
    void setState(ConnectIfcState state) override { m_state = state; }
    bool isHttpNotAllowed() const override { return m_script.httpNotAllowed; }
    void setHttpNotAllowed(bool /*notAllowed*/) override {}
    long getNimbrelUpdateFileContent(ConnectIfcData& /*data*/) override { return CONNECTMGR_ERROR_NOT_IMPLEMENTED; }
    long getNimbrelDllFileContent(ConnectIfcData& /*data*/) override { return CONNECTMGR_ERROR_NOT_IMPLEMENTED; }
    long getNimbrelStub(ConnectIfcData& /*data*/) override { return CONNECTMGR_ERROR_NOT_IMPLEMENTED; }
    long doNimbrelBypass(ConnectIfcData& /*data*/) override { return CONNECTMGR_ERROR_NOT_IMPLEMENTED; }
    long getDownloader(ConnectIfcData& /*data*/) override { return CONNECTMGR_ERROR_NOT_IMPLEMENTED; }
    long getUpdateFileContent(ConnectIfcData& /*data*/) override { return CONNECTMGR_ERROR_NOT_IMPLEMENTED; }
    std::string getBaseURLFromAggConfig(ConnectIfcData& /*data*/) override { return ""; }
    bool isWaitingForNimbrelToken() const override { return false; }
    // The posture token's check: the script's outcome, and the token confirmed
    // when the script says so.
    long checkNimbrelTokenValidity(ConnectIfcData& data) override
    {
        ++m_script.tokenChecks;
        if (m_script.tokenConfirmed)
        {
            data.setNimbrelTokenVerified();
        }
        return m_script.tokenCheckStatus;
    }

private:
    bool aborted() const { return !m_loggingOut && m_pAbort != nullptr && m_pAbort->isAborted(); }

    long answer(ConnectIfcData& data)
    {
        const std::lock_guard<std::recursive_mutex> drive(m_driveLock);
        if (aborted())
        {
            data.setResponseType(ConnectIfcData::RT_FAILED);
            return CTRANSPORT_ERROR_USER_CANCELED;
        }
        const std::size_t next = m_script.requests.size();
        m_script.requests.push_back(data.getAggAuthRequest());
        data.setContentType(ConnectIfcData::CT_XML);
        data.setAggAuthMarker("1");
        data.setResponseType(ConnectIfcData::RT_CONNECTED);
        data.setResponseString(next < m_script.replies.size() ? m_script.replies[next] : "");
        return 0;
    }

    GatewayScript& m_script;
    ConnectIfcState m_state = IFC_STATE_IDLE;
    std::recursive_mutex m_driveLock;
    std::shared_ptr<const CAbortToken> m_pAbort;
    bool m_loggingOut = false;
};
