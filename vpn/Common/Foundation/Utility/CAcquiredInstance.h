#pragma once

#include <cstdint>

#include "Common/Foundation/Utility/CManualLock.h"

// The counted process-wide instance of T. Its creator registers it and holds the
// first acquisition; every acquireInstance adds one, every releaseInstance gives
// one back, and the last deletes the instance. releaseInstance on an object that
// is not the registered instance deletes that object at once. The registry has
// one lock, so acquisitions may be taken and given back on any thread.
//
// T derives from CAcquiredInstance<T> and befriends it when its destructor is
// not public; its creation checks hasInstance() and calls registerInstance()
// while it holds instanceLock().
template <class T> class CAcquiredInstance
{
public:
    // The instance with its count raised by one, or null.
    static T* acquireInstance()
    {
        CAutoLock guard(instanceLock());
        if (sm_pInstance == nullptr)
        {
            return nullptr;
        }
        ++sm_uiAcquisitionCount;
        return static_cast<T*>(sm_pInstance);
    }

    void releaseInstance()
    {
        {
            CAutoLock guard(instanceLock());
            if (this == sm_pInstance)
            {
                if (sm_uiAcquisitionCount > 1)
                {
                    --sm_uiAcquisitionCount;
                    return;
                }
                // Unregistered under the lock, so no one acquires what is deleted next.
                sm_pInstance = nullptr;
                sm_uiAcquisitionCount = 0;
            }
        }
        delete static_cast<T*>(this);
    }

    static std::uint32_t GetAcquisitionCount()
    {
        CAutoLock guard(instanceLock());
        return sm_uiAcquisitionCount;
    }

protected:
    CAcquiredInstance() = default;
    // An instance deleted without its last release (a failed creation) is unregistered.
    ~CAcquiredInstance()
    {
        CAutoLock guard(instanceLock());
        if (this == sm_pInstance)
        {
            sm_pInstance = nullptr;
            sm_uiAcquisitionCount = 0;
        }
    }
    CAcquiredInstance(const CAcquiredInstance&) = delete;
    CAcquiredInstance& operator=(const CAcquiredInstance&) = delete;

    // Never destroyed, so releases during the process's exit still find it.
    static CManualLock& instanceLock()
    {
        static auto* lock = new CManualLock();
        return *lock;
    }

    // Under instanceLock().
    static bool hasInstance() { return sm_pInstance != nullptr || sm_uiAcquisitionCount != 0; }

    // Under instanceLock(): created becomes the instance, with its creator's acquisition.
    static void registerInstance(T* created)
    {
        sm_pInstance = created;
        sm_uiAcquisitionCount = 1;
    }

    // Under instanceLock(): the instance without an acquisition, or null.
    static T* registeredInstance() { return static_cast<T*>(sm_pInstance); }

    inline static CAcquiredInstance* sm_pInstance = nullptr;
    inline static std::uint32_t sm_uiAcquisitionCount = 0;
};
