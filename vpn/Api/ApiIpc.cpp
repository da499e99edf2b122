/*
 * Keeps a client process attached to the VPN agent over IPC and translates between agent messages
 * and calls on the owner. run() is the body of the IPC thread: it makes the first attach, then
 * dispatches timers and events until termination is set. Incoming messages reach
 * OnIpcMessageReceived, which sorts them by ID and updates m_stats and the owner. Outgoing ones
 * are queued by sendIpcMessage and written by sendIpcCallbackHandler. Transport callbacks do not
 * tear the transport down themselves; they leave a deferred action that is carried out once the
 * wait has returned.
 */
#include "Api/ApiIpc.h"

#include <vector>

#include "Api/AgentIfc.h"
#include "Api/AgentListenerCheck.h"
#include "Api/VPNStatsWriter.h"
#include "Common/IPC/CAcknowledge.h"
#include "Common/IPC/CCEvent.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/CIpcTransport.h"
#include "Common/IPC/CUserMessageTlv.h"
#include "Common/Logging/CAppLog.h"
#include "Common/TLV/CConnectFailureTlv.h"
#include "Common/TLV/CKeyExchangeTLV.h"
#include "Common/TLV/CSessionCommandTlv.h"
#include "Common/TLV/CSessionInfoTlv.h"
#include "Common/TLV/CStateTlv.h"
#include "Common/TLV/CStatisticsTlv.h"
#include "Common/TLV/CTerminateTlv.h"
#include "Common/Utility/CStringUtils.h"
#include "Common/Utility/CThread.h"
#include "Common/Utility/CTimer.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

namespace
{
const char* const kFile = "../../vpn/Api/ApiIpc.cpp";

// Both events share eventCallbackHandler and both timers share OnTimerExpired, so these values are
// what tells the sources apart. Within each pair they must differ.
constexpr int kSendEventContext = 1;
constexpr int kWakeEventContext = 2;
constexpr unsigned long kTerminateTimerData = 0;
constexpr unsigned long kInitIpcTimerData = 1;
constexpr unsigned kAllKeys = 0xFFFFFFFF;

const char* yesNo(bool value)
{
    return value ? "YES" : "NO";
}

const char* idName(IPC_MESSAGE_ID id)
{
    // The static string keeps the text alive after the return, for use as a log argument. The next
    // call on the same thread overwrites it, so one log statement can hold only one such name.
    static thread_local std::string name;
    name = CStringUtils::IpcMessageIdToString(id, true);
    return name.c_str();
}
} // namespace

// Failure is reported through result and not thrown, so the object exists and its destructor will
// run even when construction stopped at the first timer or event that failed. The caller has to
// check result before using the object.
ApiIpc::ApiIpc(long& result, AgentIfc* owner, bool fipsMode)
    : m_context(CExecutionContext::API_IPC), m_bApiFipsMode(fipsMode), m_pOwner(owner)
{
    result = 0;
    if (!m_context)
    {
        result = EXECUTIONCONTEXT_ERROR_NO_INSTANCE;
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CInstanceSmartPtr<CExecutionContext>", result, nullptr,
                               nullptr);
        return;
    }
    CTimerList* timers = &m_context->GetTimerList();
    CEventList* events = &m_context->GetEventList();
    m_pTerminateTimer = new CTimer(result, timers, static_cast<ITimerCB*>(this), nullptr, kTerminateTimerData);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CTimer::CTimer", result, nullptr, "Terminate Timer");
        return;
    }
    m_pInitIpcTimer = new CTimer(result, timers, static_cast<ITimerCB*>(this), nullptr, kInitIpcTimerData);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CTimer::CTimer", result, nullptr, "InitIpcTimer");
        return;
    }
    m_pSendEvent = new CCEvent(result, events, CCEvent::PERSISTENT, &ApiIpc::eventCallbackHandler, this,
                               kSendEventContext, -1, CCEvent::READ_HANDLE, "Send IPC Event");
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CCEvent::CCEvent", result, nullptr, "Send IPC Event");
        return;
    }
    // No instance is passed as user data: for this context the handler returns before it looks at
    // the pointer. The event exists only to end a wait.
    m_pWakeEvent = new CCEvent(result, events, CCEvent::PERSISTENT, &ApiIpc::eventCallbackHandler, nullptr,
                               kWakeEventContext, -1, CCEvent::READ_HANDLE, "Wake IPC Thread Event");
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CCEvent::CCEvent", result, nullptr,
                               "Wake IPC Thread Event");
    }
}

// terminateIpc comes first because it still uses the init timer, which it stops, and the
// transport, which it closes. Messages that were queued but not written belong to the queue and
// are destroyed here.
ApiIpc::~ApiIpc()
{
    terminateIpc();
    if (m_pCreatedObfuscationMgr != nullptr)
    {
        m_pCreatedObfuscationMgr->releaseInstance();
    }
    delete m_pInitIpcTimer;
    delete m_pTerminateTimer;
    delete m_pWakeEvent;
    delete m_pSendEvent;
    for (CIpcMessage* message : m_sendQueue)
    {
        message->destroyIpcMessage();
    }
}

void ApiIpc::initialize(const std::string& applicationName, bool full, bool management, unsigned appOperatingMode)
{
    CAutoLock guard(m_lock);
    // A full connection takes precedence: with full and management both true the bitmap is
    // FULL_BITMAP. The values are read by initIpc at each attach, so they must be set before run()
    // starts. OnNegotiateMessageTypesComplete may later lower the bitmap to UI_ONLY_BITMAP.
    m_subscriptionBitmap = full ? FULL_BITMAP : (management ? MGMT_BITMAP : UI_ONLY_BITMAP);
    m_appOperatingMode = appOperatingMode;
    m_applicationName = applicationName;
}

void ApiIpc::setTerminating(bool terminating)
{
    {
        CAutoLock guard(m_lock);
        m_bTerminating = terminating;
    }
    // run() waits without a time limit, so the flag alone would go unseen until some other timer
    // or event fired. The event is set after the lock is released, and after the flag, so the
    // woken thread reads the new value.
    if (terminating && m_pWakeEvent != nullptr)
    {
        long result = m_pWakeEvent->SetEvent(false);
        if (result != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CCEvent::SetEvent", result, nullptr,
                                   "Wake IPC Thread Event");
        }
    }
}

bool ApiIpc::isTerminating()
{
    CAutoLock guard(m_lock);
    return m_bTerminating;
}

// There is a single slot: a later action replaces one that has not been carried out yet.
void ApiIpc::setDeferredIpcCallbackAction(DeferredIpcCallbackAction action)
{
    CAutoLock guard(m_lock);
    m_deferredAction = action;
}

// Reading and clearing under one lock makes sure that an action is carried out once, and that one
// set in between is not lost.
ApiIpc::DeferredIpcCallbackAction ApiIpc::getAndResetDeferredIpcCallbackAction()
{
    CAutoLock guard(m_lock);
    DeferredIpcCallbackAction action = m_deferredAction;
    m_deferredAction = NO_DEFERRED_ACTION;
    return action;
}

// Carries out what a transport callback asked for. Both actions delete the transport through
// terminateIpc, so this must be called after the wait has returned and not from inside a transport
// callback.
long ApiIpc::processDeferredIpcCallbackAction()
{
    switch (getAndResetDeferredIpcCallbackAction())
    {
    case TERMINATE_IPC:
        terminateIpc();
        return 0;
    case RESTART_INIT_IPC_TIMER:
    {
        long result = startInitIpcTimer(false);
        if (result != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "ApiIpc::startInitIpcTimer", result, nullptr,
                                   nullptr);
        }
        return result;
    }
    default:
        return 0;
    }
}

// One slice of a wait inside an attach. It dispatches timers and events for up to NESTED_WAIT_MS
// and then any deferred action, so that callbacks make progress while initIpc and connectToAgent
// wait for their flags. A timeout of the slice counts as success; the caller decides by its own
// timer whether to go on.
long ApiIpc::nestedEventWaitAndTimerCheck()
{
    long result = m_context->WaitOnTimersAndEvents(NESTED_WAIT_MS, false);
    if (result != 0 && result != EVENT_ERROR_WAIT_TIMEOUT)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CExecutionContext::WaitOnTimersAndEvents", result,
                               nullptr, nullptr);
        return result;
    }
    result = processDeferredIpcCallbackAction();
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'W', "ApiIpc::processDeferredIpcCallbackAction", result,
                               nullptr, nullptr);
    }
    return result;
}

void ApiIpc::run()
{
    if (std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 2); !component.empty())
    {
        CAppLog::LogVerboseMessage(__func__, kFile, __LINE__, 'I', component, 2, "Agent IPC thread %u started",
                                   static_cast<unsigned>(CThread::GetCurrentThreadID()));
    }
    // The owner starts from an undefined state; the agent's first state message replaces it
    // through processStateTlv.
    m_pOwner->setState(STATE_UNDEFINED, VPNCON_SUBSTATE_NORMAL, true);
    long result = initiateAgentConnection(true);
    if (result != 0)
    {
        // APIIPC_ERROR_INIT_IPC_TIMER_INITIATED means that a retry is scheduled, which the loop
        // below will dispatch, so it is not logged as an error. After any other failure
        // initiateAgentConnection has set termination and the loop is not entered.
        if (result != APIIPC_ERROR_INIT_IPC_TIMER_INITIATED)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "ApiIpc::initiateAgentConnection", result, nullptr,
                                   nullptr);
        }
        result = processDeferredIpcCallbackAction();
        if (result != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'W', "ApiIpc::processDeferredIpcCallbackAction", result,
                                   nullptr, nullptr);
        }
    }
    // Signalled after the first attempt whatever its outcome, so it does not tell that the attach
    // succeeded.
    m_pOwner->activateAttachEvent();

    while (!isTerminating())
    {
        result = m_context->WaitOnTimersAndEvents(0xFFFFFFFFUL, false);
        if (result != 0 && result != EVENT_ERROR_WAIT_TIMEOUT)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CEventList::WaitOnEvents", result, nullptr,
                                   nullptr);
            // A failed wait would fail again at once and spin the loop, so it ends the thread's
            // work.
            setTerminating(true);
        }
        // processTerminate only stores the notice while a message is being dispatched; it is sent
        // here, after the wait. The flag is cleared first so that one request gives one notice.
        // With a delay limit of 0 the call sets termination and this pass is the last.
        if (m_bTerminationNoticePending)
        {
            m_bTerminationNoticePending = false;
            result = sendTerminationNotice(m_terminationDelayLimit, m_terminationText, m_terminationNoticeType,
                                           m_terminationExitCode);
            if (result != 0)
            {
                CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "ApiIpc::sendTerminationNotice", result, nullptr,
                                       nullptr);
            }
        }
        result = processDeferredIpcCallbackAction();
        if (result != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'W', "ApiIpc::processDeferredIpcCallbackAction", result,
                                   nullptr, nullptr);
        }
    }
    // Closes the connection on the thread that used it, and stops a retry timer that may still be
    // running.
    terminateIpc();
}

// The wording depends on whether any attach has succeeded in this object's life: before that there
// was no connection to lose.
const char* ApiIpc::connectionLostWording(bool reattaching) const
{
    if (reattaching)
    {
        return m_bEverAttached ? "Lost connection to VPN service. Reattaching..."
                               : "No connection to VPN service. Reattaching...";
    }
    return m_bEverAttached ? "Lost connection to VPN service. Reattach failed."
                           : "No connection to VPN service. Reattach failed.";
}

// Makes one attach attempt and tells the user about its outcome. With a retry scheduled the
// failure is only a warning; any other failure is final and ends the thread through
// setTerminating.
long ApiIpc::initiateAgentConnection(bool firstAttempt)
{
    // When the agent announced that its service was stopped, processTerminate has already sent a
    // failure notice. The flag keeps the retries from adding a warning each time, until initIpc
    // connects again and clears it.
    if (!firstAttempt && !m_bServiceStopped)
    {
        m_pOwner->sendNotice(connectionLostWording(true), MsgType_Warn, false);
    }
    long result = connectToAgent();
    if (result == 0)
    {
        return 0;
    }
    if (result != APIIPC_ERROR_INIT_IPC_TIMER_INITIATED)
    {
        setTerminating(true);
        m_pOwner->sendFailureNotice("Unable to contact the VPN service.", WMHintReason_AgentUnreachable);
    }
    else if (!m_bServiceStopped)
    {
        m_pOwner->sendNotice(connectionLostWording(false), MsgType_Warn, false);
    }
    return result;
}

// Attaches and then waits for the first state. Returns 0 when attached,
// APIIPC_ERROR_INIT_IPC_TIMER_INITIATED when a retry was scheduled, and any other value when the
// caller should give up.
long ApiIpc::connectToAgent()
{
    ++m_attachAttemptCount;
    long result = initIpc();
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "ApiIpc::initIpc", result, nullptr, nullptr);
        // initIpc can fail with the transport still open, for example when the negotiation runs
        // out of time. The connection is closed here for all of its failures.
        terminateIpc();
        unsigned bitmap;
        {
            CAutoLock guard(m_lock);
            bitmap = m_subscriptionBitmap;
        }
        // A management connection is not retried. The original error goes back, and
        // initiateAgentConnection turns it into termination.
        if (bitmap == MGMT_BITMAP)
        {
            return result;
        }
        long timerResult = startInitIpcTimer(false);
        if (timerResult != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "ApiIpc::startInitIpcTimer", timerResult, nullptr,
                                   nullptr);
            // Without a running timer nothing would bring a next attempt, so the attach error is
            // returned and treated as final.
            return result;
        }
        return APIIPC_ERROR_INIT_IPC_TIMER_INITIATED;
    }

    m_bEverAttached = true;
    m_pOwner->setConnectedToAgent(true);
    // The expiry handler does nothing; the timer serves only as a time limit that the loop below
    // polls with IsRunning.
    CTimer stateTimer(result, &m_context->GetTimerList(), &CTimer::EmptyOnTimerExpired, nullptr, 0);
    if (result == 0)
    {
        result = stateTimer.StartTimer(FIRST_STATE_WAIT_MS);
    }
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CTimer", result, nullptr, "Wait for VPN state timer");
        return result;
    }
    if (!requestCurrentState())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "Failed to request initial VPN state from Agent");
        return APIIPC_ERROR_STATE_REQUEST_FAILED;
    }
    // The request was only queued. The nested wait lets the send event write it and lets the
    // answer reach processStateTlv, which sets the flag.
    while (!m_bInitialStateReceived && !isTerminating() && stateTimer.IsRunning())
    {
        result = nestedEventWaitAndTimerCheck();
        if (result != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "ApiIpc::nestedEventWaitAndTimerCheck", result,
                                   nullptr, "Waiting for initial VPN state");
            return result;
        }
    }
    // A late first state does not fail the attach. The flag stays false, so the state is still
    // treated as the first one when it comes.
    if (!m_bInitialStateReceived)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W',
                                 "Initial VPN state not received from Agent as expected.");
    }
    // m_outageStart is set by startInitIpcTimer, so a nonzero value means that this attach follows
    // a scheduled retry.
    if (m_outageStart != 0)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I',
                                 "Re-attached to Agent IPC in '%d' attempt(s), Total IPC outage was '%d' seconds",
                                 static_cast<int>(m_attachAttemptCount),
                                 static_cast<int>(std::time(nullptr) - m_outageStart));
    }
    else
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "Attached to Agent IPC");
    }
    // Resets the backoff. If the connection is lost now, startInitIpcTimer finds 1 and uses step
    // 0; the retry raises the count to 2, and if it fails the next delay is step 1.
    m_attachAttemptCount = 1;
    m_outageStart = 0;
    return 0;
}

// Opens the transport and waits until the agent has answered the negotiation and, for a full or
// management connection, until keys have been exchanged. On failure the transport may be left open
// for the caller to close with terminateIpc.
long ApiIpc::initIpc()
{
    // These flags are set by callbacks during the wait below. They must start false, or the
    // results of the previous connection would end the wait at once.
    m_bConnected = false;
    m_bNegotiated = false;
    m_bKeysExchanged = false;
    long result = 0;
    if (!m_obfuscationMgr && m_pCreatedObfuscationMgr == nullptr)
    {
        if (std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 2); !component.empty())
        {
            CAppLog::LogVerboseMessage(__func__, kFile, __LINE__, 'I', component, 2,
                                       "Initializing the obfuscation manager");
        }
        result = CSingletonObfuscationMgr::createSingletonInstance(m_pCreatedObfuscationMgr, nullptr, 0, false);
        if (result != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CSingletonObfuscationMgr::createSingletonInstance",
                                   result, nullptr, nullptr);
            m_pCreatedObfuscationMgr = nullptr;
            return result;
        }
    }
    // Makes processStateTlv accept the first state of the new connection without checking it
    // against the state from before the outage.
    m_bInitialStateReceived = false;
    terminateIpc();
    CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "Attaching to Agent IPC");

    m_pTransport = new CIpcTransport(result, this, nullptr);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CIpcTransport::CIpcTransport", result, nullptr,
                               nullptr);
        delete m_pTransport;
        m_pTransport = nullptr;
        return result;
    }
    result = m_pTransport->connectIpc(CExecutionContext::API_IPC, IPCDEPOT_ID_AGENT, 0);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CIpcTransport::connectIpc", result, nullptr, nullptr);
        return result;
    }
    // The agent receives the session key: make sure no other local user holds its port.
    result = AgentListenerCheck::VerifyListenerOwner(AGENT_PORT);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "AgentListenerCheck::VerifyListenerOwner", result,
                               nullptr, "Refusing to attach to an untrusted Agent IPC listener");
        return result;
    }
    // Set only after the listener's owner has been checked. Until then requestCurrentState,
    // requestSessionInfo and sendCommand refuse to queue anything, and the negotiation below has
    // not been sent.
    m_bConnected = true;
    m_bServiceStopped = false;
    // Copied under the lock and used after its release, so the lock is not held during the
    // transport call.
    unsigned bitmap;
    std::string name;
    unsigned mode;
    {
        CAutoLock guard(m_lock);
        bitmap = m_subscriptionBitmap;
        name = m_applicationName;
        mode = m_appOperatingMode;
    }
    result = m_pTransport->negotiateMessageTypes(bitmap, name, mode);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CIpcTransport::negotiateMessageTypes", result, nullptr,
                               nullptr);
        return result;
    }
    CTimer negotiationTimer(result, &m_context->GetTimerList(), &CTimer::EmptyOnTimerExpired, nullptr, 0);
    if (result == 0)
    {
        result = negotiationTimer.StartTimer(NEGOTIATION_WAIT_MS);
    }
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CTimer", result, nullptr,
                               "Wait for IPC negotiation timer");
        return result;
    }
    // Asked again in each round, because the owner's flags are set by
    // OnNegotiateMessageTypesComplete while the loop runs. A UI-only connection needs no keys and
    // is done as soon as it is negotiated.
    auto keysNeeded = [this] { return m_pOwner->isFullAgentConnection() || m_pOwner->isMgmtAgentConnection(); };
    // The loop also ends when m_bConnected falls. That happens for an unexpected bitmap, and when
    // a deferred restart ran inside the nested wait and closed the transport. The checks below
    // then report the failure.
    do
    {
        result = nestedEventWaitAndTimerCheck();
        if (result != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "ApiIpc::nestedEventWaitAndTimerCheck", result,
                                   nullptr, "Waiting for IPC negotation");
            return result;
        }
    } while ((!m_bNegotiated || (keysNeeded() && !m_bKeysExchanged)) && m_bConnected && negotiationTimer.IsRunning());

    if (!m_bNegotiated || !m_bConnected)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "Failed to attach to Agent IPC");
        return APIIPC_ERROR_UNEXPECTED;
    }
    if (!m_bKeysExchanged && keysNeeded())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "Failed to exchange keys for obfuscating IPC");
        return APIIPC_ERROR_UNEXPECTED;
    }
    return 0;
}

// Closes the connection and schedules the next attach attempt with a growing delay. Returns 0 when
// the timer runs; its expiry leads to OnTimerExpired and from there to initiateAgentConnection.
long ApiIpc::startInitIpcTimer(bool useFirstStep)
{
    // Must come before the timer is started, because terminateIpc also stops this timer.
    terminateIpc();
    // Only the first failure of an outage sets the start, so the time logged on reattaching covers
    // all attempts.
    if (m_outageStart == 0)
    {
        m_outageStart = std::time(nullptr);
    }
    constexpr unsigned steps = sizeof(uiInitIpcBackoffTimeoutsMs) / sizeof(uiInitIpcBackoffTimeoutsMs[0]);
    // The attempt count is one-based and the table zero-based: count 1 uses entry 0, count 2 entry
    // 1. A count of 0 or one beyond the table falls back to the last entry, so retries go on with
    // that delay.
    unsigned index = steps - 1;
    if (useFirstStep)
    {
        index = 0;
    }
    else if (m_attachAttemptCount >= 1 && m_attachAttemptCount <= steps)
    {
        index = m_attachAttemptCount - 1;
    }
    unsigned delay = uiInitIpcBackoffTimeoutsMs[index];
    long result = m_pInitIpcTimer->StartTimer(delay);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CTimer::StartTimer", result, nullptr,
                               "InitIpcTimer for '%d' seconds", static_cast<int>(delay / 1000));
        return result;
    }
    CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "Re-attaching to Agent IPC in '%d' seconds",
                             static_cast<int>(delay / 1000));
    return 0;
}

// Closes the connection and cancels a scheduled retry. It may be called repeatedly: once the
// transport is gone only the flag, the domain and the timer are touched. It deletes the transport,
// so it must not run inside one of the transport's callbacks.
void ApiIpc::terminateIpc()
{
    m_bConnected = false;
    // Forgetting the domain makes the first full session information after a reattach report the
    // active host again.
    m_activeGatewayDomain.clear();
    if (m_pTransport != nullptr)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "Detaching from Agent IPC");
        long result = m_pTransport->terminateIpcConnection(true, CLOSE_WAIT_MS);
        if (result != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CIpcTransport::terminateIpcConnection", result,
                                   nullptr, nullptr);
        }
        delete m_pTransport;
        m_pTransport = nullptr;
    }
    if (m_pInitIpcTimer != nullptr)
    {
        long result = m_pInitIpcTimer->StopTimer();
        if (result != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CTimer::StopTimer", result, nullptr,
                                   "InitIpc Timer");
        }
    }
}

// The agent's answer to the negotiation started by initIpc. It records which kind of connection
// was granted, takes over the agent's policy bits and compares the FIPS modes. It runs inside the
// nested wait of initIpc, which looks at the flags set here.
void ApiIpc::OnNegotiateMessageTypesComplete(long result, unsigned grantedBitmap, std::string& /*applicationName*/,
                                             unsigned activeClientPolicy, unsigned sameAppRegistrations, void* /*user*/)
{
    unsigned bitmap;
    {
        CAutoLock guard(m_lock);
        bitmap = m_subscriptionBitmap;
    }
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CIpcTransport::negotiateMessageTypes", result, nullptr,
                               nullptr);
        // The transport is making this call, so closing it is left to the deferred action. As in
        // connectToAgent, a management connection ends while the others are retried.
        setDeferredIpcCallbackAction(bitmap == MGMT_BITMAP ? TERMINATE_IPC : RESTART_INIT_IPC_TIMER);
        return;
    }
    m_bNegotiated = true;
    bool full = false;
    bool management = false;
    if (grantedBitmap == FULL_BITMAP)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "Principal Application Agent IPC connection created");
        full = true;
    }
    else if (grantedBitmap == MGMT_BITMAP)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I',
                                 "Diminished Application Agent IPC connection (management) created.");
        management = true;
    }
    else if (grantedBitmap == UI_ONLY_BITMAP)
    {
        // The owner had a full connection before and now got only the UI-only one. It is not
        // accepted: the deferred restart closes the transport, which clears m_bConnected, so
        // initIpc fails although m_bNegotiated is already true. The owner's flags are left as they
        // were, so the next attempt is judged the same way.
        if (m_pOwner->isFullAgentConnection())
        {
            CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W',
                                     "Only recovered a Diminished Application Agent IPC connection. Retrying.");
            setDeferredIpcCallbackAction(RESTART_INIT_IPC_TIMER);
            return;
        }
        if (sameAppRegistrations != 0)
        {
            m_pOwner->sendDuplicateNotice();
        }
        {
            // From now on the lower level is what gets requested, also at later reattaches.
            CAutoLock guard(m_lock);
            m_subscriptionBitmap = UI_ONLY_BITMAP;
        }
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I',
                                 "Diminished Application Agent IPC connection (UI only) created.");
    }
    else
    {
        // Ends the wait in initIpc with a failure. The rest of the method still runs and records
        // the connection as neither full nor management.
        m_bConnected = false;
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "OnNegotiateMessageTypesComplete",
                               APIIPC_ERROR_BAD_PARAMETER, nullptr, "unexpected message type bitmap 0x%x",
                               grantedBitmap);
    }
    m_pOwner->setFullAgentConnection(full);
    m_pOwner->setMgmtAgentConnection(management);

    // Example: policy 0x5 has bits 0x1 and 0x4 set, so trusted network detection and always-on are
    // both set on the owner and collected in modes. Bit 0x2 is clear, so the agent is not in FIPS
    // mode. Modes are only added here; a clear bit does not unset one.
    unsigned modes = 0;
    if ((activeClientPolicy & 0x1) != 0)
    {
        m_pOwner->setOperatingMode(OM_TRUSTED_NETWORK_DETECTION);
        modes |= OM_TRUSTED_NETWORK_DETECTION;
    }
    if ((activeClientPolicy & 0x4) != 0)
    {
        m_pOwner->setOperatingMode(OM_ALWAYS_ON);
        modes |= OM_ALWAYS_ON;
    }
    bool agentFips = (activeClientPolicy & 0x2) != 0;
    // Both sides must agree. With equal settings the collected modes go to the statistics;
    // otherwise the user is told and the exit is scheduled, and the statistics' operating mode is
    // left alone.
    if (agentFips == m_bApiFipsMode)
    {
        m_stats.setClientOperatingMode(modes | (agentFips ? static_cast<unsigned>(OM_FIPS) : 0U));
        return;
    }
    CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E',
                             "Agent and API have conflicting FIPS mode settings: API is '%s', Agent is '%s'",
                             m_bApiFipsMode ? "ENABLED" : "DISABLED", agentFips ? "ENABLED" : "DISABLED");
    sendTerminationNotice(FIPS_CONFLICT_EXIT_DELAY_MS,
                          "The GUI and Agent processes are not both operating in FIPS Mode.  A restart of your "
                          "device may resolve this issue.",
                          MsgType_Error, 0);
}

void ApiIpc::OnOtherApplicationNegotiation(unsigned bitmap, std::string& applicationName, void* /*user*/)
{
    // Bitmaps with no bits or with all bits set are not reported to the owner. For the others, bit
    // 0x4 becomes the second argument of the notice.
    if (bitmap != 0 && bitmap != 0xFFFFFFFF)
    {
        m_pOwner->sendOtherAppRegNotice(applicationName, (bitmap & 0x4) != 0);
    }
}

// Handles the retry timer and the termination timer. Both run from the execution context's timer
// list, so this is called while the thread is inside a wait.
void ApiIpc::OnTimerExpired(void* /*user*/, unsigned long timerData)
{
    if (timerData == kInitIpcTimerData)
    {
        // During a delayed exit the process is about to end, so no new connection is opened.
        if (isTerminating() || m_pOwner->isTerminateRequestPending())
        {
            return;
        }
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W',
                                 "Init IPC Timer expired. Initiating Agent IPC connection.");
        long result = initiateAgentConnection(false);
        if (result != 0 && result != APIIPC_ERROR_INIT_IPC_TIMER_INITIATED)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "ApiIpc::initiateAgentConnection", result, nullptr,
                                   nullptr);
        }
    }
    else if (timerData == kTerminateTimerData)
    {
        // The delay given to sendTerminationNotice is over. Termination is set first, so run()
        // stops after this dispatch, and the stored text and exit code go to the owner.
        setTerminating(true);
        m_pOwner->exitNotice(m_terminationText, m_terminationExitCode);
    }
}

// Ends the process at once or after a delay. With a delay the text is shown now as a notice and
// the exit notice follows when the timer expires; with 0 only the exit notice is sent.
long ApiIpc::sendTerminationNotice(unsigned long delayMs, const std::string& text, MessageType type, int exitCode)
{
    if (delayMs == 0)
    {
        setTerminating(true);
        m_pOwner->exitNotice(text, exitCode);
        return 0;
    }
    m_pOwner->sendNotice(text, type, false);
    // The first termination to be stored keeps its text and exit code for the timer. When run()
    // passes on a request from processTerminate, the text is already stored, and so an exit code
    // set there is kept.
    if (m_terminationText.empty())
    {
        m_terminationText = text;
        m_terminationExitCode = exitCode;
    }
    long result = m_pTerminateTimer->StartTimer(delayMs);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CTimer::StartTimer", result, nullptr,
                               "Terminate Timer");
        // Without a timer OnTimerExpired would not deliver the exit notice, so it is sent right
        // away.
        m_pOwner->exitNotice(text, exitCode);
    }
    return result;
}

long ApiIpc::checkService(bool /*flag*/)
{
    return 0;
}

// Static entry point for both events. The wake event needs no work: ending the wait is its whole
// effect, after which run() checks the termination flag.
void ApiIpc::eventCallbackHandler(void* user, int context)
{
    if (context == kWakeEventContext)
    {
        return;
    }
    if (context != kSendEventContext)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "Unrecognized event callback user context value");
        return;
    }
    if (user == nullptr)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "NULL ApiIpc instance pointer");
        return;
    }
    static_cast<ApiIpc*>(user)->sendIpcCallbackHandler();
}

// Queues a message for the IPC thread and signals it. Ownership passes to this method in all
// cases, so the caller must not use or destroy the message afterwards, not even on false.
bool ApiIpc::sendIpcMessage(CIpcMessage* message)
{
    {
        CAutoLock guard(m_lock);
        if (m_pSendEvent == nullptr)
        {
            CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "Null send event pointer");
            message->destroyIpcMessage();
            return false;
        }
        // If signalling fails below, the message stays queued: a later signal can still send it,
        // and otherwise the destructor destroys it.
        m_sendQueue.push_back(message);
    }
    long result = m_pSendEvent->SetEvent(false);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CCEvent::SetEvent", result, nullptr, "SendIpc");
        return false;
    }
    return true;
}

// Writes one queued message per call, in the order they were queued. Runs on the IPC thread, from
// the send event.
void ApiIpc::sendIpcCallbackHandler()
{
    CIpcMessage* message = nullptr;
    bool more = false;
    {
        CAutoLock guard(m_lock);
        if (m_sendQueue.empty())
        {
            return;
        }
        message = m_sendQueue.front();
        m_sendQueue.pop_front();
        more = !m_sendQueue.empty();
    }
    // This call takes only one message, so the event is set again for the rest. With three queued,
    // the first two calls signal once more and the third does not.
    if (more)
    {
        m_pSendEvent->SetEvent(false);
    }
    if (m_pTransport != nullptr)
    {
        long result = m_pTransport->writeIpc(*message, nullptr);
        if (result != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CIpcTransport::writeIpc", result, nullptr, nullptr);
            // The restart is done directly and not deferred: the write has returned, and the call
            // came from the send event rather than from a transport callback. Messages still in
            // the queue stay there.
            result = startInitIpcTimer(false);
            if (result != 0)
            {
                CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "ApiIpc::startInitIpcTimer", result, nullptr,
                                       nullptr);
            }
        }
    }
    else
    {
        // A message is described as a request when it is no response but carries a response
        // handle, that is, when an answer to it was expected.
        bool response = message->isResponse();
        CAppLog::LogDebugMessage(
            __func__, kFile, __LINE__, 'W',
            "Agent IPC connection is down. Dropping Agent bound message. ID '%s', Type '%d', Request '%s', "
            "Response '%s'.",
            idName(message->getMessageId()), static_cast<int>(message->getMessageType()),
            yesNo(!response && message->getResponseHandle() != 0), yesNo(response));
    }
    // Destroyed whether it was written, failed or was dropped; a message is not put back for
    // another try.
    message->destroyIpcMessage();
}

namespace
{
// Builds a typed message, frames it and hands the frame to the endpoint.
template <class Message> bool queueMessage(ApiIpc& ipc, Message& typed, const char* failureText)
{
    // The frame belongs to this function only until sendIpcMessage takes it, so there is nothing
    // to destroy on either failure.
    CIpcMessage* message = nullptr;
    long result = typed.getIpcMessage(message);
    if (result != 0)
    {
        CAppLog::LogReturnCode("queueMessage", kFile, __LINE__, 'E', "CIPCTLV::getIpcMessage", result, nullptr,
                               nullptr);
        return false;
    }
    if (!ipc.sendIpcMessage(message))
    {
        CAppLog::LogDebugMessage("queueMessage", kFile, __LINE__, 'E', "%s", failureText);
        return false;
    }
    return true;
}
} // namespace

// Asks for the agent's state. True means only that the request was queued; the answer arrives
// later as IPC_MSG_STATE and goes to processStateTlv.
bool ApiIpc::requestCurrentState()
{
    if (!m_bConnected)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "Not connected to Agent.");
        return false;
    }
    long result = 0;
    CStateTlv request(result, CIpcResponseInfo::GenericResponseCB());
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CStateTlv::CStateTlv", result, nullptr, nullptr);
        return false;
    }
    return queueMessage(*this, request, "ApiIpc::sendIpcMessage failed, unable to request current state");
}

// Asks for the session information; the answer goes to processSessionInfo.
bool ApiIpc::requestSessionInfo()
{
    if (!m_bConnected)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "Not connected to Agent.");
        return false;
    }
    long result = 0;
    CSessionInfoTlv request(result, CIpcResponseInfo::GenericResponseCB());
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CSessionInfoTlv::CSessionInfoTlv", result, nullptr,
                               nullptr);
        return false;
    }
    // Remembers that an answer is awaited. processSessionInfo delivers statistics for a full
    // answer only while this is set, and then clears it. A request that could not be queued leaves
    // it false.
    m_bSessionInfoRequested =
        queueMessage(*this, request, "ApiIpc::sendIpcMessage failed, unable to request session info");
    return m_bSessionInfoRequested;
}

// Sends a command that consists of its message ID alone. As with the requests, true means queued
// and not yet written.
bool ApiIpc::sendCommand(IPC_MESSAGE_ID id)
{
    if (!m_bConnected)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "Not connected to Agent.");
        return false;
    }
    long result = 0;
    CSessionCommandTlv command(result, id);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CSessionCommandTlv::CSessionCommandTlv", result,
                               nullptr, nullptr);
        return false;
    }
    return queueMessage(*this, command, "ApiIpc::sendIpcMessage failed, unable to send command");
}

// Queues a copy, because the queue destroys what it sends while this message stays with the
// caller.
long ApiIpc::SendIpcMessageToAgent(const CIpcMessage& message)
{
    CIpcMessage* copy = nullptr;
    long result = message.copyIpcMessage(copy);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CIpcMessage::copyIpcMessage", result, nullptr, nullptr);
        return result;
    }
    if (!sendIpcMessage(copy))
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E',
                                 "ApiIpc::sendIpcMessage failed, unable to send message to Agent");
        return APIIPC_ERROR_UNKNOWN;
    }
    return 0;
}

VPNStats ApiIpc::getStats()
{
    return VPNStats(m_stats);
}

bool ApiIpc::exportStats(const std::string& path)
{
    VPNStatsWriter writer(m_stats);
    long result = writer.ExportStats(path);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "VPNStatsWriter::exportStats", result, nullptr, nullptr);
        return false;
    }
    return true;
}

void ApiIpc::deliverStats()
{
    m_pOwner->deliverStats(m_stats);
}

// Entry point for what the transport reads from the agent. It is a transport callback, so neither
// it nor the methods it calls may close the connection directly.
void ApiIpc::OnIpcMessageReceived(long result, CIpcMessage* message, void* /*user*/)
{
    // After termination was set the owner is no longer told of anything, including read errors.
    if (isTerminating())
    {
        return;
    }
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "OnIpcMessageReceived", result, nullptr,
                               "IPC Read Callback");
        // A read error is taken as a lost connection. The deferred action closes the transport and
        // schedules the reattach after the wait has returned.
        setDeferredIpcCallbackAction(RESTART_INIT_IPC_TIMER);
        return;
    }
    if (message == nullptr)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "NULL IPC message");
        return;
    }
    IPC_MESSAGE_ID id = message->getMessageId();
    if (std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 2); !component.empty())
    {
        CAppLog::LogVerboseMessage(__func__, kFile, __LINE__, 'I', component, 2, "Received message ID '%s'",
                                   idName(id));
    }
    switch (id)
    {
    case IPC_MSG_ACK_AGENT_PRETUNNEL_RESULT:
    case IPC_MSG_ACK_AGENT_PREFUPDT_RESULT:
        processAcknowledge(message, id);
        break;
    case IPC_MSG_STATISTICS:
        processVpnStatus(message);
        break;
    case IPC_MSG_USER_MESSAGE:
        processUserMessage(message);
        break;
    case IPC_MSG_BAD_VPN_CONFIG:
        processTerminate(message);
        break;
    case IPC_MSG_ACK_DEPOT_INCAPABLE:
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "Depot incapable of ACK.");
        m_pOwner->setState(STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL, false);
        break;
    case IPC_MSG_STATE:
    {
        long status = 0;
        auto state = std::make_shared<CStateTlv>(status, *message);
        if (status != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CStateTlv::CStateTlv", status, nullptr, nullptr);
            break;
        }
        processStateTlv(state);
        break;
    }
    case IPC_MSG_SESSION_INFO:
        processSessionInfo(message);
        // Checked after processSessionInfo, because that has just set or unset OM_QUARANTINE.
        // Before logon, a connection without quarantine is all that is needed and the process
        // exits; in quarantine it stays. processStateTlv makes the same check for the case that
        // the session information came before the connected state.
        if (m_pOwner->isOperatingMode(OM_START_BEFORE_LOGON) && m_pOwner->getCurrentState() == STATE_CONNECTED &&
            !m_pOwner->isOperatingMode(OM_QUARANTINE))
        {
            CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I',
                                     "Connected during SBL and session info received without quarantine, exiting.");
            m_pOwner->exitNotice("VPN established.  Continuing with login.", 100002);
        }
        break;
    case IPC_MSG_USER_AUTHENTICATION:
    case IPC_MSG_REQUEST_DNLDR_ARGS:
    case IPC_MSG_SCEP:
    case IPC_MSG_REDIRECT:
    case IPC_MSG_API_CMD_WARN_CERT_EXPIRY:
    case IPC_MSG_REQUEST_DNLDR_ARGS_MGMT:
    {
        long status = forwardIPCMessage(message);
        if (status != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "ApiIpc::forwardIPCMessage", status, nullptr,
                                   nullptr);
        }
        break;
    }
    case IPC_MSG_EVENT_NOTIFICATION:
    {
        long status = forwardIPCMessage(message);
        if (status != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "ApiIpc::forwardIPCMessage", status, nullptr,
                                   "Unable to process event notification IPC message");
        }
        break;
    }
    case IPC_MSG_KEY_EXCHANGE:
        processKeyExchange(message);
        break;
    case IPC_MSG_CONNECT_FAILURE:
        processConnectFailure(message);
        break;
    default:
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "Received unrecognized message ID '%s'", idName(id));
        break;
    }
}

long ApiIpc::forwardIPCMessage(CIpcMessage* message)
{
    return m_pOwner->forwardIPCMessage(message);
}

// Handles the results of two requests. A failed preference update costs only a notice, or just a
// log entry when the message cannot be read. A failed session start also sets the owner back to
// disconnected. An acknowledge value of 0 is success.
void ApiIpc::processAcknowledge(CIpcMessage* message, IPC_MESSAGE_ID id)
{
    long result = 0;
    int value = 0;
    CAcknowledge ack(result, *message, id);
    if (result == 0)
    {
        result = ack.getAckValue(value);
    }
    if (id == IPC_MSG_ACK_AGENT_PREFUPDT_RESULT)
    {
        if (result != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CAcknowledge", result, nullptr, nullptr);
        }
        else if (value != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "Agent Preference Update",
                                   static_cast<unsigned>(value), nullptr, nullptr);
            m_pOwner->sendNotice("Failed to update preferences.", MsgType_Error, false);
        }
        return;
    }
    // An unreadable answer to the session start is handled like a refusal, so the owner does not
    // go on waiting for a connection.
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CAcknowledge", result, nullptr, nullptr);
        m_pOwner->setState(STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL, false);
        return;
    }
    if (value != 0)
    {
        m_pOwner->sendNotice("Error initiating VPN session.", MsgType_Error, false);
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E',
                                 "Error initiating VPN session: received failed ACK value '%d'", value);
        m_pOwner->setState(STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL, false);
    }
}

// Answers the agent's request with a symmetric key encrypted for the agent's public key. Any
// failure returns without setting m_bKeysExchanged; initIpc then waits until its time limit and
// fails for a full or management connection.
void ApiIpc::processKeyExchange(CIpcMessage* message)
{
    long result = 0;
    CKeyExchangeTLV request(result, *message);
    VPN_TUNNEL_SCOPE scope = VPN_TUNNEL_SCOPE_USER;
    if (result == 0)
    {
        result = request.GetVpnTunnelScope(scope);
    }
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CKeyExchangeTLV", result, nullptr, nullptr);
        return;
    }
    // The expected scope follows the owner's management flag, which
    // OnNegotiateMessageTypesComplete sets. A request for the other scope gets no reply.
    VPN_TUNNEL_SCOPE expected = m_pOwner->isMgmtAgentConnection() ? VPN_TUNNEL_SCOPE_MANAGEMENT : VPN_TUNNEL_SCOPE_USER;
    if (scope != expected)
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "Unexpected tunnel scope received");
        return;
    }
    // Built from the request's response information, so that the reply goes back as the answer to
    // this request.
    CKeyExchangeTLV reply(result, static_cast<const CIpcResponseInfo&>(request));
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CKeyExchangeTLV::CKeyExchangeTLV", result, nullptr,
                               nullptr);
        return;
    }
    unsigned char* noBuffer = nullptr;
    unsigned keyLength = 0;
    // The first call has no buffer and only asks for the length. For a key of 100 bytes it answers
    // TLV_ERROR_INSUFFICIENT_BUFFER with keyLength 100, the vector gets that size, and the second
    // call fills it.
    result = request.GetPublicKey(noBuffer, keyLength);
    std::vector<unsigned char> publicKey(keyLength);
    unsigned char* keyBuffer = publicKey.data();
    if (result == TLV_ERROR_INSUFFICIENT_BUFFER && keyLength != 0)
    {
        result = request.GetPublicKey(keyBuffer, keyLength);
    }
    else if (result == 0)
    {
        // Success without a buffer means that no key bytes were copied, so it is turned into an
        // error. An insufficient-buffer answer with length 0 also stays an error.
        result = APIIPC_ERROR_BAD_PARAMETER;
    }
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CKeyExchangeTLV::GetPublicKey", result, nullptr,
                               nullptr);
        return;
    }
    CSingletonObfuscationMgr* obfuscation =
        m_pCreatedObfuscationMgr != nullptr ? m_pCreatedObfuscationMgr : m_obfuscationMgr.get();
    if (obfuscation == nullptr)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CSingletonObfuscationMgr", APIIPC_ERROR_NULL_POINTER,
                               nullptr, nullptr);
        return;
    }
    unsigned keyRef = 0;
    // The public key must be set before the symmetric key is generated and its encrypted form is
    // read below.
    result = obfuscation->SetPublicKey(publicKey.data(), static_cast<unsigned>(publicKey.size()));
    if (result == 0)
    {
        result = obfuscation->GenerateSymmetricKey(keyRef);
    }
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CSingletonObfuscationMgr", result, nullptr,
                               "SetPublicKey/GenerateSymmetricKey");
        return;
    }
    unsigned length = 0;
    result = obfuscation->GetEncrKeyData(nullptr, length, kAllKeys);
    // Here too the first call only asks for the size, so the insufficient-buffer code is the one
    // expected answer and even 0 is treated as a failure.
    if (result != OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CSingletonObfuscationMgr::GetEncrKeyData", result,
                               nullptr, nullptr);
        return;
    }
    std::vector<unsigned char> encrypted(length);
    result = obfuscation->GetEncrKeyData(encrypted.data(), length, kAllKeys);
    if (result == 0)
    {
        result = reply.SetEncryptedKey(encrypted.data(), length);
    }
    if (result == 0)
    {
        result = reply.SetVpnTunnelScope(scope);
    }
    CIpcMessage* frame = nullptr;
    if (result == 0)
    {
        result = reply.getIpcMessage(frame);
    }
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CKeyExchangeTLV", result, nullptr,
                               "building the key exchange reply");
        return;
    }
    // The frame now belongs to the queue, whatever the result.
    if (!sendIpcMessage(frame))
    {
        CAppLog::LogDebugMessage(
            __func__, kFile, __LINE__, 'E',
            "ApiIpc::sendIpcMessage failed, unable to send encrypted symmetric key for obfuscation");
        return;
    }
    // Set when the reply is queued, not when it is written. The queue keeps its order, so messages
    // queued after this, such as the first state request, are written after the key.
    m_bKeysExchanged = true;
}

// Decides whether a reported state may replace the current one. Without a change of state, only a
// new substate of connected or reconnecting counts: connected to connected with another substate
// is accepted, paused to paused is not.
bool ApiIpc::isValidStateTransition(STATE current, STATE next, VPNCON_SUBSTATE currentSub, VPNCON_SUBSTATE nextSub,
                                    NETENV_STATE /*netEnv*/)
{
    if (current == next)
    {
        return currentSub != nextSub && (current == STATE_CONNECTED || current == STATE_RECONNECTING);
    }
    // A connected client does not go back to connecting or authenticating, and a disconnected one
    // does not start disconnecting. All other changes of state are accepted.
    if ((current == STATE_CONNECTED && (next == STATE_CONNECTING || next == STATE_AUTHENTICATING)) ||
        (current == STATE_DISCONNECTED && next == STATE_DISCONNECTING))
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W',
                                 "Bad state transition detected. Current state: '%s', New state: '%s'",
                                 AgentIfc::getStateText(current, currentSub, m_pOwner->getCurrentNetEnvState()).c_str(),
                                 AgentIfc::getStateText(next, nextSub, m_pOwner->getCurrentNetEnvState()).c_str());
        return false;
    }
    return true;
}

// Applies a state message: first to the statistics, then the network values and the connection
// state to the owner, and last the work that belongs to entering the new state. The network part
// and the state part are judged separately, so a refused state can still bring a network change.
void ApiIpc::processStateTlv(std::shared_ptr<CStateTlv>& stateTlv)
{
    STATE newState = STATE_UNDEFINED;
    VPNCON_SUBSTATE newSub = VPNCON_SUBSTATE_NORMAL;
    STATE mgmtState = STATE_UNDEFINED;
    VPNCON_SUBSTATE mgmtSub = VPNCON_SUBSTATE_NORMAL;
    NETENV_STATE netEnv = NETENV_NETWORK_ACCESSIBLE;
    NETCTRL_STATE netCtrl = NETCTRL_AVAILABLE;
    NETWORK_TYPE netType = NETWORK_UNDEFINED;
    if (!m_stats.setStateInfo(stateTlv.get(), newState, newSub, mgmtState, mgmtSub, netEnv, netCtrl, netType))
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "VPNStats::setStateInfo", APIIPC_ERROR_UNEXPECTED,
                               nullptr, nullptr);
        return;
    }
    // The first state after an attach is applied unchecked and counts as a network change, since
    // the owner's values may date from before the outage. The old flag is kept because the new one
    // ends the wait in connectToAgent.
    bool stateSeenBefore = m_bInitialStateReceived;
    m_bInitialStateReceived = true;

    // Read before setState changes them; the comparisons further down need the previous state.
    STATE currentState = m_pOwner->getCurrentState();
    VPNCON_SUBSTATE currentSub = m_pOwner->getCurrentSubState();
    bool valid = true;
    bool networkChanged = true;
    if (stateSeenBefore)
    {
        valid = isValidStateTransition(currentState, newState, currentSub, newSub, netEnv);
        networkChanged = m_pOwner->isKLBrowserForCPRemediation() || netCtrl != m_pOwner->getCurrentNetCtrlState() ||
                         netEnv != m_pOwner->getCurrentNetEnvState() || netType != m_pOwner->getCurrentNetType();
        // A repeated message with nothing new ends here, and so does not start a headend selection
        // below either.
        if (!valid && !networkChanged)
        {
            return;
        }
    }
    if (networkChanged)
    {
        // The last argument is true when the transition was refused, which means that no setState
        // call follows for this message.
        m_pOwner->setNetworkStates(netEnv, netCtrl, netType, false, !valid);
    }
    // A repeated MTU adjustment substate is not passed on again, even if the state itself changed.
    if (valid &&
        !(currentSub == VPNCON_SUBSTATE_MTU_ADJUSTMENT_PENDING && newSub == VPNCON_SUBSTATE_MTU_ADJUSTMENT_PENDING))
    {
        if (std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 2); !component.empty())
        {
            CAppLog::LogVerboseMessage(__func__, kFile, __LINE__, 'I', component, 2, "Setting state '%s' from agent",
                                       AgentIfc::getStateText(newState, newSub, netEnv).c_str());
        }
        m_pOwner->setState(newState, newSub, !stateSeenBefore);
        // A change of substate alone needs none of the following work.
        if (newState != currentState)
        {
            switch (newState)
            {
            case STATE_CONNECTING:
            case STATE_DISCONNECTING:
            case STATE_AUTHENTICATING:
                deliverStats();
                break;
            case STATE_CONNECTED:
            case STATE_RECONNECTING:
            case STATE_PAUSING:
            case STATE_PAUSED:
                // Without session information the statistics are incomplete, so it is requested,
                // and processSessionInfo delivers them when the answer comes. With it they are
                // delivered now, except for the connected state, where only the exit before logon
                // is checked.
                if (!m_stats.hasSessionInfo())
                {
                    if (!requestSessionInfo())
                    {
                        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "ApiIpc::requestSessionInfo failed");
                    }
                }
                else if (newState != STATE_CONNECTED)
                {
                    deliverStats();
                }
                else if (m_pOwner->isOperatingMode(OM_START_BEFORE_LOGON) && !m_pOwner->isOperatingMode(OM_QUARANTINE))
                {
                    CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I',
                                             "Connected during SBL and session info doesn't have quarantine, exiting.");
                    m_pOwner->exitNotice("VPN established.  Continuing with login.", 100002);
                }
                break;
            case STATE_DISCONNECTED:
                // Only a disconnect that went through the disconnecting state ends the process. A
                // connection attempt that fails before logon leaves the client running and goes
                // through the normal cleanup below.
                if (m_pOwner->isOperatingMode(OM_START_BEFORE_LOGON) && currentState == STATE_DISCONNECTING)
                {
                    CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "User disconnected during SBL, exiting.");
                    m_pOwner->exitNotice("VPN disconnected.  Continuing with login.", 100010);
                    break;
                }
                // The order matters. The statistics are marked disconnected, delivered and
                // exported while they still hold the finished session's values; only then are they
                // cleared and delivered again, so that the receiver drops the old values.
                m_activeGatewayDomain.clear();
                m_stats.setDisconnected();
                m_pOwner->unsetOperatingMode(OM_QUARANTINE);
                deliverStats();
                if (!exportStats(""))
                {
                    CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "ApiIpc::ExportStats Failed");
                }
                if (!m_stats.ClearVPNSessionStats())
                {
                    CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'E', "Failed to clear VPN session statistics");
                }
                deliverStats();
                m_pOwner->signalDisconnectedToEventNtfctnThread();
                break;
            case STATE_SSOPOLLING:
                break;
            default:
                CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "Unknown VPN connection state.");
                break;
            }
        }
    }
    // Outside the test for a changed state, so that a network change while disconnected also gets
    // here. Example: disconnected stays disconnected while the environment becomes
    // NETENV_NETWORK_ACCESSIBLE. The state is refused as unchanged, the network values are
    // applied, and the selection is started.
    if (newState == STATE_DISCONNECTED &&
        (netEnv == NETENV_AUTH_PROXY_DETECTED || netEnv == NETENV_NETWORK_ACCESSIBLE ||
         netEnv == NETENV_NETWORK_ACCESSIBLE_ALT))
    {
        m_pOwner->startAHS(5);
    }
}

// Takes over the operating modes, the logout address and the session's statistics, and reports the
// active host when it changed. The attributes are optional: one that cannot be read leaves the
// matching setting as it was.
void ApiIpc::processSessionInfo(CIpcMessage* message)
{
    long result = 0;
    CSessionInfoTlv info(result, *message);
    // A message that parses but carries another ID or type is refused as well.
    if (result == 0 &&
        (info.getMessageId() != IPC_MSG_SESSION_INFO || info.getMessageType() != IPC_MSG_TYPE_SESSION_INFO))
    {
        result = TLV_ERROR_BAD_PARAMETER;
    }
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CSessionInfoTlv::CSessionInfoTlv", result, nullptr,
                               nullptr);
        return;
    }
    unsigned clientMode = 0;
    if (info.GetClientOperatingMode(clientMode) == 0)
    {
        // These two modes are only set here, not unset, when their bit is clear. Always-on below
        // follows the message in both directions.
        if ((clientMode & OM_FIPS) != 0)
        {
            m_pOwner->setOperatingMode(OM_FIPS);
        }
        if ((clientMode & OM_TRUSTED_NETWORK_DETECTION) != 0)
        {
            m_pOwner->setOperatingMode(OM_TRUSTED_NETWORK_DETECTION);
        }
    }
    ALWAYS_ON_VPN alwaysOn = ALWAYS_ON_VPN_OFF;
    if (info.GetAlwaysOnVPN(alwaysOn) == 0)
    {
        if (alwaysOn == ALWAYS_ON_VPN_ON)
        {
            m_pOwner->setOperatingMode(OM_ALWAYS_ON);
        }
        else
        {
            m_pOwner->unsetOperatingMode(OM_ALWAYS_ON);
        }
    }
    std::string logoutUrl;
    if (info.GetExternalSSOLogoutUrl(logoutUrl) == 0 && !logoutUrl.empty())
    {
        if (m_pOwner->isOperatingMode(OM_GUI_CLIENT) && m_pOwner->isFullAgentConnection())
        {
            m_pOwner->setExternalSSOLogoutUrl(logoutUrl);
        }
    }
    CSessionInfoTlv::SESSION_INFO_SCOPE scope = CSessionInfoTlv::SESSION_INFO_SCOPE_FULL;
    // This scope brings no session data, so it ends before the session statistics, the quarantine
    // and the active host are touched. A pending request stays marked and is completed by a later
    // full message.
    if (info.GetSessionInfoScope(scope) == 0 && scope == CSessionInfoTlv::SESSION_INFO_SCOPE_TND_ONLY)
    {
        m_stats.setTNDInfo(info);
        deliverStats();
        return;
    }
    m_stats.setSessionInfo(&info);
    QUARANTINE_STATE quarantine = QUARANTINE_STATE_NONE;
    if (info.GetQuarantineState(quarantine) == 0)
    {
        if (quarantine == QUARANTINE_STATE_QUARANTINED)
        {
            m_pOwner->setOperatingMode(OM_QUARANTINE);
        }
        else
        {
            m_pOwner->unsetOperatingMode(OM_QUARANTINE);
        }
    }
    bool activeHostChanged = false;
    std::string serverHost = m_stats.getStatValue(VPNStats::ServerHostName);
    // The stored domain is emptied by terminateIpc and on a disconnect, so the host is reported
    // for each new session or attach, and otherwise only when the name differs.
    if (m_activeGatewayDomain.empty() || m_activeGatewayDomain != serverHost)
    {
        if (!m_pOwner->isStandaloneConnection())
        {
            activeHostChanged = true;
            m_activeGatewayDomain = serverHost;
            ConnectProtocolType protocol = PROTOCOL_TYPE_UNKNOWN;
            if (info.GetVpnProtocol(protocol) != 0)
            {
                CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "No VPN protocol in session info");
            }
            std::string friendlyName;
            // Without a friendly name the host name stands in, and the last argument of
            // setActiveHost says which it is. With "gw1" in the statistics and no friendly name,
            // the call gets "gw1" and false.
            bool hasFriendlyName = info.GetSGFriendlyHostName(friendlyName) == 0 && !friendlyName.empty();
            if (!hasFriendlyName)
            {
                CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "No gateway friendly name in session info");
                friendlyName = m_activeGatewayDomain;
            }
            m_pOwner->setActiveHost(friendlyName, protocol, hasFriendlyName);
        }
    }
    // Only the answer to requestSessionInfo delivers statistics here; information the agent sends
    // on its own just updates the stored values.
    if (m_bSessionInfoRequested)
    {
        m_bSessionInfoRequested = false;
        deliverStats();
        // The owner gets one call in either case: setActiveHost above if the host changed,
        // otherwise its own state again.
        if (!activeHostChanged)
        {
            m_pOwner->setState(m_pOwner->getCurrentState(), m_pOwner->getCurrentSubState(), false);
        }
    }
}

void ApiIpc::processVpnStatus(CIpcMessage* message)
{
    long result = 0;
    CStatisticsTlv statistics(result, *message);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CStatisticsTlv::CStatisticsTlv", result, nullptr,
                               nullptr);
        return;
    }
    m_stats.setConnectionStatistics(&statistics);
    // Before the session information is there the numbers are only stored; they go out with the
    // next delivery.
    if (m_stats.hasSessionInfo())
    {
        deliverStats();
    }
}

// Turns an agent message into a notice for the user. The text comes in one of two forms: a list of
// parts to be joined, or a single text with arguments.
void ApiIpc::processUserMessage(CIpcMessage* message)
{
    long result = 0;
    CUserMessageTlv notice(result, *message);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CUserMessageTlv::CUserMessageTlv", result, nullptr,
                               nullptr);
        return;
    }
    std::uint16_t kind = 0;
    result = notice.getMessageType(kind);
    // The kind is optional, so its absence is not logged. Any failure to read it leads to kind 0
    // in the switch and so to an information notice.
    if (result != 0 && result != TLV_ERROR_NO_ATTRIBUTE)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CUserMessageTlv::getMessageType", result, nullptr,
                               nullptr);
    }
    MessageType type = MsgType_Info;
    bool flag = false;
    switch (result == 0 ? kind : 0)
    {
    case 1:
        type = MsgType_Error;
        // Kind 1 is the only one that sends the notice with the flag true; the error kinds 5 and 7
        // leave it false.
        flag = true;
        break;
    case 2:
        type = MsgType_Warn;
        break;
    case 4:
        type = MsgType_Status;
        break;
    case 5:
    case 7:
    {
        type = MsgType_Error;
        bool alwaysOn = m_pOwner->isOperatingMode(OM_ALWAYS_ON);
        // Without always-on the owner's wish to suppress is enough. With always-on, the last
        // connect type must match too and the network must not require web authentication. So with
        // always-on and NETENV_WEB_AUTH_REQUIRED the error is shown and the suppress mode is
        // unset.
        bool suppress = m_pOwner->suppressConnectionErrorPopups() &&
                        (!alwaysOn || (m_pOwner->isLastConnectType(static_cast<ConnectPromptType>(0)) &&
                                       m_pOwner->getCurrentNetEnvState() != NETENV_WEB_AUTH_REQUIRED));
        if (suppress)
        {
            // The owner can have this very message dropped. If it does not, the mode is set for it
            // to see and the notice is still sent.
            if (m_pOwner->suppressTerminateErrorPopup(kind))
            {
                return;
            }
            m_pOwner->setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        }
        else
        {
            m_pOwner->unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        }
        break;
    }
    case 6:
        // Messages of kind 6 are not shown.
        return;
    case 8:
        type = MsgType_Alert;
        break;
    case 9:
        type = MsgType_Ephemeral_Alert;
        break;
    case 10:
        type = MsgType_Critical;
        break;
    default:
        break;
    }

    std::uint16_t count = 0;
    // When this count is readable and not 0, the list form is used and the single text is not
    // looked at.
    if (notice.GetMessageCount(count) == 0 && count > 0)
    {
        std::string text;
        for (unsigned index = 0; index < count; ++index)
        {
            std::string part;
            bool translate = false;
            if (notice.GetMessage(index, part, translate) != 0)
            {
                // An unreadable part is replaced and not skipped, so the gap shows in the text.
                part = "(missing value)";
            }
            else if (translate)
            {
                std::string translated;
                MsgCatalog::getMessage(part.c_str(), translated);
                part = translated;
            }
            // The parts are joined without separators, so any spaces must come with the parts.
            text += part;
        }
        m_pOwner->sendNotice(text, type, flag);
        return;
    }
    std::uint16_t arguments = 0;
    // An unreadable argument count is treated as none, and the text is sent as it is.
    if (notice.getArgumentCount(arguments) != 0)
    {
        arguments = 0;
    }
    std::string text;
    result = notice.getMessageText(text);
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CUserMessageTlv::getMessageText", result, nullptr,
                               nullptr);
        return;
    }
    if (arguments == 0)
    {
        m_pOwner->sendNotice(text, type, flag);
        return;
    }
    MsgWithArg withArguments(text.c_str());
    for (unsigned index = 0; index < arguments; ++index)
    {
        std::string argument;
        if (notice.getMessageArg(index, argument) != 0)
        {
            // The placeholder holds the position. Without it, the arguments that follow would each
            // move up by one place.
            argument = "(missing value)";
        }
        withArguments.addArgument(argument);
    }
    m_pOwner->sendNotice(withArguments, type, flag);
}

// Handles the agent's announcement that it ends this connection. The reason is turned into a text
// and one of three outcomes: exit after the agent's delay, exit now, or report the failure and try
// to attach again.
void ApiIpc::processTerminate(CIpcMessage* message)
{
    enum Disposition
    {
        EXIT_AFTER_DELAY,
        EXIT_NOW,
        FAILURE_AND_REATTACH
    };
    long result = 0;
    CTerminateTlv terminate(result, *message);
    std::string text;
    // The starting value serves an unreadable message, which ends the process at once with exit
    // code 0.
    Disposition disposition = EXIT_NOW;
    int exitCode = 0;
    CTerminateTlv::REASON_CODE reason = CTerminateTlv::REASON_UNKNOWN;
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CTerminateTlv::CTerminateTlv", result, nullptr,
                               nullptr);
        text = "Exiting. Messaging problems during VPN service shutdown.";
    }
    else
    {
        result = terminate.GetReasonCode(reason);
        // Neither failure stops the handling. If the reason is still REASON_UNKNOWN, the default
        // case applies and leads to a reattach instead of an exit.
        if (result != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'W', "CTerminateTlv::GetReasonCode", result, nullptr,
                                   nullptr);
        }
        result = terminate.GetDelayLimit(m_terminationDelayLimit);
        if (result != 0)
        {
            CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'W', "CTerminateTlv::GetDelayLimit", result, nullptr,
                                   nullptr);
        }
        disposition = EXIT_AFTER_DELAY;
        switch (reason)
        {
        case CTerminateTlv::REASON_SYSTEM_SHUTDOWN:
            text = "Exiting.  System shutting down.";
            break;
        case CTerminateTlv::REASON_SERVICE_FAILURE:
            text = "The VPN service has failed. Contact your help desk.";
            disposition = FAILURE_AND_REATTACH;
            break;
        case CTerminateTlv::REASON_SERVICE_STOPPED:
            text = "The VPN service was stopped";
            disposition = FAILURE_AND_REATTACH;
            // Keeps initiateAgentConnection from warning at every retry while the service is down.
            m_bServiceStopped = true;
            break;
        case CTerminateTlv::REASON_USER_LOGOFF:
            text = "Exiting.  User logging off.";
            break;
        case CTerminateTlv::REASON_SOFTWARE_UPDATE:
            text = "Exiting.  Upgrade in progress.";
            break;
        case CTerminateTlv::REASON_SOFTWARE_UNINSTALL:
            text = "Exiting.  Uninstall in progress.";
            break;
        case CTerminateTlv::REASON_SBL_BYPASS:
            text = "Exiting. Bypassing start before logon.";
            // Stored for sendTerminationNotice, which passes it on at the exit. The other reasons
            // do not set a code here.
            m_terminationExitCode = 100001;
            break;
        case CTerminateTlv::REASON_USER_TUNNEL_STARTED:
            text = "Exiting. User tunnel started.";
            disposition = EXIT_NOW;
            break;
        default:
            text = "The VPN service shutdown for unspecified reason.";
            disposition = FAILURE_AND_REATTACH;
            break;
        }
    }
    CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "Processing Agent terminate reason '%d' as '%s'",
                             static_cast<int>(reason), text.c_str());
    switch (disposition)
    {
    case EXIT_AFTER_DELAY:
        // Only stored here; run() sends the notice once its wait has returned. The owner's pending
        // flag is set at once and keeps OnTimerExpired from starting a new attach in the meantime.
        m_terminationText = text;
        m_terminationNoticeType = MsgType_Info;
        m_pOwner->setTerminateRequestPending(true);
        m_bTerminationNoticePending = true;
        break;
    case EXIT_NOW:
        m_pOwner->exitNotice(text, exitCode);
        break;
    case FAILURE_AND_REATTACH:
        m_pOwner->sendFailureNotice(text, WMHintReason_AgentUnreachable);
        // This runs inside the read callback of the transport, so closing it and starting the
        // retry timer is deferred.
        setDeferredIpcCallbackAction(RESTART_INIT_IPC_TIMER);
        break;
    }
}

// Passes the reason for a failed connection on to the owner; a message or reason that cannot be
// read leaves the owner's value unchanged.
void ApiIpc::processConnectFailure(CIpcMessage* message)
{
    long result = 0;
    CConnectFailureTlv failure(result, *message);
    CONNECT_FAILURE_REASON reason = CONNECT_FAILURE_REASON_NONE;
    if (result == 0)
    {
        result = failure.GetFailureReason(reason);
    }
    if (result != 0)
    {
        CAppLog::LogReturnCode(__func__, kFile, __LINE__, 'E', "CConnectFailureTlv", result, nullptr, nullptr);
        return;
    }
    m_pOwner->SetConnectionFailure(reason);
}
