#pragma once

// Starts tests/peers/ipc_peer.py with a scenario on an ephemeral loopback port and
// stops it (by its own pid) when the object goes. The peer also stops by itself
// after a bounded time.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vqc_test
{

class PeerProcess
{
public:
    explicit PeerProcess(const std::vector<std::string>& arguments)
    {
        int out[2];
        if (pipe(out) != 0)
        {
            return;
        }
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<std::string> argv{"python3", std::string(VQC_PEERS_DIR) + "/ipc_peer.py"};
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
        m_out = fdopen(out[0], "r");
        unsigned port = 0;
        if (m_out != nullptr && std::fscanf(m_out, "PORT %u", &port) == 1)
        {
            m_port = static_cast<unsigned short>(port);
        }
    }
    ~PeerProcess()
    {
        if (m_pid > 0 && !m_reaped)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out != nullptr)
        {
            std::fclose(m_out);
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    unsigned short port() const { return m_port; }

    // The peer's exit status once it has ended by itself (-1 when it did not).
    int waitForExit()
    {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid)
        {
            return -1;
        }
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    unsigned short m_port = 0;
    bool m_reaped = false;
};

} // namespace vqc_test
