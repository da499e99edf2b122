#pragma once

#include <pthread.h>

#include "Common/Foundation/Utility/IRunnable.h"

// Runs an IRunnable (by default the object's own Run) on a POSIX thread with an
// optional stack size. Waiting is by join only. A started thread that was never
// joined is cancelled and detached when its object goes: owners join their threads
// before the object and the data that Run uses go away.
class CThread : public IRunnable
{
public:
    // Runs its own Run.
    explicit CThread(unsigned int stackSize = 0);
    // Runs runnable.
    explicit CThread(IRunnable& runnable, unsigned int stackSize = 0);
    // Runs runnable; THREAD_ERROR_BAD_PARAMETER when it is null.
    CThread(long& status, IRunnable* runnable, unsigned int stackSize = 0);
    // Copies the runnable and the stack size only; the copy has no thread.
    CThread(CThread& other);
    CThread& operator=(const CThread&) = delete;
    ~CThread() override;

    [[nodiscard]] long Run() override;
    CThread* Clone() override;
    void Destroy() override;

    // Creates the thread, which calls Run on the runnable.
    [[nodiscard]] long Start();
    // Joins the thread; exitCode receives what Run returned. Only an unlimited wait
    // (0xFFFFFFFF) is supported.
    [[nodiscard]] long WaitForCompletion(unsigned int& exitCode, unsigned int timeoutMs);
    // Runs a detached clone (Clone) that disposes of itself (Destroy) after its run.
    [[nodiscard]] long FireAndForget();
    // Cancels (unless fire-and-forget) and detaches the thread.
    void StaticKill();

    bool IsCurrentThread() const;
    // Ends the calling thread, which must be this object's, with exitCode as its
    // result; THREAD_ERROR_INVALID_CALLER from any other thread.
    [[nodiscard]] long TerminateSelf(unsigned int exitCode);
    // Records the calling thread as this object's thread.
    void CacheCurrentThreadID();

    // The calling thread's POSIX identifier (pthread_self).
    static unsigned long GetCurrentThreadID();

private:
    [[nodiscard]] long createThread(void* (*entry)(void*), void* argument);
    static void* runEntry(void* self);
    static void* fireAndForgetEntry(void* clone);

    bool m_bThreadStarted = false;
    IRunnable* m_pRunnable;
    unsigned int m_stackSize;
    bool m_bFireAndForget = false;
    pthread_t m_threadId = 0;
};
