#pragma once

// What an ApiThread runs.
class ApiRunnable
{
public:
    virtual ~ApiRunnable() = default;
    // The work of the thread; the result is not used.
    virtual void run() = 0;
};
