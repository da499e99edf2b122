/*
 * Runs a command line through the shell and hands its standard output to a stream, a string or a
 * list of lines. The Execute overloads meet in run, which takes popen when no time limit is given
 * and otherwise a fork with its own pipe, polled against a deadline. The result tells of starting
 * the command and reading from it, not of its exit status. In the timed path the child leads a
 * process group of its own, so that a timeout can also end what the shell started.
 */
#include "Common/Foundation/Utility/CCommandShell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/AutoPipe.h"
#include "StatusCodes.h"

namespace
{
constexpr size_t kPieceSize = 1024;
constexpr auto kKillTimeout = std::chrono::seconds(5);
constexpr auto kReapInterval = std::chrono::milliseconds(10);

using Clock = std::chrono::steady_clock;

// Kills the command's process group (the shell and everything it started) and
// collects the shell, giving up after a few seconds.
void KillAndReap(pid_t pid, const char* command)
{
    // A negative pid addresses the group. If that fails, for instance because there is no such
    // group, the shell alone is killed.
    if (kill(-pid, SIGKILL) != 0)
    {
        kill(pid, SIGKILL);
    }
    const Clock::time_point killed = Clock::now();
    while (true)
    {
        // WNOHANG returns 0 while the shell still runs, so the loop looks every 10 ms for up to 5
        // s, about 500 times. An error other than EINTR means there is no child left to collect.
        const pid_t reaped = waitpid(pid, nullptr, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno != EINTR))
        {
            return;
        }
        if (Clock::now() - killed > kKillTimeout)
        {
            VQC_LOG_DEBUG('E',
                          "External Command: \"%s\" did not respond to SIGKILL within the termiation timeout period.",
                          command);
            return;
        }
        std::this_thread::sleep_for(kReapInterval);
    }
}

// Moves one piece from the descriptor to the stream: the byte count, 0 at the end, -1 on failure.
ssize_t CopyPiece(int descriptor, std::ostream& output)
{
    char buffer[kPieceSize];
    const ssize_t count = read(descriptor, buffer, sizeof(buffer));
    if (count < 0)
    {
        if (errno != EINTR && errno != EAGAIN)
        {
            VQC_LOG_RETURN_CODE('E', "read", errno, nullptr, nullptr);
        }
        return -1;
    }
    output.write(buffer, count);
    return count;
}
} // namespace

std::mutex CCommandShell::sm_forkMutex;

CCommandShell::CCommandShell(CommandText command) : m_command(command.Get() != nullptr ? command.Get() : "") {}

long CCommandShell::Execute(std::string& output, unsigned int timeoutSeconds)
{
    std::ostringstream collected;
    const long result = run(m_command.c_str(), collected, timeoutSeconds);
    // Set on failure too, so the caller sees what arrived before a timeout or read error.
    output = collected.str();
    return result;
}

long CCommandShell::Execute(std::ofstream& output, unsigned int timeoutSeconds)
{
    return run(m_command.c_str(), output, timeoutSeconds);
}

long CCommandShell::Execute(CommandText command, std::ostream& output, unsigned int timeoutSeconds)
{
    if (command.Get() == nullptr)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    return run(command.Get(), output, timeoutSeconds);
}

long CCommandShell::Execute(std::list<std::string>& lines)
{
    std::string output;
    const long result = Execute(output, 0);
    if (result == 0)
    {
        ExtractLines(output, lines);
    }
    return result;
}

long CCommandShell::Execute(CommandText command, std::list<std::string>& lines)
{
    if (command.Get() == nullptr)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    std::ostringstream collected;
    const long result = run(command.Get(), collected, 0);
    if (result == 0)
    {
        ExtractLines(collected.str(), lines);
    }
    return result;
}

long CCommandShell::ExecuteAndLogResults()
{
    const Clock::time_point start = Clock::now();
    std::list<std::string> lines;
    const long result = Execute(lines);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCommandShell::Execute", result, nullptr, nullptr);
        return result;
    }
    std::string joined;
    for (const std::string& line : lines)
    {
        joined += line;
        joined += '\n';
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    VQC_LOG_DEBUG('I', "Command '%s' took %u ms. Output: %s", m_command.c_str(), static_cast<unsigned>(elapsed.count()),
                  joined.c_str());
    return 0;
}

void CCommandShell::ExtractLines(const std::string& text, std::list<std::string>& lines)
{
    // Lines are appended to what the list already holds. A line needs its '\n' and is cut at its
    // first '\r': "a\r\nb\nc" adds "a" and "b", while "c" is not added.
    size_t lineStart = 0;
    for (size_t lineEnd = text.find('\n'); lineEnd != std::string::npos; lineEnd = text.find('\n', lineStart))
    {
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        const size_t carriageReturn = line.find('\r');
        if (carriageReturn != std::string::npos)
        {
            line.erase(carriageReturn);
        }
        lines.push_back(std::move(line));
        lineStart = lineEnd + 1;
    }
}

long CCommandShell::run(const char* command, std::ostream& output, unsigned int timeoutSeconds)
{
    // Reads the first character, so command must not be null: the static overloads check that, and
    // the constructor turns null into an empty text, which ends here.
    if (command[0] == '\0')
    {
        return GLOBAL_ERROR_NOT_INITIALIZED;
    }
    if (timeoutSeconds == 0)
    {
        return ExecuteNoTimeoutHelper(command, output);
    }
    return ExecuteTimeoutHelper(command, output, timeoutSeconds);
}

long CCommandShell::ExecuteNoTimeoutHelper(const char* command, std::ostream& output)
{
    // The "r" reads the command's output; the "e" makes the descriptor close-on-exec, so programs
    // started meanwhile by other threads do not inherit it.
    FILE* stream = popen(command, "re");
    if (stream == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "popen", errno, nullptr, nullptr);
        return GLOBAL_ERROR_UNEXPECTED;
    }
    long result = 0;
    char buffer[kPieceSize];
    while (true)
    {
        const size_t count = fread(buffer, 1, sizeof(buffer), stream);
        output.write(buffer, static_cast<std::streamsize>(count));
        // fread returns less than a full buffer only at the end or on an error. 2500 bytes arrive
        // as 1024, 1024 and 452, and the 452 end the loop; after exactly 2048 bytes a read of 0
        // does.
        if (count < sizeof(buffer))
        {
            if (ferror(stream) != 0)
            {
                VQC_LOG_RETURN_CODE('E', "fread", errno, nullptr, nullptr);
                result = GLOBAL_ERROR_UNEXPECTED;
            }
            break;
        }
    }
    // pclose waits for the shell to end. Its failure is logged but does not change the result,
    // which depends on the reading alone.
    if (pclose(stream) == -1)
    {
        VQC_LOG_RETURN_CODE('E', "pclose", errno, nullptr, nullptr);
    }
    return result;
}

long CCommandShell::ExecuteTimeoutHelper(const char* command, std::ostream& output, unsigned int timeoutSeconds)
{
    // Held until this side's write end is closed. A child forked by another call in between would
    // carry a copy of that end, and the pipe reports its end only once every copy is closed.
    std::unique_lock<std::mutex> forkLock(sm_forkMutex);
    long status = 0;
    AutoPipe pipe(status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AutoPipe::AutoPipe", GLOBAL_ERROR_UNEXPECTED, nullptr, nullptr);
        return GLOBAL_ERROR_UNEXPECTED;
    }
    const char* const arguments[] = {"sh", "-c", command, nullptr};
    const int writeEnd = pipe.GetEnd(AutoPipe::WRITE_END);
    const pid_t pid = fork();
    if (pid < 0)
    {
        VQC_LOG_RETURN_CODE('E', "fork", errno, nullptr, nullptr);
        return GLOBAL_ERROR_UNEXPECTED;
    }
    if (pid == 0)
    {
        // Only async-signal-safe calls from here on. Both pipe ends are
        // close-on-exec; the copy on standard output is not.
        setpgid(0, 0);
        // The pipe can get descriptor 1 itself when standard output was closed. dup2 onto the same
        // number would leave close-on-exec set, so the flag is cleared instead.
        if (writeEnd == STDOUT_FILENO)
        {
            if (fcntl(writeEnd, F_SETFD, 0) != 0)
            {
                _exit(1);
            }
        }
        else if (dup2(writeEnd, STDOUT_FILENO) < 0)
        {
            _exit(1);
        }
        execv("/bin/sh", const_cast<char* const*>(arguments));
        _exit(1);
    }
    // Set the group from this side too, so that it exists before any kill.
    setpgid(pid, pid);
    // The child holds its own copy; closing ours only lets the read see the end.
    static_cast<void>(pipe.Close(AutoPipe::WRITE_END));
    forkLock.unlock();

    const int readEnd = pipe.GetEnd(AutoPipe::READ_END);
    const Clock::time_point start = Clock::now();
    const auto limit = std::chrono::seconds(timeoutSeconds);
    bool outputComplete = false;
    while (true)
    {
        if (!outputComplete)
        {
            pollfd descriptor = {readEnd, POLLIN, 0};
            // Waits about 1 ms at most, so the limit below is checked even while the command is
            // silent.
            const int ready = poll(&descriptor, 1, 1);
            if (ready < 0 && errno != EINTR)
            {
                VQC_LOG_RETURN_CODE('E', "poll", errno, nullptr, nullptr);
                KillAndReap(pid, command);
                return GLOBAL_ERROR_UNEXPECTED;
            }
            const short events = ready > 0 ? descriptor.revents : 0;
            if ((events & (POLLERR | POLLNVAL)) != 0)
            {
                KillAndReap(pid, command);
                return GLOBAL_ERROR_UNEXPECTED;
            }
            // The writers are gone but bytes remain, so the rest is read before the output counts
            // as complete.
            if ((events & POLLIN) != 0 && (events & POLLHUP) != 0)
            {
                while (CopyPiece(readEnd, output) > 0)
                {
                }
                outputComplete = true;
            }
            else if ((events & POLLIN) != 0)
            {
                // Only one piece of up to 1024 bytes per round, so a command that writes without
                // pause still meets the limit.
                outputComplete = CopyPiece(readEnd, output) == 0;
            }
            else if ((events & POLLHUP) != 0)
            {
                outputComplete = true;
            }
        }
        else
        {
            // The command closed its output; it still has to end within the limit.
            const pid_t reaped = waitpid(pid, nullptr, WNOHANG);
            if (reaped == pid || (reaped < 0 && errno != EINTR))
            {
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The limit covers output and exit together. With a limit of 5 s, "sleep 100 &" lets the
        // shell exit at once, but sleep keeps the write end open, so the run ends here after 5 s
        // and the kill reaches sleep through the group.
        if (Clock::now() - start >= limit)
        {
            VQC_LOG_DEBUG('E', "External Command: \"%s\" has timed out.", command);
            KillAndReap(pid, command);
            return GLOBAL_ERROR_UNEXPECTED;
        }
    }
}
