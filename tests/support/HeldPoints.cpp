#include "HeldPoints.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "Common/Foundation/Utility/CTestPoints.h"

namespace
{
std::atomic<HeldPoints*> g_pInstance{nullptr};
// Far beyond what a held thread takes to arrive, even under a sanitizer on a loaded machine.
constexpr std::chrono::seconds kArrivalBound{120};
} // namespace

HeldPoints::HeldPoints()
{
    g_pInstance = this;
    CTestPoints::setHook(&HeldPoints::reached);
}

HeldPoints::~HeldPoints()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ending = true;
    }
    m_changed.notify_all();
    CTestPoints::setHook(nullptr);
    // A thread still inside arrive() has left the wait (m_ending), but may not yet
    // have left the function: it takes the lock once more on its way out.
    std::lock_guard<std::mutex> guard(m_lock);
    g_pInstance = nullptr;
}

void HeldPoints::reached(const char* name)
{
    if (HeldPoints* instance = g_pInstance.load(); instance != nullptr)
    {
        instance->arrive(name);
    }
}

void HeldPoints::arrive(const std::string& name)
{
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Point& point = m_points[name];
        ++point.reached;
        action = point.action;
    }
    m_changed.notify_all();
    if (action)
    {
        action();
    }
    std::unique_lock<std::mutex> lock(m_lock);
    Point& point = m_points[name];
    if (!point.armed)
    {
        return;
    }
    point.armed = false;
    point.held = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return point.released || m_ending; });
    point.held = false;
    point.released = false;
}

void HeldPoints::hold(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_points[name].armed = true;
}

bool HeldPoints::waitUntilHeld(const std::string& name)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, kArrivalBound, [&] { return m_points[name].held; });
}

void HeldPoints::release(const std::string& name)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Point& point = m_points[name];
        point.armed = false;
        point.released = point.held;
    }
    m_changed.notify_all();
}

void HeldPoints::onReach(const std::string& name, std::function<void()> action)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_points[name].action = std::move(action);
}

int HeldPoints::count(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_points[name].reached;
}
