/*
 * Drives the TCP and UDP transports against real loopback sockets within one process. The fixture
 * connects a transport to a listener and keeps the accepted end as a plain descriptor. Tests post
 * reads and writes on the transport, act on the peer with direct socket calls, and pump the
 * execution context until the recording callback holds the expected completions. Termination and
 * the blocking calls are checked without pumping. The closing tests cover failed construction and
 * connection, and a datagram exchange.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/IPC/CTcpTransport.h"
#include "Common/IPC/CUdpTransport.h"
#include "LogCapture.h"
#include "SocketTestSupport.h"
#include "StatusCodes.h"

namespace
{
using vqc_test::ContextGuard;
using vqc_test::Listener;
using vqc_test::RecordingCB;

// Exposes the descriptor for the checks on its flags.
class TestTcpTransport : public CTcpTransport
{
public:
    using CTcpTransport::CTcpTransport;
    int descriptor() const { return m_socket; }
};

CIPAddr Loopback()
{
    long rc = 0;
    return CIPAddr(rc, "127.0.0.1");
}

// Holds one connected pair per test: transport is the side under test and peer the accepted end.
// Members are destroyed in reverse order, so log, context and callback are declared before the
// transport that works with them.
class CSocketTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starting at -1 makes the assertion fail if the constructor never writes its status.
        long rc = -1;
        transport = std::make_unique<TestTcpTransport>(rc, CExecutionContext::API_IPC, &callback);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(transport->connectTransport(Loopback(), listener.port(), nullptr, 0, "", ""), 0);
        // The kernel finishes the TCP handshake through the listen backlog, so connecting first
        // and accepting afterwards works on a single thread.
        peer = listener.accept();
        ASSERT_GE(peer, 0);
    }
    void TearDown() override
    {
        // The transport goes first, while the callback and the context still exist.
        transport.reset();
        if (peer >= 0)
        {
            close(peer);
        }
    }
    void peerSend(const std::vector<unsigned char>& bytes) const
    {
        // A fatal assertion here leaves only this helper; the calling test carries on after it.
        ASSERT_EQ(send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }

    vqc_test::LogCapture log;
    ContextGuard context;
    Listener listener;
    RecordingCB callback;
    std::unique_ptr<TestTcpTransport> transport;
    // A test that closes the peer itself sets this back to -1, so that TearDown does not close a
    // descriptor number that may have been reused.
    int peer = -1;
};

TEST_F(CSocketTransportTest, ConnectedSocketIsNonBlockingAndCloseOnExec)
{
    const int fd = transport->descriptor();
    // Close-on-exec is a descriptor flag and non-blocking mode a file status flag, hence the two
    // different fcntl queries.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(transport->getDescription().find("Remote Addr: [127.0.0.1]:" + std::to_string(listener.port())),
              std::string::npos);
    EXPECT_EQ(transport->connectTransport(Loopback(), listener.port(), nullptr, 0, "", ""),
              SOCKETTRANSPORT_ERROR_SOCKET_ALREADY_IN_USE);
}

TEST_F(CSocketTransportTest, StreamReadCompletesWhenAllBytesArriveUnlessPartial)
{
    // Both passes share one connection. With partial mode off, 10 of 26 bytes leave the read
    // pending and 16 more complete it, which also empties the stream for the next pass. With
    // partial mode on, the first 10 bytes complete the read.
    for (const bool partial : {false, true})
    {
        callback.completions.clear();
        transport->setPartialReadMode(partial);
        unsigned char buffer[26] = {};
        int marker = 0;
        ASSERT_EQ(transport->readSocket(buffer, sizeof(buffer), &marker), 0);
        unsigned char other[4];
        // Only one read may be outstanding. The refusal must not disturb the first read, which
        // still receives the data below.
        EXPECT_EQ(transport->readSocket(other, sizeof(other), nullptr), SOCKETTRANSPORT_ERROR_MULTIPLE_READS);

        peerSend(std::vector<unsigned char>(10, 1));
        // A fixed time is pumped because the full-read pass checks that nothing happens, and there
        // is no event to wait for.
        context.pumpFor(std::chrono::milliseconds(100));
        if (partial)
        {
            ASSERT_EQ(callback.completions.size(), 1u);
            EXPECT_EQ(callback.completions[0].bytes, 10u);
            continue;
        }
        EXPECT_TRUE(callback.completions.empty());
        peerSend(std::vector<unsigned char>(16, 2));
        ASSERT_TRUE(context.pumpUntil([&] { return !callback.completions.empty(); }));
        const auto& done = callback.completions[0];
        EXPECT_TRUE(done.read);
        EXPECT_EQ(done.status, 0);
        EXPECT_EQ(done.bytes, 26u);
        // The completion reports the start of the caller's buffer, although the data came in two
        // pieces. The second piece fills offsets 10 to 25, so the last byte must be 2.
        EXPECT_EQ(done.buffer, buffer);
        EXPECT_EQ(done.context, &marker);
        EXPECT_EQ(buffer[25], 2);
    }
}

TEST_F(CSocketTransportTest, PeerCloseCompletesThePendingRead)
{
    unsigned char buffer[8];
    ASSERT_EQ(transport->readSocket(buffer, sizeof(buffer), nullptr), 0);
    close(peer);
    peer = -1;
    ASSERT_TRUE(context.pumpUntil([&] { return !callback.completions.empty(); }));
    EXPECT_EQ(callback.completions[0].status, SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN);
}

TEST_F(CSocketTransportTest, QueuedWritesCompleteInOrder)
{
    unsigned char a[] = "first";
    unsigned char b[] = "second";
    unsigned char c[] = "third";
    // Each write passes its own buffer as context, which lets the completions be matched to the
    // writes and their order checked.
    ASSERT_EQ(transport->writeSocket(a, 5, a), 0);
    ASSERT_EQ(transport->writeSocket(b, 6, b), 0);
    ASSERT_EQ(transport->writeSocket(c, 5, c), 0);
    ASSERT_TRUE(context.pumpUntil([&] { return callback.completions.size() == 3; }));
    EXPECT_EQ(callback.completions[0].context, a);
    EXPECT_EQ(callback.completions[1].context, b);
    EXPECT_EQ(callback.completions[2].context, c);
    char received[16] = {};
    size_t total = 0;
    // TCP may hand over the 5 + 6 + 5 bytes in pieces, so reading goes on until all 16 are there.
    // A closed or failed connection ends the loop through the assertion.
    while (total < 16)
    {
        const ssize_t n = recv(peer, received + total, 16 - total, 0);
        ASSERT_GT(n, 0);
        total += static_cast<size_t>(n);
    }
    EXPECT_EQ(std::string(received, 16), "firstsecondthird");
}

TEST_F(CSocketTransportTest, WriteQueueIsBounded)
{
    std::vector<unsigned char> byte(1, 0);
    // The context is not pumped while the queue fills, so no completion is processed that could
    // free a place before the limit is reached.
    for (std::uint32_t i = 0; i < CSocketTransport::MAX_QUEUED_WRITES; ++i)
    {
        ASSERT_EQ(transport->writeSocket(byte.data(), 1, nullptr), 0) << i;
    }
    EXPECT_EQ(transport->writeSocket(byte.data(), 1, nullptr), SOCKETTRANSPORT_ERROR_MAX_WRITES);
    ASSERT_TRUE(context.pumpUntil([&] { return callback.completions.size() == CSocketTransport::MAX_QUEUED_WRITES; }));
    // Once the earlier writes have completed there is room again, and the same write that was
    // refused is accepted.
    EXPECT_EQ(transport->writeSocket(byte.data(), 1, nullptr), 0);
}

TEST_F(CSocketTransportTest, TerminationCompletesWritesThenTheRead)
{
    // Turned on only so that the second connection below can show that termination resets it.
    transport->setPartialReadMode(true);
    unsigned char first[] = "ab";
    unsigned char second[] = "cd";
    unsigned char buffer[8];
    ASSERT_EQ(transport->writeSocket(first, 2, first), 0);
    ASSERT_EQ(transport->writeSocket(second, 2, second), 0);
    ASSERT_EQ(transport->readSocket(buffer, sizeof(buffer), buffer), 0);
    EXPECT_EQ(transport->terminateConnection(), 0);
    // Nothing is pumped after terminateConnection, so all three completions must have been
    // delivered before it returned: the writes in queue order, then the read.
    ASSERT_EQ(callback.completions.size(), 3u);
    EXPECT_FALSE(callback.completions[0].read);
    EXPECT_EQ(callback.completions[0].context, first);
    EXPECT_FALSE(callback.completions[1].read);
    EXPECT_EQ(callback.completions[1].context, second);
    EXPECT_TRUE(callback.completions[2].read);
    for (const auto& completion : callback.completions)
    {
        EXPECT_EQ(completion.status, SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED);
    }
    EXPECT_FALSE(transport->isConnected());
    EXPECT_EQ(transport->readSocket(buffer, sizeof(buffer), nullptr), SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE);

    // Created again: it connects anew, with partial read mode back to off.
    ASSERT_EQ(transport->connectTransport(Loopback(), listener.port(), nullptr, 0, "", ""), 0);
    // Kept apart from peer, which still holds the first connection's descriptor and is closed by
    // TearDown.
    const int again = listener.accept();
    callback.completions.clear();
    // Two bytes arrive for a 4-byte read. Had partial mode survived the termination, the read
    // would complete with those two; instead it must stay pending.
    ASSERT_EQ(transport->readSocket(buffer, 4, nullptr), 0);
    ASSERT_EQ(send(again, "xy", 2, 0), 2);
    context.pumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(callback.completions.empty());
    close(again);
}

TEST_F(CSocketTransportTest, WaitForCloseSeesThePeerClose)
{
    unsigned char buffer[4];
    ASSERT_EQ(transport->readSocket(buffer, sizeof(buffer), nullptr), 0);
    ASSERT_EQ(send(peer, "junk", 4, 0), 4);
    // Closing only the sending direction signals end of stream while the descriptor stays valid
    // for TearDown. The wait has to get past the pending read and its 4 bytes before it sees the
    // close.
    shutdown(peer, SHUT_WR);
    EXPECT_EQ(transport->waitForSocketClose(5000), 0);
}

TEST_F(CSocketTransportTest, WaitForCloseTimesOutAndWithdrawsItsOwnRead)
{
    // The peer stays open and silent, so only the time limit can end this wait.
    EXPECT_EQ(transport->waitForSocketClose(200), SOCKETTRANSPORT_ERROR_SHUTDOWN_TIMEOUT);
    // The wait's read into its own buffer is gone: a new read can be posted and
    // data that arrives completes it, not the withdrawn one.
    unsigned char buffer[2];
    ASSERT_EQ(transport->readSocket(buffer, sizeof(buffer), buffer), 0);
    ASSERT_EQ(send(peer, "ok", 2, 0), 2);
    ASSERT_TRUE(context.pumpUntil([&] { return !callback.completions.empty(); }));
    // The list was never cleared, so a single entry also proves that the withdrawn read was not
    // reported to the callback.
    ASSERT_EQ(callback.completions.size(), 1u);
    EXPECT_EQ(callback.completions[0].buffer, buffer);
    EXPECT_EQ(std::memcmp(buffer, "ok", 2), 0);
}

TEST_F(CSocketTransportTest, BlockingWriteGivesUpWhenThePeerStopsReading)
{
    transport->setBlockingWriteTimeout(200);
    // 16 MiB is meant to exceed what the socket buffers on both ends take up while the peer reads
    // nothing, so the write stalls until the timeout.
    const std::vector<unsigned char> big(16 * 1024 * 1024, 0x55);
    EXPECT_EQ(transport->writeSocketBlocking(big.data(), static_cast<unsigned>(big.size())),
              SOCKETTRANSPORT_ERROR_WRITE);
}

TEST_F(CSocketTransportTest, BlockingWriteToAClosedPeerFailsWithoutASignal)
{
    close(peer);
    peer = -1;
    const std::vector<unsigned char> chunk(4096, 1);
    long rc = 0;
    // The first writes may succeed, because the kernel accepts data before the peer's reset
    // arrives; the loop therefore repeats until one fails. Writing to a reset connection raises
    // SIGPIPE by default, which would end the test process, so reaching the final check is part of
    // the result.
    for (int i = 0; i < 100 && rc == 0; ++i)
    {
        rc = transport->writeSocketBlocking(chunk.data(), static_cast<unsigned>(chunk.size()));
    }
    EXPECT_EQ(rc, SOCKETTRANSPORT_ERROR_WRITE);
}

TEST(CSocketTransportSetupTest, ConstructionAndConnectFailures)
{
    vqc_test::LogCapture log;
    RecordingCB callback;
    long rc = 0;
    // Built before the ContextGuard below, with an instance id for which no context is found.
    CTcpTransport noContext(rc, static_cast<CExecutionContext::INSTANCE_ID>(7), &callback);
    EXPECT_EQ(rc, EXECUTIONCONTEXT_ERROR_NO_INSTANCE);

    ContextGuard context;
    CTcpTransport noCallback(rc, CExecutionContext::API_IPC, nullptr);
    EXPECT_EQ(rc, SOCKETTRANSPORT_ERROR_BAD_PARAMETER);

    CTcpTransport refused(rc, CExecutionContext::API_IPC, &callback);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(refused.connectTransport(Loopback(), vqc_test::UnusedPort(), nullptr, 0, "", ""),
              SOCKETTRANSPORT_ERROR_CONNECT);
    EXPECT_FALSE(refused.isConnected());
    // A failed connect must leave no half-set addresses in the description.
    EXPECT_EQ(refused.getDescription(), "Local Addr: unknown, Remote Addr: unknown");

    const CIPAddr loopback = Loopback();
    EXPECT_EQ(refused.connectTransport(loopback, 1, &loopback, 5, "", ""), SOCKETTRANSPORT_ERROR_BAD_PARAMETER);

    CAcceptedSocketInfo udpInfo;
    // Zero is a possible descriptor number, which leaves the UDP type as the mismatch for a TCP
    // transport.
    udpInfo.m_socket = 0;
    udpInfo.m_socketType = SOCKTYPE_UDP;
    CTcpTransport wrongType(rc, udpInfo, &callback);
    EXPECT_EQ(rc, SOCKETTRANSPORT_ERROR_BAD_PARAMETER);
}

TEST(CUdpTransportTest, ReadCompletesWithOneDatagram)
{
    vqc_test::LogCapture log;
    ContextGuard context;
    const int server = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    // The port was left at 0 for bind, so the kernel picked one; it is read back here for the
    // transport to connect to.
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);

    RecordingCB callback;
    long rc = -1;
    CUdpTransport transport(rc, CExecutionContext::API_IPC, &callback);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(transport.connectTransport(Loopback(), ntohs(address.sin_port), nullptr, 0, "", ""), 0);
    unsigned char query[] = "query";
    ASSERT_EQ(transport.writeSocket(query, 5, query), 0);
    char received[16];
    sockaddr_in client{};
    socklen_t clientLength = sizeof(client);
    // This blocking receive comes before any pumping, so writeSocket itself must have sent the
    // datagram. The sender's address is kept for the reply.
    ASSERT_EQ(recvfrom(server, received, sizeof(received), 0, reinterpret_cast<sockaddr*>(&client), &clientLength), 5);

    unsigned char buffer[2048];
    ASSERT_EQ(transport.readSocket(buffer, sizeof(buffer), nullptr), 0);
    ASSERT_EQ(sendto(server, "answer", 6, 0, reinterpret_cast<sockaddr*>(&client), clientLength), 6);
    // The 6-byte answer completes a 2048-byte read without partial mode being set, because a
    // datagram's boundary ends the read, unlike on a stream. The other completion is that of the
    // earlier write.
    ASSERT_TRUE(context.pumpUntil([&] { return callback.completions.size() == 2; }));
    EXPECT_FALSE(callback.completions[0].read);
    EXPECT_TRUE(callback.completions[1].read);
    EXPECT_EQ(callback.completions[1].bytes, 6u);
    close(server);
}

} // namespace
