#pragma once

// A peer program started by a test and stopped when the object goes. The
// constructor returns once the program has written a line containing the ready
// marker (on standard output or standard error, which share one pipe), or once it
// has ended without one.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vqc_test
{

class ReadyProcess
{
public:
    ReadyProcess(const std::vector<std::string>& argv, const std::string& marker, const std::string& workdir = "")
    {
        int out[2];
        if (::pipe(out) != 0)
        {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            if (!workdir.empty() && ::chdir(workdir.c_str()) != 0)
            {
                ::_exit(126);
            }
            std::vector<char*> arguments;
            for (const std::string& argument : argv)
            {
                arguments.push_back(const_cast<char*>(argument.c_str()));
            }
            arguments.push_back(nullptr);
            ::execvp(arguments[0], arguments.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_stream = ::fdopen(out[0], "r");
        char line[1024];
        while (m_stream != nullptr && std::fgets(line, sizeof(line), m_stream) != nullptr)
        {
            m_output += line;
            if (std::string(line).find(marker) != std::string::npos)
            {
                m_ready = true;
                break;
            }
        }
    }
    ~ReadyProcess()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_stream != nullptr)
        {
            std::fclose(m_stream);
        }
    }
    ReadyProcess(const ReadyProcess&) = delete;
    ReadyProcess& operator=(const ReadyProcess&) = delete;

    bool ready() const { return m_ready; }

    // Stops the program and returns everything it wrote after its ready line.
    std::string stop()
    {
        std::string rest;
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGTERM);
            char buffer[4096];
            std::size_t count = 0;
            while (m_stream != nullptr && (count = std::fread(buffer, 1, sizeof(buffer), m_stream)) > 0)
            {
                rest.append(buffer, count);
            }
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        return rest;
    }
    // What the program wrote up to its ready line.
    const std::string& output() const { return m_output; }

private:
    pid_t m_pid = -1;
    FILE* m_stream = nullptr;
    bool m_ready = false;
    std::string m_output;
};

} // namespace vqc_test
