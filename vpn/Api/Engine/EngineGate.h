#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "Api/Model/SharedAccessLock.h"
#include "Common/Foundation/Logging/LogMacros.h"

class IClientEngine;

// The one way into the engine for the threads it does not own (the agent model's
// IPC thread, the headend selection's thread, the connection manager's thread):
// each call takes the facade's "Internal Access" lock shared (refused while an
// exclusive holder has it), then enters the engine. A refused
// call logs one line under the caller's name and gives the caller's refusal
// result. Once closed (the engine's destructor has begun) every call is refused
// as if the engine were gone.
class EngineGate
{
public:
    EngineGate(std::shared_ptr<CSharedAccessLock> accessLock, IClientEngine& engine)
        : m_pAccessLock(std::move(accessLock)), m_engine(engine)
    {
    }
    EngineGate(const EngineGate&) = delete;
    EngineGate& operator=(const EngineGate&) = delete;

    void close() { m_bClosed = true; }

protected:
    ~EngineGate() = default;

    // call(engine) under the lock; refusal when the lock is refused or the gate closed.
    template <class Result, class Call> Result forward(const char* function, Result refusal, Call&& call)
    {
        CAutoReleaseSharedAccessLock guard(m_pAccessLock);
        const long status = guard.Lock(CSharedAccessLock::SHARED_FAIL_IF_EXCLUSIVE);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE_AS(function, 'E', "CAutoReleaseSharedAccessLock::Lock", status, nullptr, nullptr);
            return refusal;
        }
        if (m_bClosed)
        {
            VQC_LOG_DEBUG_AS(function, 'W', "The ClientIfcInternal instance has been deleted");
            return refusal;
        }
        return call(m_engine);
    }

    std::shared_ptr<CSharedAccessLock> m_pAccessLock;
    IClientEngine& m_engine;
    std::atomic<bool> m_bClosed{false};
};
