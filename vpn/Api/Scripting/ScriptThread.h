#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Common/Foundation/Utility/CThread.h"

class CCEvent;

// Runs one connect, disconnect or captive-portal script as a child process and
// waits for it on a thread of its own. The script is started by its path with an
// argument vector of that path alone (no shell), in the script directory, with the
// inherited environment. Release interrupts the wait: the script is then
// terminated (SIGTERM, then reaped) when the terminate-on-next-event flag is set,
// else abandoned, its process id handed back to the caller for reaping later.
// Destroying the object abandons a script still running.
class CScriptThread : private CThread
{
public:
    // The status of creating the interrupt event goes to status.
    CScriptThread(long& status, const std::string& directory, const std::string& fileName, bool terminateOnNextEvent);
    ~CScriptThread() override;
    CScriptThread(const CScriptThread&) = delete;
    CScriptThread& operator=(const CScriptThread&) = delete;

    using CThread::Start;

    // Interrupts the wait (keepRunning clears the terminate flag first), waits for
    // the thread and gives the process id of an abandoned script, else 0.
    [[nodiscard]] long Release(int& abandonedPid, bool keepRunning);

private:
    // Launches the script and waits for it: 0 when it ended by itself,
    // SCRIPTTHREAD_ERROR_INTERRUPT_EVENT_SET when the wait was interrupted.
    [[nodiscard]] long Run() override;
    [[nodiscard]] long interruptAndWait();

    std::string m_directory;
    std::string m_fileName;
    // Cleared by Release on the caller's thread, read by Run after the interrupt.
    std::atomic<bool> m_bTerminateOnNextEvent;
    std::unique_ptr<CCEvent> m_pInterruptEvent;
    int m_abandonedPid = 0;
};
