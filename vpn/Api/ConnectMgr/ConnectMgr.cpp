#include "Api/ConnectMgr/ConnectMgr.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/Dialogue/SingleSignOn.h"
#include "Api/ConnectMgr/Drive/AttemptAgentMessages.h"
#include "Api/ConnectMgr/Forms/CertificateSteps.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "Api/ConnectMgr/RequestEndReport.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/StartParams.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/Gateway/CConnectIfcFactory.h"
#include "Api/Gateway/CCustomAttributes.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Posture/AttemptPosture.h"
#include "Api/Scripting/ScriptingMgr.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/CTestPoints.h"
#include "Common/Foundation/Utility/CTimer.h"
#include "Common/Foundation/Utility/CTimerList.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/CIpcResponseInfo.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "Common/TLV/CApiCommandTlv.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/TLV/CRedirectTlv.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "CommonCrypt/CDataCrypt.h"
#include "StatusCodes.h"
// The manager as a whole: construction and destruction, the thread body, the
// event queue, the held agent messages and the two timers.

namespace
{
class SystemClock : public IConnectMgrClock
{
public:
    std::time_t nowSeconds() override { return std::time(nullptr); }
    void sleepMs(unsigned ms, RequestCancel& request) override
    {
        static_cast<void>(request.pause(std::chrono::milliseconds(ms)));
    }
};

// The loop's wait and timer failures are logged once per process.
std::atomic<bool> sm_loopFailureLogged{false};

bool firstLoopFailure()
{
    return !sm_loopFailureLogged.exchange(true);
}
// The wait for the manager's thread to create its loop event.
constexpr unsigned kThreadStartGraceMs = 500;
} // namespace

ConnectMgr::ConnectMgr(IConnectMgrHost& clientIfc, IConnectMgrAgent& agentIfc, IConnectMgrClock* clock)
    : m_clientIfc(clientIfc), m_agentIfc(agentIfc),
      m_pOwnClock(clock == nullptr ? std::make_unique<SystemClock>() : nullptr),
      m_clock(clock != nullptr ? *clock : *m_pOwnClock), m_executionContext(CExecutionContext::CONNECT_MGR)
{
    if (m_executionContext.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CExecutionContext::acquireInstance", CONNECTMGR_ERROR_NOT_INITIALIZED, nullptr,
                            "No execution context for the connection manager's timers");
        return;
    }
    m_timers.create(m_executionContext->GetTimerList());
}

ConnectMgr::~ConnectMgr()
{
    setConnectIfc(nullptr);
    // The posture library may report from its own thread: its work ends, and the
    // library goes, before the manager it reports to.
    m_posture.releaseLibrary();
    {
        CAutoLock guard(m_threadStartLock);
        m_pThreadStartEvent.reset();
    }
    m_timers.destroy();
}

IConnectMgrClock& ConnectMgr::clock()
{
    return m_clock;
}

// ---------------------------------------------------------------------------
// The thread

void ConnectMgr::run()
{
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 3); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 3, "ConnectMgr thread ID '%d'", static_cast<int>(syscall(SYS_gettid)));
    }
    long status = createConnectEvent();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::createConnectEvent", status, nullptr, nullptr);
        return;
    }
    bool stop = false;
    {
        CAutoLock guard(m_threadStartLock);
        if (m_pThreadStartEvent == nullptr)
        {
            // The engine gave up waiting for this thread.
            VQC_LOG_DEBUG('E', "Can't set thread start event");
            stop = true;
        }
        else if (status = m_pThreadStartEvent->SetEvent(true); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", status, nullptr, nullptr);
            stop = true;
        }
    }
    CTimerList* timers = m_executionContext.get() != nullptr ? &m_executionContext->GetTimerList() : nullptr;
    while (!stop && m_agentIfc.IsIpcThreadRunning())
    {
        unsigned long waitMs = kMaxLoopWaitMs;
        if (timers != nullptr)
        {
            // Other threads start and stop the timers under the main lock.
            CAutoLock guard(m_lock);
            unsigned long toExpiry = 0;
            if (status = timers->TimeToExpired(toExpiry); status != 0)
            {
                VQC_LOG_RETURN_CODE('W', "CTimerList::TimeToExpired", status, nullptr, "Defaulting to %d ms event wait",
                                    static_cast<int>(kMaxLoopWaitMs));
            }
            else if (status == 0 && toExpiry < waitMs)
            {
                waitMs = toExpiry;
            }
        }
        const long waitResult = m_events.waitForEvents(static_cast<unsigned>(waitMs));
        bool eventTaken = false;
        if (m_agentIfc.isConnectedToAgent())
        {
            eventTaken = hasConnectEvent();
            stop = drainConnectEvents();
        }
        if (waitResult != 0 && waitResult != EVENT_ERROR_WAIT_TIMEOUT && eventTaken && firstLoopFailure())
        {
            VQC_LOG_RETURN_CODE('W', "CCEvent::WaitEvent", waitResult, nullptr,
                                "wait on event failed when event available.");
        }
        if (timers != nullptr)
        {
            // The timers only queue events or mark the idle time-out; they take the
            // same (recursive) lock.
            CAutoLock guard(m_lock);
            if (status = timers->CheckExpired(); status != 0 && firstLoopFailure())
            {
                VQC_LOG_RETURN_CODE('E', "CTimerList::CheckExpired", status, nullptr, nullptr);
            }
            if (m_timers.takeAuthIdleExpiry())
            {
                onAuthIdleTimeout();
            }
        }
    }
    m_events.destroy();
}

bool ConnectMgr::drainConnectEvents()
{
    CTestPoints::reach("ConnectMgr.drainingEvents");
    bool stop = false;
    while (hasConnectEvent())
    {
        const STATE agentState = m_agentIfc.getCurrentState();
        std::optional<ConnectEvents::Event> event = m_events.pop();
        if (event.has_value())
        {
            handleConnectEvent(*event, agentState, stop);
        }
    }
    return stop;
}

void ConnectMgr::handleConnectEvent(ConnectEvents::Event& event, STATE agentState, bool& stop)
{
    const AttemptContext::ModesScope modes(m_context);
    m_attempt.get().takePosted();
    long status = 0;
    switch (event.id)
    {
    case EVENT_CONNECT:
    case EVENT_TUNNEL_GROUP_CHANGED:
        handleConnectStart(event.id == EVENT_CONNECT, agentState, event.request);
        break;
    case EVENT_USER_RESPONSE:
        handleUserResponseEvent(event.answer, agentState);
        break;
    case EVENT_DISCONNECTED:
        handleDisconnectedCleanup(event.request);
        break;
    case EVENT_TUNNEL_GROUP_CHOSEN:
        m_drive.changeToChosenGroup();
        break;
    case EVENT_STOP:
        stop = true;
        break;
    case EVENT_IPC_MESSAGE:
        if (!isIpcMsgQueueEmpty())
        {
            if (status = processCachedIpcMessages(); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::processCachedIpcMessages", status, nullptr, nullptr);
            }
        }
        break;
    case EVENT_CERT_WARNING:
        if (m_linuxCertWarningPending.exchange(false))
        {
            m_clientIfc.linuxCertImportWarnUserResponse(showLinuxCertWarning());
        }
        break;
    case EVENT_CANCEL_AUTH:
        m_cancel.handleDeferredCancel(event.request);
        break;
    case EVENT_NEXT_IKEV2_BACKUP:
        if (!m_attempt.get().hosts().hasBackupHosts())
        {
            VQC_LOG_DEBUG('E', "Backup server event set with no backup servers");
        }
        else
        {
            // A failure is logged on the way.
            static_cast<void>(m_drive.connectToNextIkev2BackupHost());
        }
        break;
    case EVENT_RESEND_AUTH_POLL:
        if (status = m_drive.resendAuthPollRequest(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::resendAuthPollRequest", status, nullptr, nullptr);
        }
        break;
    default:
        if (event.id > EVENT_RESEND_AUTH_POLL)
        {
            VQC_LOG_DEBUG('E', "Unknown event id.");
        }
        break;
    }
}

void ConnectMgr::handleConnectStart(bool newRequest, STATE agentState, const std::shared_ptr<RequestCancel>& request)
{
    if (newRequest && agentState != STATE_DISCONNECTED)
    {
        VQC_LOG_DEBUG('W', "Connect event encountered in unexpected state: %d", static_cast<int>(agentState));
        return;
    }
    if (newRequest && !isConnectRequestActive())
    {
        VQC_LOG_DEBUG('I', "\"Connect request active\" flag is no longer set, skip processing of pending "
                           "connect request.");
        return;
    }
    if (!newRequest && agentState != STATE_DISCONNECTED && agentState != STATE_AUTHENTICATING)
    {
        VQC_LOG_DEBUG('W', "Change tunnel group event encountered in unexpected state: %d",
                      static_cast<int>(agentState));
        return;
    }
    if (request != m_request.current())
    {
        // A newer request took its place (this one was refused or closed).
        VQC_LOG_DEBUG('I', "The connect event's request is no longer the current one; skipped.");
        return;
    }
    m_posture.freeNimbrelApi(newRequest ? "Connection attempt started" : "Tunnel group changed");
    m_drive.beginAttempt(newRequest, request);
    if (const long status = m_drive.initiateConnect(getConnectHost(), newRequest); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::initiateConnect", status, nullptr, nullptr);
    }
}

void ConnectMgr::handleUserResponseEvent(UserAnswer& answer, STATE agentState)
{
    if (answer.question)
    {
        // The answer to a question whose wait had already ended.
        VQC_LOG_DEBUG('I', "User answer received with no question pending.");
    }
    else if (agentState != STATE_DISCONNECTED && agentState != STATE_AUTHENTICATING)
    {
        VQC_LOG_DEBUG('W', "User response event encountered in unexpected state: %d", static_cast<int>(agentState));
    }
    else
    {
        sendUserAnswers(answer);
    }
}

void ConnectMgr::handleDisconnectedCleanup(const std::shared_ptr<RequestCancel>& request)
{
    if (request == nullptr)
    {
        VQC_LOG_DEBUG('E', "The clean-up event names no connect request.");
        return;
    }
    endRequest(request);
    if (m_request.takeQuarantinedReconnect())
    {
        m_clientIfc.notice("Reconnecting...", MsgType_Info);
        if (!m_drive.connectRequest(getConnectHost(), m_context.isUsingEventModel(), false))
        {
            VQC_LOG_DEBUG('W', "ConnectMgr::connectRequest() failed to reconnect");
        }
    }
}

long ConnectMgr::createThreadStartEvent()
{
    CAutoLock guard(m_threadStartLock);
    if (m_pThreadStartEvent != nullptr)
    {
        return 0;
    }
    long status = 0;
    auto event = std::make_unique<CCEvent>(status, -1, CCEvent::READ_HANDLE, nullptr);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", status, nullptr, nullptr);
        return status;
    }
    m_pThreadStartEvent = std::move(event);
    return 0;
}

long ConnectMgr::WaitForConnectThreadToStart(unsigned waitMs)
{
    CCEvent* event = nullptr;
    {
        CAutoLock guard(m_threadStartLock);
        event = m_pThreadStartEvent.get();
    }
    if (event == nullptr)
    {
        VQC_LOG_DEBUG('E', "Unexpected NULL object");
        return CONNECTMGR_ERROR_BAD_HANDLE;
    }
    long status = event->WaitEvent(waitMs, false, false);
    CAutoLock guard(m_threadStartLock);
    // The thread signals under this lock: one that did so between the time-out and
    // here runs all the same, and one that did not finds the event gone and ends.
    if (status != 0 && event->WaitEvent(0, false, false) == 0)
    {
        status = 0;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::WaitEvent", status, nullptr, nullptr);
    }
    m_pThreadStartEvent.reset();
    return status;
}

bool ConnectMgr::stopEventLoop()
{
    // The events queued before the stop still run; the clean-ups among them get the
    // bound, as at the application's leaving.
    m_endCleanups.leave();
    setCancelWaitEvent();
    if (long status = m_tunnel.activateTunnelInitiationCompletionEvent(); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::activateTunnelInitiationCompletionEvent", status, nullptr, nullptr);
    }
    // EVENT_STOP also ends a wait for the user's answer.
    return activateConnectEvent(EVENT_STOP);
}

void ConnectMgr::applicationLeaving()
{
    // The request in place ends here: its road returns (a transfer or wait under
    // way ends at once) and reaches nobody. The clean-ups of the ends taken then get
    // the bound to tell the gateway and the agent, before the agent link goes.
    m_request.current()->stop();
    m_attempt.share()->request().stop();
    m_endCleanups.leave();
}

bool ConnectMgr::activateConnectEvent(ConnectEventId id)
{
    return m_events.activate(id);
}

long ConnectMgr::createConnectEvent()
{
    const long status = m_events.create();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", status, nullptr, nullptr);
    }
    return status;
}

ConnectMgr::ConnectEventId ConnectMgr::getNextConnectEventId()
{
    const std::optional<ConnectEvents::Event> event = m_events.pop();
    if (!event.has_value())
    {
        VQC_LOG_DEBUG('W', "Connect event list is empty.");
        return EVENT_NONE;
    }
    return event->id;
}

bool ConnectMgr::hasConnectEvent()
{
    return !m_events.empty();
}

bool ConnectMgr::isIpcMsgQueueEmpty()
{
    return m_ipcMessages.empty();
}

long ConnectMgr::processCachedIpcMessages()
{
    const IpcMessagePtr message = m_ipcMessages.take();
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('W', "ConnectMgr processIpcMessages: no messages to be processed");
        return GLOBAL_ERROR_NULL_POINTER;
    }
    return handleIpcMessage(*message);
}

long ConnectMgr::handleIpcMessage(const CIpcMessage& message)
{
    const long status = m_agentRequests.processIpcMessage(message);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processIpcMessage", status, nullptr, nullptr);
    }
    return status;
}

void ConnectMgr::setCancelWaitEvent()
{
    m_posture.setCancelWaitEvent();
}

void ConnectMgr::activateUserResponseEvent(bool accepted, bool importChosen)
{
    UserAnswer answer;
    answer.accepted = accepted;
    answer.importChosen = importChosen;
    answer.question = true;
    static_cast<void>(m_events.push(EVENT_USER_RESPONSE, std::move(answer)));
}

long ConnectMgr::waitForUserResponse()
{
    UserAnswer ignored;
    return waitForUserResponse(ignored);
}

long ConnectMgr::waitForUserResponse(UserAnswer& answer)
{
    return m_context.waitForUserResponse(answer);
}

void ConnectMgr::userResponse(bool useEventModel)
{
    userResponse(nullptr, useEventModel);
}

void ConnectMgr::userResponse(std::unique_ptr<ConnectPromptInfo> answers, bool useEventModel)
{
    VQC_LOG_DEBUG('I', "Processing user response.");
    UserAnswer answer;
    answer.prompt = std::move(answers);
    if (useEventModel)
    {
        if (!m_events.push(EVENT_USER_RESPONSE, std::move(answer)))
        {
            VQC_LOG_DEBUG('E', "NULL object. Cannot establish a connection at this time. Event ID '%u'.",
                          static_cast<unsigned>(EVENT_USER_RESPONSE));
            VQC_LOG_DEBUG('E', "Failed to activate connect event");
        }
        return;
    }
    // Without the event model the answers go on this thread (the drive holds the
    // road, then the attempt in place).
    sendUserAnswers(answer);
}

void ConnectMgr::sendUserAnswers(UserAnswer& answer)
{
    // Without answers a step sends the answers of the engine's current prompt again.
    const bool sent = answer.prompt == nullptr ? m_drive.sendResponseAgain() : m_drive.sendResponse(*answer.prompt);
    if (answer.prompt != nullptr)
    {
        answer.prompt->clearPasswordData();
    }
    if (!sent)
    {
        showPromptAgain();
    }
}

void ConnectMgr::showPromptAgain()
{
    // The answers were not taken: the prompt goes back to the application, which
    // may answer it again (its password values already wiped).
    ConnectPromptInfo current = m_context.getConnectPromptInfo();
    m_context.setUserPrompt(current);
}

// ---------------------------------------------------------------------------
// Timers

unsigned long ConnectMgr::authIdleTimeoutMs(ConnectPromptType type, std::uint32_t gatewaySeconds)
{
    return AttemptTimers::authIdleTimeoutMs(type, gatewaySeconds);
}

void ConnectMgr::onUserPromptRequested(ConnectPromptInfo& prompt)
{
    m_timers.onUserPromptRequested(prompt, m_attempt.share()->data().getAuthIdleTimeout());
}

void ConnectMgr::cancelAuthIdleTimer()
{
    m_timers.cancelAuthIdleTimer();
}

bool ConnectMgr::isAuthIdleTimerRunning()
{
    return m_timers.isAuthIdleTimerRunning();
}

void ConnectMgr::startSsoAuthPollTimer()
{
    m_timers.startSsoAuthPollTimer();
}

void ConnectMgr::stopSsoAuthPollTimer()
{
    m_timers.stopSsoAuthPollTimer();
}

bool ConnectMgr::isSsoAuthPollTimerRunning()
{
    return m_timers.isSsoAuthPollTimerRunning();
}

long ConnectMgr::processDnldrArgsRequest(const CIpcMessage& request)
{
    return m_posture.dnldrArgs().processDnldrArgsRequest(request);
}

void ConnectMgr::setConnectIfc(std::unique_ptr<IConnectIfc> conversation)
{
    m_attempt.get().setConnectIfc(std::move(conversation));
}

NimbrelLauncher& ConnectMgr::getNimbrelLauncher()
{
    return m_posture.getNimbrelLauncher();
}

long ConnectMgr::activateTunnelInitiationCompletionEvent()
{
    // The agent reported the tunnel up or down: a cancel of the request the report
    // is about goes by the state it reported from now on.
    requestOfTheReport()->tunnelReported();
    return m_tunnel.activateTunnelInitiationCompletionEvent();
}

std::string ConnectMgr::getInvokedByCode()
{
    return m_context.getInvokedByCode();
}

void ConnectMgr::onAuthIdleTimeout()
{
    if (long status = cancelUserAuth(true); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
    }
}

// ---------------------------------------------------------------------------
// The connect request, its host and the hand-over of a new attempt

bool ConnectMgr::canConnect()
{
    return m_intake.canConnect();
}

bool ConnectMgr::isConnectRequestActive()
{
    return m_request.isConnectRequestActive();
}

void ConnectMgr::setConnectRequestActive(bool active)
{
    if (active)
    {
        m_intake.openRequest();
        return;
    }
    // The request the current attempt runs for closes (a newer one stays open).
    m_request.close(m_attempt.share()->request());
}

void ConnectMgr::openRequestWithItsAttempt()
{
    m_drive.beginAttempt(true, m_intake.openRequest());
}

bool ConnectMgr::connectRequest(std::string host, bool useEventModel, bool newRequest)
{
    // Without the event model the request runs on this thread (the drive holds the
    // road, then the attempts it runs).
    return m_drive.connectRequest(host, useEventModel, newRequest);
}

void ConnectMgr::setGroupListOnly(bool groupListOnly)
{
    m_request.setGroupListOnly(groupListOnly);
}

void ConnectMgr::SetConnectHost(const std::string& host)
{
    // The engine's threads set it (its active host).
    m_intake.setConnectHost(host);
}

std::string ConnectMgr::getConnectHost()
{
    return m_request.getConnectHost();
}

void ConnectMgr::setConnectHostCurrent(const std::string& host)
{
    m_attempt.share()->hosts().setConnectHostCurrent(host);
}

std::string ConnectMgr::GetConnectHostCurrent()
{
    return m_attempt.share()->hosts().GetConnectHostCurrent();
}

void ConnectMgr::SetConnectHostFqdn(const std::string& host)
{
    m_attempt.get().hosts().SetConnectHostFqdn(host);
}

std::string ConnectMgr::getConnectHostFqdn()
{
    return m_attempt.get().hosts().getConnectHostFqdn();
}

void ConnectMgr::setConnectGroup(const std::string& group)
{
    m_request.setConnectGroup(group);
}

std::string ConnectMgr::getConnectGroup()
{
    return m_attempt.get().connectGroup();
}

bool ConnectMgr::isConnectHostAGroupURL()
{
    return m_context.isConnectHostAGroupURL();
}

std::shared_ptr<UserPreferences> ConnectMgr::getUserPreferences()
{
    return m_context.getUserPreferences();
}

std::shared_ptr<ProfileMgr> ConnectMgr::getProfileMgr()
{
    return m_context.getProfileMgr();
}

std::string ConnectMgr::getActiveProfile()
{
    return m_context.getActiveProfile();
}

void ConnectMgr::setAggAuthCachedConnectGroup(const std::string& group)
{
    m_history.setAggAuthCachedConnectGroup(group);
}

long ConnectMgr::setNewTunnelGroup(const std::string& group)
{
    // With the event model the manager's thread makes the change; without it this
    // thread does (the drive holds the road, then the attempt in place).
    return m_drive.setNewTunnelGroup(group);
}

long ConnectMgr::NotifyAgentOfConnectHostCB(const std::string& host, bool determineProxy)
{
    return m_link.NotifyAgentOfConnectHostCB(host, determineProxy);
}

// ---------------------------------------------------------------------------
// The end of a request and its flags

void ConnectMgr::setConnectRequestComplete(bool useEventModel)
{
    // Only the request this DISCONNECTED ends is closed and cleaned up. Its road
    // stops first, here: a transfer or wait under way returns, and reaches nobody,
    // before the clean-up waits for the road or queues behind it.
    const std::shared_ptr<RequestCancel> request = requestThisDisconnectedEnds();
    request->stop();
    const auto id = static_cast<unsigned long long>(request->requestId());
    if (!request->takeCleanup())
    {
        // Reported again while its clean-up is pending or runs (the clean-up's own
        // cancel reports the end once more).
        VQC_LOG_DEBUG('I', "The end of connect request %llu is being cleaned up already.", id);
        return;
    }
    m_endCleanups.taken();
    {
        CAutoLock guard(m_lock);
        VQC_LOG_DEBUG('I', "Connect request complete. Proceeding to cleanup.");
        if (!useEventModel)
        {
            // Cleaned up on this thread once the engine has decided the state
            // (cleanUpEndedRequests), outside the engine's locks.
            const std::lock_guard<std::mutex> ends(m_endsLock);
            m_endsToClean.push_back(request);
        }
        else if (!m_events.activate(EVENT_DISCONNECTED, request))
        {
            request->cleanupDone();
            m_endCleanups.done();
        }
    }
    m_clientIfc.setStandaloneConnection(false);
    m_request.close(*request);
}

std::unique_ptr<RequestEndReport> ConnectMgr::agentReportComing()
{
    return std::make_unique<RequestEndReport>(m_attempt.share()->shareRequest(), RequestEndReport::Kind::AgentReport);
}

void ConnectMgr::cleanUpEndedRequests()
{
    while (true)
    {
        std::shared_ptr<RequestCancel> request;
        {
            const std::lock_guard<std::mutex> ends(m_endsLock);
            if (m_endsToClean.empty())
            {
                return;
            }
            request = std::move(m_endsToClean.front());
            m_endsToClean.pop_front();
        }
        // The agent link's thread, while the request may still run on the caller's.
        const CurrentAttempt::Hold hold(m_attempt);
        endRequest(request);
    }
}

bool ConnectMgr::isConnectRequestCleanup()
{
    // True from the end's taking until its clean-up has run (or, left to a road,
    // until that road ran it).
    return m_endCleanups.pending();
}

bool ConnectMgr::isConnectRequestFailed()
{
    return m_attempt.share()->isConnectRequestFailed();
}

void ConnectMgr::setConnectRequestFailed(bool failed)
{
    m_attempt.share()->setConnectRequestFailed(failed);
}

bool ConnectMgr::isAuthCancelled()
{
    return requestOfTheReport()->isCancelled();
}

std::shared_ptr<RequestCancel> ConnectMgr::requestOfTheReport()
{
    const RequestEndReport* report = RequestEndReport::current();
    return report != nullptr ? report->request() : m_request.current();
}

bool ConnectMgr::holdsDisconnectedForCancel(bool alreadyShown)
{
    const std::shared_ptr<RequestCancel> request = requestThisDisconnectedEnds();
    if (const RequestEndReport* report = RequestEndReport::current(); report != nullptr && report->isCancelsOwn())
    {
        // The cancel's own report of its request's end; a repeat when the loss of
        // the agent link ended that cancel before.
        return request->state() == RequestCancel::State::Ended && alreadyShown;
    }
    switch (request->state())
    {
    case RequestCancel::State::UnderWay:
        // The cancel reports the end itself, once the gateway and the agent heard of
        // it; without the agent link this DISCONNECTED is that end (the agent hears
        // of nothing, and the cancel's event waits for the link).
        return m_agentIfc.isConnectedToAgent();
    case RequestCancel::State::Ended:
        // After the cancel's end: a repeat of a DISCONNECTED the application has.
        return alreadyShown;
    default:
        return false;
    }
}

std::shared_ptr<RequestCancel> ConnectMgr::requestThisDisconnectedEnds()
{
    const RequestEndReport* report = RequestEndReport::current();
    return report != nullptr ? report->request() : m_attempt.share()->shareRequest();
}

void ConnectMgr::disconnectedSettled()
{
    m_cancel.settleReportedEnd();
    if (!m_agentIfc.isConnectedToAgent())
    {
        m_cancel.settleWithoutTheAgent(*requestThisDisconnectedEnds());
    }
}

bool ConnectMgr::isLastConnectType(ConnectPromptType type)
{
    return m_attempt.share()->isLastConnectType(type);
}

void ConnectMgr::setLastConnectType(ConnectPromptType type)
{
    m_attempt.share()->setLastConnectType(type);
}

void ConnectMgr::cleanAfterConnect()
{
    m_teardown.cleanAfterConnect();
}

void ConnectMgr::endRequest(const std::shared_ptr<RequestCancel>& request)
{
    CTestPoints::reach("ConnectMgr.endTaken");
    // Nothing of the clean-up works on the attempt beside the request's road: with
    // the event model this is the manager's thread, which holds it; without it a
    // road under way (stopped by the end) does the clean-up as it ends.
    const CThreadDrive::Hold road = m_context.holdRoadOrLeave([this, request] { cleanUpEnd(request); });
    if (!road.held())
    {
        VQC_LOG_DEBUG('I', "The road of connect request %llu still runs: its end is cleaned up as that road ends.",
                      static_cast<unsigned long long>(request->requestId()));
        return;
    }
    // On the attempt in place now, which no other thread replaces while the road is
    // held (the agent link's thread may hold the one it found as the end came).
    const CurrentAttempt::Hold held = m_context.holdAttemptInPlace();
    cleanUpEnd(request);
}

void ConnectMgr::cleanUpEnd(const std::shared_ptr<RequestCancel>& request)
{
    cleanUpAttemptOf(request);
    request->cleanupDone();
    m_endCleanups.done();
}

void ConnectMgr::cleanUpAttemptOf(const std::shared_ptr<RequestCancel>& request)
{
    if (m_context.placeOf(*request) == AttemptContext::RecordPlace::Replaced)
    {
        // A newer request's attempt began before this end was cleaned up (its
        // beginning cleaned up after the attempt before it): nothing in place is
        // this request's to end. An older request's attempt in place means that
        // this one ended before its own attempt began: the clean-up is this one's.
        VQC_LOG_DEBUG('I', "The attempt of connect request %llu was replaced; its end leaves the newer one alone.",
                      static_cast<unsigned long long>(request->requestId()));
        return;
    }
    cleanAfterConnect();
    m_ssoSession.handleSsoLogout();
    // The user may answer the single-sign-on logout page for as long as it takes:
    // the application may connect again, or cancel, meanwhile.
    CTestPoints::reach("ConnectMgr.cleanupBegun");
    if (long status = m_cancel.cancelAtRequestEnd(request); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
    }
    m_posture.freeNimbrelApi("DISCONNECTED state received");
    // The posture library no longer reads the attempt: it can go.
    if (m_attempt.get().conversation() != nullptr)
    {
        m_history.setConversationLeftOpen();
    }
    // The stand-in until the next request answers the engine as this one ended.
    RequestStart standIn;
    standIn.request = request;
    m_attempt.renew(standIn, [](Attempt& next, Attempt& ended) { next.keepOutcomeOf(ended); });
}

void ConnectMgr::errorNotice(const std::string& text, bool asWarning, const std::string& detail)
{
    m_context.errorNotice(text, asWarning, detail);
}

std::string ConnectMgr::getNextBackupServer()
{
    return m_attempt.share()->hosts().getNextBackupServer();
}

bool ConnectMgr::isAggAuthEnabled()
{
    // The record outlives the attempts, in the history: no share of one is needed.
    return m_history.aggAuth().isAggAuthInUse();
}

void ConnectMgr::ShowUserLinuxCertWarning(bool useEventModel)
{
    if (!useEventModel)
    {
        m_clientIfc.linuxCertImportWarnUserResponse(showLinuxCertWarning());
        return;
    }
    // The warning waits for the user on the manager's thread, not on the caller's.
    m_linuxCertWarningPending = true;
    if (!activateConnectEvent(EVENT_CERT_WARNING))
    {
        m_linuxCertWarningPending = false;
        m_clientIfc.linuxCertImportWarnUserResponse(false);
    }
}

// ---------------------------------------------------------------------------
// The gateway dialogue

IConnectIfc* ConnectMgr::getConnectIfc()
{
    return m_attempt.get().getConnectIfc();
}

std::string ConnectMgr::getAggAuthCachedConnectGroup()
{
    return m_history.getAggAuthCachedConnectGroup();
}

bool ConnectMgr::processIfcData()
{
    return m_drive.processIfcData();
}

void ConnectMgr::sendResponse(ConnectPromptInfo& prompt)
{
    if (!m_drive.sendResponse(prompt))
    {
        showPromptAgain();
    }
}

long ConnectMgr::bannerRequest(const std::string& banner, bool /*flag*/)
{
    bool accepted = false;
    return m_context.askBanner(banner, accepted);
}

// ---------------------------------------------------------------------------
// Preferences and the certificate-store warning

void ConnectMgr::setProxyCredentials(const ProxyIfc& proxy)
{
    if (m_context.isUsingEventModel())
    {
        // Given on the application's thread, while the manager's thread may be
        // sending the attempt's requests through the proxy record it would replace:
        // that thread takes the answer in before its next event.
        m_attempt.share()->postProxy(proxy);
        return;
    }
    // The caller's thread runs the request: the attempt it sets is held meanwhile.
    const CurrentAttempt::Hold hold(m_attempt);
    CAutoLock guard(m_lock);
    m_attempt.get().data().setProxy(new ProxyIfc(proxy));
}

bool ConnectMgr::showLinuxCertWarning()
{
    return m_context.showLinuxCertWarning();
}

// ---------------------------------------------------------------------------
// Certificates

bool ConnectMgr::ShouldAutoSCEPEnroll(bool resetDefaultGroup)
{
    return m_certificates.ShouldAutoSCEPEnroll(resetDefaultGroup);
}

long ConnectMgr::OnPeerCertVerificationError(const std::string& host, std::uint32_t reasons,
                                             const std::vector<unsigned char>& der)
{
    return m_certificates.OnPeerCertVerificationError(host, reasons, der);
}

void ConnectMgr::setEnrollClientCert(std::unique_ptr<CertObj> cert)
{
    // This platform has no further use for the enrolled certificate: the next
    // listing finds it in its store.
    cert.reset();
}

// ---------------------------------------------------------------------------
// Cancel, logout and disconnect

long ConnectMgr::cancelUserAuth(bool defer)
{
    // The cancel at once runs on the caller's thread without the event model, while
    // the agent link's thread may end the request.
    std::optional<CurrentAttempt::Hold> hold;
    if (!defer)
    {
        hold.emplace(m_attempt);
    }
    // The request's waits (the agent's answers, the tunnel, a downloader, a gateway
    // request in flight) are cut short as the cancel marks itself.
    return m_cancel.cancelUserAuth(defer);
}

void ConnectMgr::setExternalSSOLogoutUrlFromAgent(const std::string& url)
{
    m_ssoSession.setExternalSSOLogoutUrlFromAgent(url);
}

long ConnectMgr::Disconnect(VPNDisconnectReason reason)
{
    setVpnDisconnectReason(reason);
    return m_teardown.resetConnectMgr();
}

void ConnectMgr::setVpnDisconnectReason(VPNDisconnectReason reason)
{
    m_request.setVpnDisconnectReason(reason);
}

VPNDisconnectReason ConnectMgr::getVpnDisconnectReason()
{
    return m_request.getVpnDisconnectReason();
}

void ConnectMgr::SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON reason)
{
    m_request.SetConnectFailureReasonFromAgent(reason);
}

std::string ConnectMgr::GetCaptivePortalDetectedMsg()
{
    return m_clientIfc.getCaptivePortalDetectedMsg();
}

void ConnectMgr::SetQuarantinedReconnect(bool reconnect)
{
    m_request.setQuarantinedReconnect(reconnect);
}

// ---------------------------------------------------------------------------
// The IPsec road

bool ConnectMgr::isQuarantinedReconnect()
{
    return m_request.isQuarantinedReconnect();
}

ConnectMgr::IKE_CONNECTION_INFO ConnectMgr::getIkeConnectionInfo()
{
    return m_attempt.share()->getIkeConnectionInfo();
}

std::shared_ptr<UserPreferences> ConnectMgr::getGlobalPreferences()
{
    return m_context.getGlobalPreferences();
}

bool ConnectMgr::hasIkev2BackupHosts()
{
    return m_drive.hasIkev2BackupHosts();
}

long ConnectMgr::AttemptBackupServers(bool queue)
{
    return m_drive.AttemptBackupServers(queue);
}

// ---------------------------------------------------------------------------
// The agent's messages for the manager

long ConnectMgr::SetInboundIpcMessage(const CIpcMessage* message, bool useEventModel)
{
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "ConnectMgr SetInboundIpcMessage: pIpcMessage set to NULL");
        return GLOBAL_ERROR_NULL_POINTER;
    }
    if (useEventModel && !AttemptAgentMessages::shouldSendToThread(*message))
    {
        // While a downloader runs, the view taken as it started answers at once (the
        // manager's thread waits for that downloader); at other times the attempt
        // may be changing on that thread, and the request waits for it.
        if (long status = 0; m_posture.dnldrArgs().answerFromView(*message, status))
        {
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::processDnldrArgsRequest", status, nullptr, nullptr);
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::processIpcMessage", status, nullptr, nullptr);
            }
            return status;
        }
    }
    if (useEventModel)
    {
        if (const long status = addIpcMessage(*message); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::addIpcMessage", status, nullptr, nullptr);
            return status;
        }
        // The manager's thread may still be starting: its loop event is waited for,
        // for at most the grace period.
        static_cast<void>(m_events.waitUntilExists(std::chrono::milliseconds(kThreadStartGraceMs)));
        static_cast<void>(activateConnectEvent(EVENT_IPC_MESSAGE));
        return 0;
    }
    // Handled on this thread (the agent link's) while the application's thread may
    // start a new attempt: the attempt the message found is held for the whole
    // handling.
    const CurrentAttempt::Hold hold(m_attempt);
    if (!AttemptAgentMessages::shouldSendToThread(*message))
    {
        // The downloader's arguments, which a road may be waiting for.
        return handleIpcMessage(*message);
    }
    // The request's road may run on the caller's thread (perhaps waiting for this
    // thread to take another message of the agent's in): the message is left to it
    // then, for the attempt it came for.
    CIpcMessage* raw = nullptr;
    if (const long status = message->copyIpcMessage(raw); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIpcMessage::copyIpcMessage", status, nullptr, nullptr);
        return status;
    }
    const std::shared_ptr<const CIpcMessage> copy(raw, IpcMessageDestroyer());
    const CThreadDrive::Hold road = m_context.holdRoadOrLeave(
        [this, copy, request = m_attempt.get().shareRequest()]
        {
            if (m_context.placeOf(*request) == AttemptContext::RecordPlace::Replaced)
            {
                VQC_LOG_DEBUG('I', "The agent's message came for an attempt that was "
                                   "replaced since; it is dropped.");
                return;
            }
            CTestPoints::reach("ConnectMgr.leftMessageHandled");
            static_cast<void>(handleIpcMessage(*copy));
        });
    if (!road.held())
    {
        VQC_LOG_DEBUG('I', "The request's road still runs: the agent's message is handled as that road ends.");
        return 0;
    }
    return handleIpcMessage(*message);
}

long ConnectMgr::addIpcMessage(const CIpcMessage& message)
{
    return m_ipcMessages.add(message);
}

long ConnectMgr::getAndClearIpcMessage(IpcMessagePtr& message)
{
    message = m_ipcMessages.take();
    return 0;
}

// Redirect

bool ConnectMgr::isLocalEnrollmentPending() const
{
    return m_attempt.share()->isLocalEnrollmentPending();
}

bool ConnectMgr::isNimbrelTokenVerified()
{
    return m_attempt.share()->data().isNimbrelTokenVerified();
}
