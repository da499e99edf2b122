#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// The clean-ups of requests' ends that were taken (queued, left to a request's
// road, or running) and are not done yet. The request's connect-cleanup mark is
// whether any is; the application's leaving (its detach, or the end of the
// manager's event loop) waits for them, at most the bound, before the agent link
// goes: each clean-up's logout has that bound of its own (Teardown::kLogoutLimit),
// so the agent usually hears of the end first, and a silent gateway holds the
// application's end back by the bound at most. Any thread.
class EndCleanups
{
public:
    explicit EndCleanups(std::chrono::milliseconds bound) : m_bound(bound) {}
    EndCleanups(const EndCleanups&) = delete;
    EndCleanups& operator=(const EndCleanups&) = delete;

    // An end's clean-up was taken, and is done (each taken one is done once).
    void taken();
    void done();
    // Whether a clean-up taken is not done yet.
    bool pending();

    // The application leaves: waits, at most the bound, until every clean-up taken
    // is done (logged when one is not). Only the first call waits.
    void leave();

private:
    const std::chrono::milliseconds m_bound;
    // Guards what follows; nothing is called under it.
    std::mutex m_lock;
    std::condition_variable m_changed;
    unsigned m_taken = 0;
    bool m_left = false;
};
