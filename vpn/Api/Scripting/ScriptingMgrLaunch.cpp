/*
 * Turns a queued script event into a running script. launchScript tests the category's conditions,
 * asks isEnabled about the preference and the session flags, lets go of the category's earlier
 * script, gets a folder and file name from getScript and starts a CScriptThread that the category
 * then owns. A non-zero status from one step skips the steps after it and is returned. The member
 * functions read and change the manager's state without locking here, so the caller must already
 * hold the manager's lock.
 */
#include <filesystem>
#include <memory>
#include <system_error>

#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Scripting/ScriptThread.h"
#include "Api/Scripting/ScriptingMgr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "StatusCodes.h"

// Launching a queued script: the conditions, finding the file and starting the
// thread that runs it.

namespace
{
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
    // The null result marks an event without a prefix. getScript tests for it before building a
    // std::string, because constructing one from a null pointer is undefined.
    default:
        return nullptr;
    }
}

// A name the gateway gives must be a plain file name inside the script folder.
bool isPlainFileName(const std::string& name)
{
    // With '/' excluded, a name can still mean the folder itself or its parent, hence the tests
    // for "." and "..". "OnConnect.sh" passes; "sub/OnConnect.sh" and an empty name do not.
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

long CScriptingMgr::launchScript(ScriptCategoryState& category)
{
    const ScriptEvent event = category.queuedEvent;
    if (event == SCRIPT_EVENT_NONE)
    {
        return 0;
    }
    // Each required bit must be present. With 0x3 required and only 0x1 set, the masked value 0x1
    // differs from 0x3 and the event stays queued for a later attempt; a category that requires 0
    // passes at once.
    if ((m_conditions & category.requiredConditions) != category.requiredConditions)
    {
        return SCRIPTINGMGR_ERROR_INSUFFICIENT_SCRIPT_DATA;
    }
    long status = 0;
    // An event refused here is used up, not kept: control still reaches the reset of queuedEvent
    // below, so enabling scripts later does not run it.
    if (!isEnabled(event))
    {
        status = SCRIPTINGMGR_ERROR_SCRIPT_IS_NOT_ENABLED;
    }
    else
    {
        // The earlier script is released before the new one is looked up, so it is let go even
        // when no new script is found. A non-zero process id means it is still to be reaped, and
        // m_abandonedPids keeps it for reapAbandonedScripts.
        if (category.scriptThread != nullptr)
        {
            int abandonedPid = 0;
            static_cast<void>(category.scriptThread->Release(abandonedPid, false));
            category.scriptThread.reset();
            if (abandonedPid != 0)
            {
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
                // The category takes the thread only after Start succeeded. On the two error paths
                // the local unique_ptr destroys the object and scriptThread stays null.
                category.scriptThread = std::move(thread);
            }
        }
    }
    // This runs whether the disconnect script started, failed or was disabled, because the
    // connection is over in each case. With 0x3 required, conditions of 0x3 become 0.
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
    // A failed read leaves terminate false, and the returned status makes launchScript give up
    // before it creates the thread.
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
    // The folder name is appended without a separator, so the data path has to end with one.
    return storage->GetVpnGlobalDataPath() + "script";
}

long CScriptingMgr::getScript(ScriptEvent event, std::string& directory, std::string& fileName)
{
    fileName.clear();
    directory = getScriptDir();
    const std::string configured = event == SCRIPT_EVENT_ON_CONNECT      ? m_onConnectScriptName
                                   : event == SCRIPT_EVENT_ON_DISCONNECT ? m_onDisconnectScriptName
                                                                         : std::string();
    // A configured name is final: when it is refused or missing, the search by prefix below is not
    // tried in its place.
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
    // The error_code forms keep a missing or unreadable folder from throwing; the loop ends and
    // the event gets SCRIPTINGMGR_ERROR_NO_SCRIPT_FOUND.
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error))
    {
        // The comparison is case-sensitive and covers the first characters only: for "OnConnect"
        // it takes "OnConnect.sh" and "OnConnect_old" but not "onconnect.sh". A name shorter than
        // the prefix compares unequal.
        if (std::string name = entry->path().filename().string(); name.compare(0, wanted.size(), wanted) == 0)
        {
            fileName = std::move(name);
            return 0;
        }
    }
    return SCRIPTINGMGR_ERROR_NO_SCRIPT_FOUND;
}
