#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "RecordingApp.h"

// A recording application on the event model: the engine announces callbacks
// (EventAvailable, on the engine's thread) and the test's thread delivers them
// with ProcessEvents, as an application's own loop does.
class EventDrivenApp : public RecordingApp
{
public:
    void EventAvailable() override
    {
        RecordingApp::EventAvailable();
        std::lock_guard lock(m_availableMutex);
        m_available = true;
        m_changed.notify_all();
    }

    // Delivers the announced callbacks until done says so; afterEach runs after each
    // delivery (outside it: the event manager holds its queue while it delivers).
    // False when done did not come within limit.
    bool processUntil(const std::function<bool()>& done, std::chrono::seconds limit,
                      const std::function<void()>& afterEach = {})
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            {
                std::unique_lock lock(m_availableMutex);
                if (!m_changed.wait_until(lock, deadline, [this] { return m_available; }))
                {
                    return false;
                }
                m_available = false;
            }
            ProcessEvents();
            if (afterEach)
            {
                afterEach();
            }
        }
        return true;
    }

private:
    std::mutex m_availableMutex;
    std::condition_variable m_changed;
    bool m_available = false;
};
