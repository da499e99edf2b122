#pragma once

#include <atomic>

// Named points in the code where a test may hold the thread that reaches them, so
// that it can force the order in which two threads meet (a cancel and the step it
// ends, a late report and the end of a request) instead of hoping that a run hits
// it. Only tests install a hook (tests/support/HeldPoints.h): the shipped program
// never does, and reaching a point then costs one atomic load.
//
// A point's name says where it is: "<class>.<what has just happened>".
class CTestPoints
{
public:
    using Hook = void (*)(const char* name);

    // Called by every thread that reaches a point; the hook, when installed, runs
    // on that thread.
    static void reach(const char* name)
    {
        if (const Hook hook = sm_hook.load(std::memory_order_acquire); hook != nullptr)
        {
            hook(name);
        }
    }
    // Used by tests only: installs the hook (null removes it).
    static void setHook(Hook hook) { sm_hook.store(hook, std::memory_order_release); }

private:
    static std::atomic<Hook> sm_hook;
};
