#include "Api/ConnectMgr/ConnectMgr.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Ipsec/AgentReplies.h"
#include "Api/ConnectMgr/Ipsec/AgentRequests.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "Api/ConnectMgr/Sso/SDIMgr.h"
#include "Api/ConnectMgr/Sso/SingleSignOn.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTimer.h"
#include "Common/Foundation/Utility/CTimerList.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/CIpcResponseInfo.h"
#include "StatusCodes.h"

// The manager as a whole: construction and destruction, the thread body, the
// event queue, the held agent messages and the two timers.

namespace
{
class SystemClock : public IConnectMgrClock
{
public:
    std::time_t nowSeconds() override { return std::time(nullptr); }
    void sleepMs(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// The loop's wait and timer failures are logged once per process.
std::atomic<bool> sm_loopFailureLogged{false};

bool firstLoopFailure()
{
    return !sm_loopFailureLogged.exchange(true);
}
} // namespace

ConnectMgr::ConnectMgr(IConnectMgrHost& clientIfc, IConnectMgrAgent& agentIfc, IConnectMgrClock* clock)
    : m_clientIfc(clientIfc), m_agentIfc(agentIfc),
      m_pOwnClock(clock == nullptr ? std::make_unique<SystemClock>() : nullptr),
      m_clock(clock != nullptr ? *clock : *m_pOwnClock), m_executionContext(CExecutionContext::CONNECT_MGR)
{
    long status = 0;
    m_pThreadStartEvent = std::make_unique<CCEvent>(status, -1, CCEvent::READ_HANDLE, nullptr);
    if (status != 0)
    {
        // The handshake then fails when the engine waits for the thread.
        VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", status, nullptr, nullptr);
        m_pThreadStartEvent.reset();
    }
    if (m_executionContext.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CExecutionContext::acquireInstance", CONNECTMGR_ERROR_NOT_INITIALIZED, nullptr,
                            "No execution context for the connection manager's timers");
        return;
    }
    CTimerList* timers = &m_executionContext->GetTimerList();
    m_pSsoAuthPollTimer =
        std::make_unique<CTimer>(status, timers, static_cast<ITimerCB*>(this), nullptr, kSsoAuthPollTimerContext);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::CTimer", status, nullptr, "SSO auth poll timer");
        m_pSsoAuthPollTimer.reset();
    }
    m_pAuthIdleTimer =
        std::make_unique<CTimer>(status, timers, static_cast<ITimerCB*>(this), nullptr, kAuthIdleTimerContext);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::CTimer", status, nullptr, "Auth idle timer");
        m_pAuthIdleTimer.reset();
    }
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
    m_pSsoAuthPollTimer.reset();
    {
        CAutoLock guard(m_lock);
        m_pAuthIdleTimer.reset();
        while (!m_ipcMessages.empty())
        {
            CIpcMessage* message = m_ipcMessages.front();
            m_ipcMessages.pop();
            message->destroyIpcMessage();
        }
    }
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
        bool disconnectedHandled = false;
        bool eventTaken = false;
        if (m_agentIfc.isConnectedToAgent())
        {
            eventTaken = hasConnectEvent();
            stop = drainConnectEvents(disconnectedHandled);
        }
        if (waitResult != 0 && waitResult != EVENT_ERROR_WAIT_TIMEOUT && eventTaken && firstLoopFailure())
        {
            VQC_LOG_RETURN_CODE('W', "CCEvent::WaitEvent", waitResult, nullptr,
                                "wait on event failed when event available.");
        }
        if (timers != nullptr)
        {
            // The callbacks only queue events; they take the same (recursive) lock.
            CAutoLock guard(m_lock);
            if (status = timers->CheckExpired(); status != 0 && firstLoopFailure())
            {
                VQC_LOG_RETURN_CODE('E', "CTimerList::CheckExpired", status, nullptr, nullptr);
            }
        }
        if (disconnectedHandled)
        {
            setConnectRequestCleanup(false);
        }
    }
    m_events.destroy();
}

bool ConnectMgr::drainConnectEvents(bool& disconnectedHandled)
{
    bool stop = false;
    while (hasConnectEvent())
    {
        const STATE agentState = m_agentIfc.getCurrentState();
        std::optional<ConnectEvents::Event> event = m_events.pop();
        if (event.has_value())
        {
            handleConnectEvent(*event, agentState, stop, disconnectedHandled);
        }
    }
    return stop;
}

void ConnectMgr::handleConnectEvent(ConnectEvents::Event& event, STATE agentState, bool& stop,
                                    bool& disconnectedHandled)
{
    const ConnectEventId id = event.id;
    const AttemptContext::ModesScope modes(m_context);
    m_attempt.takePosted();
    long status = 0;
    switch (id)
    {
    case EVENT_CONNECT:
        if (agentState != STATE_DISCONNECTED)
        {
            VQC_LOG_DEBUG('W', "Connect event encountered in unexpected state: %d", static_cast<int>(agentState));
        }
        else if (!isConnectRequestActive())
        {
            VQC_LOG_DEBUG('I', "\"Connect request active\" flag is no longer set, skip processing of pending "
                               "connect request.");
        }
        else
        {
            m_posture.freeNimbrelApi("Connection attempt started");
            if (status = m_requestSetup.initiateConnect(getConnectHost(), true); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::initiateConnect", status, nullptr, nullptr);
            }
        }
        break;
    case EVENT_USER_RESPONSE:
        if (event.answer.question)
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
            sendUserAnswers(event.answer);
        }
        break;
    case EVENT_DISCONNECTED:
        handleDisconnectedCleanup();
        disconnectedHandled = true;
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
        m_cancel.handleDeferredCancel();
        break;
    case EVENT_NEXT_IKEV2_BACKUP:
    {
        if (!m_request.hasBackupHosts())
        {
            VQC_LOG_DEBUG('E', "Backup server event set with no backup servers");
        }
        else if (status = m_ipsecRoad.connectToNextIkev2BackupHost(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::connectToNextIkev2BackupHost", status, nullptr, nullptr);
        }
        break;
    }
    case EVENT_TUNNEL_GROUP_CHANGED:
        if (agentState != STATE_DISCONNECTED && agentState != STATE_AUTHENTICATING)
        {
            VQC_LOG_DEBUG('W', "Change tunnel group event encountered in unexpected state: %d",
                          static_cast<int>(agentState));
        }
        else
        {
            m_posture.freeNimbrelApi("Tunnel group changed");
            if (status = m_requestSetup.initiateConnect(getConnectHost(), false); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::initiateConnect", status, nullptr, nullptr);
            }
        }
        break;
    case EVENT_RESEND_AUTH_POLL:
        if (status = m_sso.resendAuthPollRequest(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::resendAuthPollRequest", status, nullptr, nullptr);
        }
        break;
    default:
        if (id > EVENT_RESEND_AUTH_POLL)
        {
            VQC_LOG_DEBUG('E', "Unknown event id.");
        }
        break;
    }
}

void ConnectMgr::handleDisconnectedCleanup()
{
    m_attempt.setAgentConnectIfcRequestPending(false);
    m_connectIfcData.clearAggAuthData();
    m_sso.handleSsoLogout();
    if (long status = cancelUserAuth(false); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
    }
    m_posture.freeNimbrelApi("DISCONNECTED state received");
    if (m_request.takeQuarantinedReconnect())
    {
        m_clientIfc.notice("Reconnecting...", MsgType_Info);
        if (!connectRequest(getConnectHost(), m_context.isUsingEventModel(), false))
        {
            VQC_LOG_DEBUG('W', "ConnectMgr::connectRequest() failed to reconnect");
        }
    }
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
    const long status = event->WaitEvent(waitMs, false, false);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::WaitEvent", status, nullptr, nullptr);
    }
    CAutoLock guard(m_threadStartLock);
    m_pThreadStartEvent.reset();
    return status;
}

bool ConnectMgr::stopEventLoop()
{
    setCancelWaitEvent();
    if (long status = activateTunnelInitiationCompletionEvent(); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::activateTunnelInitiationCompletionEvent", status, nullptr, nullptr);
    }
    // EVENT_STOP also ends a wait for the user's answer.
    return activateConnectEvent(EVENT_STOP);
}

bool ConnectMgr::activateConnectEvent(ConnectEventId id)
{
    if (!m_events.push(id))
    {
        if (id != EVENT_DISCONNECTED && id != EVENT_STOP)
        {
            VQC_LOG_DEBUG('E', "NULL object. Cannot establish a connection at this time. Event ID '%u'.",
                          static_cast<unsigned>(id));
        }
        return false;
    }
    return true;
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
    CAutoLock guard(m_lock);
    return m_ipcMessages.empty();
}

long ConnectMgr::processCachedIpcMessages()
{
    CIpcMessage* message = nullptr;
    {
        CAutoLock guard(m_lock);
        if (!m_ipcMessages.empty())
        {
            message = m_ipcMessages.front();
            m_ipcMessages.pop();
        }
    }
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('W', "ConnectMgr processIpcMessages: no messages to be processed");
        return GLOBAL_ERROR_NULL_POINTER;
    }
    const long status = m_agentRequests.processIpcMessage(*message);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processIpcMessage", status, nullptr, nullptr);
    }
    message->destroyIpcMessage();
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
    if (!m_context.isUsingEventModel())
    {
        if (m_clientIfc.isUserResponseSet())
        {
            answer.accepted = m_clientIfc.getUserResponse();
            answer.importChosen = m_clientIfc.getCertImportResponse();
            return 0;
        }
        m_clientIfc.notice("Programming error: Banner response has not been set.", MsgType_Warn);
        VQC_LOG_DEBUG('E', "Programming error: Banner response has not been set.");
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    if (m_clientIfc.isEventShutdown())
    {
        VQC_LOG_DEBUG('E', "Unexpected: Events is shutdown.");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    // No time limit: the wait ends with the answer's event, or at a cancel or stop.
    switch (m_events.waitForAnswer(answer))
    {
    case ConnectEvents::AnswerWait::Answered:
        return 0;
    case ConnectEvents::AnswerWait::Cancelled:
        // The question is declined; the queued cancel then ends the attempt.
        VQC_LOG_DEBUG('I', "The wait for the user's answer ended with a cancel.");
        answer = UserAnswer();
        return 0;
    case ConnectEvents::AnswerWait::Stopped:
        break;
    }
    VQC_LOG_DEBUG('W', "The wait for the user's answer ended with the event loop.");
    return GLOBAL_ERROR_UNEXPECTED;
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
    sendUserAnswers(answer);
}

void ConnectMgr::sendUserAnswers(UserAnswer& answer)
{
    if (answer.prompt == nullptr)
    {
        // A step sends the answers of the engine's current prompt again.
        answer.prompt = std::make_unique<ConnectPromptInfo>(m_clientIfc.getConnectPromptInfo());
        m_clientIfc.resetConnectPromptPasswordData();
    }
    m_answers.sendResponse(*answer.prompt);
    answer.prompt->clearPasswordData();
}

// ---------------------------------------------------------------------------
// Timers

unsigned long ConnectMgr::authIdleTimeoutMs(ConnectPromptType type, std::uint32_t gatewaySeconds)
{
    if (type == ConnectPromptType_StateAndHost)
    {
        return 0;
    }
    if (gatewaySeconds != 0)
    {
        return static_cast<unsigned long>(gatewaySeconds) * 1000UL;
    }
    return type == ConnectPromptType_SsoEmbeddedBrowser ? kSsoPromptIdleMs : kPromptIdleMs;
}

void ConnectMgr::onUserPromptRequested(ConnectPromptInfo& prompt)
{
    CAutoLock guard(m_lock);
    const unsigned long ms = authIdleTimeoutMs(prompt.getConnectPromptType(), m_connectIfcData.getAuthIdleTimeout());
    if (ms == 0)
    {
        return;
    }
    if (m_pAuthIdleTimer == nullptr)
    {
        VQC_LOG_DEBUG('E', "Unexpected NULL auth idle timer");
        return;
    }
    if (long status = m_pAuthIdleTimer->StartTimer(ms); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::StartTimer", status, nullptr, nullptr);
    }
}

void ConnectMgr::cancelAuthIdleTimer()
{
    CAutoLock guard(m_lock);
    if (m_pAuthIdleTimer == nullptr)
    {
        VQC_LOG_DEBUG('E', "Unexpected NULL auth idle timer");
        return;
    }
    if (m_pAuthIdleTimer->IsRunning())
    {
        if (long status = m_pAuthIdleTimer->StopTimer(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTimer::StopTimer", status, nullptr, nullptr);
        }
        else
        {
            VQC_LOG_DEBUG('I', "Authentication idle timer stopped.");
        }
    }
}

bool ConnectMgr::isAuthIdleTimerRunning()
{
    CAutoLock guard(m_lock);
    return m_pAuthIdleTimer != nullptr && m_pAuthIdleTimer->IsRunning();
}

void ConnectMgr::startSsoAuthPollTimer()
{
    CAutoLock guard(m_lock);
    if (m_pSsoAuthPollTimer == nullptr)
    {
        return;
    }
    if (long status = m_pSsoAuthPollTimer->StartTimer(kSsoAuthPollMs); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::StartTimer", status, nullptr, nullptr);
    }
}

void ConnectMgr::stopSsoAuthPollTimer()
{
    CAutoLock guard(m_lock);
    if (m_pSsoAuthPollTimer != nullptr && m_pSsoAuthPollTimer->IsRunning())
    {
        if (long status = m_pSsoAuthPollTimer->StopTimer(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTimer::StopTimer", status, nullptr, nullptr);
        }
    }
}

bool ConnectMgr::isSsoAuthPollTimerRunning()
{
    CAutoLock guard(m_lock);
    return m_pSsoAuthPollTimer != nullptr && m_pSsoAuthPollTimer->IsRunning();
}

void ConnectMgr::OnTimerExpired(void* /*userData*/, unsigned long timerContext)
{
    switch (timerContext)
    {
    case kAuthIdleTimerContext:
        VQC_LOG_DEBUG('I', "AuthIdleTimer fired");
        if (long status = cancelUserAuth(true); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
        }
        break;
    case kSsoAuthPollTimerContext:
        if (!activateConnectEvent(EVENT_RESEND_AUTH_POLL))
        {
            VQC_LOG_DEBUG('E', "Failed to activate connect event");
        }
        break;
    default:
        VQC_LOG_DEBUG('E', "Unknown timer user context (%lu)", timerContext);
        break;
    }
}

long ConnectMgr::processDnldrArgsRequest(const CIpcMessage& request)
{
    return m_posture.dnldrArgs().processDnldrArgsRequest(request);
}

void ConnectMgr::setConnectIfc(std::unique_ptr<IConnectIfc> conversation)
{
    m_attempt.setConnectIfc(std::move(conversation));
}

NimbrelLauncher& ConnectMgr::getNimbrelLauncher()
{
    return m_posture.getNimbrelLauncher();
}

SDIMgr& ConnectMgr::getSDIMgr()
{
    return m_tokenPages.getSDIMgr();
}

long ConnectMgr::activateTunnelInitiationCompletionEvent()
{
    return m_tunnel.activateTunnelInitiationCompletionEvent();
}

std::string ConnectMgr::getInvokedByCode()
{
    return m_context.getInvokedByCode();
}

bool ConnectMgr::queueCancel()
{
    return activateConnectEvent(EVENT_CANCEL_AUTH);
}

bool ConnectMgr::queueNextIkev2Backup()
{
    return activateConnectEvent(EVENT_NEXT_IKEV2_BACKUP);
}

bool ConnectMgr::queueAuthPoll()
{
    return activateConnectEvent(EVENT_RESEND_AUTH_POLL);
}
