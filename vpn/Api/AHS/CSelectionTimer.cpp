/*
 * Waits on a condition variable for either the deadline or a stop flag guarded by the same mutex,
 * and calls back only when the deadline wins.
 */
#include "Api/AHS/CSelectionTimer.h"

#include "Common/Foundation/Logging/LogMacros.h"

namespace
{
constexpr unsigned int kNoLimit = 0xFFFFFFFF;
}

CSelectionTimer::CSelectionTimer(Callback callback, void* data) : m_callback(callback), m_data(data) {}

CSelectionTimer::~CSelectionTimer()
{
    StopTimer();
    // A thread cannot wait for its own end, so destruction from within the callback skips the
    // join.
    if (m_started && !IsCurrentThread())
    {
        unsigned int exitCode = 0;
        const long rc = WaitForCompletion(exitCode, kNoLimit);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CThread::WaitForCompletion", rc, nullptr, nullptr);
        }
    }
}

long CSelectionTimer::StartTimer(unsigned long ms)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }
    const long rc = Start();
    m_started = rc == 0;
    return rc;
}

void CSelectionTimer::StopTimer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
    m_wake.notify_all();
}

long CSelectionTimer::Run()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate ignores spurious wakeups and catches a stop made before the wait began.
        if (m_wake.wait_until(lock, m_deadline, [this] { return m_stopped; }))
        {
            return 0;
        }
        m_stopped = true;
    }
    // Called without the lock, because the callback may call StopTimer, which takes the same
    // mutex.
    m_callback(m_data, 0);
    return 0;
}
