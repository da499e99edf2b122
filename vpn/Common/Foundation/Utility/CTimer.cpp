/*
 * Keeps an absolute wall-clock expiry and calls back once when it has passed. StartTimer stamps
 * now plus the duration and enters the timer among its list's running ones; the list's pass, or
 * CheckExpired for a timer polled by hand, takes it out again and calls processExpiredTimer. An
 * expiry of 0/0 means stopped, while the running flag tells whether the list holds the timer as
 * running, so a timer without a list runs with that flag false.
 */
#include "Common/Foundation/Utility/CTimer.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTimerList.h"
#include "Common/Foundation/Utility/ITimerCB.h"
#include "StatusCodes.h"

namespace
{

bool isSet(const CTimeVal& value)
{
    return value.tv_sec != 0 || value.tv_usec != 0;
}

void clear(CTimeVal& value)
{
    value.tv_sec = 0;
    value.tv_usec = 0;
}
} // namespace

CTimer::CTimer(ITimerCB* callbackObject, TimerCallback callback, void* userData, unsigned long timerData)
    : m_pTimerCB(callbackObject), m_pfnTimerCB(callback), m_pUserData(userData), m_timerData(timerData)
{
    clear(m_expiry);
}

CTimer::CTimer(long& status, CTimerList* list, TimerCallback callback, void* userData, unsigned long timerData)
    : CTimer(nullptr, callback, userData, timerData)
{
    status = basicConstructor(list);
}

CTimer::CTimer(long& status, CTimerList* list, ITimerCB* callback, void* userData, unsigned long timerData)
    : CTimer(callback, nullptr, userData, timerData)
{
    status = basicConstructor(list);
}

// Without a list this only checks that there is something to call; with one, AddTimer has
// setTimerList make that check. A failed join leaves m_pTimerList null, so the destructor has
// nothing to undo.
long CTimer::basicConstructor(CTimerList* list)
{
    if (list == nullptr)
    {
        return m_pTimerCB == nullptr && m_pfnTimerCB == nullptr ? TIMER_ERROR_BAD_PARAMETER : 0;
    }
    const long rc = list->AddTimer(this);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimerList::AddTimer", rc, nullptr, nullptr);
        VQC_LOG_RETURN_CODE_AS("CTimer", 'E', "CTimer::basicConstructor", rc, nullptr, nullptr);
    }
    return rc;
}

CTimer::~CTimer()
{
    // The list's destructor nulls this pointer in its remaining timers, so timer and list may go
    // in either order.
    if (m_pTimerList != nullptr)
    {
        const long rc = m_pTimerList->RemoveTimer(this);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTimerList::RemoveTimer", rc, nullptr, nullptr);
        }
    }
}

void CTimer::EmptyOnTimerExpired(void*, unsigned long) {}

long CTimer::StartTimer(unsigned long ms)
{
    m_expiry.TimeStamp();
    m_expiry += CTimeVal::FromMilliseconds(ms);
    if (m_pTimerList == nullptr)
    {
        return 0;
    }
    // Needed on a restart too: the expiry of an entry already in the running list has just
    // changed, and this call marks the list's order as stale.
    const long rc = m_pTimerList->addTimerToRunning(this);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimerList::addTimerToRunning", rc, nullptr, nullptr);
        clear(m_expiry);
    }
    return rc;
}

long CTimer::StopTimer()
{
    clear(m_expiry);
    if (m_pTimerList == nullptr)
    {
        return 0;
    }
    const long rc = m_pTimerList->removeTimerFromRunning(this);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimerList::removeTimerFromRunning", rc, nullptr, nullptr);
    }
    return rc;
}

long CTimer::TimeToExpired(unsigned long& ms) const
{
    if (!isSet(m_expiry))
    {
        return TIMER_ERROR_TIMER_NOT_RUNNING;
    }
    CTimeVal now;
    now.TimeStamp();
    CTimeVal remaining = m_expiry;
    remaining -= now;
    // The subtraction stops at 0/0, so a passed expiry reads as 0. Part of a millisecond is
    // dropped, not rounded up as in GetMsecsRemaining: 1999 microseconds left read as 1.
    ms = static_cast<unsigned long>(remaining.tv_sec) * 1000 + static_cast<unsigned long>(remaining.tv_usec) / 1000;
    return 0;
}

long CTimer::CheckExpired()
{
    if (!isSet(m_expiry))
    {
        return TIMER_ERROR_TIMER_NOT_RUNNING;
    }
    CTimeVal now;
    now.TimeStamp();
    // A timer that is not due yet returns 0, just as one whose callback ran.
    if (m_expiry.CompareTime(now) > 0)
    {
        return 0;
    }
    if (m_pTimerList != nullptr)
    {
        const long rc = m_pTimerList->removeTimerFromRunning(this);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTimerList::removeTimerFromRunning", rc, nullptr, nullptr);
            return rc;
        }
    }
    m_bRunning = false;
    const long rc = processExpiredTimer();
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTimer::processExpiredTimer", rc, nullptr, nullptr);
    }
    return rc;
}

long CTimer::setTimerList(CTimerList* list)
{
    // Leaving needs no check. Joining does: a timer moves to another list only after it has left
    // the first.
    if (list == nullptr)
    {
        m_pTimerList = nullptr;
        return 0;
    }
    if (m_pTimerList != nullptr)
    {
        return TIMER_ERROR_TIMER_IS_ALREADY_ON_A_LIST;
    }
    if (m_pTimerCB == nullptr && m_pfnTimerCB == nullptr)
    {
        return TIMER_ERROR_NO_CALLBACK;
    }
    m_pTimerList = list;
    return 0;
}

long CTimer::processExpiredTimer()
{
    // Cleared before the callback, which may start the timer again; clearing afterwards would wipe
    // the new expiry. No member is read once the callback has returned, so it may also delete the
    // timer.
    clear(m_expiry);
    if (m_pTimerCB != nullptr)
    {
        m_pTimerCB->OnTimerExpired(m_pUserData, m_timerData);
    }
    else if (m_pfnTimerCB != nullptr)
    {
        m_pfnTimerCB(m_pUserData, m_timerData);
    }
    else
    {
        return TIMER_ERROR_NO_CALLBACK;
    }
    return 0;
}
