#include "Common/Foundation/Utility/ApiThread.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/ApiRunnable.h"

CManualLock ApiThread::sm_ThreadIdSetLock;
std::set<unsigned long> ApiThread::sm_ThreadIdSet;

ApiThread::ApiThread(ApiRunnable* runnable) : m_pRunnable(runnable) {}

ApiThread::~ApiThread()
{
    forgetThreadId();
}

bool ApiThread::StartThread()
{
    // Running from the start, so that an owner that looks right after the start does
    // not take the thread for finished.
    m_bRunning = true;
    const int error = pthread_create(&m_threadId, nullptr, &ApiThread::threadEntry, this);
    if (error != 0)
    {
        m_bRunning = false;
        m_threadId = 0;
        VQC_LOG_RETURN_CODE('E', "::pthread_create", error, nullptr, nullptr);
        return false;
    }
    CAutoLock lock(sm_ThreadIdSetLock);
    sm_ThreadIdSet.insert(static_cast<unsigned long>(m_threadId));
    m_bInThreadIdSet = true;
    return true;
}

void* ApiThread::threadEntry(void* self)
{
    ApiThread* thread = static_cast<ApiThread*>(self);
    thread->m_pRunnable->run();
    thread->m_bRunning = false;
    return nullptr;
}

void ApiThread::JoinThread()
{
    if (m_threadId == 0 || pthread_equal(m_threadId, pthread_self()) != 0)
    {
        VQC_LOG_DEBUG('W', "Join called on invalid thread id or thread handle.");
        return;
    }
    pthread_join(m_threadId, nullptr);
    // A joined thread's identifier may be handed to the next thread created, which
    // must not pass for an API thread.
    forgetThreadId();
    m_threadId = 0;
}

void ApiThread::forgetThreadId()
{
    CAutoLock lock(sm_ThreadIdSetLock);
    if (m_bInThreadIdSet)
    {
        sm_ThreadIdSet.erase(static_cast<unsigned long>(m_threadId));
        m_bInThreadIdSet = false;
    }
}

bool ApiThread::IsApiThread()
{
    CAutoLock lock(sm_ThreadIdSetLock);
    return sm_ThreadIdSet.count(static_cast<unsigned long>(pthread_self())) != 0;
}
