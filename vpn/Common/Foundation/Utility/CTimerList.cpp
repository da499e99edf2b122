/*
 * Tracks timers it does not own in two vectors, the members and those of them that run, and fires
 * the running ones whose time has come. Starting or stopping a timer changes the running vector at
 * once, but sorting waits for CheckExpired; m_bSorted records whether the order still holds.
 * Callbacks may start, stop or destroy timers in the middle of a pass, so the pass looks at the
 * front of the vector afresh on each turn.
 */
#include "Common/Foundation/Utility/CTimerList.h"

#include <algorithm>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTimer.h"
#include "StatusCodes.h"

namespace
{
constexpr unsigned long kNoTimerRunning = 0xFFFFFFFF;
} // namespace

CTimerList::~CTimerList()
{
    if (m_timers.empty())
    {
        return;
    }
    VQC_LOG_DEBUG('W', "Deletion of timer list containing %d timers", static_cast<int>(m_timers.size()));
    // These timers outlive the list. With a null list pointer, their destructors and later
    // StopTimer calls no longer reach into it.
    for (CTimer* timer : m_timers)
    {
        // Leaving a list always succeeds.
        static_cast<void>(timer->setTimerList(nullptr));
        timer->setRunning(false);
    }
}

long CTimerList::AddTimer(CTimer* timer)
{
    if (timer == nullptr)
    {
        return TIMERLIST_ERROR_BAD_PARAMETER;
    }
    // Refuses a timer that is on a list already, this one included, so m_timers holds no timer
    // twice.
    const long rc = timer->setTimerList(this);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::setTimerList", rc, nullptr, nullptr);
        return rc;
    }
    timer->setRunning(false);
    m_timers.push_back(timer);
    return 0;
}

long CTimerList::RemoveTimer(CTimer* timer)
{
    if (timer == nullptr)
    {
        return TIMERLIST_ERROR_BAD_PARAMETER;
    }
    const auto found = std::find(m_timers.begin(), m_timers.end(), timer);
    if (found == m_timers.end())
    {
        return TIMERLIST_ERROR_TIMER_NOT_FOUND;
    }
    m_timers.erase(found);
    // Has to come before the timer's list pointer is nulled: removeTimerFromRunning rejects a
    // timer of another list or of none, and m_running would keep a pointer to a timer that may be
    // about to go.
    const long rc = removeTimerFromRunning(timer);
    // Leaving a list always succeeds.
    static_cast<void>(timer->setTimerList(nullptr));
    return rc;
}

long CTimerList::addTimerToRunning(CTimer* timer)
{
    if (timer == nullptr || timer->GetTimerList() != this)
    {
        return TIMERLIST_ERROR_BAD_PARAMETER;
    }
    // The flag keeps a restarted timer from being entered twice.
    if (!timer->IsRunning())
    {
        m_running.push_back(timer);
        timer->setRunning(true);
    }
    // Between passes this is the number of the last pass, inside a callback that of the pass under
    // way.
    timer->setStartPass(m_pass);
    // A restarted timer keeps its place but not its order: the next pass sorts.
    m_bSorted = m_running.size() == 1;
    return 0;
}

long CTimerList::removeTimerFromRunning(CTimer* timer)
{
    if (timer == nullptr || timer->GetTimerList() != this)
    {
        return TIMERLIST_ERROR_BAD_PARAMETER;
    }
    if (!timer->IsRunning())
    {
        return 0;
    }
    timer->setRunning(false);
    const auto found = std::find(m_running.begin(), m_running.end(), timer);
    if (found == m_running.end())
    {
        return TIMERLIST_ERROR_TIMER_NOT_FOUND;
    }
    // Without an order to keep, the last entry fills the gap and nothing has to shift: taking A
    // out of A, B, C leaves C, B. A sorted vector is closed up instead, so that it stays sorted.
    if (!m_bSorted && found != m_running.end() - 1)
    {
        *found = m_running.back();
        m_running.pop_back();
    }
    else
    {
        m_running.erase(found);
    }
    if (m_running.size() <= 1)
    {
        m_bSorted = true;
    }
    return 0;
}

long CTimerList::checkRunningEntry(const CTimer* timer) const
{
    if (timer == nullptr)
    {
        VQC_LOG_DEBUG('E', "Timer running list contains a NULL timer pointer");
        return TIMERLIST_ERROR_NULL_POINTER;
    }
    if (!timer->IsRunning())
    {
        VQC_LOG_DEBUG('E', "Timer running list contains a timer that is not running");
        return TIMER_ERROR_TIMER_NOT_RUNNING;
    }
    return 0;
}

long CTimerList::TimeToExpired(unsigned long& ms)
{
    if (m_running.empty())
    {
        ms = kNoTimerRunning;
        return 0;
    }
    const CTimer* earliest = m_running.front();
    long rc = checkRunningEntry(earliest);
    if (rc != 0)
    {
        return rc;
    }
    if (!m_bSorted)
    {
        // Searches for the earliest expiry and leaves the order alone; sorting is left to
        // CheckExpired.
        for (const CTimer* timer : m_running)
        {
            rc = checkRunningEntry(timer);
            if (rc != 0)
            {
                return rc;
            }
            if (timer->GetExpiry().CompareTime(earliest->GetExpiry()) < 0)
            {
                earliest = timer;
            }
        }
    }
    rc = earliest->TimeToExpired(ms);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::TimeToExpired", rc, nullptr, nullptr);
    }
    return rc;
}

int CTimerList::compareTimers(const CTimer** first, const CTimer** second)
{
    const bool firstRuns = *first != nullptr && (*first)->IsRunning();
    const bool secondRuns = *second != nullptr && (*second)->IsRunning();
    if (!firstRuns || !secondRuns)
    {
        // A running first and a stopped second give 0 - 1 = -1, so the running one goes ahead; two
        // stopped ones give 0 and rank as equal.
        return static_cast<int>(!firstRuns) - static_cast<int>(!secondRuns);
    }
    return (*first)->GetExpiry().CompareTime((*second)->GetExpiry());
}

long CTimerList::CheckExpired()
{
    if (m_running.empty())
    {
        return 0;
    }
    if (!m_bSorted)
    {
        std::sort(m_running.begin(), m_running.end(),
                  [](const CTimer* first, const CTimer* second) { return compareTimers(&first, &second) < 0; });
        m_bSorted = true;
    }
    CTimeVal now;
    now.TimeStamp();
    // Raised before any callback runs. If this makes it 8, timers started earlier carry at most 7,
    // and those started by the callbacks below carry 8.
    const unsigned long pass = ++m_pass;
    // Only timers running and due at the start of the pass fire: a callback that
    // restarts its own timer with 0 ms is served in the next pass, even when the
    // clock has not moved on.
    while (!m_running.empty())
    {
        CTimer* timer = m_running.front();
        const long rc = checkRunningEntry(timer);
        if (rc != 0)
        {
            return rc;
        }
        // The first entry that is not due, or that was started during this pass, ends the pass;
        // whatever stands behind it waits for the next call.
        if (timer->GetExpiry().CompareTime(now) > 0 || timer->GetStartPass() == pass)
        {
            break;
        }
        // Taken out before the callback, so that a restart from within it appends a new entry. The
        // callback may change m_running or delete the timer, so neither an iterator nor this
        // pointer is used after it.
        timer->setRunning(false);
        m_running.erase(m_running.begin());
        const long callbackRc = timer->processExpiredTimer();
        if (callbackRc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTimer::processExpiredTimer", callbackRc, nullptr, nullptr);
            // An error ends the pass; the timers still in m_running stay there for the next one.
            return callbackRc;
        }
    }
    return 0;
}
