#include "Api/Engine/ApiIpc.h"

#include "Api/Engine/AgentIfc.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CThread.h"
#include "Common/Foundation/Utility/CTimer.h"
#include "Common/IPC/CIpcMessage.h"
#include "StatusCodes.h"

namespace
{

constexpr int kSendEventContext = 1;
constexpr int kWakeEventContext = 2;
constexpr unsigned long kTerminateTimerData = 0;
constexpr unsigned long kInitIpcTimerData = 1;
} // namespace

ApiIpc::ApiIpc(long& result, AgentIfc* owner, bool fipsMode)
    : m_context(CExecutionContext::API_IPC), m_bApiFipsMode(fipsMode), m_pOwner(owner)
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
    m_pTerminateTimer = new CTimer(result, timers, static_cast<ITimerCB*>(this), nullptr, kTerminateTimerData);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::CTimer", result, nullptr, "Terminate Timer");
        return;
    }
    m_pInitIpcTimer = new CTimer(result, timers, static_cast<ITimerCB*>(this), nullptr, kInitIpcTimerData);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::CTimer", result, nullptr, "InitIpcTimer");
        return;
    }
    m_pSendEvent = new CCEvent(result, events, CCEvent::PERSISTENT, &ApiIpc::eventCallbackHandler, this,
                               kSendEventContext, -1, CCEvent::READ_HANDLE, "Send IPC Event");
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", result, nullptr, "Send IPC Event");
        return;
    }
    m_pWakeEvent = new CCEvent(result, events, CCEvent::PERSISTENT, &ApiIpc::eventCallbackHandler, nullptr,
                               kWakeEventContext, -1, CCEvent::READ_HANDLE, "Wake IPC Thread Event");
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", result, nullptr, "Wake IPC Thread Event");
    }
}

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
    if (terminating && m_pWakeEvent != nullptr)
    {
        long result = m_pWakeEvent->SetEvent(false);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", result, nullptr, "Wake IPC Thread Event");
        }
    }
}

bool ApiIpc::isTerminating()
{
    CAutoLock guard(m_lock);
    return m_bTerminating;
}

void ApiIpc::setDeferredIpcCallbackAction(DeferredIpcCallbackAction action)
{
    CAutoLock guard(m_lock);
    m_deferredAction = action;
}

ApiIpc::DeferredIpcCallbackAction ApiIpc::getAndResetDeferredIpcCallbackAction()
{
    CAutoLock guard(m_lock);
    DeferredIpcCallbackAction action = m_deferredAction;
    m_deferredAction = NO_DEFERRED_ACTION;
    return action;
}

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
            VQC_LOG_RETURN_CODE('E', "ApiIpc::startInitIpcTimer", result, nullptr, nullptr);
        }
        return result;
    }
    default:
        return 0;
    }
}

long ApiIpc::nestedEventWaitAndTimerCheck()
{
    long result = m_context->WaitOnTimersAndEvents(NESTED_WAIT_MS, false);
    if (result != 0 && result != EVENT_ERROR_WAIT_TIMEOUT)
    {
        VQC_LOG_RETURN_CODE('E', "CExecutionContext::WaitOnTimersAndEvents", result, nullptr, nullptr);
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
    m_pOwner->setState(STATE_UNDEFINED, VPNCON_SUBSTATE_NORMAL, true);
    long result = initiateAgentConnection(true);
    if (result != 0)
    {
        if (result != APIIPC_ERROR_INIT_IPC_TIMER_INITIATED)
        {
            VQC_LOG_RETURN_CODE('E', "ApiIpc::initiateAgentConnection", result, nullptr, nullptr);
        }
        result = processDeferredIpcCallbackAction();
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ApiIpc::processDeferredIpcCallbackAction", result, nullptr, nullptr);
        }
    }
    // The attach event only wakes a waiting attach; a failure to signal leaves that wait to its timer.
    static_cast<void>(m_pOwner->activateAttachEvent());

    while (!isTerminating())
    {
        result = m_context->WaitOnTimersAndEvents(0xFFFFFFFFUL, false);
        if (result != 0 && result != EVENT_ERROR_WAIT_TIMEOUT)
        {
            VQC_LOG_RETURN_CODE('E', "CEventList::WaitOnEvents", result, nullptr, nullptr);
            setTerminating(true);
        }
        if (m_bTerminationNoticePending)
        {
            m_bTerminationNoticePending = false;
            result = sendTerminationNotice(m_terminationDelayLimit, m_terminationText, m_terminationNoticeType,
                                           m_terminationExitCode);
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ApiIpc::sendTerminationNotice", result, nullptr, nullptr);
            }
        }
        result = processDeferredIpcCallbackAction();
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ApiIpc::processDeferredIpcCallbackAction", result, nullptr, nullptr);
        }
    }
    terminateIpc();
}

void ApiIpc::OnTimerExpired(void* /*user*/, unsigned long timerData)
{
    if (timerData == kInitIpcTimerData)
    {
        if (isTerminating() || m_pOwner->isTerminateRequestPending())
        {
            return;
        }
        VQC_LOG_DEBUG('W', "Init IPC Timer expired. Initiating Agent IPC connection.");
        long result = initiateAgentConnection(false);
        if (result != 0 && result != APIIPC_ERROR_INIT_IPC_TIMER_INITIATED)
        {
            VQC_LOG_RETURN_CODE('E', "ApiIpc::initiateAgentConnection", result, nullptr, nullptr);
        }
    }
    else if (timerData == kTerminateTimerData)
    {
        setTerminating(true);
        m_pOwner->exitNotice(m_terminationText, m_terminationExitCode);
    }
}

long ApiIpc::sendTerminationNotice(unsigned long delayMs, const std::string& text, MessageType type, int exitCode)
{
    if (delayMs == 0)
    {
        setTerminating(true);
        m_pOwner->exitNotice(text, exitCode);
        return 0;
    }
    m_pOwner->sendNotice(text, type, false);
    if (m_terminationText.empty())
    {
        m_terminationText = text;
        m_terminationExitCode = exitCode;
    }
    long result = m_pTerminateTimer->StartTimer(delayMs);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::StartTimer", result, nullptr, "Terminate Timer");
        m_pOwner->exitNotice(text, exitCode);
    }
    return result;
}

long ApiIpc::checkService(bool /*flag*/)
{
    return 0;
}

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
    static_cast<ApiIpc*>(user)->sendIpcCallbackHandler();
}
