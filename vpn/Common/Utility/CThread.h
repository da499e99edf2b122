#pragma once

// Thread wrapper that runs worker threads.
class CThread
{
public:
    // The calling thread's POSIX identifier (pthread_self).
    static unsigned long GetCurrentThreadID();
};
