#pragma once

// Runs tests/peers/ipc_client.py and collects its report lines without blocking, so
// that a test can step its own event loop while the client talks to it. The client
// is stopped by its own pid when the object goes; it also stops by itself.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vqc_test
{

class ClientProcess
{
public:
    explicit ClientProcess(const std::vector<std::string>& arguments)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
        {
            return;
        }
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(out[1], STDOUT_FILENO);
            std::vector<std::string> argv{"python3", std::string(VQC_PEERS_DIR) + "/ipc_client.py"};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            std::vector<char*> raw;
            for (auto& argument : argv)
            {
                raw.push_back(argument.data());
            }
            raw.push_back(nullptr);
            execvp("python3", raw.data());
            _exit(127);
        }
        close(out[1]);
        m_fd = out[0];
        fcntl(m_fd, F_SETFL, O_NONBLOCK);
    }
    ~ClientProcess()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
        {
            close(m_fd);
        }
    }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // The complete lines reported so far.
    const std::vector<std::string>& lines()
    {
        char chunk[512];
        ssize_t n = 0;
        while (m_fd >= 0 && (n = read(m_fd, chunk, sizeof(chunk))) > 0)
        {
            m_pending.append(chunk, static_cast<std::size_t>(n));
        }
        std::size_t end = 0;
        while ((end = m_pending.find('\n')) != std::string::npos)
        {
            m_lines.push_back(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
        }
        return m_lines;
    }
    // The first line starting with prefix, or empty.
    std::string line(const std::string& prefix)
    {
        const auto& all = lines();
        const auto found =
            std::find_if(all.begin(), all.end(), [&](const std::string& text) { return text.rfind(prefix, 0) == 0; });
        return found == all.end() ? std::string() : *found;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_pending;
    std::vector<std::string> m_lines;
};

} // namespace vqc_test
