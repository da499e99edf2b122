#pragma once

#include <vector>

class CTimer;

// The timers of one execution context. Starting a timer appends it to the running
// list; the next expiry pass sorts it. A list belongs to its loop's thread; it has
// no lock.
class CTimerList
{
public:
    CTimerList() = default;
    // Detaches the remaining timers (their expiry is left as it was).
    ~CTimerList();
    CTimerList(const CTimerList&) = delete;
    CTimerList& operator=(const CTimerList&) = delete;

    [[nodiscard]] long AddTimer(CTimer* timer);
    [[nodiscard]] long RemoveTimer(CTimer* timer);
    [[nodiscard]] long addTimerToRunning(CTimer* timer);
    [[nodiscard]] long removeTimerFromRunning(CTimer* timer);

    // Milliseconds to the next expiry: 0xFFFFFFFF when no timer runs, 0 when one is due.
    [[nodiscard]] long TimeToExpired(unsigned long& ms);
    // Fires, in expiry order, every timer due at the start of the pass.
    [[nodiscard]] long CheckExpired();

    // Sort order: running timers by expiry, then null or stopped ones.
    static int compareTimers(const CTimer** first, const CTimer** second);

private:
    bool isMember(const CTimer* timer) const;
    [[nodiscard]] long checkRunningEntry(const CTimer* timer) const;

    bool m_bSorted = true;
    // Counts expiry passes, so that a pass can tell the timers started by its own
    // callbacks: the clock may not have moved since the pass began.
    unsigned long m_pass = 0;
    std::vector<CTimer*> m_timers;
    std::vector<CTimer*> m_running;
};
