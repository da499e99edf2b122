/*
 * Runs one end of an IPC connection over a TCP socket, either a client's connection to a depot or
 * one the depot accepted; which receiver pointer is set tells the two roles apart. Reading goes in
 * two stages, first the start of the header and then the rest of the frame, and the finished frame
 * is dispatched before the next read begins. Requests that expect an answer leave a record in
 * m_outstanding, and a reply is delivered only if it matches one. A callback may delete the
 * connection, so code that goes on using members after one checks a shared copy of m_pAlive.
 */
#include "Common/IPC/CIpcTransport.h"

#include <unistd.h>

#include <cstring>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/IPC/CIpcClosingTlv.h"
#include "Common/IPC/CMessageTypeBitmapTlv.h"
#include "Common/IPC/CTcpTransport.h"
#include "StatusCodes.h"

namespace
{
const char kLoopback[] = "127.0.0.1";
constexpr unsigned kMaxFrameSize = CIpcMessage::MAX_FRAME_SIZE;

// The caller passes its own function and line, so the log entry points at the failing call rather
// than at this helper.
void LogFailure(const char* function, unsigned line, const char* call, long rc)
{
    CAppLog::LogReturnCode(function, VQC_LOG_FILE, line, 'E', call, static_cast<unsigned>(rc), nullptr, nullptr);
}

// Reads an attribute that may be absent.
long Optional(long rc)
{
    // Only a missing attribute is turned into success; a decoding error still reaches the caller.
    return rc == TLV_ERROR_NO_ATTRIBUTE ? 0 : rc;
}

// Owns a frame built to be sent.
struct OutgoingFrame
{
    // Stays null when building the frame fails, which the destructor allows for. Every return path
    // after the build then wipes and frees the frame.
    CIpcMessage* frame = nullptr;
    ~OutgoingFrame()
    {
        if (frame != nullptr)
        {
            frame->destroyIpcMessage();
        }
    }
};
} // namespace

// Shared by all connections of the process, so two of them do not hand out the same id until the
// counter wraps.
std::uint32_t CIpcTransport::sm_requestMsgIdGenerator = 1;
CManualLock CIpcTransport::sm_reqMsgIdGeneratorLock;

// Zero is never handed out: after 4294967295 the increment wraps the counter to 0, which is
// replaced by 1 at once.
std::uint32_t CIpcTransport::takeRequestMsgId()
{
    CAutoLock lock(sm_reqMsgIdGeneratorLock);
    const std::uint32_t id = sm_requestMsgIdGenerator++;
    if (sm_requestMsgIdGenerator == 0)
    {
        sm_requestMsgIdGenerator = 1;
    }
    return id == 0 ? takeRequestMsgId() : id;
}

// Makes a client end without a socket; connectIpc creates that later. The object exists even when
// status reports an error, so the caller has to check status before using it.
CIpcTransport::CIpcTransport(long& status, IIpcTransportCB* receiver, void* user)
    : m_pReceiver(receiver), m_pClientReceiver(receiver), m_pUser(user),
      m_headerContext(m_header, HEADER_READ_SIZE, 0, 0)
{
    status = receiver == nullptr ? IPCTRANSPORT_ERROR_BAD_PARAMETER : 0;
}

// Makes a depot end around an accepted socket. On each failure m_pSocket stays empty, and later
// calls then answer with IPCTRANSPORT_ERROR_NOT_INITIALIZED. Reading does not start here: the
// depot calls initiateIpcReads once it is ready for callbacks.
CIpcTransport::CIpcTransport(long& status, CAcceptedSocketInfo& info, IIpcTransportDepotCB* receiver, void* user)
    : m_pReceiver(receiver), m_pDepotReceiver(receiver), m_pUser(user),
      m_headerContext(m_header, HEADER_READ_SIZE, 0, 0)
{
    if (receiver == nullptr)
    {
        status = IPCTRANSPORT_ERROR_BAD_PARAMETER;
        return;
    }
    if (info.m_socketType != SOCKTYPE_TCP)
    {
        status = SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
        return;
    }
    m_pSocket = std::make_unique<CTcpTransport>(status, info, static_cast<ISocketTransportCB*>(this));
    if (status != 0)
    {
        LogFailure(__func__, __LINE__, "CTcpTransport", status);
        m_pSocket.reset();
    }
}

// The flag is cleared first, so that a callback of this object still on the stack sees the
// deletion through its own shared copy and touches no member afterwards.
CIpcTransport::~CIpcTransport()
{
    *m_pAlive = false;
    // The socket goes before the frame because a pending read may still point into the frame's
    // buffer.
    m_pSocket.reset();
    releaseReadFrame();
}

// Frame and context are released together, since the context points into the frame's bytes.
// Calling it with no frame in progress does nothing harmful.
void CIpcTransport::releaseReadFrame()
{
    if (m_pReadFrame != nullptr)
    {
        m_pReadFrame->destroyIpcMessage();
        m_pReadFrame = nullptr;
    }
    m_pReadFrameContext.reset();
}

// Connects, sets the socket options and starts reading as a chain: each step runs only while rc is
// 0, and failed names the last step tried for the log. A port of 0 means the depot's usual port.
// After a failure the socket is dropped again, so the call can be repeated.
long CIpcTransport::connectIpc(CExecutionContext::INSTANCE_ID context, IPCDEPOT_ID depot, unsigned short port)
{
    if (m_pSocket != nullptr)
    {
        return IPCTRANSPORT_ERROR_TRANSPORT_ALREADY_IN_USE;
    }
    if (m_pClientReceiver == nullptr)
    {
        return IPCTRANSPORT_ERROR_NOT_PEER_TRANSPORT;
    }
    long rc = 0;
    const char* failed = "CTcpTransport";
    auto socket = std::make_unique<CTcpTransport>(rc, context, static_cast<ISocketTransportCB*>(this));
    // The agent often sends several frames in a row (statistics and session
    // information before a state): acknowledge each at once.
    socket->setQuickAckMode(true);
    // Kept because ownership moves to m_pSocket on the next line while the no-delay option below
    // is set through the TCP type. Moving it before the first error check lets the common failure
    // path clean up the socket.
    CTcpTransport* tcp = socket.get();
    m_pSocket = std::move(socket);
    CIPAddr loopback;
    if (rc == 0)
    {
        failed = "CIPAddr::setIPAddress";
        rc = loopback.setIPAddress(kLoopback);
    }
    if (rc == 0 && port == 0)
    {
        failed = "CIpcDepot::GetDepotPort";
        rc = CIpcDepot::GetDepotPort(depot, port);
    }
    if (rc == 0)
    {
        failed = "CSocketTransport::connectTransport";
        rc = m_pSocket->connectTransport(loopback, port, nullptr, 0, std::string(), std::string());
    }
    if (rc == 0)
    {
        failed = "CSocketTransport::setLingerMode";
        rc = m_pSocket->setLingerMode(true, 5);
    }
    if (rc == 0)
    {
        // Every message is written whole: a small one that follows another must
        // not wait for the agent's delayed acknowledgement.
        failed = "CTcpTransport::setTCPNoDelayMode";
        rc = tcp->setTCPNoDelayMode(true);
    }
    if (rc == 0)
    {
        failed = "CIpcTransport::initiateIpcReadsInternal";
        rc = initiateIpcReadsInternal();
    }
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, failed, rc);
        // Already failing: the first error is the one returned.
        static_cast<void>(terminateIpcConnection(false, 5000));
    }
    return rc;
}

// Begins the first read stage. The context is reset so that its length counts from zero; the stage
// is recognised later by that length reaching HEADER_READ_SIZE.
long CIpcTransport::initiateIpcReadsInternal()
{
    m_headerContext.reset();
    return m_pSocket->readSocket(m_header, HEADER_READ_SIZE, &m_headerContext);
}

long CIpcTransport::initiateIpcReads()
{
    if (m_pDepotReceiver == nullptr)
    {
        return IPCTRANSPORT_ERROR_NOT_DEPOT_TRANSPORT;
    }
    if (m_pSocket == nullptr)
    {
        return IPCTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    const long rc = initiateIpcReadsInternal();
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CSocketTransport::readSocket", rc);
    }
    return rc;
}

// Sends the announced frame size, not the block size, after checking that the block really holds
// that much. Callers must have made sure that m_pSocket is set.
long CIpcTransport::writeFrame(const CIpcMessage& frame)
{
    if (!frame.isWellFormed())
    {
        return IPCTRANSPORT_ERROR_INVALID_MESSAGE_LENGTH;
    }
    return m_pSocket->writeSocketBlocking(frame.getBytes(), frame.getFrameSize());
}

// Sends the client's registration and returns without waiting for the answer. The result comes
// through OnNegotiateMessageTypesComplete, either from handleRegistration or, if reading fails
// first, from OnSocketReadComplete.
long CIpcTransport::negotiateMessageTypes(unsigned bitmap, const std::string& applicationName, unsigned operatingMode)
{
    if (m_pSocket == nullptr)
    {
        return IPCTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    if (m_pDepotReceiver != nullptr)
    {
        return IPCTRANSPORT_ERROR_NOT_PEER_TRANSPORT;
    }
    if (applicationName.empty())
    {
        return IPCTRANSPORT_ERROR_BAD_PARAMETER;
    }
    long rc = 0;
    CMessageTypeBitmapTlv registration(rc, bitmap);
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CMessageTypeBitmapTlv", rc);
        return rc;
    }
    struct Step
    {
        const char* call;
        long rc;
    };
    const int pid = getpid();
    // The list is built completely before the loop starts, so all three setters have run by then;
    // the loop only reports the first one that failed.
    for (const Step& step :
         {Step{"CMessageTypeBitmapTlv::SetApplicationName", registration.SetApplicationName(applicationName)},
          Step{"CMessageTypeBitmapTlv::SetPID", registration.SetPID(pid)},
          Step{"CMessageTypeBitmapTlv::SetAppOperatingMode", registration.SetAppOperatingMode(operatingMode)}})
    {
        if (step.rc != 0)
        {
            LogFailure(__func__, __LINE__, step.call, step.rc);
            return step.rc;
        }
    }
    OutgoingFrame out;
    rc = registration.getIpcMessage(out.frame);
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CIPCTLV::getIpcMessage", rc);
        return rc;
    }
    rc = writeFrame(*out.frame);
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CSocketTransport::writeSocketBlocking", rc);
        return rc;
    }
    // Set only after the frame has gone out. From here a read failure is reported as the outcome
    // of the negotiation instead of as a general receive error.
    m_bNegotiationPending = true;
    return 0;
}

// The depot's counterpart of negotiateMessageTypes: it answers a peer's registration or, with
// notification set, tells the peer about another application's.
long CIpcTransport::sendMessageTypes(bool notification, unsigned bitmap, const std::string& applicationName,
                                     unsigned activeClientPolicy, unsigned sameApplicationRegistrations)
{
    if (m_pSocket == nullptr)
    {
        return IPCTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    if (m_pDepotReceiver == nullptr)
    {
        return IPCTRANSPORT_ERROR_NOT_DEPOT_TRANSPORT;
    }
    long rc = 0;
    CMessageTypeBitmapTlv reply(rc, bitmap);
    if (rc == 0)
    {
        rc = reply.SetNotificationFlag(notification);
    }
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CMessageTypeBitmapTlv", rc);
        return rc;
    }
    // The bitmap and the notification flag are required, but the name, policy and count are not: a
    // failure to set one of them is logged and the message is sent without it.
    if (!applicationName.empty())
    {
        rc = reply.SetApplicationName(applicationName);
        if (rc != 0)
        {
            LogFailure(__func__, __LINE__, "CMessageTypeBitmapTlv::SetApplicationName", rc);
        }
    }
    rc = reply.SetActiveClientPolicy(activeClientPolicy);
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CMessageTypeBitmapTlv::SetActiveClientPolicy", rc);
    }
    rc = reply.SetNumSameAppRegistration(sameApplicationRegistrations);
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CMessageTypeBitmapTlv::SetNumSameAppRegistration", rc);
    }
    OutgoingFrame out;
    rc = reply.getIpcMessage(out.frame);
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CIPCTLV::getIpcMessage", rc);
        return rc;
    }
    rc = writeFrame(*out.frame);
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CSocketTransport::writeSocketBlocking", rc);
    }
    return rc;
}

// Sends a message and, if it is a request with a response handle, gives it a fresh id and records
// it for the reply. The id is written into the caller's message, so sending the same request on
// another connection replaces it. requestId is filled only on success and may be null.
long CIpcTransport::writeIpc(CIpcMessage& message, unsigned* requestId)
{
    if (m_pSocket == nullptr)
    {
        return IPCTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    CIpcResponseInfo* added = nullptr;
    // Replies keep the id of the request they answer, and a message with a zero handle expects no
    // answer, so neither gets a record.
    if (!message.isResponse() && message.getResponseHandle() != 0)
    {
        CAutoLock lock(sm_reqMsgIdGeneratorLock);
        message.setRequestId(takeRequestMsgId());
        auto record = std::make_unique<CIpcResponseInfo>();
        record->setResponseHandle(message.getResponseHandle());
        record->setRequestId(message.getRequestId());
        record->setUserContext(message.getUserContext());
        added = record.get();
        // The record is in place before the frame is written, so a reply cannot arrive ahead of
        // it.
        m_outstanding.push_back(std::move(record));
    }
    const long rc = writeFrame(message);
    if (rc == 0)
    {
        if (requestId != nullptr)
        {
            *requestId = message.getRequestId();
        }
        return 0;
    }
    LogFailure(__func__, __LINE__, "CSocketTransport::writeSocketBlocking", rc);
    // The request never went out whole, so its record is taken back; otherwise it would wait for a
    // reply that cannot come.
    if (added != nullptr)
    {
        const long removed = verifyResponseInfo(*added);
        if (removed != 0)
        {
            LogFailure(__func__, __LINE__, "CIpcTransport::verifyResponseInfo", removed);
        }
    }
    return rc;
}

// Finds the record with the same handle and request id and consumes it, so one request accepts one
// reply. The user context is not compared.
long CIpcTransport::verifyResponseInfo(const CIpcResponseInfo& info)
{
    for (auto it = m_outstanding.begin(); it != m_outstanding.end(); ++it)
    {
        if ((*it)->getResponseHandle() == info.getResponseHandle() && (*it)->getRequestId() == info.getRequestId())
        {
            // info may refer to the very record being erased, as it does when writeIpc calls this,
            // so it must not be read after this line.
            m_outstanding.erase(it);
            return 0;
        }
    }
    return IPCTRANSPORT_ERROR_RESPONSE_INFO_NOT_FOUND;
}

// Forgets one request. A reply that still arrives for it finds no record and is dropped by
// dispatchFrame.
void CIpcTransport::deregisterResponseInfo(unsigned requestId)
{
    for (auto it = m_outstanding.begin(); it != m_outstanding.end(); ++it)
    {
        if ((*it)->getRequestId() == requestId)
        {
            m_outstanding.erase(it);
            return;
        }
    }
}

// Drops all the requests waiting on this handle. A callback object has to be deregistered before
// it is destroyed, or a late reply would be delivered to a dead object.
void CIpcTransport::deregisterResponseInfo(const IIpcResponseCB* handle)
{
    m_outstanding.remove_if([handle](const auto& record) { return record->getResponseCB() == handle; });
}

// Sends a closing message, optionally waits for the peer to close, then shuts the socket and
// returns to the unconnected state. Failures of the closing message or the wait are logged only;
// the returned value is that of terminateConnection. timeoutMs matters only when waitForPeer is
// true.
long CIpcTransport::terminateIpcConnection(bool waitForPeer, unsigned timeoutMs)
{
    long result = 0;
    if (m_pSocket != nullptr)
    {
        // A peer that has announced its own closing gets no closing message back and is not waited
        // for.
        if (!m_bPeerClosing)
        {
            VQC_LOG_DEBUG('I', "Closing IPC connection with '%d'ms timeout for peer closure",
                          waitForPeer ? static_cast<int>(timeoutMs) : 0);
            long rc = 0;
            CIpcClosingTlv closing(rc);
            OutgoingFrame out;
            if (rc == 0)
            {
                rc = closing.getIpcMessage(out.frame);
            }
            if (rc == 0)
            {
                rc = writeFrame(*out.frame);
            }
            if (rc != 0)
            {
                LogFailure(__func__, __LINE__, "CSocketTransport::writeSocketBlocking", rc);
            }
            else if (waitForPeer)
            {
                rc = m_pSocket->waitForSocketClose(timeoutMs);
                if (rc != 0)
                {
                    VQC_LOG_RETURN_CODE('E', "CSocketTransport::waitForSocketClose", static_cast<unsigned>(rc), nullptr,
                                        "IPC peer has not closed socket. IPC connection will not terminate "
                                        "cleanly. Wait timeout was %d ms",
                                        static_cast<int>(timeoutMs));
                }
            }
        }
        // Terminating the socket can lead to a callback that deletes this object, so the flag is
        // held in a local copy and checked before any member is used again.
        const std::shared_ptr<bool> alive = m_pAlive;
        result = m_pSocket->terminateConnection();
        if (!*alive)
        {
            return result;
        }
        if (result != 0)
        {
            LogFailure(__func__, __LINE__, "CSocketTransport::terminateConnection", result);
        }
    }
    m_pSocket.reset();
    m_negotiatedBitmap = 0;
    m_bPeerClosing = false;
    m_bNegotiationPending = false;
    m_headerContext.reset();
    return result;
}

// Second read stage: checks the start of the header, allocates the whole frame and asks the socket
// for the remaining bytes. An error makes the caller stop reading, because after a bad header the
// start of the next frame is unknown.
long CIpcTransport::continueIpcRead()
{
    unsigned headerLength = 0;
    unsigned payloadLength = 0;
    std::uint32_t magic = 0;
    // Offsets 0, 4 and 6 are the magic, header length and payload length of the CIpcMessage
    // layout.
    std::memcpy(&magic, m_header, sizeof(magic));
    std::uint16_t field = 0;
    std::memcpy(&field, m_header + 4, sizeof(field));
    headerLength = field;
    std::memcpy(&field, m_header + 6, sizeof(field));
    payloadLength = field;

    if (magic != CIpcMessage::MAGIC)
    {
        return IPCTRANSPORT_ERROR_BAD_ID_TAG;
    }
    // Two 16-bit lengths add up to at most 131070, so the sum cannot overflow. With a 38-byte
    // header the limit leaves room for a payload of 65497 bytes.
    const unsigned total = headerLength + payloadLength;
    if (total > kMaxFrameSize)
    {
        VQC_LOG_DEBUG('W', "Message too large (%u, maximum expected %u)", total, kMaxFrameSize);
        return IPCTRANSPORT_ERROR_INVALID_MESSAGE_LENGTH;
    }
    // Every frame of the protocol has a 38-byte header; any other length would make
    // the header fields or the payload lie outside what was read.
    if (headerLength != CIpcMessage::HEADER_SIZE)
    {
        VQC_LOG_DEBUG('W', "Unexpected header length %u (expected %u)", headerLength, CIpcMessage::HEADER_SIZE);
        return IPCTRANSPORT_ERROR_INVALID_MESSAGE_LENGTH;
    }
    long rc = CIpcMessage::buildIpcMessage(m_pReadFrame, m_header, HEADER_READ_SIZE, total);
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CIpcMessage::buildIpcMessage", rc);
    }
    else
    {
        // The context starts with HEADER_READ_SIZE bytes counted as present. For a payload of 100
        // the total is 138, and the length reaches 138 once the rest has arrived.
        m_pReadFrameContext = std::make_unique<CPacketMetaData>(m_pReadFrame->getBytes(), total, 0, HEADER_READ_SIZE);
        rc = m_pSocket->readSocket(m_pReadFrame->getBytes() + HEADER_READ_SIZE, total - HEADER_READ_SIZE,
                                   m_pReadFrameContext.get());
        if (rc != 0)
        {
            LogFailure(__func__, __LINE__, "CSocketTransport::readSocket", rc);
        }
    }
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CIpcMessage::continueIpcRead", rc);
        releaseReadFrame();
    }
    return rc;
}

// Handles the completion of both read stages. The context length tells them apart: exactly
// HEADER_READ_SIZE is the header stage, more is a frame. Success leads to another read; an error
// ends reading and is reported to the receiver, except for a terminated transport, which is
// neither logged nor reported.
void CIpcTransport::OnSocketReadComplete(long status, unsigned char* buffer, unsigned int bytes, void* userContext)
{
    const std::shared_ptr<bool> alive = m_pAlive;
    m_bInReadCallback = true;
    auto* context = static_cast<CPacketMetaData*>(userContext);
    long outcome = status;
    if (outcome != 0)
    {
        if (outcome != SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED)
        {
            LogFailure(__func__, __LINE__, "CSocketTransport::readSocket", outcome);
        }
    }
    else if (context == nullptr || buffer == nullptr || context->m_pData == nullptr)
    {
        outcome = IPCTRANSPORT_ERROR_NULL_POINTER;
    }
    else if ((outcome = context->addDataLength(bytes)) != 0)
    {
        LogFailure(__func__, __LINE__, "CPacketMetaData::addDataLength", outcome);
    }
    else if (context->m_length == HEADER_READ_SIZE)
    {
        // The length alone is not enough: a frame context also starts at HEADER_READ_SIZE, so a
        // body read that added nothing would look like a header.
        if (context != &m_headerContext)
        {
            VQC_LOG_DEBUG('E', "Expected internal meta data buffer");
            outcome = IPCTRANSPORT_ERROR_UNEXPECTED;
        }
        else
        {
            outcome = continueIpcRead();
            if (outcome == 0)
            {
                // The body read is now pending and will come back here. Leaving early keeps the
                // new frame and avoids starting a header read on top of it.
                m_bInReadCallback = false;
                return;
            }
        }
    }
    else if (context->m_length < HEADER_READ_SIZE)
    {
        outcome = IPCTRANSPORT_ERROR_TOO_FEW_BYTES_READ;
    }
    else if (context != m_pReadFrameContext.get() || m_pReadFrame == nullptr ||
             context->m_length != m_pReadFrame->getFrameSize())
    {
        // The completed read must belong to the current frame and have filled it exactly; a
        // partial frame is never dispatched.
        outcome = IPCTRANSPORT_ERROR_MISMATCHED_BYTES_READ;
    }
    else
    {
        outcome = dispatchFrame(*m_pReadFrame);
        // The receiver deleted this object during the dispatch. The destructor has already
        // released the frame, so nothing is left to do.
        if (!*alive)
        {
            return;
        }
    }

    // Only a body read owns the frame. A failed header stage has already released it in
    // continueIpcRead, and the null test keeps a missing context from matching an empty pointer.
    if (context != nullptr && context == m_pReadFrameContext.get())
    {
        releaseReadFrame();
    }
    m_headerContext.reset();
    if (outcome == 0)
    {
        // The receiver may have terminated the connection while handling the frame, in which case
        // there is no socket left to read from.
        if (m_pSocket != nullptr)
        {
            const long rc = initiateIpcReadsInternal();
            if (rc != 0)
            {
                LogFailure(__func__, __LINE__, "CSocketTransport::readSocket", rc);
                m_pReceiver->OnIpcMessageReceived(rc, nullptr, m_pUser);
            }
        }
    }
    else if (outcome != SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED)
    {
        if (m_bNegotiationPending && m_pClientReceiver != nullptr)
        {
            // Cleared before the callback, so the failure is delivered once even if the client
            // reacts by using the connection again.
            m_bNegotiationPending = false;
            m_pClientReceiver->OnNegotiateMessageTypesComplete(outcome, 0, m_registrationName, m_registrationPolicy,
                                                               m_registrationCount, m_pUser);
        }
        else
        {
            m_pReceiver->OnIpcMessageReceived(outcome, nullptr, m_pUser);
        }
    }
    // The receiver may have deleted the object in one of the error callbacks above.
    if (*alive)
    {
        m_bInReadCallback = false;
    }
}

// Routes one complete frame. Closing and registration messages are recognised by id before the
// reply flag is looked at, so they need no outstanding record. A return of 0 keeps the connection
// reading. No member is touched after a callback, because the receiver may delete this object.
long CIpcTransport::dispatchFrame(CIpcMessage& frame)
{
    if (frame.getMessageId() == IPC_MSG_IPC_CLOSING)
    {
        // Remembered so that terminateIpcConnection skips its own closing message. The error
        // returned here stops the reading and tells the receiver that the peer is leaving.
        m_bPeerClosing = true;
        return IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN;
    }
    if (frame.getMessageId() == IPC_MSG_MESSAGE_TYPE_BITMAP)
    {
        return handleRegistration(frame);
    }
    if (!frame.isResponse())
    {
        m_pReceiver->OnIpcMessageReceived(0, &frame, m_pUser);
        return 0;
    }
    // Only a handle this connection sent (a record of it is outstanding) is ever
    // called back: the peer's copy of it is not trusted on its own.
    const CIpcResponseInfo reply = frame.getResponseInfo();
    // This also removes the record, so a second reply to the same request ends up in the branch
    // below.
    const long rc = verifyResponseInfo(reply);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIpcTransport::verifyResponseInfo", static_cast<unsigned>(rc), nullptr,
                            "request id %u", reply.getRequestId());
        // An unmatched reply is dropped without failing the connection, since its request may
        // simply have been deregistered in the meantime.
        return 0;
    }
    if (reply.getResponseCB() == CIpcResponseInfo::GenericResponseCB())
    {
        m_pReceiver->OnIpcMessageReceived(0, &frame, m_pUser);
    }
    else
    {
        reply.getResponseCB()->OnIpcResponse(frame);
    }
    return 0;
}

// Decodes a registration message, which has three meanings: a notice about another application,
// the answer to this client's own registration, or a peer's request to the depot.
long CIpcTransport::handleRegistration(CIpcMessage& frame)
{
    // Cleared first, so that attributes absent from this message do not keep the values of an
    // earlier one.
    m_registrationName.clear();
    m_registrationPolicy = 0;
    m_registrationCount = 0;
    long rc = 0;
    CMessageTypeBitmapTlv registration(rc, frame);
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CMessageTypeBitmapTlv", rc);
        return rc;
    }
    unsigned bitmap = 0;
    bool notification = false;
    struct Step
    {
        const char* call;
        long rc;
    };
    // Only the bitmap is required. All getters have run before the loop starts, and the loop
    // returns the first real error.
    for (const Step& step :
         {Step{"CMessageTypeBitmapTlv::GetMessageTypeBitmap", registration.GetMessageTypeBitmap(bitmap)},
          Step{"CMessageTypeBitmapTlv::GetApplicationName",
               Optional(registration.GetApplicationName(m_registrationName))},
          Step{"CMessageTypeBitmapTlv::GetActiveClientPolicy",
               Optional(registration.GetActiveClientPolicy(m_registrationPolicy))},
          Step{"CMessageTypeBitmapTlv::GetNotificationFlag", Optional(registration.GetNotificationFlag(notification))},
          Step{"CMessageTypeBitmapTlv::GetNumSameAppRegistration",
               Optional(registration.GetNumSameAppRegistration(m_registrationCount))}})
    {
        if (step.rc != 0)
        {
            LogFailure(__func__, __LINE__, step.call, step.rc);
            return step.rc;
        }
    }
    if (notification)
    {
        if (m_pClientReceiver != nullptr)
        {
            m_pClientReceiver->OnOtherApplicationNegotiation(bitmap, m_registrationName, m_pUser);
        }
        else
        {
            VQC_LOG_DEBUG('E', "Bitmap message notification received by a Depot transport");
        }
        // A notice describes another application, so this connection's own bitmap and pending
        // negotiation stay as they are.
        return 0;
    }
    // On the depot's side this is the bitmap the peer asked for; what it is granted is decided by
    // the depot in the callback below.
    m_negotiatedBitmap = bitmap;
    m_bNegotiationPending = false;
    if (m_pClientReceiver != nullptr)
    {
        m_pClientReceiver->OnNegotiateMessageTypesComplete(0, bitmap, m_registrationName, m_registrationPolicy,
                                                           m_registrationCount, m_pUser);
    }
    else
    {
        m_pDepotReceiver->OnNegotiateMessageTypesRequest(frame, m_pUser);
    }
    return 0;
}

// connectIpc uses the socket directly after connectTransport returns and does not wait for this
// callback, so a call is only logged.
void CIpcTransport::OnTransportInitiateComplete(long /*status*/)
{
    LogFailure(__func__, __LINE__, "CIpcTransport::OnTransportInitiateComplete", IPCTRANSPORT_ERROR_NOT_IMPLEMENTED);
}

// Frames go out through writeSocketBlocking, which reports its result directly, so no write
// started here relies on this completion.
void CIpcTransport::OnSocketWriteComplete(long /*status*/, unsigned char* /*buffer*/, unsigned int /*bytes*/,
                                          void* /*userContext*/)
{
    LogFailure(__func__, __LINE__, "CIpcTransport::OnSocketWriteComplete", IPCTRANSPORT_ERROR_NOT_IMPLEMENTED);
}
