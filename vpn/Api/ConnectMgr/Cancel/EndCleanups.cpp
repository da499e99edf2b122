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
        --m_taken;
    }
    m_changed.notify_all();
}

EndCleanups::Logout::Logout(EndCleanups& cleanups) : m_cleanups(cleanups)
{
    const std::lock_guard<std::mutex> guard(cleanups.m_lock);
    m_entry = cleanups.m_logouts.insert(cleanups.m_logouts.end(), m_pEnd);
    if (cleanups.m_leaving)
    {
        m_deadline = std::chrono::steady_clock::now() + cleanups.m_bound;
    }
}

EndCleanups::Logout::~Logout()
{
    const std::lock_guard<std::mutex> guard(m_cleanups.m_lock);
    m_cleanups.m_logouts.erase(m_entry);
}

void EndCleanups::leave()
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (std::exchange(m_leaving, true))
    {
        return;
    }
    if (m_changed.wait_for(guard, m_bound, [this] { return m_taken == 0; }))
    {
        return;
    }
    VQC_LOG_DEBUG('W', "The clean-up of a connect request's end did not end in time: its logout is abandoned.");
    for (const std::shared_ptr<CAbortToken>& logout : m_logouts)
    {
        static_cast<void>(logout->abort());
    }
}
