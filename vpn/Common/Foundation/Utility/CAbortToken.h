#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <mutex>

// What ends the work done for one request: a mark that only goes forward (not
// aborted, then aborted, never back), which the work asks instead of keeping a
// flag of its own. Its owner aborts it; the layers below are handed it as a
// const reference or pointer, through which they can ask and wait but not abort.
//
// A wait of the work (a transfer, an answer, a pause) registers a wake with it
// (Wait) for as long as it waits: abort runs every wake registered, on the
// aborting thread under the token's lock, and a wait registered after the abort
// is not registered and says so. So a wait either sees the abort as it begins,
// or the abort wakes it. A wake only signals: it takes no lock under which a
// Wait is made or ended, and does not call the token. Any thread.
class CAbortToken
{
public:
    // A wake registered for as long as this lives; made after the abort, it is not
    // registered and aborted() says so, and the waiter then does not wait.
    class Wait
    {
    public:
        Wait(const CAbortToken& token, std::function<void()> wake);
        ~Wait();
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;

        // Whether the token was aborted before the wake was registered.
        bool aborted() const { return m_aborted; }

    private:
        const CAbortToken& m_token;
        std::list<std::function<void()>>::iterator m_entry;
        bool m_aborted = false;
    };

    CAbortToken() = default;
    CAbortToken(const CAbortToken&) = delete;
    CAbortToken& operator=(const CAbortToken&) = delete;

    bool isAborted() const;
    // Marks the token aborted and runs the wakes registered; false (and nothing
    // done) when it was aborted already.
    bool abort();
    // Waits time, or less once the token is aborted; true when it was aborted,
    // before the sleep or during it.
    bool sleepFor(std::chrono::milliseconds time) const;

private:
    // Guards the mark and the wakes; held while the wakes run.
    mutable std::mutex m_lock;
    bool m_aborted = false;
    mutable std::list<std::function<void()>> m_wakes;
};
