#pragma once

class CThread;

// What a CThread runs.
class IRunnable
{
public:
    // The work of the thread; its status becomes the thread's exit code.
    [[nodiscard]] virtual long Run() = 0;
    virtual ~IRunnable() = default;
    // A new thread object to run detached (fire-and-forget), or null.
    virtual CThread* Clone() = 0;
    // Disposes of such a clone after its run.
    virtual void Destroy() = 0;
};
