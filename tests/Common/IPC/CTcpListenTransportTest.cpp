/*
 * Checks the listening transport with real client sockets on loopback. The fixture listens on a
 * port picked by the kernel, tests connect to it, and pumping the context leads to the accept
 * callback. The callback's return value settles the connection: zero hands the accepted descriptor
 * over, an error makes the listener close it. Further tests cover a repeated listen and a port
 * already in use.
 */
#include "Common/IPC/CTcpListenTransport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Common/Foundation/IP/CIPAddr.h"
#include "LogCapture.h"
#include "SocketTestSupport.h"
#include "StatusCodes.h"

namespace
{
using vqc_test::ContextGuard;

// Notes each accept status, keeps the latest socket info and returns the configured answer,
// through which a test accepts or refuses the connection.
class AcceptRecorder : public IListenSocketTransportCB
{
public:
    void OnTransportInitiateComplete(long) override {}
    void OnSocketReadComplete(long, unsigned char*, unsigned int, void*) override {}
    void OnSocketWriteComplete(long, unsigned char*, unsigned int, void*) override {}
    long OnSocketAcceptComplete(long status, CAcceptedSocketInfo& info) override
    {
        statuses.push_back(status);
        // This copies the descriptor number, not the socket. With an answer of 0 the test owns the
        // descriptor and has to close it.
        accepted = info;
        return answer;
    }

    std::vector<long> statuses;
    CAcceptedSocketInfo accepted;
    long answer = 0;
};

unsigned short PortOf(const sockaddr_storage& address)
{
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

class CTcpListenTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        long rc = -1;
        listener = std::make_unique<CTcpListenTransport>(rc, CExecutionContext::API_IPC, &recorder);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(listener->initiateListening(CIPAddr(rc, "127.0.0.1"), 0, 5), 0);
        // Listening was requested on port 0, so the port actually assigned must be read back
        // before a client can connect.
        port = PortOf(listener->getLocalAddress());
    }

    // A client connection to the listener, with its own local port.
    int connectClient(unsigned short& clientPort) const
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the connection through the backlog before the listener accepts it,
        // so this blocking call does not need the context to be pumped.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        socklen_t length = sizeof(address);
        // From here the structure holds the client's own end instead of the listener's.
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        clientPort = ntohs(address.sin_port);
        return fd;
    }

    vqc_test::LogCapture log;
    ContextGuard context;
    AcceptRecorder recorder;
    std::unique_ptr<CTcpListenTransport> listener;
    unsigned short port = 0;
};

TEST_F(CTcpListenTransportTest, AcceptedConnectionIsHandedOverWithItsPeer)
{
    EXPECT_NE(port, 0);
    unsigned short clientPort = 0;
    const int client = connectClient(clientPort);
    ASSERT_TRUE(context.pumpUntil([&] { return !recorder.statuses.empty(); }));
    EXPECT_EQ(recorder.statuses[0], 0);
    const CAcceptedSocketInfo& info = recorder.accepted;
    EXPECT_EQ(info.m_socketType, SOCKTYPE_TCP);
    ASSERT_GE(info.m_socket, 0);
    // On Linux an accepted socket does not inherit these flags from the listening one, so they are
    // checked on the accepted descriptor itself.
    EXPECT_NE(fcntl(info.m_socket, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(info.m_socket, F_GETFL) & O_NONBLOCK, 0);
    const auto* peer = reinterpret_cast<const sockaddr_in*>(&info.m_peerAddress);
    EXPECT_EQ(peer->sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // The peer port must equal the client's local port, which ties the reported address to this
    // very connection.
    EXPECT_EQ(ntohs(peer->sin_port), clientPort);
    close(info.m_socket);
    close(client);
}

TEST_F(CTcpListenTransportTest, RefusedConnectionIsClosed)
{
    recorder.answer = IPCDEPOT_ERROR_UNEXPECTED;
    unsigned short clientPort = 0;
    const int client = connectClient(clientPort);
    ASSERT_TRUE(context.pumpUntil([&] { return !recorder.statuses.empty(); }));
    char byte = 0;
    // A result of 0 means the other side closed in an orderly way. If the listener kept the
    // refused socket open, this blocking call would not return.
    EXPECT_EQ(recv(client, &byte, 1, 0), 0);
    EXPECT_EQ(log.count("IListenSocketTransportCB::OnSocketAcceptComplete"), 1u);
    close(client);
}

TEST_F(CTcpListenTransportTest, SecondListenIsRefusedAndTheFirstStays)
{
    long rc = 0;
    EXPECT_EQ(listener->initiateListening(CIPAddr(rc, "127.0.0.1"), 0, 5), SOCKETTRANSPORT_ERROR_SOCKET_ALREADY_IN_USE);
    EXPECT_TRUE(listener->isListening());
    // An unchanged port shows that the refused call did not replace the first listening socket.
    EXPECT_EQ(PortOf(listener->getLocalAddress()), port);
    EXPECT_EQ(listener->terminateListening(), 0);
    EXPECT_FALSE(listener->isListening());
}

TEST_F(CTcpListenTransportTest, BusyPortFailsAfterTheBindAttempts)
{
    AcceptRecorder other;
    long rc = -1;
    CTcpListenTransport second(rc, CExecutionContext::API_IPC, &other);
    ASSERT_EQ(rc, 0);
    // The fixture's listener holds this port throughout, so no retry can succeed.
    EXPECT_EQ(second.initiateListening(CIPAddr(rc, "127.0.0.1"), port, 5), SOCKETTRANSPORT_ERROR_BIND);
    EXPECT_FALSE(second.isListening());
    // Each attempt logs one line and the final failure one more. The expected count follows the
    // constant, so changing the number of attempts does not break the test.
    EXPECT_EQ(log.count("failed attempt"), static_cast<std::size_t>(CTcpListenTransport::BIND_ATTEMPTS));
    EXPECT_EQ(log.count("unable to bind to [127.0.0.1]:" + std::to_string(port)), 1u);
}

} // namespace
