/*
 * Acquires and gives back the process-wide objects that the engine relies on. Creation is
 * tolerant: a step that fails is logged and leaves its pointer null, and the following steps still
 * run. The scripting manager joins later through its own call. Teardown comes in two calls, so the
 * local policy can outlive the contexts, the scripting manager and the storage paths.
 */
#include "Api/Engine/EngineSingletons.h"

#include <cstdint>

#include "Api/Config/xml/XmlLocalKLPolMgr.h"
#include "Api/Scripting/ScriptingMgr.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CStoragePath.h"

namespace
{
// Gives back a context's acquisition and logs the holders another part left.
void releaseContext(AcquiredInstancePtr<CExecutionContext>& context, CExecutionContext::INSTANCE_ID id,
                    const char* name)
{
    // Nothing was acquired, so the holders of this context are not counted either.
    if (context == nullptr)
    {
        return;
    }
    // Our own acquisition has to go first, or it would be counted below. With one other holder the
    // count is then 1 and is logged; with none it is 0 and nothing is said.
    context.reset();
    if (std::uint32_t left = CExecutionContext::GetAcquisitionCount(id); left != 0)
    {
        CAppLog::LogMessage(MID_QVXAPI_E_EXECUTION_CONTEXT_LEAK, name, left);
    }
}
} // namespace

EngineSingletons::EngineSingletons() = default;

// Defined here, where the held types are complete; the header only declares them.
EngineSingletons::~EngineSingletons() = default;

void EngineSingletons::create()
{
    CExecutionContext* context = nullptr;
    long status = CExecutionContext::CreateMultitonInstance(context, CExecutionContext::CONNECT_MGR);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("Init", 'E', "CExecutionContext::CreateMultitonInstance", status, nullptr,
                               "Connection Manager");
    }
    else
    {
        m_pConnectContext.reset(context);
    }
    // Cleared so that the second creation does not start with the first context's pointer.
    context = nullptr;
    status = CExecutionContext::CreateMultitonInstance(context, CExecutionContext::API_IPC);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("Init", 'E', "CExecutionContext::CreateMultitonInstance", status, nullptr, "API");
    }
    else
    {
        m_pApiContext.reset(context);
    }
    CStoragePath* storagePath = nullptr;
    status = CStoragePath::CreateSingletonInstance(storagePath);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("Init", 'E', "CStoragePath::CreateSingletonInstance", status, nullptr, nullptr);
    }
    else
    {
        m_pStoragePath.reset(storagePath);
    }
    createLocalPolicy();
}

void EngineSingletons::createLocalPolicy()
{
    // Null means that nobody has made the policy manager yet, and only then is one created.
    m_pLocalPolicyMgr.reset(XmlLocalKLPolMgr::acquireInstance());
    if (m_pLocalPolicyMgr == nullptr)
    {
        XmlLocalKLPolMgr* created = nullptr;
        if (long status = XmlLocalKLPolMgr::createSingletonInstance(created); status != 0)
        {
            VQC_LOG_RETURN_CODE_AS("Init", 'E', "XmlLocalKLPolMgr::createSingletonInstance", status, nullptr, nullptr);
            // Without a manager there is nothing to load the policy file into.
            return;
        }
        m_pLocalPolicyMgr.reset(created);
    }
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_KL_LOCAL_POLICY, 3); !c.empty())
    {
        VQC_LOG_VERBOSE_AS("Init", 'I', c, 3, "Loading local policy settings");
    }
    // Runs for a manager taken over from another holder too. A failed load is logged and the
    // manager is kept.
    if (long status = m_pLocalPolicyMgr->LoadLocalKestrelinkPolicy(); status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("Init", 'E', "XmlLocalKLPolMgr::LoadLocalKestrelinkPolicy", status, nullptr, nullptr);
    }
}

void EngineSingletons::createScriptingMgr(bool startBeforeLogonClient)
{
    // A repeated call keeps the existing manager, and its startBeforeLogonClient value has no
    // effect.
    if (m_pScriptingMgr != nullptr)
    {
        return;
    }
    CScriptingMgr* created = nullptr;
    if (long status = CScriptingMgr::createSingletonInstance(created, startBeforeLogonClient); status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("attach", 'E', "CScriptingMgr::createSingletonInstance", status, nullptr, nullptr);
        return;
    }
    m_pScriptingMgr.reset(created);
}

// Afterwards apiContext() and storagePath() return null, so users of those pointers must be
// finished by now. A second call finds only null pointers and does nothing.
void EngineSingletons::releaseContexts()
{
    m_pScriptingMgr.reset();
    releaseContext(m_pApiContext, CExecutionContext::API_IPC, "API");
    releaseContext(m_pConnectContext, CExecutionContext::CONNECT_MGR, "Connection Manager");
    m_pStoragePath.reset();
}

// Kept apart from releaseContexts so that the caller decides how long the policy stays available
// during teardown.
void EngineSingletons::releaseLocalPolicy()
{
    m_pLocalPolicyMgr.reset();
}
