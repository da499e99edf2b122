#pragma once

#include <pthread.h>

#include <atomic>
#include <set>

#include "Common/Foundation/Utility/CManualLock.h"

class ApiRunnable;

// Runs one of the API's own threads. Every started API thread is recorded in a
// process-wide set so that IsApiThread tells, at any call into the public API,
// whether the caller is one of the API's threads or an application thread.
class ApiThread
{
public:
    // Not started; runnable is not owned.
    explicit ApiThread(ApiRunnable* runnable);
    // Forgets the thread's identifier; neither joins nor stops the thread.
    virtual ~ApiThread();
    ApiThread(const ApiThread&) = delete;
    ApiThread& operator=(const ApiThread&) = delete;

    // Creates the thread, which runs the runnable; false (logged) on failure.
    bool StartThread();
    // Joins the thread once; a warning and no wait for a thread never started, one
    // already joined, or the calling thread itself.
    void JoinThread();
    // Whether the calling thread is an API thread.
    static bool IsApiThread();

    // True from StartThread until run returns on the thread.
    bool IsRunning() const { return m_bRunning; }
    // True from StartThread until JoinThread: the thread, running or returned, is
    // still to be joined.
    bool IsJoinable() const { return m_threadId != 0; }

private:
    static void* threadEntry(void* self);
    void forgetThreadId();

    static CManualLock sm_ThreadIdSetLock;
    static std::set<unsigned long> sm_ThreadIdSet;

    ApiRunnable* m_pRunnable;
    pthread_t m_threadId = 0;
    std::atomic<bool> m_bRunning = false;
    bool m_bInThreadIdSet = false;
};
