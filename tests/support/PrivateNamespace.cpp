/*
 * Runs a program or a function in a forked child with its own mount and network namespaces, and
 * collects its output and the way it ended. The constructor lays out a temporary root with the
 * child's "/opt", its home and a rewritten password file, and the destructor deletes it. run and
 * runFunction each hand a body to runChild, which forks, lets the child enter the namespaces
 * before the body, and reads two pipes until the child ends or the deadline passes. A set-up
 * failure reaches the parent as text on stderr and a fixed exit status.
 */
#include "PrivateNamespace.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

#include "PrivateFolder.h"

extern char** environ;

namespace vqc_test
{

namespace
{

// The folders of "/opt" that the namespace keeps to itself: the client's
// installation and the machine certificate store start empty.
const std::set<std::string> kPrivateOptFolders = {"varek", ".varek"};

// Reports a failed set-up step on the child's stderr and ends the child.
[[noreturn]] void failInChild(const char* step)
{
    // errno is read here, so callers must come straight from the failed call.
    const std::string text = std::string("private namespace: ") + step + ": " + std::strerror(errno) + "\n";
    const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
    // _exit runs no exit handlers and flushes none of the stdio buffers the fork copied from the
    // test runner.
    _exit(kSetupFailedStatus);
}

// /etc/passwd with the home directory of the user uid replaced by home.
std::string rewrittenPasswd(uid_t uid, const std::string& home)
{
    std::ifstream in("/etc/passwd");
    std::ostringstream out;
    std::string line;
    bool found = false;
    while (std::getline(in, line))
    {
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, ':'))
        {
            fields.push_back(field);
        }
        // "user:x:1000:1000::/home/user:/bin/sh" splits into seven fields, the empty fifth
        // included: index 2 is the uid and index 5 the home directory.
        if (fields.size() >= 7 && fields[2] == std::to_string(uid))
        {
            fields[5] = home;
            line.clear();
            for (size_t i = 0; i < fields.size(); ++i)
            {
                line += (i == 0 ? "" : ":") + fields[i];
            }
            found = true;
        }
        out << line << '\n';
    }
    if (!found)
    {
        // A uid without a matching line gets one of its own, so that a lookup by uid inside the
        // namespace still finds the temporary home.
        out << "vqctest:x:" << uid << ':' << getgid() << "::" << home << ":/bin/sh\n";
    }
    return out.str();
}

// The readable name of the type of the exception being handled.
std::string thrownTypeName()
{
    // Gives a type only while an exception is being handled, so this is called from catch blocks.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr)
    {
        return "an unknown exception";
    }
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, hence free as the deleter; when it fails, the
    // mangled name is used.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : type->name();
}

// Drains a non-blocking descriptor into the string. EAGAIN means nothing more for now and leaves
// open as it is; end of file or another error clears it, so the caller stops polling that pipe.
void appendAvailable(int fd, std::string& into, bool& open)
{
    char buffer[65536];
    for (;;)
    {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count > 0)
        {
            into.append(buffer, static_cast<size_t>(count));
            continue;
        }
        if (count == 0 || (errno != EAGAIN && errno != EINTR))
        {
            open = false;
        }
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        return;
    }
}

} // namespace

PrivateNamespace::PrivateNamespace()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vqc-ns-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
    {
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    m_root = pattern;
    m_opt = m_root + "/opt";
    m_home = m_root + "/home";
    m_passwd = m_root + "/passwd";
    std::filesystem::create_directory(m_opt);
    std::filesystem::create_directory(m_home);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // child binds it.
    std::ofstream(m_passwd) << rewrittenPasswd(getuid(), m_home);
}

PrivateNamespace::~PrivateNamespace()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

std::string PrivateNamespace::hostPath(const std::string& insidePath) const
{
    if (insidePath == "/opt" || insidePath.starts_with("/opt/"))
    {
        // Drops the four characters of "/opt": "/opt/varek/a" becomes m_opt + "/varek/a". The
        // slash in the test above keeps "/optional" from matching.
        return m_opt + insidePath.substr(4);
    }
    if (insidePath == m_home || insidePath.starts_with(m_home + "/"))
    {
        return insidePath;
    }
    return {};
}

void PrivateNamespace::writeFile(const std::string& insidePath, const std::string& contents, mode_t mode) const
{
    const std::filesystem::path path = hostPath(insidePath);
    if (path.empty())
    {
        throw std::invalid_argument("not below /opt or the home directory: " + insidePath);
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    // Set after the file exists, so the mode is exact and not reduced by the umask.
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

std::string PrivateNamespace::readFile(const std::string& insidePath) const
{
    // A path that hostPath does not map opens nothing and reads as empty, where writeFile throws.
    std::ifstream in(hostPath(insidePath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PrivateNamespace::enterNamespace(const PrivateFolder& opt) const
{
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
    {
        failInChild("unshare");
    }
    // The new namespace starts with the propagation settings of the old one; on a shared mount,
    // the mounts below would otherwise appear on the machine too. This must therefore come before
    // the first of them.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    {
        failInChild("making mounts private");
    }
    const char* step = nullptr;
    if (!opt.Mount(step))
    {
        failInChild(step);
    }
    if (::mount(m_passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
    {
        failInChild("mounting /etc/passwd");
    }
    // A new network namespace starts with its loopback interface down. The socket serves only as a
    // handle for the interface ioctls.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct ifreq request = {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &request) != 0)
    {
        failInChild("reading loopback flags");
    }
    // The flags read above are kept and only these two are added, as SIOCSIFFLAGS sets the whole
    // word.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
    {
        failInChild("bringing loopback up");
    }
    ::close(fd);
}

RunResult PrivateNamespace::run(const std::vector<std::string>& argv,
                                const std::map<std::string, std::string>& environment,
                                std::chrono::milliseconds timeout) const
{
    if (argv.empty())
    {
        throw std::invalid_argument("no program to run");
    }
    // Everything the child needs is built before fork.
    std::map<std::string, std::string> variables;
    // Later sources win: the test's own environment, then HOME, then the caller's variables, which
    // may thus replace even HOME. Splitting at the first '=' keeps "A=b=c" as A with the value
    // "b=c".
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text(*entry);
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
        {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    variables["HOME"] = m_home;
    for (const auto& [name, value] : environment)
    {
        variables[name] = value;
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : variables)
    {
        envText.push_back(name + "=" + value);
    }
    // The pointers refer into envText, which must not change from here until execve has used them.
    std::vector<char*> envp;
    for (std::string& text : envText)
    {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argText(argv);
    std::vector<char*> args;
    for (std::string& text : argText)
    {
        args.push_back(text.data());
    }
    args.push_back(nullptr);

    return runChild(
        [&]
        {
            ::execve(args[0], args.data(), envp.data());
            // Reached only when execve fails, since a successful call does not return. args[0] is
            // taken as a path, without a PATH search.
            failInChild("execve");
        },
        timeout);
}

RunResult PrivateNamespace::runFunction(const std::function<int()>& function, std::chrono::milliseconds timeout) const
{
    return runChild(
        [&]
        {
            ::setenv("HOME", m_home.c_str(), 1);
            // Nothing thrown may leave the child: it would unwind into the test
            // runner, which would carry on as a second test process.
            int status = kFunctionThrewStatus;
            try
            {
                // Only the low eight bits of the status reach the parent: 3 arrives as 3, but 256
                // as 0.
                status = function();
            }
            catch (const std::exception& error)
            {
                std::fprintf(stderr, "runFunction: the function threw %s: %s\n", thrownTypeName().c_str(),
                             error.what());
            }
            catch (...)
            {
                std::fprintf(stderr, "runFunction: the function threw %s\n", thrownTypeName().c_str());
            }
            // _exit does not flush stdio, so output still buffered would be lost without this.
            std::fflush(nullptr);
            _exit(status);
        },
        timeout);
}

RunResult PrivateNamespace::runChild(const std::function<void()>& childBody, std::chrono::milliseconds timeout) const
{
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
    {
        throw std::runtime_error("pipe2 failed");
    }
    // What the machine's /opt holds is read before the fork; the child only mounts.
    const PrivateFolder opt("/opt", kPrivateOptFolders, m_opt);
    // Output pending in the runner's buffers would otherwise be copied by the fork and written a
    // second time, into the child's pipe.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0)
    {
        // Its own process group, so that a timeout ends whatever it started.
        ::setpgid(0, 0);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // Comes after the dup2 calls, so that the message of a failed step lands in result.err.
        enterNamespace(opt);
        childBody();
        _exit(127);
    }
    ::setpgid(pid, pid);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool outOpen = true;
    bool errOpen = true;
    bool exited = false;
    while (!exited)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            result.timedOut = true;
            break;
        }
        // poll skips negative descriptors, so a closed pipe no longer wakes it at once. The wait
        // is capped at 50 ms because the child's exit alone does not end it, for instance when a
        // descendant still holds a pipe open.
        struct pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        ::poll(fds, 2, static_cast<int>(std::min<long>(left.count(), 50)));
        if (outOpen)
        {
            appendAvailable(outPipe[0], result.out, outOpen);
        }
        if (errOpen)
        {
            appendAvailable(errPipe[0], result.err, errOpen);
        }
        // Detect the end without reaping, so the process group id stays ours
        // until leftovers are ended below.
        siginfo_t info = {};
        // With WNOHANG, waitid also returns 0 while the child is still running; si_pid then stays
        // 0, which is why info is zeroed and compared.
        exited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }
    // Picks up what was written between the last read and the child's end.
    if (outOpen)
    {
        appendAvailable(outPipe[0], result.out, outOpen);
    }
    if (errOpen)
    {
        appendAvailable(errPipe[0], result.err, errOpen);
    }
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    opt.RemoveMountPoints();
    // A timed-out run keeps exitStatus -1 and signal 0, although the SIGKILL sent above is what
    // ended the child.
    if (!result.timedOut && WIFEXITED(status))
    {
        result.exitStatus = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status) && !result.timedOut)
    {
        result.signal = WTERMSIG(status);
    }
    return result;
}

} // namespace vqc_test
