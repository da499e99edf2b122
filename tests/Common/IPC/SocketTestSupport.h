#pragma once

// Helpers for the socket tests: an execution context stepped on the test thread, a
// plain POSIX listener on an ephemeral loopback port, and a recorder of completions.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/IPC/ISocketTransportCB.h"

namespace vqc_test
{

// Creates the context of an INSTANCE_ID for the life of the object.
class ContextGuard
{
public:
    explicit ContextGuard(CExecutionContext::INSTANCE_ID id = CExecutionContext::API_IPC)
    {
        EXPECT_EQ(0, CExecutionContext::CreateMultitonInstance(m_context, id));
    }
    ~ContextGuard()
    {
        if (m_context != nullptr)
        {
            m_context->releaseInstance();
        }
    }
    ContextGuard(const ContextGuard&) = delete;
    ContextGuard& operator=(const ContextGuard&) = delete;

    // Steps the loop until done() or the limit; true when done.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            if (std::chrono::steady_clock::now() >= end)
            {
                return false;
            }
            EXPECT_EQ(0, m_context->WaitOnTimersAndEvents(20, false));
        }
        return true;
    }
    // Steps the loop for a while, for checks that nothing happens.
    void pumpFor(std::chrono::milliseconds span)
    {
        pumpUntil([] { return false; }, span);
    }

private:
    CExecutionContext* m_context = nullptr;
};

// A listening TCP socket on 127.0.0.1 with a port the system chose.
class Listener
{
public:
    Listener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_fd, 4);
        socklen_t length = sizeof(address);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { close(m_fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    unsigned short port() const { return m_port; }
    // The next connection, owned by the caller.
    int accept() const { return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

// A free loopback port on which nothing listens.
inline unsigned short UnusedPort()
{
    Listener probe;
    return probe.port();
}

struct Completion
{
    bool read;
    long status;
    unsigned char* buffer;
    unsigned int bytes;
    void* context;
};

// Records every completion in order.
class RecordingCB : public ISocketTransportCB
{
public:
    void OnTransportInitiateComplete(long) override {}
    void OnSocketReadComplete(long status, unsigned char* buffer, unsigned int bytes, void* context) override
    {
        completions.push_back({true, status, buffer, bytes, context});
    }
    void OnSocketWriteComplete(long status, unsigned char* buffer, unsigned int bytes, void* context) override
    {
        completions.push_back({false, status, buffer, bytes, context});
    }

    std::vector<Completion> completions;
};

} // namespace vqc_test
