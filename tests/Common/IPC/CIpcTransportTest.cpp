/*
 * Drives the client transport against a scripted Python peer over real sockets. Each scenario name
 * selects how the peer behaves, and the transport reports what it sees to a recording receiver.
 * Callbacks arrive only while the execution context is pumped, so the tests pump until a recorded
 * condition holds and then check the record. A connection is made, then message types are
 * negotiated, then requests are exchanged, and termination comes last. The remaining tests cover
 * setup errors, the agent's real port and the request id counter.
 */
#include "Common/IPC/CIpcTransport.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/IPC/CIPCTLV.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "SocketTestSupport.h"
#include "StatusCodes.h"

namespace
{
using vqc_test::ContextGuard;
using vqc_test::PythonPeer;

// The mask the client offers; the serve and bare-reply scenarios expect the same value back as the
// granted one.
constexpr unsigned kClientBitmap = 0x1519;

// What the connection reported, in order.
class Receiver : public IIpcTransportCB
{
public:
    struct Message
    {
        long result;
        bool present;
        IPC_MESSAGE_ID id;
        bool response;
        std::uint32_t requestId;
        std::string text;
        unsigned frameSize;
    };

    // Copies what the tests need out of the frame, so that no record refers to it after the
    // callback. A null message is recorded too, because that is how a read error is reported.
    void OnIpcMessageReceived(long result, CIpcMessage* message, void*) override
    {
        // These values stand when there is no message; present tells such a record apart from a
        // real one.
        Message record{result, message != nullptr, IPC_MSG_MESSAGE_TYPE_BITMAP, false, 0, "", 0};
        if (message != nullptr)
        {
            record.id = message->getMessageId();
            record.response = message->isResponse();
            record.requestId = message->getRequestId();
            record.frameSize = message->getFrameSize();
            long rc = 0;
            // The constructor reports through rc whether the payload parsed. If it did not, text
            // stays empty and the message is still recorded.
            CIPCTLV parsed(rc, *message, nullptr);
            if (rc == 0)
            {
                // A payload that parses must carry a string under tag 1, otherwise the running
                // test fails here.
                EXPECT_EQ(0, parsed.getStringValue(1, record.text));
            }
        }
        messages.push_back(record);
    }
    void OnNegotiateMessageTypesComplete(long result, unsigned bitmap, std::string& name, unsigned policy,
                                         unsigned count, void*) override
    {
        // Set whatever the result is, so a wait on this flag also ends when negotiation fails.
        negotiated = true;
        negotiationResult = result;
        grantedBitmap = bitmap;
        peerName = name;
        activePolicy = policy;
        sameAppCount = count;
    }
    void OnOtherApplicationNegotiation(unsigned bitmap, std::string& name, void*) override
    {
        otherBitmap = bitmap;
        otherName = name;
    }

    std::vector<Message> messages;
    bool negotiated = false;
    // Starts at a value other than 0, so success cannot be read from a callback that never came.
    long negotiationResult = -1;
    unsigned grantedBitmap = 0;
    std::string peerName;
    unsigned activePolicy = 0;
    unsigned sameAppCount = 0;
    unsigned otherBitmap = 0;
    std::string otherName;
};

class CIpcTransportTest : public ::testing::Test
{
protected:
    // Connects to a peer running the scenario and registers.
    void start(const std::string& scenario)
    {
        // The peer is started first because its port is known only once it runs, and connectIpc
        // needs that port.
        peer = std::make_unique<PythonPeer>("ipc_peer.py", std::vector<std::string>{scenario});
        ASSERT_NE(peer->port(), 0) << "peer did not start";
        long rc = -1;
        connection = std::make_unique<CIpcTransport>(rc, &receiver, nullptr);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(connection->connectIpc(CExecutionContext::API_IPC, IPCDEPOT_ID_AGENT, peer->port()), 0);
        ASSERT_EQ(connection->negotiateMessageTypes(kClientBitmap, "cli", 0x8000), 0);
        // connectIpc and negotiateMessageTypes return before the answer is in; the registration is
        // complete only when the callback has run.
        ASSERT_TRUE(context.pumpUntil([&] { return receiver.negotiated; }));
    }

    // Sends a request with the generic handle; its request id.
    unsigned sendRequest()
    {
        long rc = 0;
        CIPCTLV request(rc, IPC_MSG_API_CMD_INITIATE_CONNECT, IPC_MSG_TYPE_REQUEST,
                        CIpcResponseInfo::GenericResponseCB(), nullptr);
        CIpcMessage* frame = nullptr;
        EXPECT_EQ(0, request.getIpcMessage(frame));
        unsigned requestId = 0;
        // The transport assigns the request id during the write and hands it back here. The frame
        // remains the caller's, which destroys it on the next line.
        EXPECT_EQ(connection->writeIpc(*frame, &requestId), 0);
        frame->destroyIpcMessage();
        return requestId;
    }

    bool waitForMessages(std::size_t count)
    {
        // The count is the total since the receiver was last reset, not the number of new
        // messages.
        return context.pumpUntil([&] { return receiver.messages.size() >= count; });
    }

    // Members are destroyed in reverse order: the connection goes first, while the receiver it
    // points to, the context and the log still exist.
    vqc_test::LogCapture log;
    ContextGuard context;
    Receiver receiver;
    std::unique_ptr<PythonPeer> peer;
    std::unique_ptr<CIpcTransport> connection;
};

TEST_F(CIpcTransportTest, RegistersExchangesARequestAndClosesInOrder)
{
    start("serve");
    EXPECT_EQ(receiver.negotiationResult, 0);
    EXPECT_EQ(receiver.grantedBitmap, 0x1519u);
    EXPECT_EQ(receiver.peerName, "agent");
    EXPECT_EQ(receiver.activePolicy, 7u);
    EXPECT_EQ(receiver.sameAppCount, 1u);
    EXPECT_EQ(connection->getNegotiatedBitmap(), 0x1519u);

    const unsigned requestId = sendRequest();
    EXPECT_NE(requestId, 0u);
    // A written request stays on record until its reply arrives, so the count goes from 1 here to
    // 0 after the reply.
    EXPECT_EQ(connection->getOutstandingRequestCount(), 1u);
    ASSERT_TRUE(waitForMessages(1));
    const auto& reply = receiver.messages[0];
    EXPECT_EQ(reply.result, 0);
    EXPECT_TRUE(reply.response);
    EXPECT_EQ(reply.id, IPC_MSG_API_CMD_INITIATE_CONNECT);
    EXPECT_EQ(reply.requestId, requestId);
    EXPECT_EQ(reply.text, "reply");
    EXPECT_EQ(connection->getOutstandingRequestCount(), 0u);

    // The peer closes when it receives IPC_CLOSING, well within the wait.
    EXPECT_EQ(connection->terminateIpcConnection(true, 5000), 0);
    // This line would be logged if the peer had kept the socket open for the whole 5000 ms wait.
    EXPECT_EQ(log.count("IPC peer has not closed socket"), 0u);
    EXPECT_EQ(peer->waitForExit(), 0);
    EXPECT_FALSE(connection->isConnected());
    // Ending the connection also clears the negotiated mask.
    EXPECT_EQ(connection->getNegotiatedBitmap(), 0u);
}

TEST_F(CIpcTransportTest, RepliesInEitherOrderRemoveTheirOwnRecords)
{
    start("reversed");
    const unsigned first = sendRequest();
    const unsigned second = sendRequest();
    // Ids come from one counter, so two requests in a row get neighbouring values.
    EXPECT_EQ(second, first + 1);
    ASSERT_TRUE(waitForMessages(2));
    // This peer answers the second request first. Replies are matched by request id, not by order
    // of sending.
    EXPECT_EQ(receiver.messages[0].requestId, second);
    EXPECT_EQ(receiver.messages[1].requestId, first);
    EXPECT_EQ(connection->getOutstandingRequestCount(), 0u);
    EXPECT_EQ(0, connection->terminateIpcConnection(false, 0));
}

TEST_F(CIpcTransportTest, RefusedFramesAndPeerClosingEndReading)
{
    struct Case
    {
        const char* scenario;
        long expected;
    };
    // The first two rows are frames the transport refuses; in the third the peer announces its own
    // closing. All three surface as a message callback with an error and no frame.
    const Case cases[] = {
        {"bad-magic", IPCTRANSPORT_ERROR_BAD_ID_TAG},
        {"oversize", IPCTRANSPORT_ERROR_INVALID_MESSAGE_LENGTH},
        {"peer-closing", IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN},
    };
    for (const auto& c : cases)
    {
        // Without the reset, negotiated and the old message would still be set, and the waits of
        // the next round would return at once.
        receiver = Receiver();
        start(c.scenario);
        ASSERT_TRUE(waitForMessages(1)) << c.scenario;
        EXPECT_EQ(receiver.messages[0].result, c.expected) << c.scenario;
        EXPECT_FALSE(receiver.messages[0].present) << c.scenario;
        // Keeps pumping for a while to show that reading has really stopped and no second error
        // follows.
        context.pumpFor(std::chrono::milliseconds(50));
        EXPECT_EQ(receiver.messages.size(), 1u) << c.scenario;

        // The log is shared by all rounds, so the line is detected by comparing against the count
        // taken just before.
        const std::size_t closingLines = log.count("Closing IPC connection");
        EXPECT_EQ(connection->terminateIpcConnection(false, 0), 0) << c.scenario;
        // After the peer's own IPC_CLOSING no closing message is sent.
        const bool sentClosing = log.count("Closing IPC connection") > closingLines;
        EXPECT_EQ(sentClosing, c.expected != IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN) << c.scenario;
        EXPECT_EQ(peer->waitForExit(), 0) << c.scenario;
    }
}

TEST_F(CIpcTransportTest, LargestFrameIsReceived)
{
    start("max-frame");
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(receiver.messages[0].result, 0);
    // 65535 covers the whole frame: with a 38-byte header that leaves 65497 bytes of payload.
    EXPECT_EQ(receiver.messages[0].frameSize, 65535u);
    EXPECT_EQ(0, connection->terminateIpcConnection(false, 0));
}

TEST_F(CIpcTransportTest, UnmatchedReplyIsDroppedAndReadingGoesOn)
{
    start("unmatched");
    // The unmatched reply never reaches the receiver, so the first message recorded is the one
    // sent after it. The only trace of the dropped reply is the single log line checked below.
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(receiver.messages[0].result, 0);
    EXPECT_EQ(receiver.messages[0].id, IPC_MSG_STATE);
    EXPECT_EQ(receiver.messages[0].text, "after");
    EXPECT_EQ(log.count("CIpcTransport::verifyResponseInfo"), 1u);
    EXPECT_EQ(0, connection->terminateIpcConnection(false, 0));
}

TEST_F(CIpcTransportTest, BareRegistrationReplyCompletesWithEmptyValues)
{
    start("bare-reply");
    EXPECT_EQ(receiver.negotiationResult, 0);
    // With no values in the reply the mask still comes out as the one the client offered, while
    // name, policy and count are empty or zero.
    EXPECT_EQ(receiver.grantedBitmap, 0x1519u);
    EXPECT_EQ(receiver.peerName, "");
    EXPECT_EQ(receiver.activePolicy, 0u);
    EXPECT_EQ(receiver.sameAppCount, 0u);
    EXPECT_EQ(0, connection->terminateIpcConnection(false, 0));
}

TEST_F(CIpcTransportTest, OtherApplicationRegistrationIsReported)
{
    start("notify");
    ASSERT_TRUE(context.pumpUntil([&] { return !receiver.otherName.empty(); }));
    EXPECT_EQ(receiver.otherBitmap, 0x519u);
    EXPECT_EQ(receiver.otherName, "other");
    // The other application's mask 0x519 must not overwrite the one negotiated for this
    // connection.
    EXPECT_EQ(connection->getNegotiatedBitmap(), 0x1519u);
    EXPECT_EQ(0, connection->terminateIpcConnection(false, 0));
}

TEST_F(CIpcTransportTest, PendingRegistrationLearnsOfAFailedSocket)
{
    peer = std::make_unique<PythonPeer>("ipc_peer.py", std::vector<std::string>{"drop"});
    long rc = -1;
    connection = std::make_unique<CIpcTransport>(rc, &receiver, nullptr);
    ASSERT_EQ(connection->connectIpc(CExecutionContext::API_IPC, IPCDEPOT_ID_AGENT, peer->port()), 0);
    ASSERT_EQ(connection->negotiateMessageTypes(kClientBitmap, "cli", 0), 0);
    ASSERT_TRUE(context.pumpUntil([&] { return receiver.negotiated; }));
    // The failure goes to the negotiation callback because a registration is pending; it is not
    // reported a second time as a message.
    EXPECT_EQ(receiver.negotiationResult, SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN);
    EXPECT_EQ(receiver.grantedBitmap, 0u);
    EXPECT_TRUE(receiver.messages.empty());

    // Writing to the closed peer fails soon; the failed request leaves no record.
    long written = 0;
    CIPCTLV request(rc, IPC_MSG_API_CMD_INITIATE_CONNECT, IPC_MSG_TYPE_REQUEST, CIpcResponseInfo::GenericResponseCB(),
                    nullptr);
    CIpcMessage* frame = nullptr;
    ASSERT_EQ(request.getIpcMessage(frame), 0);
    // The first writes may succeed, since the kernel can accept data before it learns that the
    // peer is gone. The condition stores each result in rc, so the loop ends holding the failing
    // code.
    for (int attempt = 0; attempt < 100 && (rc = connection->writeIpc(*frame, nullptr)) == 0; ++attempt)
    {
        ++written;
    }
    frame->destroyIpcMessage();
    EXPECT_EQ(rc, SOCKETTRANSPORT_ERROR_WRITE);
    // No replies come, so each successful write leaves one record. Two successes followed by a
    // failure must give 2, not 3.
    EXPECT_EQ(connection->getOutstandingRequestCount(), static_cast<std::size_t>(written));
    EXPECT_EQ(0, connection->terminateIpcConnection(false, 0));
}

// The real address: port 0 asks the depot id for the agent's port, 29754, which a
// private network namespace keeps free for the peer.
TEST(CIpcTransportNamespaceTest, ClientReachesTheAgentPort)
{
    vqc_test::PrivateNamespace ns;
    // The function's return value becomes the exit status checked below, so each step has its own
    // number: 2 peer port, 3 connect or negotiate, 4 registration, 5 termination.
    const vqc_test::RunResult result = ns.runFunction(
        []
        {
            ContextGuard context;
            PythonPeer peer("ipc_peer.py", {"serve", "--port", "29754"});
            if (peer.port() != CIpcDepot::AGENT_DEPOT_PORT)
            {
                return 2;
            }
            Receiver receiver;
            long rc = 0;
            CIpcTransport connection(rc, &receiver, nullptr);
            // Port 0 makes the transport look up the port from the depot id, unlike the fixture,
            // which passes the peer's port.
            if (connection.connectIpc(CExecutionContext::API_IPC, IPCDEPOT_ID_AGENT, 0) != 0 ||
                connection.negotiateMessageTypes(kClientBitmap, "cli", 0x8000) != 0)
            {
                return 3;
            }
            if (!context.pumpUntil([&] { return receiver.negotiated; }) || receiver.grantedBitmap != kClientBitmap)
            {
                return 4;
            }
            if (connection.terminateIpcConnection(true, 5000) != 0)
            {
                return 5;
            }
            return peer.waitForExit();
        });
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

TEST(CIpcTransportSetupTest, ConnectionCanBeRetriedAfterAFailure)
{
    vqc_test::LogCapture log;
    ContextGuard context;
    Receiver receiver;
    long rc = -1;
    CIpcTransport connection(rc, &receiver, nullptr);
    ASSERT_EQ(rc, 0);
    // Terminating a connection that was never opened succeeds, and at once, despite the wait that
    // is asked for.
    EXPECT_EQ(connection.terminateIpcConnection(true, 5000), 0);
    EXPECT_EQ(connection.negotiateMessageTypes(1, "cli", 0), IPCTRANSPORT_ERROR_NOT_INITIALIZED);
    // A failed connect must leave the object unconnected and reusable; the same connection
    // succeeds further down.
    EXPECT_EQ(connection.connectIpc(CExecutionContext::API_IPC, IPCDEPOT_ID_AGENT, vqc_test::UnusedPort()),
              SOCKETTRANSPORT_ERROR_CONNECT);
    EXPECT_FALSE(connection.isConnected());
    EXPECT_EQ(connection.connectIpc(CExecutionContext::API_IPC, static_cast<IPCDEPOT_ID>(2), 0),
              IPCDEPOT_ERROR_BAD_PARAMETER);

    // A plain listener is enough, because nothing below waits for an answer from the other side.
    vqc_test::Listener listener;
    ASSERT_EQ(connection.connectIpc(CExecutionContext::API_IPC, IPCDEPOT_ID_AGENT, listener.port()), 0);
    // A second connect is refused while the first connection is open, even to the same port.
    EXPECT_EQ(connection.connectIpc(CExecutionContext::API_IPC, IPCDEPOT_ID_AGENT, listener.port()),
              IPCTRANSPORT_ERROR_TRANSPORT_ALREADY_IN_USE);
    EXPECT_EQ(connection.negotiateMessageTypes(1, "", 0), IPCTRANSPORT_ERROR_BAD_PARAMETER);
    EXPECT_EQ(connection.sendMessageTypes(false, 1, "x", 0, 0), IPCTRANSPORT_ERROR_NOT_DEPOT_TRANSPORT);
    EXPECT_EQ(0, connection.terminateIpcConnection(false, 0));

    // A constructor has no return value, so the missing receiver is reported through rc.
    CIpcTransport noReceiver(rc, static_cast<IIpcTransportCB*>(nullptr), nullptr);
    EXPECT_EQ(rc, IPCTRANSPORT_ERROR_BAD_PARAMETER);
}

TEST(CIpcTransportSetupTest, DepotPortAndRequestIds)
{
    unsigned short port = 7;
    EXPECT_EQ(CIpcDepot::GetDepotPort(IPCDEPOT_ID_AGENT, port), 0);
    EXPECT_EQ(port, 29754);
    // Set again to 7 so that the check after the failing call shows the output was left untouched.
    port = 7;
    EXPECT_EQ(CIpcDepot::GetDepotPort(static_cast<IPCDEPOT_ID>(2), port), IPCDEPOT_ERROR_BAD_PARAMETER);
    EXPECT_EQ(port, 7);

    // Held while the shared counter is changed, and released only after the saved value is back,
    // so code that takes ids under this lock never sees the test values.
    CAutoLock lock(CIpcTransport::sm_reqMsgIdGeneratorLock);
    const std::uint32_t saved = CIpcTransport::sm_requestMsgIdGenerator;
    CIpcTransport::sm_requestMsgIdGenerator = 0xFFFFFFFE;
    EXPECT_EQ(CIpcTransport::takeRequestMsgId(), 0xFFFFFFFEu);
    EXPECT_EQ(CIpcTransport::takeRequestMsgId(), 0xFFFFFFFFu);
    // The counter wraps from 0xFFFFFFFF to 1 and skips 0, so 0 is never handed out as a request
    // id.
    EXPECT_EQ(CIpcTransport::takeRequestMsgId(), 1u);
    EXPECT_EQ(CIpcTransport::takeRequestMsgId(), 2u);
    CIpcTransport::sm_requestMsgIdGenerator = saved;
}

} // namespace
