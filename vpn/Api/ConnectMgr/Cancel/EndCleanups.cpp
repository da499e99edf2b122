/*
 * Counts the unfinished clean-ups under one lock, so that a leaving thread can sleep until none is
 * left or the bound has passed.
 */
#include "Api/ConnectMgr/Cancel/EndCleanups.h"

#include <utility>

#include "Common/Foundation/Logging/LogMacros.h"

void EndCleanups::taken()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    ++m_taken;
}

void EndCleanups::done()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // Without a matching taken(), the unsigned count would wrap from 0 and pending() would
        // stay true.
        --m_taken;
    }
    m_changed.notify_all();
}

bool EndCleanups::pending()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_taken > 0;
}

void EndCleanups::leave()
{
    std::unique_lock<std::mutex> guard(m_lock);
    // Set before the wait, so a second caller returns at once even while the first still waits.
    if (std::exchange(m_left, true))
    {
        return;
    }
    if (!m_changed.wait_for(guard, m_bound, [this] { return m_taken == 0; }))
    {
        VQC_LOG_DEBUG('W', "The clean-up of a connect request's end did not end in time; the application leaves.");
    }
}
