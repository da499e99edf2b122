#include "Common/Foundation/Utility/CThreadDrive.h"

#include <utility>

bool CThreadDrive::take(std::unique_lock<std::mutex>& guard, std::chrono::steady_clock::time_point deadline)
{
    const std::thread::id self = std::this_thread::get_id();
    const auto free = [&] { return m_driver == std::thread::id() || m_driver == self; };
    if (deadline == std::chrono::steady_clock::time_point::max())
    {
        m_free.wait(guard, free);
    }
    else if (!m_free.wait_until(guard, deadline, free))
    {
        return false;
    }
    m_driver = self;
    ++m_depth;
    return true;
}

CThreadDrive::Hold::Hold(CThreadDrive& drive, std::chrono::steady_clock::time_point deadline) : m_drive(drive)
{
    std::unique_lock<std::mutex> guard(drive.m_lock);
    m_held = drive.take(guard, deadline);
}

CThreadDrive::Hold::Hold(CThreadDrive& drive, std::function<void()> left) : m_drive(drive)
{
    std::unique_lock<std::mutex> guard(drive.m_lock);
    m_held = drive.take(guard, std::chrono::steady_clock::now());
    if (!m_held)
    {
        // Another thread drives it (and cannot have given it up since it was
        // found driving: that takes this lock).
        drive.m_left.push_back(std::move(left));
    }
}

CThreadDrive::Hold::~Hold()
{
    if (!m_held)
    {
        return;
    }
    std::unique_lock<std::mutex> guard(m_drive.m_lock);
    if (--m_drive.m_depth > 0)
    {
        return;
    }
    // The work left to this thread runs while it still drives, and so does the work
    // left meanwhile.
    while (!m_drive.m_left.empty())
    {
        std::vector<std::function<void()>> left = std::exchange(m_drive.m_left, {});
        m_drive.m_depth = 1;
        guard.unlock();
        for (const std::function<void()>& work : left)
        {
            work();
        }
        guard.lock();
        m_drive.m_depth = 0;
    }
    m_drive.m_driver = std::thread::id();
    guard.unlock();
    m_drive.m_free.notify_all();
}
