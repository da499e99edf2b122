#pragma once

// Helpers for code that runs inside a PrivateNamespace child (runFunction): files
// bound over system paths, commands, child processes that die with the test, and
// a collector of failed checks. None of them may be used outside such a child:
// they change mounts and the network.

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vqc_test
{

// Failed checks of a child, printed and turned into its exit status.
class Checks
{
public:
    void check(bool condition, const std::string& what)
    {
        if (!condition)
        {
            std::cout << "FAILED: " << what << std::endl;
            ++m_failures;
        }
    }
    int status() const { return m_failures == 0 ? 0 : 1; }

private:
    int m_failures = 0;
};

// Writes contents to a fresh file and binds it over target (which must exist).
inline void bindFile(const std::string& contents, const std::string& target)
{
    char path[] = "/tmp/vqc-net-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
    {
        throw std::runtime_error("mkstemp failed");
    }
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    ::close(fd);
    if (written != static_cast<ssize_t>(contents.size()) ||
        ::mount(path, target.c_str(), nullptr, MS_BIND, nullptr) != 0)
    {
        ::unlink(path);
        throw std::runtime_error("cannot bind a file over " + target);
    }
    // The mount keeps the file alive.
    ::unlink(path);
}

inline void writeFile(const std::string& path, const std::string& contents)
{
    std::ofstream(path, std::ios::trunc) << contents;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Waits (up to five seconds) until the kernel reports the interface as running or
// not. Carrier changes reach the operational state asynchronously, so a test that
// switches a link must wait for the kernel's own link message before it looks.
inline void waitForRunning(const std::string& name, bool running)
{
    const int sock = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK;
    if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
    {
        throw std::runtime_error("cannot listen for link messages");
    }
    // Subscribed first, so a change after this reading is not missed.
    const auto isRunning = [&]
    {
        return (::if_nametoindex(name.c_str()) != 0) &&
               readFile("/sys/class/net/" + name + "/operstate").rfind("up", 0) == 0;
    };
    pollfd events{sock, POLLIN, 0};
    while (isRunning() != running)
    {
        if (::poll(&events, 1, 5000) <= 0)
        {
            ::close(sock);
            throw std::runtime_error("interface " + name + " did not change its state");
        }
        char buffer[8192];
        (void)::recv(sock, buffer, sizeof(buffer), 0);
    }
    ::close(sock);
}

// Points the system bus at a socket that does not exist, so that nothing in the
// child reaches the machine's bus and NetworkManager cannot be asked.
inline void noSystemBus()
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
}

// Runs a shell command; throws when it fails.
inline void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
    {
        throw std::runtime_error("command failed: " + command);
    }
}

inline std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    {
        ++count;
    }
    return count;
}

// A program started by the test that dies with it. Its standard output (or, with
// fromStderr, its standard error) is read line by line for readiness.
class ChildProcess
{
public:
    ChildProcess(const std::vector<std::string>& argv, bool fromStderr = false)
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        {
            throw std::runtime_error("pipe2 failed");
        }
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid < 0)
        {
            throw std::runtime_error("fork failed");
        }
        if (m_pid == 0)
        {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
            {
                _exit(126);
            }
            ::dup2(pipeFds[1], fromStderr ? STDERR_FILENO : STDOUT_FILENO);
            std::vector<char*> args;
            for (const std::string& arg : argv)
            {
                args.push_back(const_cast<char*>(arg.c_str()));
            }
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            _exit(127);
        }
        ::close(pipeFds[1]);
        m_out = ::fdopen(pipeFds[0], "r");
    }

    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads lines until one contains text; false when the output ends first.
    bool waitForLine(const std::string& text)
    {
        char line[4096];
        while (m_out != nullptr && std::fgets(line, sizeof(line), m_out) != nullptr)
        {
            m_read += line;
            if (std::string(line).find(text) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }

    // What waitForLine has read of the output.
    const std::string& read() const { return m_read; }

    // Ends the program and waits for it; its wait status (-1 when it had ended).
    int stop()
    {
        int status = -1;
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        if (m_out != nullptr)
        {
            std::fclose(m_out);
            m_out = nullptr;
        }
        return status;
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    std::string m_read;
};

} // namespace vqc_test
