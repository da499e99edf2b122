#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Which thread drives something that threads share (a gateway conversation, the
// attempt of a request): one at a time, and again the one that drives it already
// (an operation may use another). A thread drives it while it holds a Hold; one
// that waits for another thread to give it up may give up itself at a deadline.
// Any thread; the inner lock is held only to take and give up the drive. (A
// recursive timed mutex would do as much, but ThreadSanitizer does not see its
// timed lock.)
class CThreadDrive
{
public:
    // Drives the conversation for as long as it lives, once held() says so.
    class Hold
    {
    public:
        // Waits until the conversation is free or this thread drives it already, or
        // until deadline (time_point::max(): for as long as it takes).
        Hold(CThreadDrive& drive, std::chrono::steady_clock::time_point deadline);
        // Drives it, waiting for as long as it takes.
        explicit Hold(CThreadDrive& drive) : Hold(drive, std::chrono::steady_clock::time_point::max()) {}
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // False when the deadline passed before the conversation was free.
        bool held() const { return m_held; }

    private:
        CThreadDrive& m_drive;
        bool m_held = false;
    };

    CThreadDrive() = default;
    CThreadDrive(const CThreadDrive&) = delete;
    CThreadDrive& operator=(const CThreadDrive&) = delete;

private:
    // Guards the driver and its depth.
    std::mutex m_lock;
    std::condition_variable m_free;
    std::thread::id m_driver;
    unsigned m_depth = 0;
};
