#pragma once

#include "Common/Foundation/Utility/AcquiredInstancePtr.h"

class CExecutionContext;
class CScriptingMgr;
class CStoragePath;
class XmlLocalKLPolMgr;

// The process-wide instances the engine holds one acquisition of: the execution
// contexts of the API IPC thread (0) and of the connection manager (2), the
// storage paths and the local policy, made at start-up, and the scripting manager,
// made at attach. Each may be missing after a failure, which is logged; each
// acquisition is given back at teardown, the contexts' with a check that no
// other holder is left.
class EngineSingletons
{
public:
    EngineSingletons();
    ~EngineSingletons();
    EngineSingletons(const EngineSingletons&) = delete;
    EngineSingletons& operator=(const EngineSingletons&) = delete;

    // Start-up: the two execution contexts, the storage paths, and the local
    // policy (taken when another engine made it, else made) with its file loaded.
    void create();
    // Attach: the scripting manager, once.
    void createScriptingMgr(bool startBeforeLogonClient);

    CExecutionContext* apiContext() const { return m_pApiContext.get(); }
    CStoragePath* storagePath() const { return m_pStoragePath.get(); }

    // Teardown, first part: the scripting manager (its signal belongs to the API
    // IPC thread's context), the contexts and the storage paths.
    void releaseContexts();
    // Teardown, last part: the local policy.
    void releaseLocalPolicy();

private:
    void createLocalPolicy();

    AcquiredInstancePtr<CExecutionContext> m_pApiContext;
    AcquiredInstancePtr<CExecutionContext> m_pConnectContext;
    AcquiredInstancePtr<CStoragePath> m_pStoragePath;
    AcquiredInstancePtr<XmlLocalKLPolMgr> m_pLocalPolicyMgr;
    AcquiredInstancePtr<CScriptingMgr> m_pScriptingMgr;
};
