#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace vqc_test
{
// A named pipe behind which a test peer holds its answer (the peers'
// "hold_until"): reach() returns once the peer waits at it (false when the pipe
// cannot be opened), release() lets the peer go, and so does the end of the gate.
class PeerGate
{
public:
    explicit PeerGate(std::string path) : m_path(std::move(path)) {}
    ~PeerGate() { release(); }
    PeerGate(const PeerGate&) = delete;
    PeerGate& operator=(const PeerGate&) = delete;

    bool reach()
    {
        m_fd = open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
        return m_fd >= 0;
    }
    void release()
    {
        if (m_fd >= 0)
        {
            close(m_fd);
            m_fd = -1;
        }
    }

private:
    const std::string m_path;
    int m_fd = -1;
};
} // namespace vqc_test
