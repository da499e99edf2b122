/*
 * Starts programs with fork and exec, and waits for, signals or inspects processes by id. Launch
 * copies the arguments, settles the program path, verifies the file if asked, builds the
 * environment and gathers the results in a ChildPlan; after the fork, RunChild works from that
 * plan and ends in an exec or an exit. A child that is not detached is reported in m_pid and stays
 * a zombie after its end until WaitForProcess, Terminate or IsRunning reaps it. Reaping consumes
 * the exit status, so it can be read only once.
 */
#include "Common/Foundation/Process/CProcessApi.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Process/CUnixImpersonate.h"
#include "IVerifyFileSignature.h"
#include "StatusCodes.h"

extern char** environ;

namespace
{
constexpr unsigned int kInfiniteWait = 0xFFFFFFFF;
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr auto kTerminateTimeout = std::chrono::seconds(5);
constexpr int kExitPreparationFailed = 255;
constexpr int kExitProgramMissing = 238;
constexpr int kExitStartFailed = 239;
constexpr size_t kMaxDisplayEntry = 255;
constexpr size_t kMaxXauthorityEntry = 4095;

// Milliseconds of the monotonic clock, cut to 32 bits; differences stay right across the wrap.
std::uint32_t MonotonicMillis()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Unsigned subtraction copes with the wrap: a start of 0xFFFFFFF0 and a later reading of 0x10
    // differ by 0x20, which is 32 ms.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// A descriptor that closes itself.
class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
        {
            close(m_descriptor);
        }
    }
    // With two owners the same number would be closed twice, and the second close could hit a
    // descriptor opened in the meantime.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// Everything the child needs, prepared before the fork so that the child only
// makes async-signal-safe calls.
struct ChildPlan
{
    std::string programPath;
    // Both lists borrow their text from strings held by Launch, and exec needs a null pointer at
    // the end of each.
    std::vector<char*> arguments;
    std::vector<char*> environment;
    bool searchPath = false;
    bool detach = false;
    bool switchUser = false;
    CUnixImpersonate::UserRecord user;
    const char* workingDirectory = nullptr;
    int execDescriptor = -1;    // execute this descriptor instead of programPath
    int inheritDescriptor = -1; // keep this descriptor open across the exec
};

// Runs in the forked child and never returns. It allocates and logs nothing itself, because a lock
// held by another thread at the moment of the fork would stay locked here for good.
[[noreturn]] void RunChild(const ChildPlan& plan)
{
    if (plan.detach)
    {
        // The second fork lets the launcher reap the first child at once. The program itself loses
        // its parent and is adopted by the system, so it never becomes a zombie of the launcher.
        const pid_t grandchild = fork();
        if (grandchild < 0)
        {
            // _exit, unlike exit, skips the exit handlers and the stdio buffers copied from the
            // launcher, whose pending output would otherwise appear twice.
            _exit(kExitPreparationFailed);
        }
        if (grandchild > 0)
        {
            _exit(0);
        }
    }
    // The identity changes before chdir and exec, so the target user's rights decide whether the
    // directory can be entered and the program started.
    if (plan.switchUser)
    {
        const char* failedCall = nullptr;
        if (CUnixImpersonate::SwitchPermanently(plan.user, failedCall) != 0)
        {
            _exit(kExitPreparationFailed);
        }
    }
    if (plan.workingDirectory != nullptr && chdir(plan.workingDirectory) != 0)
    {
        // A missing working directory does not stop the program.
    }
    // The verified file was opened with O_CLOEXEC. Clearing the flag keeps it open past the exec,
    // for a reader that opens it through /proc/self/fd.
    if (plan.inheritDescriptor >= 0 && fcntl(plan.inheritDescriptor, F_SETFD, 0) != 0)
    {
        _exit(kExitPreparationFailed);
    }
    if (plan.execDescriptor >= 0)
    {
        fexecve(plan.execDescriptor, plan.arguments.data(), plan.environment.data());
    }
    else if (plan.searchPath)
    {
        execvpe(plan.programPath.c_str(), plan.arguments.data(), plan.environment.data());
    }
    else
    {
        execve(plan.programPath.c_str(), plan.arguments.data(), plan.environment.data());
    }
    // Reached only when the exec failed, since a successful one does not return. ENOENT can also
    // mean that the interpreter named by a script is missing.
    _exit(errno == ENOENT ? kExitProgramMissing : kExitStartFailed);
}

// Adds NAME=value entries, each replacing an entry of the same name. False for an
// entry without a name or without "=".
bool AddEnvironmentEntries(char** entries, std::vector<std::string>& environment)
{
    for (char** entry = entries; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0)
        {
            return false;
        }
        // The "=" belongs to the prefix, so "A=1" replaces "A=0" but leaves "AB=2" alone. Of two
        // entries with the same name the later one wins.
        const std::string prefix = text.substr(0, equals + 1);
        std::erase_if(environment, [&prefix](const std::string& existing) { return existing.starts_with(prefix); });
        environment.push_back(text);
    }
    return true;
}

bool IsScript(int descriptor)
{
    char start[2] = {};
    // pread leaves the file offset where it was. A file of fewer than two bytes does not count as
    // a script.
    return pread(descriptor, start, sizeof(start), 0) == 2 && start[0] == '#' && start[1] == '!';
}

// Reads the target user's entry (before the fork) and builds the child's environment.
long PrepareUserAndEnvironment(const CProcessApi::ProcessAttributes& attributes, ChildPlan& plan,
                               std::vector<std::string>& environment)
{
    plan.switchUser =
        attributes.m_bRunAsUser && attributes.m_pszUserName != nullptr && attributes.m_pszUserName[0] != '\0';
    if (plan.switchUser)
    {
        // The lookup has to happen in the launcher: reading the user database can allocate memory
        // and take locks, which a forked child of a threaded process must not do.
        if (CUnixImpersonate::LookupUser(attributes.m_pszUserName, plan.user) != 0)
        {
            return PROCESS_API_ERROR_USER_NOT_FOUND;
        }
        // The child gets a fresh environment: only the user's display, and the extra entries.
        if (attributes.m_pszDisplay != nullptr)
        {
            const std::string home = plan.user.home.empty() ? "/" : plan.user.home;
            // The limit counts the name as well: "DISPLAY=" takes 8 of the 255 characters, which
            // leaves 247 for the value.
            environment.push_back(std::string("DISPLAY=").append(attributes.m_pszDisplay).substr(0, kMaxDisplayEntry));
            environment.push_back(("XAUTHORITY=" + home + "/.Xauthority").substr(0, kMaxXauthorityEntry));
        }
    }
    else
    {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        {
            environment.emplace_back(*entry);
        }
    }
    // Added last, so that the caller's entries override both inherited ones and the DISPLAY and
    // XAUTHORITY set above.
    if (!AddEnvironmentEntries(attributes.m_ppEnvironment, environment))
    {
        VQC_LOG_DEBUG('E', "An environment entry is not of the form NAME=value.");
        return PROCESS_API_ERROR_BAD_PARAMETER;
    }
    return 0;
}

// Opens the file to verify, has the verifier check it through that descriptor and
// arranges for the child to run what was checked.
long VerifyProgram(IVerifyFileSignature* verifier, const CProcessApi::ProcessAttributes& attributes,
                   std::vector<std::string>& argumentTexts, ChildPlan& plan,
                   std::optional<FileDescriptor>& verifiedFile)
{
    if (verifier == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CProcessApi::Launch", PROCESS_API_ERROR_BAD_HANDLE, nullptr,
                            "No file signature verifier is set.");
        return PROCESS_API_ERROR_BAD_HANDLE;
    }
    const size_t verifyIndex = attributes.m_verifyArgIndex < argumentTexts.size() ? attributes.m_verifyArgIndex : 0;
    // Index 0 means programPath, because argumentTexts[0] lacks the directory. In a list of three,
    // index 2 means the last argument. The reference lets the code below rewrite that argument in
    // place.
    std::string& fileToVerify = verifyIndex == 0 ? plan.programPath : argumentTexts[verifyIndex];
    const int descriptor = open(fileToVerify.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        const int error = errno;
        VQC_LOG_RETURN_CODE('E', "open", error, nullptr, "%s", fileToVerify.c_str());
        return error == ENOENT ? PROCESS_API_ERROR_FILENOTFOUND : PROCESS_API_ERROR_UNKNOWN;
    }
    // Ownership goes to the caller's object, since the descriptor must still be open at the fork,
    // after this function has returned.
    verifiedFile.emplace(descriptor);
    // The verifier reads the opened file itself, and the same descriptor is what
    // the child runs, so the file cannot be replaced in between.
    const std::string openedPath = "/proc/self/fd/" + std::to_string(descriptor);
    std::vector<const char*> signers;
    if (attributes.m_pszSignerName != nullptr)
    {
        signers.push_back(attributes.m_pszSignerName);
    }
    const long result = verifier->IsValid(openedPath.c_str(), signers, attributes.m_signingEpoch,
                                          attributes.m_pszOriginalName, attributes.m_pszFileVersion);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "VerifyFileSignature IsValid", result, nullptr, "%s", fileToVerify.c_str());
        return result;
    }
    if (verifyIndex == 0)
    {
        // A binary needs no inherited descriptor: the kernel has already opened the file by the
        // time close-on-exec takes effect.
        plan.execDescriptor = descriptor;
        // A script is read by its interpreter through the descriptor's path.
        if (IsScript(descriptor))
        {
            plan.inheritDescriptor = descriptor;
        }
    }
    else
    {
        // The argument now reads, for example, "/proc/self/fd/7", so the started program opens the
        // checked file and not whatever the old path names by then.
        fileToVerify = openedPath;
        plan.inheritDescriptor = descriptor;
    }
    return 0;
}
} // namespace

long CProcessApi::Launch(ProcessAttributes& attributes, const char* program, ...)
{
    std::vector<const char*> arguments;
    arguments.push_back(program);
    // A null program stays in the list as its only element, and the other overload rejects it; the
    // variable arguments are not read in that case.
    if (program != nullptr)
    {
        va_list list;
        va_start(list, program);
        for (const char* argument = va_arg(list, const char*); argument != nullptr;
             argument = va_arg(list, const char*))
        {
            arguments.push_back(argument);
        }
        va_end(list);
    }
    return Launch(attributes, arguments);
}

long CProcessApi::Launch(ProcessAttributes& attributes, const std::vector<const char*>& arguments)
{
    // Cleared first, so an early return cannot leave the id of a previous launch behind.
    attributes.m_pid = 0;
    if (arguments.empty() || arguments[0] == nullptr)
    {
        return PROCESS_API_ERROR_BAD_PARAMETER;
    }
    // The copies supply the writable char pointers that exec takes, and they let VerifyProgram
    // replace an argument without touching the caller's text.
    std::vector<std::string> argumentTexts;
    for (const char* argument : arguments)
    {
        if (argument == nullptr)
        {
            break;
        }
        argumentTexts.emplace_back(argument);
    }

    ChildPlan plan;
    // Directory "/usr/bin" and program "gio" give "/usr/bin/gio", while the child still sees plain
    // "gio" as its argument 0. Without a directory, "gio" holds no slash and would be searched for
    // in PATH.
    plan.programPath = attributes.m_pszDirectory != nullptr ? attributes.m_pszDirectory : "";
    if (!plan.programPath.empty() && plan.programPath.back() != '/')
    {
        plan.programPath += '/';
    }
    plan.programPath += argumentTexts[0];
    plan.searchPath = plan.programPath.find('/') == std::string::npos;
    const bool privileged = geteuid() == 0 || attributes.m_bRunAsUser || attributes.m_bVerifySignature;
    // This must come before the signature check, which opens programPath directly: a bare name
    // would be taken there as a file in the current directory.
    if (plan.searchPath && privileged)
    {
        VQC_LOG_DEBUG('E', "Refusing to search PATH for \"%s\" in a privileged launch; a path is required.",
                      plan.programPath.c_str());
        return PROCESS_API_ERROR_BAD_PARAMETER;
    }

    // Declared at this level so that the descriptor outlives the fork. The launcher's copy closes
    // when Launch returns; the child has its own.
    std::optional<FileDescriptor> verifiedFile;
    if (attributes.m_bVerifySignature)
    {
        const long result = VerifyProgram(m_pVerifyFileSignature, attributes, argumentTexts, plan, verifiedFile);
        if (result != 0)
        {
            return result;
        }
    }
    std::vector<std::string> environment;
    const long result = PrepareUserAndEnvironment(attributes, plan, environment);
    if (result != 0)
    {
        return result;
    }

    // The pointers are taken only now that both lists are final. Replacing an argument or growing
    // a vector afterwards could leave them dangling.
    for (std::string& argument : argumentTexts)
    {
        plan.arguments.push_back(argument.data());
    }
    plan.arguments.push_back(nullptr);
    for (std::string& entry : environment)
    {
        plan.environment.push_back(entry.data());
    }
    plan.environment.push_back(nullptr);
    plan.detach = attributes.m_bDetach;
    plan.workingDirectory = attributes.m_pszWorkingDirectory;

    const pid_t pid = fork();
    if (pid < 0)
    {
        VQC_LOG_RETURN_CODE('E', "fork", errno, nullptr, nullptr);
        return PROCESS_API_ERROR_UNKNOWN;
    }
    if (pid == 0)
    {
        RunChild(plan);
    }
    if (plan.detach)
    {
        // The intermediate child ends as soon as it has forked the program.
        int status = 0;
        pid_t reaped = 0;
        do
        {
            reaped = waitpid(pid, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        if (reaped < 0)
        {
            VQC_LOG_RETURN_CODE('E', "waitpid", errno, nullptr, nullptr);
        }
        // m_pid stays 0: the intermediate child is gone, and the program's own id never reaches
        // this process.
        return 0;
    }
    // Success here means only that the fork worked. A failed exec shows up later, as exit status
    // 238 or 239 from WaitForProcess.
    attributes.m_pid = pid;
    return 0;
}

long CProcessApi::SetVerifyFileSignature(IVerifyFileSignature* verifier)
{
    if (verifier == nullptr)
    {
        return PROCESS_API_ERROR_BAD_PARAMETER;
    }
    m_pVerifyFileSignature = verifier;
    return 0;
}

long CProcessApi::WaitForProcess(int pid, unsigned int& exitCode, CCEvent* cancelEvent, bool, unsigned int timeoutMs)
{
    // waitpid reads 0 and negative ids as process groups or any child, so such an id could collect
    // the wrong process.
    if (pid <= 0)
    {
        return PROCESS_API_ERROR_BAD_PARAMETER;
    }
    // Preset to a failure value, so that a caller who looks only at exitCode does not take an
    // unfinished wait for success.
    exitCode = 1;
    int status = 0;
    bool collected = false;
    if (cancelEvent == nullptr && timeoutMs == kInfiniteWait)
    {
        pid_t reaped = 0;
        do
        {
            reaped = waitpid(pid, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        if (reaped < 0)
        {
            VQC_LOG_RETURN_CODE('E', "waitpid", errno, nullptr, nullptr);
            return PROCESS_API_ERROR_UNKNOWN;
        }
        collected = true;
    }
    else
    {
        m_waitStartMs = MonotonicMillis();
        // Comparing the elapsed time instead of an end time keeps the limit right across the
        // clock's wrap. With a limit of 0 the loop is not entered and the result is a timeout.
        while (MonotonicMillis() - m_waitStartMs < timeoutMs)
        {
            const pid_t reaped = waitpid(pid, &status, WNOHANG);
            // A signal that interrupts waitpid is no failure; the loop pauses and asks again.
            if (reaped < 0 && errno != EINTR)
            {
                VQC_LOG_DEBUG('E', "waitpid failed: %s", strerror(errno));
                return PROCESS_API_ERROR_UNKNOWN;
            }
            if (reaped == pid)
            {
                collected = true;
                break;
            }
            if (cancelEvent == nullptr)
            {
                std::this_thread::sleep_for(kPollInterval);
                continue;
            }
            // The wait on the event doubles as the pause between polls, so a cancel is noticed at
            // once and the end of the child within about 20 ms.
            const long waited = cancelEvent->WaitEvent(static_cast<unsigned int>(kPollInterval.count()), false, false);
            if (waited == 0)
            {
                // The child is neither stopped nor reaped here; the caller can wait for it again
                // or call Terminate.
                return PROCESS_API_ERROR_WAIT_INTERRUPTED;
            }
            if (waited != EVENT_ERROR_WAIT_TIMEOUT)
            {
                return PROCESS_API_ERROR_UNKNOWN;
            }
        }
    }
    if (!collected || !WIFEXITED(status))
    {
        return PROCESS_API_ERROR_WAIT_TIMEOUT;
    }
    exitCode = static_cast<unsigned int>(WEXITSTATUS(status));
    return 0;
}

long CProcessApi::Terminate(int pid)
{
    // For kill, 0 would signal the launcher's own process group and -1 every process it may
    // signal.
    if (pid <= 0)
    {
        return PROCESS_API_ERROR_BAD_PARAMETER;
    }
    if (kill(pid, SIGTERM) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "kill", errno, nullptr, nullptr);
        return PROCESS_API_ERROR_UNKNOWN;
    }
    bool killed = false;
    // The deadline is used twice, once after SIGTERM and once after SIGKILL, so the call can take
    // about 10 seconds in the worst case.
    auto deadline = std::chrono::steady_clock::now() + kTerminateTimeout;
    while (true)
    {
        const pid_t reaped = waitpid(pid, nullptr, WNOHANG);
        // ECHILD counts as done: there is no child with this id left to collect, for instance
        // because another call has reaped it.
        if (reaped == pid || (reaped < 0 && errno == ECHILD))
        {
            return 0;
        }
        if (reaped < 0 && errno != EINTR)
        {
            VQC_LOG_RETURN_CODE('E', "waitpid", errno, nullptr, nullptr);
            return PROCESS_API_ERROR_UNKNOWN;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            if (killed)
            {
                VQC_LOG_DEBUG('E', "Process %d did not end after SIGKILL.", pid);
                return PROCESS_API_ERROR_TERMINATE_FAILED;
            }
            VQC_LOG_DEBUG('W', "Process %d ignored SIGTERM; killing it.", pid);
            kill(pid, SIGKILL);
            killed = true;
            // SIGKILL cannot be ignored, but a process in an uninterruptible wait ends only after
            // that wait, hence the second period of grace.
            deadline = std::chrono::steady_clock::now() + kTerminateTimeout;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

long CProcessApi::IsRunning(int pid)
{
    if (pid <= 0)
    {
        return PROCESS_API_ERROR_BAD_PARAMETER;
    }
    // Without a status pointer the exit status is lost when this call reaps the child: a later
    // WaitForProcess on the id gets PROCESS_API_ERROR_UNKNOWN. Use WaitForProcess when the status
    // matters.
    const pid_t reaped = waitpid(pid, nullptr, WNOHANG);
    if (reaped == 0)
    {
        return 0;
    }
    if (reaped == pid)
    {
        return PROCESS_API_ERROR_NOTRUNNING;
    }
    return PROCESS_API_ERROR_UNKNOWN;
}

int CProcessApi::GetCurrentProcessId()
{
    return getpid();
}

long CProcessApi::SetThreadPriority(int& priority)
{
    // -1 is a valid nice value: only errno tells a failed read.
    errno = 0;
    // On Linux, id 0 with PRIO_PROCESS addresses the calling thread. The value is a nice value, so
    // a lower number means a higher priority.
    const int previous = getpriority(PRIO_PROCESS, 0);
    if (previous == -1 && errno != 0)
    {
        VQC_LOG_RETURN_CODE('W', "getpriority", errno, nullptr, nullptr);
        return PROCESS_API_ERROR_GET_THREAD_PRIORITY_FAILED;
    }
    if (setpriority(PRIO_PROCESS, 0, priority) != 0)
    {
        VQC_LOG_RETURN_CODE('W', "setpriority", errno, nullptr, nullptr);
        return PROCESS_API_ERROR_SET_THREAD_PRIORITY_FAILED;
    }
    // Written only after success, so the caller can pass the same variable again to restore the
    // old priority.
    priority = previous;
    return 0;
}

long CProcessApi::GetProcessPathName(int pid, char* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
    {
        return PROCESS_API_ERROR_BAD_PARAMETER;
    }
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink adds no terminator, so one byte is kept back: a buffer of 10 receives at most 9
    // characters, and a longer path is cut without an error.
    const ssize_t length = readlink(link.c_str(), buffer, static_cast<size_t>(size - 1));
    if (length < 0)
    {
        buffer[0] = '\0';
        return errno == ENOENT ? PROCESS_API_ERROR_PROCESS_NOT_FOUND : PROCESS_API_ERROR_UNEXPECTED;
    }
    buffer[length] = '\0';
    return 0;
}

// Reads /proc instead of calling waitpid, so it also works for processes that are not children and
// reaps nothing. A zombie ('Z') or a stopped process ('T') gives false.
bool CProcessApi::ProcessIsAlive(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!stat || !std::getline(stat, text))
    {
        return false;
    }
    // The command name in parentheses may itself hold ')': the state follows the last one.
    const size_t nameEnd = text.rfind(')');
    // In "42 (a) b) S 1" the last ')' is at index 8 and the state at index 10, after one blank; a
    // line too short to hold it is rejected.
    if (nameEnd == std::string::npos || nameEnd + 2 >= text.size())
    {
        return false;
    }
    const char state = text[nameEnd + 2];
    return state == 'R' || state == 'S' || state == 'D';
}
