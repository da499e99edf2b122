#pragma once

#include <cstdint>
#include <vector>

class CCEvent;
class IVerifyFileSignature;

// Starts programs as child processes and waits for them. A launch can switch the
// child to another user (with that user's X display), detach it from the
// launcher, give it a working directory and extra environment entries, and refuse
// a file whose code signature does not verify.
//
// Every launch prepares everything (user lookup, environment, verified file) before
// it forks; the child only switches identity and directory and executes. A
// verified file is opened once, checked through its descriptor and executed from
// that same descriptor, so it cannot be swapped between the check and the start.
// Privileged launches (run as root, as another user, or with a signature check)
// need a program path that holds a "/": they never search PATH.
//
// Exit statuses of a child that did not start its program: 238 when the program
// file does not exist, 239 when starting it failed otherwise, 255 when the
// preparation in the child failed.
class CProcessApi
{
public:
    // Earliest signing time accepted by default: 2015-01-01T00:00:00Z.
    static constexpr unsigned long DEFAULT_SIGNING_EPOCH = 1420070400UL;

    struct ProcessAttributes
    {
        bool m_bRunAsUser = false;            // switch the child to m_pszUserName
        const char* m_pszDirectory = nullptr; // directory joined in front of the first argument
        const char* m_pszWorkingDirectory = nullptr;
        const char* m_pszDisplay = nullptr; // X display for a child that switches user
        bool m_bVerifySignature = false;
        const char* m_pszUserName = nullptr;
        char** m_ppEnvironment = nullptr; // extra NAME=value entries, null-terminated
        bool m_bDetach = false;           // run detached (double fork); no process id
        const char* m_pszSignerName = nullptr;
        const char* m_pszOriginalName = nullptr;
        unsigned long m_signingEpoch = DEFAULT_SIGNING_EPOCH;
        const char* m_pszFileVersion = nullptr;
        std::uint32_t m_verifyArgIndex = 0; // when not 0, the argument to verify instead of the program
        int m_pid = 0;                      // out: the child's id (0 when detached or not launched)
    };

    CProcessApi() = default;
    virtual ~CProcessApi() = default;
    CProcessApi(const CProcessApi&) = delete;
    CProcessApi& operator=(const CProcessApi&) = delete;

    // Arguments: program, then further const char* arguments up to a null.
    [[nodiscard]] virtual long Launch(ProcessAttributes& attributes, const char* program, ...)
        __attribute__((sentinel));
    // Starts the program named by the first argument: 0 when the child was created.
    [[nodiscard]] virtual long Launch(ProcessAttributes& attributes, const std::vector<const char*>& arguments);

    // The verifier consulted by launches that ask for a signature check (not owned).
    [[nodiscard]] long SetVerifyFileSignature(IVerifyFileSignature* verifier);

    // Waits for a child to end, at most timeoutMs (0xFFFFFFFF without a cancel event:
    // no limit), polling every 20 ms; cancelEvent, when given, interrupts the wait.
    // exitCode receives the exit status of a child that ended normally. The flag is
    // not used.
    [[nodiscard]] long WaitForProcess(int pid, unsigned int& exitCode, CCEvent* cancelEvent, bool unused,
                                      unsigned int timeoutMs);
    // Sends SIGTERM and reaps the process; one that is still there after a few
    // seconds is killed.
    [[nodiscard]] long Terminate(int pid);
    // 0 while the child runs; PROCESS_API_ERROR_NOTRUNNING once it has ended (reaped).
    [[nodiscard]] long IsRunning(int pid);
    int GetCurrentProcessId();
    // Sets the caller's scheduling priority, handing the old one back.
    [[nodiscard]] static long SetThreadPriority(int& priority);
    // The executable of a process, at most size - 1 bytes, NUL-terminated.
    [[nodiscard]] long GetProcessPathName(int pid, char* buffer, int size);
    // True when the process is running, sleeping or in uninterruptible wait.
    bool ProcessIsAlive(int pid);

private:
    IVerifyFileSignature* m_pVerifyFileSignature = nullptr;
    std::uint32_t m_waitStartMs = 0;
};
