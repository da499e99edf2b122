#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Common/Foundation/Utility/CThread.h"

// The time limit of a headend selection: a one-shot timer on a thread of its own
// that calls its callback once when the limit passes, unless stopped first. Any
// thread may stop it, the callback's own included; a callback that has begun runs
// to its end, and the object's destruction waits for it.
class CSelectionTimer : public CThread
{
public:
    using Callback = void (*)(void* data, unsigned long timerData);

    CSelectionTimer(Callback callback, void* data);
    // Stops the timer and joins its thread.
    ~CSelectionTimer() override;
    CSelectionTimer(const CSelectionTimer&) = delete;
    CSelectionTimer& operator=(const CSelectionTimer&) = delete;

    // Starts the thread with the limit; the status of the thread's start.
    [[nodiscard]] long StartTimer(unsigned long ms);
    // After this no callback begins. Never waits.
    void StopTimer();

    // The thread: waits for the limit or the stop.
    [[nodiscard]] long Run() override;

private:
    Callback m_callback;
    void* m_data;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_started = false;
    bool m_stopped = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
};
