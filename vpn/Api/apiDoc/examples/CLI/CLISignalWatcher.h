#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include "Common/Foundation/Utility/AutoPipe.h"

// Catches SIGINT and SIGTERM while the command-line client runs, so that an
// interrupted request is ended through the API instead of by the kernel.
//
// The handler only writes the signal's number to a pipe. A thread of the watcher
// reads it: the first signal is recorded, interruptFd() becomes readable for good
// (a blocking read of the user's input polls it and gives up), and the callback
// runs on that thread (the client wakes its request's wait). A process still
// running kExitBound after the first signal (its request could not be ended in
// time, or its detach is slow) is ended by the watcher with the status the
// client has settled so far (settle). Later signals change nothing, and once the
// watcher has stopped the two signals are ignored for the rest of the process. One
// watcher per process. Test builds (VQC_CLI_TEST_POINTS) reach the named point
// "CLISignalWatcher.signalRecorded" on the watcher's thread once the signal is
// recorded and interruptFd() readable, before the callback runs, and
// "CLISignalWatcher.stopped" on the destroying thread once the watcher has stopped.
class CLISignalWatcher
{
public:
    // While it lives, the calling thread does not take SIGINT and SIGTERM: they
    // reach the watcher's thread, which waits in poll, or another. For a thread's
    // long wait on a condition variable: ThreadSanitizer's runtime may hold back
    // the handler of a signal that lands on a thread blocked there until the wait
    // ends. Threads started meanwhile would keep the block: start none.
    class NotHere
    {
    public:
        NotHere();
        ~NotHere();
        NotHere(const NotHere&) = delete;
        NotHere& operator=(const NotHere&) = delete;

    private:
        sigset_t m_previous;
    };

    // Within 2 s of the signal, the process's own end included.
    static constexpr std::chrono::milliseconds kExitBound{1900};
    // Settled while nothing the run started is left to end (the start): the
    // process ends as the signal would have ended it, exitStatusFor(signal()).
    static constexpr int kSignalStatus = -1;

    // Installs the handlers and starts the thread. result: 0, or the status of a
    // pipe that could not be made; the signals then keep their default action.
    CLISignalWatcher(long& result, std::function<void()> onSignal);
    // Stops the thread and leaves SIGINT and SIGTERM ignored until the process
    // ends: the client's exit status is decided by then, and a signal that comes
    // while the API under it is torn down, or later, does not change it.
    ~CLISignalWatcher();
    CLISignalWatcher(const CLISignalWatcher&) = delete;
    CLISignalWatcher& operator=(const CLISignalWatcher&) = delete;

    // The first signal caught, 0 while none came.
    int signal() const { return m_signal; }
    // Readable from the first signal on; -1 without a watcher thread.
    int interruptFd() const;
    // The exit status a shell gives a program that the signal ended: 128 plus its
    // number (130 for SIGINT, 143 for SIGTERM).
    static int exitStatusFor(int signal);
    // Any thread: the status the process ends with when kExitBound passes, what
    // the client's request leaves as far as it is known (kSignalStatus, 0 or 1).
    void settle(int status) { m_settled = status; }
    // The settled status, kSignalStatus given as exitStatusFor(signal()).
    int settledStatus() const;

private:
    static void onSignal(int signal);
    void run();
    // Records the first signal and tells the client.
    void take(int signal);
    [[noreturn]] void exitNow() const;

    // The write end of the signal pipe, for the handler.
    static std::atomic<int> sm_signalWriteFd;

    std::function<void()> m_onSignal;
    std::unique_ptr<AutoPipe> m_signalPipe;
    std::unique_ptr<AutoPipe> m_interruptPipe;
    std::atomic<int> m_signal{0};
    std::atomic<int> m_settled{kSignalStatus};
    std::thread m_thread;
};
