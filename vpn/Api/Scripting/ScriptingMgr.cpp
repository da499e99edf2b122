#include "Api/Scripting/ScriptingMgr.h"

#include <sys/wait.h>

#include <cerrno>

#include "Api/Scripting/ScriptThread.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "StatusCodes.h"

long CScriptingMgr::createSingletonInstance(CScriptingMgr*& instance, bool startBeforeLogonClient)
{
    instance = nullptr;
    CAutoLock lock(instanceLock());
    if (hasInstance())
    {
        return SCRIPTINGMGR_ERROR_ALREADY_INITIALIZED;
    }
    long status = 0;
    auto created = std::unique_ptr<CScriptingMgr>(new CScriptingMgr(status, startBeforeLogonClient));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CScriptingMgr::CScriptingMgr", status, nullptr, nullptr);
        return status;
    }
    instance = created.release();
    registerInstance(instance);
    return 0;
}

CScriptingMgr::CScriptingMgr(long& status, bool startBeforeLogonClient)
    : m_bStartBeforeLogonClient(startBeforeLogonClient)
{
    m_connectCategory.requiredConditions = kSessionInfoReceived | kPreferencesReloaded;
    CInstanceSmartPtr<CExecutionContext> context(CExecutionContext::API_IPC);
    if (!context)
    {
        status = EXECUTIONCONTEXT_ERROR_NO_INSTANCE;
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<CExecutionContext>", status, nullptr, nullptr);
        return;
    }
    m_pQueuedEventSignal =
        std::make_unique<CCEvent>(status, &context->GetEventList(), CCEvent::PERSISTENT, &processQueuedEventCB, nullptr,
                                  0, -1, CCEvent::READ_HANDLE, nullptr);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", status, nullptr, nullptr);
    }
}

CScriptingMgr::~CScriptingMgr()
{
    m_pQueuedEventSignal.reset();
    // A script still running is abandoned, never terminated, by its thread's end.
    m_connectCategory.scriptThread.reset();
    m_captivePortalCategory.scriptThread.reset();
}

void CScriptingMgr::reapAbandonedScripts()
{
    std::vector<int> running;
    for (int pid : m_abandonedPids)
    {
        if (pid == 0)
        {
            continue;
        }
        const pid_t reaped = waitpid(pid, nullptr, WNOHANG);
        if (reaped < 0)
        {
            VQC_LOG_RETURN_CODE('E', "waitpid", static_cast<unsigned>(errno), nullptr, nullptr);
        }
        else if (reaped == 0)
        {
            running.push_back(pid);
        }
    }
    m_abandonedPids = std::move(running);
}

void CScriptingMgr::TunnelStateChange(STATE previousState, STATE newState)
{
    CAutoLock guard(m_lock);
    reapAbandonedScripts();
    if (newState != STATE_AUTHENTICATING && m_connectCategory.queuedEvent != SCRIPT_EVENT_NONE)
    {
        VQC_LOG_DEBUG('W', "Ignoring queued scripting event (%d) which was never processed.",
                      m_connectCategory.queuedEvent);
    }
    if (newState == STATE_CONNECTED && (previousState == STATE_CONNECTING || previousState == STATE_UNDEFINED))
    {
        queueAndLaunch(m_connectCategory, SCRIPT_EVENT_ON_CONNECT);
    }
    else if (newState == STATE_DISCONNECTED && previousState == STATE_DISCONNECTING)
    {
        queueAndLaunch(m_connectCategory, SCRIPT_EVENT_ON_DISCONNECT);
    }
    else if (newState == STATE_AUTHENTICATING)
    {
        m_connectCategory.queuedEvent = SCRIPT_EVENT_NONE;
    }
}

void CScriptingMgr::NetworkStateChange(NETENV_STATE netEnvState, bool canRemediateCaptivePortal)
{
    CAutoLock guard(m_lock);
    reapAbandonedScripts();
    if (netEnvState == NETENV_WEB_AUTH_REQUIRED && canRemediateCaptivePortal)
    {
        if (m_bInCaptivePortal)
        {
            return;
        }
        m_bInCaptivePortal = true;
        if (m_captivePortalCategory.queuedEvent != SCRIPT_EVENT_NONE)
        {
            VQC_LOG_DEBUG('W', "Ignoring queued scripting event %d for EnterCPRemediationScript.",
                          m_captivePortalCategory.queuedEvent);
        }
        queueAndLaunch(m_captivePortalCategory, SCRIPT_EVENT_ENTER_CP_REMEDIATION);
    }
    else if (m_bInCaptivePortal)
    {
        m_bInCaptivePortal = false;
        if (m_captivePortalCategory.queuedEvent != SCRIPT_EVENT_NONE)
        {
            VQC_LOG_DEBUG('W', "Ignoring queued scripting event %d for ExitCPRemediationScript.",
                          m_captivePortalCategory.queuedEvent);
        }
        queueAndLaunch(m_captivePortalCategory, SCRIPT_EVENT_EXIT_CP_REMEDIATION);
    }
}

void CScriptingMgr::queueAndLaunch(ScriptCategoryState& category, ScriptEvent event)
{
    category.queuedEvent = event;
    static_cast<void>(launchScript(category));
}

void CScriptingMgr::SetInvokedBySBL(bool invokedBySBL)
{
    CAutoLock guard(m_lock);
    m_bInvokedBySBL = invokedBySBL;
    m_conditions |= kSessionInfoReceived;
    signalQueuedEvent();
}

bool CScriptingMgr::IsInvokedBySBL()
{
    CAutoLock guard(m_lock);
    return m_bInvokedBySBL;
}

void CScriptingMgr::SetOnConnectScriptName(const std::string& name)
{
    CAutoLock guard(m_lock);
    m_onConnectScriptName = name;
}

void CScriptingMgr::SetOnDisconnectScriptName(const std::string& name)
{
    CAutoLock guard(m_lock);
    m_onDisconnectScriptName = name;
}

void CScriptingMgr::PreferencesReloaded()
{
    CAutoLock guard(m_lock);
    m_conditions |= kPreferencesReloaded;
    signalQueuedEvent();
}

void CScriptingMgr::SetFullAgentConnection(bool fullConnection)
{
    CAutoLock guard(m_lock);
    m_bFullAgentConnection = fullConnection;
}

void CScriptingMgr::SetSCEPAutoEnrollment(bool pending)
{
    CAutoLock guard(m_lock);
    m_bSCEPAutoEnrollment = pending;
}

void CScriptingMgr::signalQueuedEvent()
{
    if (m_pQueuedEventSignal == nullptr)
    {
        return;
    }
    if (long status = m_pQueuedEventSignal->SetEvent(true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", status, nullptr, nullptr);
    }
}

void CScriptingMgr::processQueuedEventCB(void* /*userData*/, int /*eventData*/)
{
    CInstanceSmartPtr<CScriptingMgr> manager;
    if (!manager)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<CScriptingMgr>", SCRIPTINGMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return;
    }
    manager->processQueuedEvent();
}

void CScriptingMgr::processQueuedEvent()
{
    CAutoLock guard(m_lock);
    static_cast<void>(launchScript(m_connectCategory));
    static_cast<void>(launchScript(m_captivePortalCategory));
}
