#include "Api/apiDoc/examples/CLI/CLISignalWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "StatusCodes.h"
#ifdef VQC_CLI_TEST_POINTS
#include "Common/Foundation/Utility/CTestPoints.h"
#endif

std::atomic<int> CLISignalWatcher::sm_signalWriteFd{-1};

namespace
{
constexpr int kSignals[] = {SIGINT, SIGTERM};
// Written to the signal pipe by the destructor: the thread ends.
constexpr unsigned char kStop = 0;
// How a shell reports a program that a signal ended.
constexpr int kSignalExitBase = 128;
} // namespace

CLISignalWatcher::NotHere::NotHere()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kSignals)
    {
        sigaddset(&signals, signal);
    }
    // Fails only for an invalid "how", which SIG_BLOCK is not.
    static_cast<void>(::pthread_sigmask(SIG_BLOCK, &signals, &m_previous));
}

CLISignalWatcher::NotHere::~NotHere()
{
    static_cast<void>(::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr));
}

CLISignalWatcher::CLISignalWatcher(long& result, std::function<void()> onSignal) : m_onSignal(std::move(onSignal))
{
    result = 0;
    m_signalPipe = std::make_unique<AutoPipe>(result);
    if (result == 0)
    {
        m_interruptPipe = std::make_unique<AutoPipe>(result);
    }
    // The handler must never block: a full pipe already holds a signal to read.
    if (result == 0 && ::fcntl(m_signalPipe->GetEnd(AutoPipe::WRITE_END), F_SETFL, O_NONBLOCK) != 0)
    {
        result = GLOBAL_ERROR_UNEXPECTED;
    }
    if (result != 0)
    {
        return;
    }
    sm_signalWriteFd = m_signalPipe->GetEnd(AutoPipe::WRITE_END);
    m_thread = std::thread(&CLISignalWatcher::run, this);
    struct sigaction action = {};
    action.sa_handler = &CLISignalWatcher::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
    {
        // Fails only for a signal that cannot be caught, which these two can.
        static_cast<void>(::sigaction(signal, &action, nullptr));
    }
}

CLISignalWatcher::~CLISignalWatcher()
{
    if (!m_thread.joinable())
    {
        return;
    }
    // Not the default action again: the kernel would end the process by the signal
    // after its status was decided (the tunnel may be up and handed over).
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int signal : kSignals)
    {
        static_cast<void>(::sigaction(signal, &ignore, nullptr));
    }
    sm_signalWriteFd = -1;
    [[maybe_unused]] const ssize_t written = ::write(m_signalPipe->GetEnd(AutoPipe::WRITE_END), &kStop, 1);
    m_thread.join();
#ifdef VQC_CLI_TEST_POINTS
    // Test builds only: a test sends a signal here, as the client is torn down.
    CTestPoints::reach("CLISignalWatcher.stopped");
#endif
}

int CLISignalWatcher::interruptFd() const
{
    return m_interruptPipe != nullptr ? m_interruptPipe->GetEnd(AutoPipe::READ_END) : -1;
}

int CLISignalWatcher::exitStatusFor(int signal)
{
    return kSignalExitBase + signal;
}

int CLISignalWatcher::settledStatus() const
{
    const int settled = m_settled;
    return settled == kSignalStatus ? exitStatusFor(m_signal) : settled;
}

void CLISignalWatcher::onSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(sm_signalWriteFd.load(), &number, 1);
    errno = savedErrno;
}

void CLISignalWatcher::run()
{
    const int readFd = m_signalPipe->GetEnd(AutoPipe::READ_END);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;)
    {
        int timeoutMs = -1;
        if (deadline)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd ready{readFd, POLLIN, 0};
        const int count = ::poll(&ready, 1, timeoutMs);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count == 0)
        {
            exitNow();
        }
        unsigned char number = kStop;
        if (count < 0 || ::read(readFd, &number, 1) != 1 || number == kStop)
        {
            return;
        }
        if (!deadline)
        {
            deadline = std::chrono::steady_clock::now() + kExitBound;
            take(number);
        }
    }
}

void CLISignalWatcher::take(int signal)
{
    m_signal = signal;
    const unsigned char mark = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_interruptPipe->GetEnd(AutoPipe::WRITE_END), &mark, 1);
#ifdef VQC_CLI_TEST_POINTS
    // Test builds only: a test acts here to force the order of the signal and the
    // engine's news. The program that is shipped, and one built from the installed
    // headers, has no such point.
    CTestPoints::reach("CLISignalWatcher.signalRecorded");
#endif
    m_onSignal();
}

void CLISignalWatcher::exitNow() const
{
    static const char kText[] = "The request did not end in time after the interruption.\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, kText, sizeof(kText) - 1);
    ::_exit(settledStatus());
}
