#include "Common/Foundation/Utility/CThreadDrive.h"

CThreadDrive::Hold::Hold(CThreadDrive& drive, std::chrono::steady_clock::time_point deadline) : m_drive(drive)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(drive.m_lock);
    const auto free = [&] { return drive.m_driver == std::thread::id() || drive.m_driver == self; };
    if (deadline == std::chrono::steady_clock::time_point::max())
    {
        drive.m_free.wait(guard, free);
    }
    else if (!drive.m_free.wait_until(guard, deadline, free))
    {
        return;
    }
    drive.m_driver = self;
    ++drive.m_depth;
    m_held = true;
}

CThreadDrive::Hold::~Hold()
{
    if (!m_held)
    {
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(m_drive.m_lock);
        if (--m_drive.m_depth > 0)
        {
            return;
        }
        m_drive.m_driver = std::thread::id();
    }
    m_drive.m_free.notify_all();
}
