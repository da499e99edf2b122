#pragma once

#include "Common/Foundation/Utility/CTimeVal.h"

class CTimerList;
class ITimerCB;

// A one-shot millisecond timer. It belongs to one CTimerList (and so to the thread
// that steps that list's execution context) from construction to destruction.
class CTimer
{
public:
    using TimerCallback = void (*)(void* userData, unsigned long timerData);

    // A stopped timer with a plain callback; joins list when it is not null.
    CTimer(long& status, CTimerList* list, TimerCallback callback, void* userData, unsigned long timerData);
    // The same with a callback object.
    CTimer(long& status, CTimerList* list, ITimerCB* callback, void* userData, unsigned long timerData);
    ~CTimer();
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    // A callback that does nothing, for timers that only bound a wait.
    static void EmptyOnTimerExpired(void* userData, unsigned long timerData);

    // Expires ms milliseconds from now; restarts a running timer.
    [[nodiscard]] long StartTimer(unsigned long ms);
    // Stops the timer; stopping a stopped timer is not an error.
    [[nodiscard]] long StopTimer();
    // Milliseconds until expiry (0 when past); TIMER_ERROR_TIMER_NOT_RUNNING when stopped.
    [[nodiscard]] long TimeToExpired(unsigned long& ms) const;
    // For a timer polled by hand: fires it when its time has come.
    [[nodiscard]] long CheckExpired();

    bool IsRunning() const { return m_bRunning; }
    CTimerList* GetTimerList() const { return m_pTimerList; }
    const CTimeVal& GetExpiry() const { return m_expiry; }

    // Membership, kept by CTimerList.
    [[nodiscard]] long setTimerList(CTimerList* list);
    void setRunning(bool running) { m_bRunning = running; }
    // The expiry pass of its list during which the timer was last started.
    void setStartPass(unsigned long pass) { m_startPass = pass; }
    unsigned long GetStartPass() const { return m_startPass; }
    // Clears the expiry, then calls the callback (object before function), which may
    // start the timer again.
    [[nodiscard]] long processExpiredTimer();

private:
    CTimer(ITimerCB* callbackObject, TimerCallback callback, void* userData, unsigned long timerData);
    [[nodiscard]] long basicConstructor(CTimerList* list);

    CTimerList* m_pTimerList = nullptr;
    bool m_bRunning = false;
    ITimerCB* m_pTimerCB;
    TimerCallback m_pfnTimerCB;
    void* m_pUserData;
    unsigned long m_timerData;
    CTimeVal m_expiry;
    unsigned long m_startPass = 0;
};
