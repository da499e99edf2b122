/*
 * Starts a Python script as a child process, optionally with its standard output on a pipe, and
 * turns that output into a port number and complete lines. port must come before lines or line: it
 * blocks for the first line, while lines makes the pipe non-blocking and takes whatever is there.
 * The destructor ends a child that waitForExit has not reaped.
 */
#include "PythonPeer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace vqc_test
{

std::vector<std::string> PythonPeer::commandLine(const std::string& script, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"/usr/bin/python3", std::string(VQC_PEERS_DIR) + "/" + script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

PythonPeer::PythonPeer(const std::string& script, const std::vector<std::string>& arguments, Output output)
{
    int out[2] = {-1, -1};
    // On failure m_pid stays -1, so started() reports false.
    if (output == Output::Capture && pipe2(out, O_CLOEXEC) != 0)
    {
        return;
    }
    std::vector<std::string> argv = commandLine(script, arguments);
    m_pid = fork();
    if (m_pid == 0)
    {
        if (output == Output::Capture)
        {
            dup2(out[1], STDOUT_FILENO);
        }
        std::vector<char*> raw;
        for (std::string& argument : argv)
        {
            raw.push_back(argument.data());
        }
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    if (output == Output::Capture)
    {
        // With the parent's write end left open, reads would never see the end of the output.
        close(out[1]);
        m_fd = out[0];
    }
}

PythonPeer::~PythonPeer()
{
    // A reaped pid may already belong to another process, so it is not signalled.
    if (m_pid > 0 && !m_reaped)
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0)
    {
        close(m_fd);
    }
}

unsigned short PythonPeer::port()
{
    if (m_portRead)
    {
        return m_port;
    }
    m_portRead = true;
    std::string first;
    char byte = 0;
    // Reading single bytes stops exactly after the newline and leaves later lines in the pipe for
    // lines().
    while (m_fd >= 0 && read(m_fd, &byte, 1) == 1 && byte != '\n')
    {
        first += byte;
    }
    unsigned port = 0;
    if (std::sscanf(first.c_str(), "PORT %u", &port) == 1)
    {
        m_port = static_cast<unsigned short>(port);
    }
    return m_port;
}

const std::vector<std::string>& PythonPeer::lines()
{
    if (m_fd < 0)
    {
        return m_lines;
    }
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    char chunk[512];
    ssize_t n = 0;
    while ((n = read(m_fd, chunk, sizeof(chunk))) > 0)
    {
        m_pending.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t end = 0;
    // An unfinished line waits in m_pending: "a\nb" yields "a" and keeps "b" for the next call.
    while ((end = m_pending.find('\n')) != std::string::npos)
    {
        m_lines.push_back(m_pending.substr(0, end));
        m_pending.erase(0, end + 1);
    }
    return m_lines;
}

std::string PythonPeer::line(const std::string& prefix)
{
    const std::vector<std::string>& all = lines();
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const std::string& text) { return text.rfind(prefix, 0) == 0; });
    return found == all.end() ? std::string() : *found;
}

int PythonPeer::waitForExit()
{
    int status = 0;
    // A second call returns -1, as the child is already reaped.
    if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid)
    {
        return -1;
    }
    m_reaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace vqc_test
