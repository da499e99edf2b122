/*
 * Runs an IRunnable on a POSIX thread in one of two ways. Start creates a joinable thread, which
 * is ended by WaitForCompletion, or by StaticKill when the object is destroyed first.
 * FireAndForget instead starts a detached thread on a clone, and that thread calls the clone's
 * Destroy after the run. Both go through createThread, and the started flag decides which calls
 * are accepted: a second start is refused while it is set, and a wait while it is not.
 */
#include "Common/Foundation/Utility/CThread.h"

#include <cstdint>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
constexpr unsigned int kInfiniteWait = 0xFFFFFFFF;

void* toThreadResult(long status)
{
    // pthread_join hands this pointer back and WaitForCompletion keeps its low 32 bits, so a
    // status of -1 arrives as 4294967295.
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(status));
}

long runAndReport(IRunnable& runnable)
{
    const long rc = runnable.Run();
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE_AS("threadEntry", 'E', "IRunnable::Run", rc, nullptr, nullptr);
    }
    return rc;
}
} // namespace

// The object is its own runnable, so a derived class supplies the work by overriding Run.
CThread::CThread(unsigned int stackSize) : m_pRunnable(this), m_stackSize(stackSize) {}

CThread::CThread(IRunnable& runnable, unsigned int stackSize) : m_pRunnable(&runnable), m_stackSize(stackSize) {}

CThread::CThread(long& status, IRunnable* runnable, unsigned int stackSize)
    : m_pRunnable(runnable), m_stackSize(stackSize)
{
    status = 0;
    if (runnable == nullptr)
    {
        VQC_LOG_DEBUG('E', "IRunnable is NULL");
        status = THREAD_ERROR_BAD_PARAMETER;
    }
}

// The started flag and the thread identifier are not taken over: a running thread stays with the
// object that started it.
CThread::CThread(CThread& other) : IRunnable(), m_pRunnable(other.m_pRunnable), m_stackSize(other.m_stackSize) {}

CThread::~CThread()
{
    // A thread that must finish its work has to be joined with WaitForCompletion before the object
    // goes away.
    StaticKill();
}

long CThread::Run()
{
    return 0;
}

CThread* CThread::Clone()
{
    return nullptr;
}

void CThread::Destroy()
{
    VQC_LOG_DEBUG('E', "IRunnable::Destroy not Implemented");
}

long CThread::createThread(void* (*entry)(void*), void* argument)
{
    if (m_bThreadStarted)
    {
        return THREAD_ERROR_INVALID_STATE;
    }
    // Copied now because a clone may already have destroyed itself when pthread_create returns
    // successfully; from then on its members must not be read.
    const bool fireAndForget = m_bFireAndForget;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (m_stackSize != 0 && pthread_attr_setstacksize(&attributes, m_stackSize) != 0)
    {
        pthread_attr_destroy(&attributes);
        VQC_LOG_DEBUG('E', "Invalid stack size");
        return THREAD_ERROR_INVALID_STACK_SIZE;
    }
    // A fire-and-forget clone belongs to its own thread, which may destroy it at any
    // time: it runs detached and the starter touches it no more once it runs.
    pthread_t detachedId = 0;
    if (fireAndForget)
    {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    }
    else
    {
        m_bThreadStarted = true;
    }
    // The identifier is stored by pthread_create itself, before the thread runs, so
    // that the thread sees it at once (IsCurrentThread, TerminateSelf).
    const int error = pthread_create(fireAndForget ? &detachedId : &m_threadId, &attributes, entry, argument);
    pthread_attr_destroy(&attributes);
    if (error != 0)
    {
        m_bThreadStarted = false;
        m_threadId = 0;
        VQC_LOG_RETURN_CODE('E', "pthread_create", error, nullptr, nullptr);
        return THREAD_ERROR_CREATE_FAILED;
    }
    VQC_LOG_DEBUG('I',
                  "A thread has been successfully created, Reference: '%p', System ID: '%d', "
                  "Fire and Forget: '%s'",
                  static_cast<const void*>(this), 0, fireAndForget ? "YES" : "NO");
    return 0;
}

void* CThread::runEntry(void* runnable)
{
    // The void pointer must be cast back to the type it was passed as: IRunnable here, since Start
    // hands over m_pRunnable, but CThread in fireAndForgetEntry.
    return toThreadResult(runAndReport(*static_cast<IRunnable*>(runnable)));
}

void* CThread::fireAndForgetEntry(void* clone)
{
    CThread* thread = static_cast<CThread*>(clone);
    const long rc = runAndReport(*thread);
    thread->Destroy();
    return toThreadResult(rc);
}

long CThread::Start()
{
    return createThread(&CThread::runEntry, m_pRunnable);
}

long CThread::WaitForCompletion(unsigned int& exitCode, unsigned int timeoutMs)
{
    if (!m_bThreadStarted)
    {
        return THREAD_ERROR_INVALID_STATE;
    }
    if (IsCurrentThread())
    {
        VQC_LOG_DEBUG('E', "Thread attempting to wait for completion of itself, Reference: '%p', System ID: '%d'",
                      static_cast<const void*>(this), 0);
        return THREAD_ERROR_INVALID_CALLER;
    }
    // pthread_join takes no timeout, so only the infinite value is accepted.
    if (timeoutMs != kInfiniteWait)
    {
        return THREAD_ERROR_BAD_PARAMETER;
    }
    void* result = nullptr;
    const int error = pthread_join(m_threadId, &result);
    if (error != 0)
    {
        VQC_LOG_RETURN_CODE('E', "pthread_join", error, nullptr, nullptr);
        return THREAD_ERROR_POSIX_JOIN_FAILED;
    }
    exitCode = static_cast<unsigned int>(reinterpret_cast<std::intptr_t>(result));
    // The system may reuse the identifier after the join, so both fields are cleared; StaticKill
    // then does nothing and Start works again.
    m_bThreadStarted = false;
    m_threadId = 0;
    VQC_LOG_DEBUG('I', "Thread has successfully completed execution, Reference: '%p', System ID: '%d'",
                  static_cast<const void*>(this), 0);
    return 0;
}

long CThread::FireAndForget()
{
    if (m_bThreadStarted)
    {
        return THREAD_ERROR_INVALID_STATE;
    }
    CThread* clone = Clone();
    if (clone == nullptr)
    {
        return THREAD_ERROR_NOT_IMPLEMENTED;
    }
    // The flag goes on the clone, so this object itself stays not started and can be used again.
    clone->m_bFireAndForget = true;
    const long rc = clone->createThread(&CThread::fireAndForgetEntry, clone);
    if (rc != 0)
    {
        // The clone never ran: dispose of it as its run would have.
        clone->Destroy();
    }
    return rc;
}

void CThread::StaticKill()
{
    if (!m_bThreadStarted)
    {
        return;
    }
    if (!m_bFireAndForget && pthread_cancel(m_threadId) == 0)
    {
        VQC_LOG_DEBUG('W', "Terminated unexpectedly running thread, Reference: '%p'", static_cast<const void*>(this));
    }
    // This thread will not be joined any more; detaching lets the system free its resources when
    // it ends.
    pthread_detach(m_threadId);
    m_bThreadStarted = false;
    m_threadId = 0;
}

bool CThread::IsCurrentThread() const
{
    return m_threadId != 0 && pthread_equal(m_threadId, pthread_self()) != 0;
}

long CThread::TerminateSelf(unsigned int exitCode)
{
    if (!IsCurrentThread())
    {
        return THREAD_ERROR_INVALID_CALLER;
    }
    // pthread_exit does not return; the value reaches WaitForCompletion in the same way as a
    // result of Run.
    pthread_exit(reinterpret_cast<void*>(static_cast<std::uintptr_t>(exitCode)));
}

void CThread::CacheCurrentThreadID()
{
    // Lets IsCurrentThread recognise the calling thread even if this object did not create it; the
    // started flag is left alone.
    m_threadId = pthread_self();
}

unsigned long CThread::GetCurrentThreadID()
{
    return static_cast<unsigned long>(pthread_self());
}
