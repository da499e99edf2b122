#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Which thread drives something that threads share (a gateway conversation, the
// attempt of a request): one at a time, and again the one that drives it already
// (an operation may use another). A thread drives it while it holds a Hold; one
// that waits for another thread to give it up may give up itself at a deadline,
// or, without waiting, leave its work to the thread that drives it, which runs it
// as it gives the drive up. Any thread; the inner lock is held only to take and
// give up the drive. (A recursive timed mutex would do as much, but
// ThreadSanitizer does not see its timed lock.)
class CThreadDrive
{
public:
    // Drives it for as long as this lives, once held() says so.
    class Hold
    {
    public:
        // Waits until it is free or this thread drives it already, or until deadline
        // (time_point::max(): for as long as it takes).
        Hold(CThreadDrive& drive, std::chrono::steady_clock::time_point deadline);
        // Drives it, waiting for as long as it takes.
        explicit Hold(CThreadDrive& drive) : Hold(drive, std::chrono::steady_clock::time_point::max()) {}
        // Drives it when it is free or this thread drives it already; else left is
        // left to the thread that drives it, which runs left as it gives the drive
        // up for good (still driving it then), and held() is false here. Never waits.
        Hold(CThreadDrive& drive, std::function<void()> left);
        // Gives the drive up; the outermost hold of the thread first runs the work
        // left to it meanwhile.
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // False when the drive was not free by the deadline (or at once).
        bool held() const { return m_held; }

    private:
        CThreadDrive& m_drive;
        bool m_held = false;
    };

    CThreadDrive() = default;
    CThreadDrive(const CThreadDrive&) = delete;
    CThreadDrive& operator=(const CThreadDrive&) = delete;

private:
    // Waits on guard until this thread may drive it, or until deadline; then drives
    // it (one level deeper). Whether it does.
    bool take(std::unique_lock<std::mutex>& guard, std::chrono::steady_clock::time_point deadline);

    // Guards the driver, its depth and the work left to it.
    std::mutex m_lock;
    std::condition_variable m_free;
    std::thread::id m_driver;
    unsigned m_depth = 0;
    std::vector<std::function<void()>> m_left;
};
