#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

#include "Common/Foundation/Utility/CAbortToken.h"

// The clean-ups of requests' ends that were taken (queued, left to a request's
// road, or running) and the logouts they make by themselves, for a request that
// nobody cancelled. While the application stays attached, such a logout keeps the
// transport's own limits. Once the application leaves (its detach, or the end of
// the manager's event loop), the clean-ups taken get at most the bound to end: a
// logout still under way then is aborted, and one that starts later ends at the
// same time. So a gateway that answers in time is still logged out, and one that
// does not holds the application's end back by the bound at most. Any thread.
class EndCleanups
{
public:
    explicit EndCleanups(std::chrono::milliseconds bound) : m_bound(bound) {}
    EndCleanups(const EndCleanups&) = delete;
    EndCleanups& operator=(const EndCleanups&) = delete;

    // An end's clean-up was taken, and is done (each taken one is done once).
    void taken();
    void done();

    // A logout the clean-up makes by itself, under way while this lives.
    class Logout
    {
    public:
        explicit Logout(EndCleanups& cleanups);
        ~Logout();
        Logout(const Logout&) = delete;
        Logout& operator=(const Logout&) = delete;

        // The logout's own end: aborted once the application has left and the
        // bound has passed.
        std::shared_ptr<const CAbortToken> end() const { return m_pEnd; }
        // time_point::max() while the application stays attached, else the bound
        // from the application's leaving.
        std::chrono::steady_clock::time_point deadline() const { return m_deadline; }

    private:
        EndCleanups& m_cleanups;
        const std::shared_ptr<CAbortToken> m_pEnd = std::make_shared<CAbortToken>();
        std::list<std::shared_ptr<CAbortToken>>::iterator m_entry;
        std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
    };

    // The application leaves: waits, at most the bound, until every clean-up taken
    // is done, then aborts the logouts still under way. Only the first call waits.
    void leave();

private:
    const std::chrono::milliseconds m_bound;
    // Guards what follows; nothing is called under it but the aborts.
    std::mutex m_lock;
    std::condition_variable m_changed;
    unsigned m_taken = 0;
    // When the application left, plus the bound (max() while it stays).
    std::chrono::steady_clock::time_point m_end = std::chrono::steady_clock::time_point::max();
    std::list<std::shared_ptr<CAbortToken>> m_logouts;
};
