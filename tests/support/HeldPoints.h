#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// Holds threads at the code's named points (CTestPoints) for one test, to force
// the order in which two threads meet: hold(name) makes the next thread that
// reaches the point wait there until release(name), and waitUntilHeld(name)
// waits until one does; onReach(name, action) runs action on every thread that
// reaches the point, before a hold. One instance at a time: it installs the hook
// while it lives, and its end lets every held thread go.
class HeldPoints
{
public:
    HeldPoints();
    ~HeldPoints();
    HeldPoints(const HeldPoints&) = delete;
    HeldPoints& operator=(const HeldPoints&) = delete;

    // The next thread that reaches name waits there until release(name).
    void hold(const std::string& name);
    // Waits until a thread is held at name; false when none came within a bound
    // far out of a test's reach (the test then fails instead of hanging).
    bool waitUntilHeld(const std::string& name);
    // Lets the thread held at name (or the one that will be) go on.
    void release(const std::string& name);
    // Runs action on each thread that reaches name (on that thread, with nothing held).
    void onReach(const std::string& name, std::function<void()> action);
    // How many times threads reached name.
    int count(const std::string& name);

private:
    struct Point
    {
        bool armed = false;
        bool held = false;
        bool released = false;
        int reached = 0;
        std::function<void()> action;
    };

    static void reached(const char* name);
    void arrive(const std::string& name);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::string, Point> m_points;
    bool m_ending = false;
};
