/*
 * Runs the thread that keeps the application attached to the agent and carries messages both ways.
 * After the first attach, run() loops: it waits on the context's timers and events, whose
 * callbacks do little, then handles what they left behind, namely a termination notice, a held
 * proxy prompt or a deferred link action. Outgoing messages go through the send queue, and the
 * send event has the loop write them. Incoming ones go to dispatchLinkMessage first and to the
 * reader if it declines them. m_bTerminating ends the loop, after which the queue is drained
 * before the connection is closed.
 */
#include "Api/Engine/ApiIpc.h"

#include "Api/Engine/IAgentLinkCB.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/ApiThread.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/CThread.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/CIpcTransport.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/TLV/CTerminateTlv.h"
#include "StatusCodes.h"

namespace
{

// Event contexts and timer data are separate number ranges: 1 appears in both, but the first go to
// eventCallbackHandler and the second to OnTimerExpired.
constexpr int kSendEventContext = 1;
constexpr int kWakeEventContext = 2;
constexpr unsigned long kTerminateTimerData = 0;
constexpr unsigned long kInitIpcTimerData = 1;

// The exit code of a client started before logon that the agent let bypass it.
constexpr int kStartBeforeLogonBypassed = 100001;

// What a termination request of the agent does: the application exits after the
// agent's delay, at once, or is told the service failed while the link re-attaches.
enum class TerminationKind
{
    ExitAfterDelay,
    ExitNow,
    FailureAndReattach
};

struct Termination
{
    // Points to a string literal, so it stays valid after terminationFor returns.
    const char* text;
    TerminationKind kind;
};

// Maps the agent's reason to a user text and an action. Reasons without a case of their own,
// REASON_UNKNOWN among them, take the default: the application stays up and the link is attached
// again.
Termination terminationFor(CTerminateTlv::REASON_CODE reason)
{
    switch (reason)
    {
    case CTerminateTlv::REASON_SYSTEM_SHUTDOWN:
        return {"Exiting.  System shutting down.", TerminationKind::ExitAfterDelay};
    case CTerminateTlv::REASON_SERVICE_FAILURE:
        return {"The VPN service has failed. Contact your help desk.", TerminationKind::FailureAndReattach};
    case CTerminateTlv::REASON_SERVICE_STOPPED:
        return {"The VPN service was stopped", TerminationKind::FailureAndReattach};
    case CTerminateTlv::REASON_USER_LOGOFF:
        return {"Exiting.  User logging off.", TerminationKind::ExitAfterDelay};
    case CTerminateTlv::REASON_SOFTWARE_UPDATE:
        return {"Exiting.  Upgrade in progress.", TerminationKind::ExitAfterDelay};
    case CTerminateTlv::REASON_SOFTWARE_UNINSTALL:
        return {"Exiting.  Uninstall in progress.", TerminationKind::ExitAfterDelay};
    case CTerminateTlv::REASON_SBL_BYPASS:
        return {"Exiting. Bypassing start before logon.", TerminationKind::ExitAfterDelay};
    // This reason ends the application without the delay the agent may have sent along.
    case CTerminateTlv::REASON_USER_TUNNEL_STARTED:
        return {"Exiting. User tunnel started.", TerminationKind::ExitNow};
    default:
        return {"The VPN service shutdown for unspecified reason.", TerminationKind::FailureAndReattach};
    }
}

const char* yesNo(bool value)
{
    return value ? "YES" : "NO";
}

} // namespace

// A failure is reported through result and not thrown, so a half-built object still exists and its
// destructor runs. Members after the failing step stay null, which is why the users of
// m_pWakeEvent test it. The connector is handed m_pTransport while that is still null, so it
// relies on the member being declared ahead of it.
ApiIpc::ApiIpc(long& result, IAgentLinkCB& agent, bool fipsMode)
    : m_context(CExecutionContext::API_IPC), m_agent(agent), m_reader(agent), m_requests(agent, m_sendQueue, m_reader),
      m_connector(*this, agent, *this, m_pTransport, m_reader, m_sendQueue, fipsMode),
      m_commands(m_sendQueue, m_connector, m_reader), m_pIpcThread(std::make_unique<ApiThread>(this))
{
    result = 0;
    if (!m_context)
    {
        result = EXECUTIONCONTEXT_ERROR_NO_INSTANCE;
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<CExecutionContext>", result, nullptr, nullptr);
        return;
    }
    CTimerList* timers = &m_context->GetTimerList();
    CEventList* events = &m_context->GetEventList();
    m_pTerminateTimer =
        std::make_unique<CTimer>(result, timers, static_cast<ITimerCB*>(this), nullptr, kTerminateTimerData);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::CTimer", result, nullptr, "Terminate Timer");
        return;
    }
    result = m_connector.openInitIpcTimer(timers, static_cast<ITimerCB*>(this), kInitIpcTimerData);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::CTimer", result, nullptr, "InitIpcTimer");
        return;
    }
    result = m_sendQueue.open(events, &ApiIpc::eventCallbackHandler, this, kSendEventContext);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", result, nullptr, "Send IPC Event");
        return;
    }
    // Registered without a user pointer, as its callback has nothing to do: signalling it merely
    // makes the thread's wait return.
    m_pWakeEvent =
        std::make_unique<CCEvent>(result, events, CCEvent::PERSISTENT, &ApiIpc::eventCallbackHandler, nullptr,
                                  kWakeEventContext, -1, CCEvent::READ_HANDLE, "Wake IPC Thread Event");
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", result, nullptr, "Wake IPC Thread Event");
    }
}

// The thread is joined before the connection is closed, so that it cannot be using the transport
// at that moment.
ApiIpc::~ApiIpc()
{
    stop();
    terminateIpc();
}

// The thread object is reused across attaches, so a finished thread must be joined before the next
// one starts. m_bTerminating is left as it stands; if it is still set, run() skips its loop.
bool ApiIpc::start()
{
    if (m_pIpcThread->IsJoinable() && !m_pIpcThread->IsRunning())
    {
        // The thread of an earlier attach that ended on its own.
        m_pIpcThread->JoinThread();
    }
    return m_pIpcThread->StartThread();
}

void ApiIpc::stop()
{
    // Has to come before the join: the flag ends run()'s loop and the event wakes its wait,
    // without which the join could block for as long as that wait lasts.
    setTerminating(true);
    // Also a thread that already returned: every started thread is joined.
    if (m_pIpcThread->IsJoinable())
    {
        m_pIpcThread->JoinThread();
    }
}

bool ApiIpc::isThreadRunning() const
{
    return m_pIpcThread->IsRunning();
}

void ApiIpc::initialize(const std::string& applicationName, bool full, bool management, unsigned appOperatingMode)
{
    m_connector.initialize(applicationName, full, management, appOperatingMode);
}

void ApiIpc::setTerminating(bool terminating)
{
    // The flag is stored before the event is signalled, so the woken loop finds it set when it
    // tests its condition. Clearing the flag needs no wake-up.
    m_bTerminating = terminating;
    if (terminating && m_pWakeEvent != nullptr)
    {
        long result = m_pWakeEvent->SetEvent(false);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", result, nullptr, "Wake IPC Thread Event");
        }
    }
}

// Gives the loop one extra pass without ending it: a pending notice, a held proxy prompt and a
// deferred action are looked at, then the thread waits again.
void ApiIpc::wakeThread()
{
    if (m_pWakeEvent == nullptr)
    {
        return;
    }
    if (long result = m_pWakeEvent->SetEvent(false); result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", result, nullptr, "Wake IPC Thread Event");
    }
}

bool ApiIpc::isTerminating()
{
    return m_bTerminating;
}

void ApiIpc::dropLink(bool retry)
{
    setDeferredIpcCallbackAction(retry ? RESTART_INIT_IPC_TIMER : TERMINATE_IPC);
}

// Holds one action, not a queue: a later call replaces an action that has not been taken yet. If
// RESTART_INIT_IPC_TIMER is followed by TERMINATE_IPC before the loop gets there, the link is just
// closed.
void ApiIpc::setDeferredIpcCallbackAction(DeferredIpcCallbackAction action)
{
    m_deferredAction = action;
}

ApiIpc::DeferredIpcCallbackAction ApiIpc::getAndResetDeferredIpcCallbackAction()
{
    // Reading and resetting in one atomic step keeps an action that is set at the same moment from
    // being wiped unseen.
    return m_deferredAction.exchange(NO_DEFERRED_ACTION);
}

// Carries out the deferred action at most once, since taking it resets it. Returns 0 when there
// was nothing to do or the link was closed, otherwise the result of starting the re-attach timer.
long ApiIpc::processDeferredIpcCallbackAction()
{
    switch (getAndResetDeferredIpcCallbackAction())
    {
    case TERMINATE_IPC:
        terminateIpc();
        return 0;
    case RESTART_INIT_IPC_TIMER:
    {
        long result = m_connector.startInitIpcTimer(false);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ApiIpc::startInitIpcTimer", result, nullptr, nullptr);
        }
        return result;
    }
    default:
        return 0;
    }
}

// One bounded step of the loop, for code that must wait for the agent while already on the IPC
// thread. It lasts at most NESTED_WAIT_MS, 1000 ms, and a timeout counts as success, so the caller
// has to repeat it until its own condition holds. A pending termination notice is not sent here
// but stays for run()'s loop.
long ApiIpc::nestedEventWaitAndTimerCheck()
{
    long result = m_context->WaitOnTimersAndEvents(NESTED_WAIT_MS, false);
    if (result != 0 && result != EVENT_ERROR_WAIT_TIMEOUT)
    {
        VQC_LOG_RETURN_CODE('E', "CExecutionContext::WaitOnTimersAndEvents", result, nullptr, nullptr);
        // A deferred action is not taken on this path and remains set for a later step.
        return result;
    }
    result = processDeferredIpcCallbackAction();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ApiIpc::processDeferredIpcCallbackAction", result, nullptr, nullptr);
    }
    return result;
}

void ApiIpc::run()
{
    if (std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 2); !component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 2, "Agent IPC thread %u started",
                        static_cast<unsigned>(CThread::GetCurrentThreadID()));
    }
    // Resets the agent model's state before attaching, so that nothing from an earlier attach is
    // taken for the current state.
    m_agent.setState(STATE_UNDEFINED, VPNCON_SUBSTATE_NORMAL, true);
    long result = m_connector.initiateAgentConnection(true);
    if (result != 0)
    {
        // This code says that the re-attach timer is already running, so the attach will be tried
        // again and no error is logged.
        if (result != APIIPC_ERROR_INIT_IPC_TIMER_INITIATED)
        {
            VQC_LOG_RETURN_CODE('E', "ApiIpc::initiateAgentConnection", result, nullptr, nullptr);
        }
        // The failed attach may have left an action behind. It is run now because the loop below
        // waits first, and that wait might not return soon.
        result = processDeferredIpcCallbackAction();
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ApiIpc::processDeferredIpcCallbackAction", result, nullptr, nullptr);
        }
    }
    // The attach event only wakes a waiting attach; a failure to signal leaves that wait to its timer.
    static_cast<void>(m_agent.activateAttachEvent());

    while (!isTerminating())
    {
        // The time limit is the largest 32-bit value, so work left by other threads depends on an
        // event to be noticed promptly. Timer and event callbacks run inside this call.
        result = m_context->WaitOnTimersAndEvents(0xFFFFFFFFUL, false);
        if (result != 0 && result != EVENT_ERROR_WAIT_TIMEOUT)
        {
            VQC_LOG_RETURN_CODE('E', "CEventList::WaitOnEvents", result, nullptr, nullptr);
            // A wait that fails once may fail again immediately, so the loop is ended instead of
            // spinning on the error. The rest of this pass still runs.
            setTerminating(true);
        }
        if (m_bTerminationNoticePending)
        {
            // Cleared before sending, so that one request of the agent gives one notice. With a
            // delay limit of 0 the call sets m_bTerminating, and this pass is the loop's last.
            m_bTerminationNoticePending = false;
            result = sendTerminationNotice(m_terminationDelayLimit, m_terminationText, m_terminationNoticeType,
                                           m_terminationExitCode);
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ApiIpc::sendTerminationNotice", result, nullptr, nullptr);
            }
        }
        m_requests.offerHeldProxyPrompt();
        // Runs after the wait has returned, when no transport callback is on the stack any more,
        // so the link can be closed or restarted here.
        result = processDeferredIpcCallbackAction();
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ApiIpc::processDeferredIpcCallbackAction", result, nullptr, nullptr);
        }
    }
    // What was queued before the end still goes out: a detach can wake this
    // thread before the send event of a frame queued just ahead of it (a
    // preference update saved right before the application ends) is handled.
    while (sendNextQueuedMessage())
    {
    }
    // Must follow the drain: once the transport is gone, sendNextQueuedMessage drops queued
    // messages with a warning instead of writing them.
    terminateIpc();
}

// Serves both timers and tells them apart by the data given when they were created.
void ApiIpc::OnTimerExpired(void* /*user*/, unsigned long timerData)
{
    if (timerData == kInitIpcTimerData)
    {
        // No new attach is begun while the application is on its way out, including the delay
        // between the agent's termination request and the exit.
        if (isTerminating() || m_agent.isTerminateRequestPending())
        {
            return;
        }
        VQC_LOG_DEBUG('W', "Init IPC Timer expired. Initiating Agent IPC connection.");
        long result = m_connector.initiateAgentConnection(false);
        if (result != 0 && result != APIIPC_ERROR_INIT_IPC_TIMER_INITIATED)
        {
            VQC_LOG_RETURN_CODE('E', "ApiIpc::initiateAgentConnection", result, nullptr, nullptr);
        }
    }
    else if (timerData == kTerminateTimerData)
    {
        // The delay granted by sendTerminationNotice is over: the loop is told to end, and the
        // stored text and exit code go out with the exit notice.
        setTerminating(true);
        m_agent.exitNotice(m_terminationText, m_terminationExitCode);
    }
}

// Ends the application at once for a delay of 0, otherwise announces the end and leaves the exit
// to the terminate timer. For example, a system shutdown with a delay of 5000 sends the notice
// now, and about 5000 ms later OnTimerExpired sends the exit notice with the same text and exit
// code 0.
long ApiIpc::sendTerminationNotice(unsigned long delayMs, const std::string& text, MessageType type, int exitCode)
{
    if (delayMs == 0)
    {
        setTerminating(true);
        m_agent.exitNotice(text, exitCode);
        return 0;
    }
    m_agent.sendNotice(text, type, false);
    // A text already stored by processTerminate is kept together with its exit code. The arguments
    // are stored just when no text is there yet, so that the timer has something to report.
    if (m_terminationText.empty())
    {
        m_terminationText = text;
        m_terminationExitCode = exitCode;
    }
    long result = m_pTerminateTimer->StartTimer(delayMs);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::StartTimer", result, nullptr, "Terminate Timer");
        // Without a running timer no expiry would deliver the exit notice, so it is sent
        // immediately.
        m_agent.exitNotice(text, exitCode);
    }
    return result;
}

long ApiIpc::checkService(bool /*flag*/)
{
    return 0;
}

// Called for both events. The wake event has to be recognised before the null test, because it is
// registered with a null user pointer and would otherwise be logged as an error whenever it fires.
void ApiIpc::eventCallbackHandler(void* user, int context)
{
    if (context == kWakeEventContext)
    {
        return;
    }
    if (context != kSendEventContext)
    {
        VQC_LOG_DEBUG('E', "Unrecognized event callback user context value");
        return;
    }
    if (user == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL ApiIpc instance pointer");
        return;
    }
    // Takes one message per callback. The result is of use to the drain at the end of run() and
    // not here.
    static_cast<void>(static_cast<ApiIpc*>(user)->sendNextQueuedMessage());
}

// Runs at the end of run() and again from the destructor, so both steps have to tolerate a link
// that is already closed.
void ApiIpc::terminateIpc()
{
    m_connector.terminateIpc();
    m_reader.forgetActiveGateway();
}

// Entry point for what the transport reads. Messages that arrive after termination has begun are
// ignored, and so are read errors, so that a closing link is not attached again.
void ApiIpc::OnIpcMessageReceived(long result, CIpcMessage* message, void* /*user*/)
{
    if (isTerminating())
    {
        return;
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "OnIpcMessageReceived", result, nullptr, "IPC Read Callback");
        // The restart is left to the loop because this runs inside the transport's own callback,
        // where replacing the transport would pull it away from under its caller.
        setDeferredIpcCallbackAction(RESTART_INIT_IPC_TIMER);
        return;
    }
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL IPC message");
        return;
    }
    const IPC_MESSAGE_ID id = message->getMessageId();
    if (std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 2); !component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 2, "Received message ID '%s'",
                        CStringUtils::IpcMessageIdToString(id, true).c_str());
    }
    if (dispatchLinkMessage(message))
    {
        return;
    }
    m_reader.read(message);
    // Reading a message can leave a wish for the session's details. Taking the wish resets it, and
    // the request is queued like other outgoing messages.
    if (m_reader.takeSessionInfoWanted() && !requestSessionInfo())
    {
        VQC_LOG_DEBUG_AS("processStateTlv", 'E', "ApiIpc::requestSessionInfo failed");
    }
}

// True means that the message belonged to the link or to the agent's requests, even if its handler
// failed to read it; the reader never sees such a message.
bool ApiIpc::dispatchLinkMessage(CIpcMessage* message)
{
    switch (message->getMessageId())
    {
    // Despite its name, this id carries the agent's termination request: processTerminate reads a
    // CTerminateTlv from it.
    case IPC_MSG_BAD_VPN_CONFIG:
        processTerminate(message);
        return true;
    case IPC_MSG_KEY_EXCHANGE:
        m_connector.processKeyExchange(message);
        return true;
    case IPC_MSG_NAPT_CONNECT_HOST:
        processNotifyConnectHost(message);
        return true;
    case IPC_MSG_NAPT_EXTERNAL_SSO_TOKEN:
        processDecodeSSOTokenResponse(message);
        return true;
    case IPC_MSG_PROXYAUTH:
        m_requests.processProxyAuth(message);
        return true;
    case IPC_MSG_LOCALLAN:
        m_requests.processLocalLan(message);
        return true;
    case IPC_MSG_API_CMD_HOST_SELECTION:
        m_requests.processHostSelection(message);
        return true;
    case IPC_MSG_API_CMD_INITIATE_CONNECT:
        m_requests.processInitiateVpn(message);
        return true;
    default:
        return false;
    }
}

void ApiIpc::OnNegotiateMessageTypesComplete(long result, unsigned grantedBitmap, std::string& /*applicationName*/,
                                             unsigned activeClientPolicy, unsigned sameAppRegistrations, void* /*user*/)
{
    m_connector.OnNegotiateMessageTypesComplete(result, grantedBitmap, activeClientPolicy, sameAppRegistrations);
}

void ApiIpc::OnOtherApplicationNegotiation(unsigned bitmap, std::string& applicationName, void* /*user*/)
{
    m_connector.OnOtherApplicationNegotiation(bitmap, applicationName);
}

bool ApiIpc::sendIpcMessage(IpcMessagePtr message)
{
    return m_sendQueue.push(std::move(message));
}

// True means that a message was taken from the queue, not that it reached the agent. The drain in
// run() relies on this: it goes on past failed writes and dropped messages and stops when the
// queue is empty.
bool ApiIpc::sendNextQueuedMessage()
{
    IpcMessagePtr message = m_sendQueue.pop();
    if (!message)
    {
        return false;
    }
    if (CIpcTransport* transport = m_pTransport.get())
    {
        long result = transport->writeIpc(*message, nullptr);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CIpcTransport::writeIpc", result, nullptr, nullptr);
            // The message whose write failed is not queued again; the failure just schedules a new
            // attach.
            result = m_connector.startInitIpcTimer(false);
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ApiIpc::startInitIpcTimer", result, nullptr, nullptr);
            }
        }
        return true;
    }
    // A message counts as a request in the log if it is no response itself but has a response
    // handle. Handle 7 on a non-response gives Request 'YES', Response 'NO'; handle 0 gives 'NO'
    // for both.
    bool response = message->isResponse();
    VQC_LOG_DEBUG('W',
                  "Agent IPC connection is down. Dropping Agent bound message. ID '%s', Type '%d', Request '%s', "
                  "Response '%s'.",
                  CStringUtils::IpcMessageIdToString(message->getMessageId(), true).c_str(),
                  static_cast<int>(message->getMessageType()), yesNo(!response && message->getResponseHandle() != 0),
                  yesNo(response));
    return true;
}

bool ApiIpc::requestCurrentState()
{
    return m_commands.requestCurrentState();
}

bool ApiIpc::requestSessionInfo()
{
    return m_commands.requestSessionInfo();
}

bool ApiIpc::sendCommand(IPC_MESSAGE_ID id)
{
    return m_commands.sendCommand(id);
}

bool ApiIpc::requestPreferenceUpdate()
{
    return m_commands.requestPreferenceUpdate();
}

long ApiIpc::sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification)
{
    CIpcMessage* message = nullptr;
    long result = notification.getIpcMessage(message);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::getIpcMessage", result, nullptr, nullptr);
        return result;
    }
    // From here the queue's smart pointer owns the message that the notification built, so it is
    // not to be released here, even on failure.
    if (!sendIpcMessage(IpcMessagePtr(message)))
    {
        VQC_LOG_DEBUG('E', "ApiIpc::sendIpcMessage failed, unable to send pretunnel notification");
        return APIIPC_ERROR_UNEXPECTED;
    }
    return 0;
}

void ApiIpc::processNotifyConnectHost(CIpcMessage* message)
{
    long result = 0;
    CNotifyAgentPreTunnelTlv answer(result, *message, IPC_MSG_NAPT_CONNECT_HOST);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::CNotifyAgentPreTunnelTlv", result, nullptr, nullptr);
        return;
    }
    // The answer lives on this stack frame, so the agent model must have finished with it or
    // copied what it needs by the time the call returns.
    m_agent.activateAgentConnectNotifyResponseEvent(answer);
}

void ApiIpc::processDecodeSSOTokenResponse(CIpcMessage* message)
{
    long result = 0;
    CNotifyAgentPreTunnelTlv answer(result, *message, IPC_MSG_NAPT_EXTERNAL_SSO_TOKEN);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::CNotifyAgentPreTunnelTlv", result, nullptr, nullptr);
        return;
    }
    std::string token;
    if (result = answer.GetDecodedSSOToken(token); result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::GetDecodedSSOToken", result, nullptr, nullptr);
        // Keeps a partly decoded value from being passed on as if it were a token.
        SecureString<std::string>::Reset(token);
    }
    m_agent.onSSOTokenDecoded(token);
    // The token is a credential, so the local copy is wiped once it has been handed over.
    SecureString<std::string>::Reset(token);
}

long ApiIpc::SendIpcMessageToAgent(const CIpcMessage& message)
{
    // The queue takes ownership of what it is given, and the caller's message is const, so a copy
    // is queued in its place.
    CIpcMessage* copy = nullptr;
    long result = message.copyIpcMessage(copy);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIpcMessage::copyIpcMessage", result, nullptr, nullptr);
        return result;
    }
    if (!sendIpcMessage(IpcMessagePtr(copy)))
    {
        VQC_LOG_DEBUG('E', "ApiIpc::sendIpcMessage failed, unable to send message to Agent");
        return APIIPC_ERROR_UNKNOWN;
    }
    return 0;
}

VPNStats ApiIpc::getStats()
{
    return m_reader.getStats();
}

bool ApiIpc::exportStats(const std::string& path)
{
    return m_reader.exportStats(path);
}

// Decides what a termination request does. Exits with a delay are merely recorded here and sent by
// run() once this callback has returned; the other two kinds notify the agent model directly.
void ApiIpc::processTerminate(CIpcMessage* message)
{
    long result = 0;
    CTerminateTlv terminate(result, *message);
    // Stands if the message cannot be parsed at all: the application exits at once with code 0. A
    // reason that cannot be read is milder, as it is logged and terminationFor still decides.
    Termination termination{"Exiting. Messaging problems during VPN service shutdown.", TerminationKind::ExitNow};
    int exitCode = 0;
    CTerminateTlv::REASON_CODE reason = CTerminateTlv::REASON_UNKNOWN;
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTerminateTlv::CTerminateTlv", result, nullptr, nullptr);
    }
    else
    {
        result = terminate.GetReasonCode(reason);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CTerminateTlv::GetReasonCode", result, nullptr, nullptr);
        }
        result = terminate.GetDelayLimit(m_terminationDelayLimit);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CTerminateTlv::GetDelayLimit", result, nullptr, nullptr);
        }
        termination = terminationFor(reason);
        if (reason == CTerminateTlv::REASON_SERVICE_STOPPED)
        {
            m_connector.noteServiceStopped();
        }
        else if (reason == CTerminateTlv::REASON_SBL_BYPASS)
        {
            // Stored in the member because the exit comes later, through run() and the terminate
            // timer, when this function's locals are gone.
            m_terminationExitCode = kStartBeforeLogonBypassed;
        }
    }
    VQC_LOG_DEBUG('I', "Processing Agent terminate reason '%d' as '%s'", static_cast<int>(reason), termination.text);
    switch (termination.kind)
    {
    case TerminationKind::ExitAfterDelay:
        m_terminationText = termination.text;
        m_terminationNoticeType = MsgType_Info;
        // Makes OnTimerExpired ignore the re-attach timer from now on, so a link lost during the
        // delay is not set up again.
        m_agent.setTerminateRequestPending(true);
        m_bTerminationNoticePending = true;
        break;
    case TerminationKind::ExitNow:
        m_agent.exitNotice(termination.text, exitCode);
        break;
    case TerminationKind::FailureAndReattach:
        m_agent.sendFailureNotice(termination.text, WMHintReason_AgentUnreachable);
        // The application keeps running, so the link is scheduled for a new attach in case the
        // service comes back.
        setDeferredIpcCallbackAction(RESTART_INIT_IPC_TIMER);
        break;
    }
}
