/*
 * Turns tunnel and network state changes into script launches. Each change queues an event in one
 * of two categories, connect or captive portal, and launchScript runs it at once if the category's
 * required conditions are met, else leaves it queued. SetInvokedBySBL and PreferencesReloaded each
 * supply a condition and set an event whose callback tries both categories again. The queued
 * events, conditions, script names and abandoned process ids are shared between these paths, so
 * the public setters, the state handlers and the callback's processing take m_lock first, and the
 * private helpers rely on it being held.
 */
#include "Api/Scripting/ScriptingMgr.h"

#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Scripting/ScriptThread.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "StatusCodes.h"

namespace
{
// The start of the file name looked for when no script name is configured; getScript turns null
// into its unrecognized-event error.
const char* prefixOf(CScriptingMgr::ScriptEvent event)
{
    switch (event)
    {
    case CScriptingMgr::SCRIPT_EVENT_ON_CONNECT:
        return "OnConnect";
    case CScriptingMgr::SCRIPT_EVENT_ON_DISCONNECT:
        return "OnDisconnect";
    case CScriptingMgr::SCRIPT_EVENT_ENTER_CP_REMEDIATION:
        return "OnEnterCPRemediation";
    case CScriptingMgr::SCRIPT_EVENT_EXIT_CP_REMEDIATION:
        return "OnExitCPRemediation";
    default:
        return nullptr;
    }
}

// A name the gateway gives must be a plain file name inside the script folder.
bool isPlainFileName(const std::string& name)
{
    // Keeps the name from leading into another directory once it is joined to the folder:
    // "sub/a.sh" and ".." are refused, "a.sh" passes.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// The preference's value; a missing manager or a failed read is logged with the
// preference's name and returned.
long readPreference(PreferenceId id, const char* name, std::string& value)
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE_AS("readPreference", 'E', "CInstanceSmartPtr<PreferenceMgr>",
                               PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, "%s", name);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    long status = preferences->getPreferenceValue(id, value);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("readPreference", 'E', "PreferenceMgr::getPreferenceValue", status, nullptr, "%s", name);
    }
    return status;
}
} // namespace

long CScriptingMgr::createSingletonInstance(CScriptingMgr*& instance, bool startBeforeLogonClient)
{
    instance = nullptr;
    // Held from the check to the registration, so that two callers cannot both find no instance
    // and create one each.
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
    // Until here the unique_ptr owns the object and deletes it if construction reported a failure;
    // the caller then gets a null instance.
    instance = created.release();
    registerInstance(instance);
    return 0;
}

CScriptingMgr::CScriptingMgr(long& status, bool startBeforeLogonClient)
    : m_bStartBeforeLogonClient(startBeforeLogonClient)
{
    // Both are needed before a connect or disconnect script may run; until then its event stays
    // queued.
    m_connectCategory.requiredConditions = kSessionInfoReceived | kPreferencesReloaded;
    CInstanceSmartPtr<CExecutionContext> context(CExecutionContext::API_IPC);
    if (!context)
    {
        status = EXECUTIONCONTEXT_ERROR_NO_INSTANCE;
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<CExecutionContext>", status, nullptr, nullptr);
        return;
    }
    // Tied to the event list of the API_IPC context, which has to exist before the manager does.
    // No user data is given, so the callback looks the manager up itself.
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
    // Goes first, so that the event that triggers launches is gone before the script threads are
    // torn down.
    m_pQueuedEventSignal.reset();
    // A script still running is abandoned, never terminated, by its thread's end.
    m_connectCategory.scriptThread.reset();
    m_captivePortalCategory.scriptThread.reset();
}

// Collects the exit status of abandoned scripts that have ended, which would otherwise stay
// zombies. It runs at every tunnel or network state change and never blocks: WNOHANG gives 0 for a
// script still running, which is kept for the next round, while a reaped or failed id is dropped.
void CScriptingMgr::reapAbandonedScripts()
{
    std::vector<int> running;
    for (int pid : m_abandonedPids)
    {
        // waitpid with 0 would wait for any child in the process group and could take the exit
        // status of an unrelated one.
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
    // UNDEFINED counts too, so a tunnel first seen as connected also gets its connect script.
    // CONNECTED reached from another state queues nothing.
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
        // An event still waiting from before must not fire when the new attempt's conditions
        // arrive.
        m_connectCategory.queuedEvent = SCRIPT_EVENT_NONE;
    }
}

// Reacts to entering and leaving the captive portal, not to each report, with m_bInCaptivePortal
// as the memory. Reports of required, required, not required launch the enter script, nothing,
// then the exit script. Losing the ability to remediate counts as leaving, even if web
// authentication is still required.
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

// A category holds a single event, so a new one replaces whatever was waiting. The launch status
// can be dropped: with conditions missing the event stays queued for processQueuedEvent, and every
// other outcome has consumed it.
void CScriptingMgr::queueAndLaunch(ScriptCategoryState& category, ScriptEvent event)
{
    category.queuedEvent = event;
    static_cast<void>(launchScript(category));
}

void CScriptingMgr::SetInvokedBySBL(bool invokedBySBL)
{
    CAutoLock guard(m_lock);
    m_bInvokedBySBL = invokedBySBL;
    // The call itself meets the condition, whichever value is passed. The launch is left to the
    // event's callback instead of being done on the caller's thread here.
    m_conditions |= kSessionInfoReceived;
    signalQueuedEvent();
}

bool CScriptingMgr::IsInvokedBySBL()
{
    CAutoLock guard(m_lock);
    return m_bInvokedBySBL;
}

// Has to be set before the last condition is met, because launchScript reads the name at that
// point and an empty one makes getScript search the folder by prefix.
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

// Takes effect at the next launch, where isEnabled reads it; a script already running is not
// touched.
void CScriptingMgr::SetFullAgentConnection(bool fullConnection)
{
    CAutoLock guard(m_lock);
    m_bFullAgentConnection = fullConnection;
}

// While this is true isEnabled refuses every script, and an event tried in that time is consumed,
// not postponed.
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

// Tries both categories, as the signal does not say which one became ready; one with nothing
// queued returns at once.
void CScriptingMgr::processQueuedEvent()
{
    CAutoLock guard(m_lock);
    static_cast<void>(launchScript(m_connectCategory));
    static_cast<void>(launchScript(m_captivePortalCategory));
}

// Tries the category's queued event. Missing conditions are the one outcome that keeps it queued;
// a disabled feature, a missing script or a failed start uses it up without a retry. The caller
// must hold m_lock, which stays held while Release waits for the previous script's thread.
long CScriptingMgr::launchScript(ScriptCategoryState& category)
{
    const ScriptEvent event = category.queuedEvent;
    if (event == SCRIPT_EVENT_NONE)
    {
        return 0;
    }
    // Compares with the full mask because one bit is not enough: with only kSessionInfoReceived
    // set, the AND gives that bit alone, which differs from the two required.
    if ((m_conditions & category.requiredConditions) != category.requiredConditions)
    {
        return SCRIPTINGMGR_ERROR_INSUFFICIENT_SCRIPT_DATA;
    }
    long status = 0;
    if (!isEnabled(event))
    {
        status = SCRIPTINGMGR_ERROR_SCRIPT_IS_NOT_ENABLED;
    }
    else
    {
        // The previous script of this category is let go before the new one is looked up, so this
        // happens even if no new script is found. Passing false leaves its thread the terminate
        // flag it was created with, so a preference changed since then does not affect it.
        if (category.scriptThread != nullptr)
        {
            int abandonedPid = 0;
            static_cast<void>(category.scriptThread->Release(abandonedPid, false));
            category.scriptThread.reset();
            if (abandonedPid != 0)
            {
                // Kept so that reapAbandonedScripts can collect the child later.
                m_abandonedPids.push_back(abandonedPid);
            }
        }
        std::string directory;
        std::string fileName;
        bool terminate = false;
        status = getScript(event, directory, fileName);
        if (status == 0)
        {
            status = readTerminateOnNextEvent(terminate);
        }
        if (status == 0)
        {
            auto thread = std::make_unique<CScriptThread>(status, directory, fileName, terminate);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CScriptThread::CScriptThread", status, nullptr, nullptr);
            }
            else if (status = thread->Start(); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CScriptThread::Start", status, nullptr, nullptr);
            }
            else
            {
                // Stored only once started; on a failure the local pointer destroys the thread
                // object and the category stays without one.
                category.scriptThread = std::move(thread);
            }
        }
    }
    // Reached even when the disconnect script was disabled or failed to start, so the reset does
    // not depend on a script having run.
    if (event == SCRIPT_EVENT_ON_DISCONNECT)
    {
        // The next connection earns its session information and reload anew.
        m_conditions &= ~category.requiredConditions;
        m_onConnectScriptName.clear();
        m_onDisconnectScriptName.clear();
    }
    category.queuedEvent = SCRIPT_EVENT_NONE;
    return status;
}

// Scripts need the preference on, a full agent connection, no start-before-logon client and no
// pending SCEP enrollment. A preference that cannot be read counts as off.
bool CScriptingMgr::isEnabled(ScriptEvent /*event*/)
{
    std::string enabled;
    if (readPreference(EnableScripting, "EnableScripting", enabled) != 0)
    {
        return false;
    }
    return enabled == PreferenceBase::PreferenceEnabled && m_bFullAgentConnection && !m_bStartBeforeLogonClient &&
           !m_bSCEPAutoEnrollment;
}

long CScriptingMgr::readTerminateOnNextEvent(bool& terminate)
{
    std::string value;
    long status = readPreference(TerminateScriptOnNextEvent, "TerminateScriptOnNextEvent", value);
    // False on a failed read, though launchScript then gives up the launch anyway.
    terminate = status == 0 && value == PreferenceBase::PreferenceEnabled;
    return status;
}

std::string CScriptingMgr::getScriptDir()
{
    CInstanceSmartPtr<CStoragePath> storage;
    if (!storage)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<CStoragePath>", CSTORAGEPATH_ERROR_NO_INSTANCE, nullptr, nullptr);
        return "";
    }
    // No separator is added, so the global data path has to end with one.
    return storage->GetVpnGlobalDataPath() + "script";
}

// A configured name takes precedence and has no fallback: if it is refused or missing, the prefix
// search is not tried. The captive portal events have no configured name and go straight to the
// search.
long CScriptingMgr::getScript(ScriptEvent event, std::string& directory, std::string& fileName)
{
    fileName.clear();
    directory = getScriptDir();
    const std::string configured = event == SCRIPT_EVENT_ON_CONNECT      ? m_onConnectScriptName
                                   : event == SCRIPT_EVENT_ON_DISCONNECT ? m_onDisconnectScriptName
                                                                         : std::string();
    if (!configured.empty())
    {
        const char* kind = event == SCRIPT_EVENT_ON_CONNECT ? "OnConnect" : "OnDisconnect";
        const std::string path = directory + "/" + configured;
        if (!isPlainFileName(configured))
        {
            VQC_LOG_DEBUG('E', "Refusing headend configured %s script name %s: not a file of the script folder", kind,
                          configured.c_str());
            return SCRIPTINGMGR_ERROR_NO_SCRIPT_FOUND;
        }
        // The error_code form does not throw; a path that cannot be examined is treated as not
        // found.
        if (std::error_code error; !std::filesystem::exists(path, error))
        {
            VQC_LOG_DEBUG('E', "Unable to find headend configured %s script %s", kind, path.c_str());
            return SCRIPTINGMGR_ERROR_NO_SCRIPT_FOUND;
        }
        fileName = configured;
        return 0;
    }
    const char* prefix = prefixOf(event);
    if (prefix == nullptr)
    {
        return SCRIPTINGMGR_ERROR_UNRECOGNIZED_SCRIPT_EVENT;
    }
    // The entries in the order the file system gives them.
    std::error_code error;
    const std::string wanted(prefix);
    // A folder that is missing or cannot be read sets error, which ends the loop and leads to the
    // no-script result instead of an exception.
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error))
    {
        // Case-sensitive match on the start of the name: for "OnConnect", "OnConnect.sh" and
        // "OnConnect_2" both match, "onconnect.sh" does not. The first match wins, so with several
        // candidates the choice depends on the directory order.
        if (std::string name = entry->path().filename().string(); name.compare(0, wanted.size(), wanted) == 0)
        {
            fileName = std::move(name);
            return 0;
        }
    }
    return SCRIPTINGMGR_ERROR_NO_SCRIPT_FOUND;
}
