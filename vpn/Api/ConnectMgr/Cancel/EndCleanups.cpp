#include "Api/ConnectMgr/Cancel/EndCleanups.h"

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
    m_deadline = cleanups.m_end;
}

EndCleanups::Logout::~Logout()
{
    const std::lock_guard<std::mutex> guard(m_cleanups.m_lock);
    m_cleanups.m_logouts.erase(m_entry);
}

void EndCleanups::leave()
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_end != std::chrono::steady_clock::time_point::max())
    {
        return;
    }
    m_end = std::chrono::steady_clock::now() + m_bound;
    if (m_changed.wait_until(guard, m_end, [this] { return m_taken == 0; }))
    {
        return;
    }
    VQC_LOG_DEBUG('W', "The clean-up of a connect request's end did not end in time: its logout is abandoned.");
    for (const std::shared_ptr<CAbortToken>& logout : m_logouts)
    {
        static_cast<void>(logout->abort());
    }
}
