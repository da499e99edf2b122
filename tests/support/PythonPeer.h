#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vqc_test
{

// Runs one of the Python test peers of tests/peers with python3 and stops it, by
// its own pid, when the object goes; every peer also stops by itself after a
// bounded time. The peer's standard output is read through a pipe (Capture) or
// left to the test's own (Inherit).
class PythonPeer
{
public:
    enum class Output
    {
        Capture,
        Inherit
    };

    // The command line that runs script (a file name in tests/peers) with arguments.
    static std::vector<std::string> commandLine(const std::string& script, const std::vector<std::string>& arguments);

    PythonPeer(const std::string& script, const std::vector<std::string>& arguments, Output output = Output::Capture);
    ~PythonPeer();
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    // Whether the peer was started.
    bool started() const { return m_pid > 0; }
    // The port the peer announced on its first line, "PORT <n>" (0 when the line
    // does not come); the first call waits for that line.
    unsigned short port();
    // The complete lines reported so far, without waiting for more.
    const std::vector<std::string>& lines();
    // The first line so far that starts with prefix, or empty.
    std::string line(const std::string& prefix);
    // Waits for the peer to end by itself; its exit status, -1 when it did not exit.
    int waitForExit();

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_reaped = false;
    bool m_portRead = false;
    unsigned short m_port = 0;
    std::string m_pending;
    std::vector<std::string> m_lines;
};

} // namespace vqc_test
