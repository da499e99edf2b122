/*
 * Lets one thread end the waits of others: each Wait puts a wake function in the token's list, and
 * abort sets the mark and runs the list. Both happen under the token's lock, so no wait can slip
 * in between them.
 */
#include "Common/Foundation/Utility/CAbortToken.h"

#include <condition_variable>
#include <utility>

#include "Common/Foundation/Utility/CTestPoints.h"

CAbortToken::Wait::Wait(const CAbortToken& token, std::function<void()> wake) : m_token(token)
{
    const std::lock_guard<std::mutex> guard(token.m_lock);
    m_aborted = token.m_aborted;
    if (!m_aborted)
    {
        m_entry = token.m_wakes.insert(token.m_wakes.end(), std::move(wake));
    }
}

CAbortToken::Wait::~Wait()
{
    // A Wait made after the abort has no entry to erase. Otherwise the lock holds this back until
    // a running abort is done, so what the wake refers to may be destroyed afterwards.
    if (!m_aborted)
    {
        const std::lock_guard<std::mutex> guard(m_token.m_lock);
        m_token.m_wakes.erase(m_entry);
    }
}

bool CAbortToken::isAborted() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_aborted;
}

bool CAbortToken::abort()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (std::exchange(m_aborted, true))
    {
        return false;
    }
    for (const std::function<void()>& wake : m_wakes)
    {
        wake();
    }
    return true;
}

bool CAbortToken::sleepFor(std::chrono::milliseconds time) const
{
    std::mutex lock;
    std::condition_variable woken;
    bool aborted = false;
    const Wait wait(*this,
                    [&]
                    {
                        const std::lock_guard<std::mutex> guard(lock);
                        aborted = true;
                        woken.notify_all();
                    });
    // Registered, not yet asleep: an abort from here on wakes the sleep.
    CTestPoints::reach("CAbortToken.sleeping");
    // guard is declared after wait and so unlocks first; ~Wait could otherwise block on the
    // token's lock while abort, holding it, blocks on this one.
    std::unique_lock<std::mutex> guard(lock);
    return woken.wait_for(guard, time, [&] { return aborted || wait.aborted(); });
}
