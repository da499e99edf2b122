/*
 * Runs asynchronous reads and writes over one socket and reports their ends to a callback object.
 * Connecting, or adopting an accepted descriptor, creates two events and the transfer contexts and
 * makes the socket non-blocking. readSocket and writeSocket start a transfer; afterRead and
 * afterWrite turn the outcome of a system call into a completion, a wait for the descriptor or an
 * error; EventDispatch resumes the transfer, and completeRead and completeWrite call the owner.
 * One read can be open at a time, while writes queue in a ring. terminateConnection hands back
 * what is open and resets the object for another connect.
 */
#include "Common/IPC/CSocketTransport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SystemUtilities.h"
#include "StatusCodes.h"

namespace
{
const char kNoDescription[] = "Local Addr: unknown, Remote Addr: unknown";
constexpr unsigned long kReadEventData = 1;
constexpr unsigned long kWriteEventData = 2;
// setMaxBufferSize stops halving once a refused size is at or below this value, 131071 bytes.
constexpr unsigned int kHalvingFloor = 0x1FFFF;

// Returns false for a value outside the four cases, with both outputs left as they were;
// validate() relies on this to reject the type. Protocol 0 lets the system choose the default for
// the socket's family.
bool SocketTypeOf(SOCKTYPE type, int& socketType, std::uint32_t& protocol)
{
    switch (type)
    {
    case SOCKTYPE_TCP:
        socketType = SOCK_STREAM;
        protocol = IPPROTO_TCP;
        return true;
    case SOCKTYPE_UDP:
        socketType = SOCK_DGRAM;
        protocol = IPPROTO_UDP;
        return true;
    case SOCKTYPE_STREAM:
        socketType = SOCK_STREAM;
        protocol = 0;
        return true;
    case SOCKTYPE_SEQPACKET:
        socketType = SOCK_SEQPACKET;
        protocol = 0;
        return true;
    }
    return false;
}

// "[address]:port" of a socket address, "unknown" with port 0 when it has no IP family.
std::string EndpointText(const sockaddr_storage& address)
{
    long rc = 0;
    CIPAddr value(rc, *reinterpret_cast<const sockaddr*>(&address));
    unsigned port = 0;
    std::string text = "unknown";
    if (rc == 0)
    {
        text = value.getIPAddrStr();
        port = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                                                   : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    }
    return "[" + text + "]:" + std::to_string(port);
}

// Errors that mean trying again later. ENOBUFS, a shortage of buffer space in the system, is among
// them, so afterRead and afterWrite wait for the descriptor instead of failing the transfer.
bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS;
}
} // namespace

CSocketTransport::CSocketTransport(long& result, CExecutionContext::INSTANCE_ID context, SOCKTYPE type,
                                   ISocketTransportCB* callback)
    : m_context(context)
{
    setDefaults(type);
    result = validate(type, callback);
}

CSocketTransport::CSocketTransport(long& result, CAcceptedSocketInfo& info, ISocketTransportCB* callback)
    : CSocketTransport(result, info, callback, info.m_socketType)
{
}

// Adopts a descriptor that is already connected: no socket is created and no connect is made, but
// the events, the local address and the non-blocking flag are set up as after connectTransport.
// The outcome is in result; a transport with a non-zero result has no socket.
CSocketTransport::CSocketTransport(long& result, CAcceptedSocketInfo& info, ISocketTransportCB* callback,
                                   SOCKTYPE required)
    : m_context(info.m_context)
{
    setDefaults(info.m_socketType);
    result = validate(info.m_socketType, callback);
    if (result != 0)
    {
        return;
    }
    if (info.m_socket == -1 || info.m_socketType != required)
    {
        result = SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
        VQC_LOG_RETURN_CODE('E', "CSocketTransport", static_cast<unsigned>(result), nullptr,
                            "accepted socket is invalid");
        return;
    }
    m_socket = info.m_socket;
    m_remoteAddress = info.m_peerAddress;
    result = createConnectionObjects();
    if (result == 0)
    {
        result = postConnectProcessing();
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSocketTransport::postConnectProcessing", static_cast<unsigned>(result), nullptr,
                            nullptr);
        // Dropping the handle keeps the destructor from closing it: after a failure the descriptor
        // still belongs to the caller.
        m_socket = -1;
    }
}

// Clears the shared alive flag first, so that a completeWrite or terminateConnection still on the
// stack, after the owner deleted the transport in a callback, stops touching members. Open reads
// and writes are dropped without a callback.
CSocketTransport::~CSocketTransport()
{
    *m_pAlive = false;
    const long rc = closeConnection(false);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSocketTransport::closeConnection", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    destroyConnectionObjects();
}

void CSocketTransport::setDefaults(SOCKTYPE type)
{
    std::uint32_t protocol = 0;
    if (SocketTypeOf(type, m_socketType, protocol))
    {
        m_protocol = protocol;
    }
    resetState();
}

// Forgets the handle without closing it, so the socket must be closed or unowned by now. The ring
// goes back to one empty slot, which createConnectionObjects fills. Partial-read and inline mode
// fall back to off. m_terminations is left alone, since completeWrite compares it across a reset.
void CSocketTransport::resetState()
{
    m_socket = -1;
    m_bReadWaiting = false;
    m_bInlineComplete = false;
    m_bPartialReadMode = false;
    m_bTerminating = false;
    m_bClosed = false;
    m_writeIndex = 0;
    m_pendingWrites = 0;
    m_writeRing.clear();
    m_writeRing.resize(1);
    std::memset(&m_remoteAddress, 0, sizeof(m_remoteAddress));
    std::memset(&m_localAddress, 0, sizeof(m_localAddress));
    m_description = kNoDescription;
}

long CSocketTransport::validate(SOCKTYPE type, ISocketTransportCB* callback)
{
    int socketType = 0;
    std::uint32_t protocol = 0;
    if (!SocketTypeOf(type, socketType, protocol) || callback == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CSocketTransport", static_cast<unsigned>(SOCKETTRANSPORT_ERROR_BAD_PARAMETER),
                            nullptr, "socket type %u", static_cast<unsigned>(type));
        return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
    }
    m_pCallback = callback;
    if (!m_context)
    {
        VQC_LOG_RETURN_CODE('E', "CExecutionContext::acquireInstance",
                            static_cast<unsigned>(EXECUTIONCONTEXT_ERROR_NO_INSTANCE), nullptr, nullptr);
        return EXECUTIONCONTEXT_ERROR_NO_INSTANCE;
    }
    return 0;
}

CExecutionContext::INSTANCE_ID CSocketTransport::getExecutionContextId() const
{
    return m_context ? m_context->GetInstanceId() : CExecutionContext::API_IPC;
}

void CSocketTransport::OnTimerExpired(void* /*userData*/, unsigned long /*timerData*/) {}

long CSocketTransport::initiateTransport()
{
    return SOCKETTRANSPORT_ERROR_NOT_IMPLEMENTED;
}

// Step that connectTransport runs on the new socket just before connect; a non-zero result aborts
// the connection.
long CSocketTransport::preSocketConnectionProcessing()
{
    return 0;
}

// Builds both events and the contexts anew. The events start with descriptor -1 and are tied to
// the socket when a call would block. On failure the objects made so far stay, to be released by
// terminateConnection or the destructor.
long CSocketTransport::createConnectionObjects()
{
    if (!m_context)
    {
        return EXECUTIONCONTEXT_ERROR_NO_INSTANCE;
    }
    destroyConnectionObjects();
    long rc = 0;
    CEventList* list = &m_context->GetEventList();
    m_pReadEvent = std::make_unique<CCEvent>(rc, list, CCEvent::OPERATION, &CSocketTransport::EventDispatch, this,
                                             kReadEventData, -1, CCEvent::READ_HANDLE, "socket read");
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent", static_cast<unsigned>(rc), nullptr, nullptr);
        return rc;
    }
    m_pWriteEvent = std::make_unique<CCEvent>(rc, list, CCEvent::OPERATION, &CSocketTransport::EventDispatch, this,
                                              kWriteEventData, -1, CCEvent::WRITE_HANDLE, "socket write");
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent", static_cast<unsigned>(rc), nullptr, nullptr);
        return rc;
    }
    for (auto& slot : m_writeRing)
    {
        slot = std::make_unique<CSockDataCtx>();
    }
    m_pReadContext = std::make_unique<CSockDataCtx>();
    // The mode may have been chosen before this context existed, so it is carried over here.
    m_pReadContext->m_bPartial = m_bPartialReadMode;
    return 0;
}

void CSocketTransport::destroyConnectionObjects()
{
    m_pReadEvent.reset();
    m_pWriteEvent.reset();
    // The ring keeps its size but holds null slots afterwards, which is why its users test a slot
    // first.
    for (auto& slot : m_writeRing)
    {
        slot.reset();
    }
    m_pReadContext.reset();
}

// Runs its steps in sequence while rc stays 0, with failed naming the current one for the log. The
// connect itself blocks, because the socket becomes non-blocking in postConnectProcessing. A
// failing step leads to terminateConnection, which closes the socket and resets the state, so the
// call can be repeated.
long CSocketTransport::connectTransport(const CIPAddr& remote, unsigned short port, const CIPAddr* local,
                                        unsigned short localPort, const std::string& reserved,
                                        const std::string& interfaceName)
{
    if (m_socket != -1)
    {
        return SOCKETTRANSPORT_ERROR_SOCKET_ALREADY_IN_USE;
    }
    // Set by closeConnection; terminateConnection has to run before the object can connect again.
    if (m_bClosed)
    {
        return SOCKETTRANSPORT_ERROR_TRANSPORT_CLOSED;
    }
    if (m_socketType != SOCK_DGRAM && local != nullptr && localPort != 0)
    {
        return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
    }
    const char* failed = "CSocketTransport::createConnectionObjects";
    long rc = createConnectionObjects();
    if (rc == 0 && !reserved.empty())
    {
        failed = "CSocketTransport::connectTransport";
        rc = SOCKETTRANSPORT_ERROR_UNEXPECTED;
    }
    if (rc == 0)
    {
        failed = "CSocketSupportBase::resolveAddress";
        rc = CSocketSupportBase::resolveAddress(remote.getIPAddrStr(), port, m_remoteAddress, AF_UNSPEC, m_socketType,
                                                static_cast<int>(m_protocol));
    }
    if (rc == 0)
    {
        failed = "CSocketTransport::createSocket";
        rc = createSocket(m_remoteAddress.ss_family);
    }
    // The interface has to be fixed before connect, since connecting selects the route and the
    // local address.
    if (rc == 0 && !interfaceName.empty())
    {
        failed = "CSocketTransport::bindSocketToInterface";
        rc = bindSocketToInterface(interfaceName);
    }
    if (rc == 0)
    {
        failed = "CSocketTransport::preSocketConnectionProcessing";
        rc = preSocketConnectionProcessing();
    }
    if (rc == 0)
    {
        failed = "::connect";
        const socklen_t length = m_remoteAddress.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        int status = -1;
        do
        {
            status = connect(m_socket, reinterpret_cast<const sockaddr*>(&m_remoteAddress), length);
        } while (status != 0 && errno == EINTR);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "::connect", static_cast<unsigned>(errno), nullptr, nullptr);
            rc = SOCKETTRANSPORT_ERROR_CONNECT;
        }
    }
    if (rc == 0)
    {
        failed = "CSocketTransport::postConnectProcessing";
        rc = postConnectProcessing();
    }
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', failed, static_cast<unsigned>(rc), nullptr, nullptr);
        const long terminated = terminateConnection();
        if (terminated != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CSocketTransport::terminateConnection", static_cast<unsigned>(terminated),
                                nullptr, nullptr);
        }
    }
    return rc;
}

// Serves connected and accepted sockets alike. A getsockname failure is kept in rc but does not
// stop the switch to non-blocking mode, and the first error is the one returned.
long CSocketTransport::postConnectProcessing()
{
    if (m_socket == -1)
    {
        return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
    }
    long rc = 0;
    socklen_t length = sizeof(m_localAddress);
    if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&m_localAddress), &length) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "::getsockname", static_cast<unsigned>(errno), nullptr, nullptr);
        rc = SOCKETTRANSPORT_ERROR_GETSOCKNAME;
    }
    else
    {
        m_description =
            "Local Addr: " + EndpointText(m_localAddress) + ", Remote Addr: " + EndpointText(m_remoteAddress);
    }
    // Non-blocking mode lets a read without data return to the event loop instead of stalling it.
    // If the existing flags can't be read, O_NONBLOCK is set alone.
    int flags = fcntl(m_socket, F_GETFL);
    flags = flags < 0 ? O_NONBLOCK : flags | O_NONBLOCK;
    if (fcntl(m_socket, F_SETFL, flags) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "::fcntl", static_cast<unsigned>(errno), nullptr, "F_SETFL(O_NONBLOCK)");
        if (rc == 0)
        {
            rc = SOCKETTRANSPORT_ERROR_SOCKET_ATTRIBUTES;
        }
    }
    return rc;
}

long CSocketTransport::createSocket(int family)
{
    if (m_socket != -1)
    {
        return SOCKETTRANSPORT_ERROR_SOCKET_ALREADY_IN_USE;
    }
    m_socket = socket(family, m_socketType, static_cast<int>(m_protocol));
    if (m_socket < 0)
    {
        m_socket = -1;
        VQC_LOG_RETURN_CODE('E', "::socket", static_cast<unsigned>(errno), nullptr, nullptr);
        return SOCKETTRANSPORT_ERROR_SOCKET;
    }
    // Close-on-exec keeps programs started by this process from inheriting the connection. If it
    // can't be set, the socket stays in m_socket and connectTransport closes it through
    // terminateConnection.
    const int flags = fcntl(m_socket, F_GETFD);
    if (flags < 0)
    {
        VQC_LOG_RETURN_CODE('E', "::fnctl", static_cast<unsigned>(errno), nullptr, "F_GETFD");
        return SOCKETTRANSPORT_ERROR_FD_CLOEXEC;
    }
    if (fcntl(m_socket, F_SETFD, flags | FD_CLOEXEC) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "::fnctl", static_cast<unsigned>(errno), nullptr, "F_SETFD(FD_CLOEXEC)");
        return SOCKETTRANSPORT_ERROR_FD_CLOEXEC;
    }
    return 0;
}

// The buffer stays the caller's and must live until OnSocketReadComplete. A non-zero return means
// that the read failed at once and no callback follows for it; later errors arrive through the
// callback. In inline mode the callback can run before this method returns.
long CSocketTransport::readSocket(unsigned char* buffer, unsigned int length, void* userContext)
{
    if (buffer == nullptr || length == 0)
    {
        return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
    }
    if (m_socket == -1)
    {
        return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
    }
    if (m_pReadContext == nullptr || m_pReadEvent == nullptr)
    {
        return SOCKETTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    if (m_pReadContext->inUse())
    {
        return SOCKETTRANSPORT_ERROR_MULTIPLE_READS;
    }
    m_pReadContext->start(buffer, length, userContext);
    const long rc = internalReadSocket(m_pReadContext.get());
    if (rc != 0)
    {
        m_pReadContext->clear();
        VQC_LOG_RETURN_CODE('E', "CSocketTransport::internalReadSocket", static_cast<unsigned>(rc),
                            m_description.c_str(), nullptr);
    }
    return rc;
}

// Takes the outcome of one read call: n is its result, and error counts when n is negative. Zero
// means that the read has finished, is queued for completion or waits for data; the caller must
// then leave the context alone, as it may have been reused.
long CSocketTransport::afterRead(CSockDataCtx* context, long n, int error, const char* call)
{
    if (n > 0)
    {
        context->advance(static_cast<std::uint32_t>(n));
        if (m_bInlineComplete)
        {
            completeRead(0);
            return 0;
        }
        // The data is already in the buffer. Signalling the event sends the completion through the
        // event loop, so the owner's callback does not run inside its own readSocket call.
        m_pReadEvent->SetOperationPending();
        // The event and descriptor exist while the transport is open; these calls cannot fail then.
        static_cast<void>(m_pReadEvent->SetEvent(true));
        return 0;
    }
    if (n < 0 && WouldBlock(error))
    {
        // Tells EventDispatch that the next read event means data still to be fetched, not a chunk
        // already stored.
        m_bReadWaiting = true;
        // The event and descriptor exist while the transport is open; these calls cannot fail then.
        static_cast<void>(m_pReadEvent->SetDescriptor(m_socket, CCEvent::READ_HANDLE));
        m_pReadEvent->SetOperationPending();
        return 0;
    }
    if (n == 0)
    {
        if (m_socketType == SOCK_DGRAM)
        {
            VQC_LOG_RETURN_CODE('I', call, static_cast<unsigned>(SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN),
                                m_description.c_str(), nullptr);
        }
        else
        {
            VQC_LOG_DEBUG('I', "Socket shutdown by the operating system or remote peer");
        }
        return SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN;
    }
    VQC_LOG_RETURN_CODE('E', call, static_cast<unsigned>(error), m_description.c_str(), nullptr);
    return SOCKETTRANSPORT_ERROR_READ;
}

// Finishes the open read or goes on with it. A stream request is filled completely unless partial
// mode is on: with 100 bytes asked and 40 received, another read is made for the rest. A datagram
// or seqpacket read ends after one message, because the next read would return a different one.
void CSocketTransport::completeRead(long status)
{
    CSockDataCtx* context = m_pReadContext.get();
    if (context == nullptr || !context->inUse())
    {
        return;
    }
    if (status == 0 && m_socketType == SOCK_STREAM && !context->m_bPartial &&
        context->m_transferred < context->m_requested)
    {
        status = internalReadSocket(context);
        // The follow-up read is under way or, in inline mode, has already completed through a
        // nested call, so nothing may be reported here.
        if (status == 0)
        {
            return;
        }
        VQC_LOG_RETURN_CODE('E', "CSocketTransport::internalReadSocket", static_cast<unsigned>(status),
                            m_description.c_str(), nullptr);
    }
    unsigned char* buffer = context->m_pBuffer;
    const unsigned bytes = context->m_transferred;
    void* userContext = context->m_pUserContext;
    // The context is freed before the callback, so the owner can start the next read in it or even
    // delete the transport; no member is used afterwards.
    context->clear();
    m_pCallback->OnSocketReadComplete(status, buffer, bytes, userContext);
}

// Queues a write and starts it at once if no other is open; otherwise completeWrite starts it when
// its turn comes. The buffer must stay alive until OnSocketWriteComplete. After a non-zero return
// no callback follows for this write.
long CSocketTransport::writeSocket(unsigned char* buffer, unsigned int length, void* userContext)
{
    if (buffer == nullptr || length == 0)
    {
        return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
    }
    if (m_socket == -1)
    {
        return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
    }
    if (m_pWriteEvent == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CSocketTransport::writeSocket",
                            static_cast<unsigned>(SOCKETTRANSPORT_ERROR_NOT_INITIALIZED), nullptr, nullptr);
        return SOCKETTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    if (m_pendingWrites >= MAX_QUEUED_WRITES)
    {
        VQC_LOG_RETURN_CODE('E', "CSocketTransport::writeSocket",
                            static_cast<unsigned>(SOCKETTRANSPORT_ERROR_MAX_WRITES), m_description.c_str(),
                            "%u writes already queued", m_pendingWrites);
        return SOCKETTRANSPORT_ERROR_MAX_WRITES;
    }
    if (m_pendingWrites == m_writeRing.size())
    {
        // The new slot goes just before the oldest write, so it is last in queue order.
        m_writeRing.insert(m_writeRing.begin() + m_writeIndex, std::make_unique<CSockDataCtx>());
        // Ring A, B, C with B the oldest at index 1 runs B, C, A. Inserting at 1 gives A, new, B,
        // C; the index moves to 2 so that B stays the oldest, and (2 + 3) % 4 = 1 finds the new
        // slot. The contexts themselves do not move, so pointers to them stay valid.
        if (m_pendingWrites > 0)
        {
            ++m_writeIndex;
        }
    }
    CSockDataCtx* context = m_writeRing[(m_writeIndex + m_pendingWrites) % m_writeRing.size()].get();
    if (context == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CSocketTransport::writeSocket",
                            static_cast<unsigned>(SOCKETTRANSPORT_ERROR_NOT_INITIALIZED), nullptr, nullptr);
        return SOCKETTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    // Counted before the start, because an inline completion takes the write off the queue again
    // before the start returns.
    ++m_pendingWrites;
    context->start(buffer, length, userContext);
    if (m_pendingWrites == 1)
    {
        const long rc = internalWriteSocket(context);
        if (rc != 0)
        {
            context->clear();
            m_pendingWrites = 0;
            VQC_LOG_RETURN_CODE('E', "CSocketTransport::internalWriteSocket", static_cast<unsigned>(rc),
                                m_description.c_str(), nullptr);
            return rc;
        }
    }
    return 0;
}

// Counterpart of afterRead, with the same meaning of a zero return. No waiting flag is needed:
// completeWrite compares the bytes sent with the bytes asked for, so a wakeup after a blocked call
// sends what is left.
long CSocketTransport::afterWrite(CSockDataCtx* context, long n, int error, const char* call)
{
    if (n > 0)
    {
        context->advance(static_cast<std::uint32_t>(n));
        if (m_bInlineComplete)
        {
            completeWrite(context, 0);
            return 0;
        }
        m_pWriteEvent->SetOperationPending();
        // The event and descriptor exist while the transport is open; these calls cannot fail then.
        static_cast<void>(m_pWriteEvent->SetEvent(true));
        return 0;
    }
    if (n < 0 && WouldBlock(error))
    {
        // The event and descriptor exist while the transport is open; these calls cannot fail then.
        static_cast<void>(m_pWriteEvent->SetDescriptor(m_socket, CCEvent::WRITE_HANDLE));
        m_pWriteEvent->SetOperationPending();
        return 0;
    }
    if (n == 0)
    {
        VQC_LOG_RETURN_CODE('I', call, static_cast<unsigned>(SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN),
                            m_description.c_str(), nullptr);
        return SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN;
    }
    VQC_LOG_RETURN_CODE('E', call, static_cast<unsigned>(error), m_description.c_str(), nullptr);
    return SOCKETTRANSPORT_ERROR_WRITE;
}

// Finishes a write or sends its remainder: with 100 bytes asked and 30 sent, it issues another
// write and returns. Otherwise it frees the context, moves the queue on, starts the next write and
// then calls the owner.
void CSocketTransport::completeWrite(CSockDataCtx* context, long status)
{
    if (status == 0 && !context->m_bPartial && context->m_transferred < context->m_requested)
    {
        status = internalWriteSocket(context);
        if (status == 0)
        {
            return;
        }
        VQC_LOG_RETURN_CODE('E', "CSocketTransport::internalWriteSocket", static_cast<unsigned>(status),
                            m_description.c_str(), nullptr);
    }
    unsigned char* buffer = context->m_pBuffer;
    const unsigned bytes = context->m_transferred;
    void* userContext = context->m_pUserContext;
    context->clear();

    CSockDataCtx* next = nullptr;
    long nextFailure = 0;
    if (!m_writeRing.empty() && context == m_writeRing[m_writeIndex].get() && m_pendingWrites > 0)
    {
        // The index advances when writes remain; after the last one it stays, and the next
        // writeSocket uses the same slot.
        --m_pendingWrites;
        if (m_pendingWrites > 0)
        {
            m_writeIndex = (m_writeIndex + 1) % static_cast<std::uint32_t>(m_writeRing.size());
            next = m_writeRing[m_writeIndex].get();
            if (next != nullptr && next->inUse())
            {
                // A failure here is held back until the owner has heard of the write that finished
                // first.
                nextFailure = internalWriteSocket(next);
            }
        }
    }
    // The callback may delete the transport or terminate it. The copied pointer keeps the flag
    // readable after a deletion, and the counter reveals a termination, after which next would
    // dangle.
    const std::shared_ptr<bool> alive = m_pAlive;
    const std::uint64_t terminations = m_terminations;
    m_pCallback->OnSocketWriteComplete(status, buffer, bytes, userContext);
    // The order of the tests matters: *alive has to be true before m_terminations is read, and
    // both must hold before next is dereferenced.
    if (nextFailure != 0 && *alive && terminations == m_terminations && next->inUse())
    {
        VQC_LOG_RETURN_CODE('E', "CSocketTransport::internalWriteSocket", static_cast<unsigned>(nextFailure),
                            m_description.c_str(), nullptr);
        // Reported once, and released from the queue so the writes behind it go on.
        completeWrite(next, nextFailure);
    }
}

// A read event has two meanings, told apart by m_bReadWaiting: the descriptor became readable and
// the read must be made, or a chunk is already in the buffer and completeRead goes on with it. A
// write event goes to the oldest write in the ring.
void CSocketTransport::EventDispatch(void* transport, int eventData)
{
    auto* self = static_cast<CSocketTransport*>(transport);
    if (self == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL pointer value parameter");
        return;
    }
    if (eventData == static_cast<int>(kReadEventData))
    {
        if (self->m_bReadWaiting)
        {
            // Cleared before reading, since afterRead sets it again if the call still would block.
            self->m_bReadWaiting = false;
            const long rc = self->m_pReadContext != nullptr && self->m_pReadContext->inUse()
                                ? self->internalReadSocket(self->m_pReadContext.get())
                                : 0;
            // After a zero result an inline callback may have deleted the transport, so self is
            // not touched.
            if (rc != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CSocketTransport::internalReadSocket", static_cast<unsigned>(rc),
                                    self->m_description.c_str(), nullptr);
                self->completeRead(rc);
            }
            return;
        }
        self->completeRead(0);
        return;
    }
    if (eventData == static_cast<int>(kWriteEventData))
    {
        CSockDataCtx* context = self->m_writeRing.empty() ? nullptr : self->m_writeRing[self->m_writeIndex].get();
        if (context != nullptr && context->inUse())
        {
            self->completeWrite(context, 0);
        }
        return;
    }
    VQC_LOG_DEBUG('E', "Unknown callback notification received of value %d", eventData);
}

// Waits until the socket takes data or the deadline, in GetCurrentTimeMillis time, is reached.
// Error conditions that poll reports also count as ready; the next send brings out the error.
long CSocketTransport::waitWritable(unsigned deadlineMs)
{
    for (;;)
    {
        const unsigned now = GetCurrentTimeMillis();
        // The unsigned difference read as signed survives a wrap of the clock: deadline 16 and now
        // 4294967280 give 32 ms left, while a time 5 ms past the deadline gives -5.
        const auto left = static_cast<int>(deadlineMs - now);
        if (left <= 0)
        {
            VQC_LOG_RETURN_CODE('E', "::poll", static_cast<unsigned>(ETIMEDOUT), m_description.c_str(),
                                "no progress writing within %u ms", m_blockingWriteTimeoutMs);
            return SOCKETTRANSPORT_ERROR_WRITE;
        }
        pollfd descriptor{m_socket, POLLOUT, 0};
        const int ready = poll(&descriptor, 1, left);
        if (ready > 0)
        {
            return 0;
        }
        if (ready < 0 && errno != EINTR)
        {
            VQC_LOG_RETURN_CODE('E', "::poll", static_cast<unsigned>(errno), m_description.c_str(), nullptr);
            return SOCKETTRANSPORT_ERROR_WRITE;
        }
    }
}

// Sends the buffer in the calling thread, without callbacks and past the write ring, so no write
// should be queued there or its bytes may mix with these. The time limit applies to a standstill,
// not to the whole transfer. On failure part of the data may have gone out.
long CSocketTransport::sendAllBlocking(const unsigned char* buffer, unsigned int length, const char* call)
{
    if (buffer == nullptr || length == 0)
    {
        return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
    }
    if (m_socket == -1)
    {
        return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
    }
    unsigned deadline = GetCurrentTimeMillis() + m_blockingWriteTimeoutMs;
    unsigned sent = 0;
    while (sent < length)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE, which by default ends the process.
        const long n = send(m_socket, buffer + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0)
        {
            sent += static_cast<unsigned>(n);
            deadline = GetCurrentTimeMillis() + m_blockingWriteTimeoutMs;
            continue;
        }
        if (n == 0)
        {
            VQC_LOG_RETURN_CODE('I', call, static_cast<unsigned>(SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN),
                                m_description.c_str(), nullptr);
            return SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN;
        }
        if (errno == EINTR)
        {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
        {
            const long rc = waitWritable(deadline);
            if (rc != 0)
            {
                return rc;
            }
            continue;
        }
        VQC_LOG_RETURN_CODE('E', call, static_cast<unsigned>(errno), m_description.c_str(), nullptr);
        return SOCKETTRANSPORT_ERROR_WRITE;
    }
    return 0;
}

// Blocks the calling thread, reading and discarding data until the peer closes a stream socket,
// which returns 0, or timeoutMs has passed. A read that the owner already has open is continued in
// the owner's buffer.
long CSocketTransport::waitForSocketClose(unsigned int timeoutMs)
{
    const unsigned start = GetCurrentTimeMillis();
    if (m_socket == -1 || m_pReadContext == nullptr || m_pReadEvent == nullptr)
    {
        VQC_LOG_DEBUG('E', "A socket read is not pending as expected");
        return m_socket == -1 ? SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE : SOCKETTRANSPORT_ERROR_NOT_INITIALIZED;
    }
    if (m_socketType != SOCK_STREAM)
    {
        VQC_LOG_DEBUG('E', "Wait for socket close can only be done for streaming sockets");
        return SOCKETTRANSPORT_ERROR_UNEXPECTED;
    }
    // Inline completion would call the owner while this loop consumes the data itself. The mode
    // stays off after the return.
    m_bInlineComplete = false;

    unsigned char local[100];
    const long posted = readSocket(local, sizeof(local), nullptr);
    if (posted == SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN)
    {
        return 0;
    }
    if (posted != 0 && posted != SOCKETTRANSPORT_ERROR_MULTIPLE_READS)
    {
        VQC_LOG_RETURN_CODE('E', "CSocketTransport::readSocket", static_cast<unsigned>(posted), m_description.c_str(),
                            nullptr);
        return posted;
    }

    long result = posted;
    bool waited = false;
    for (;;)
    {
        // Unsigned subtraction keeps the elapsed time right across a clock wrap. The wait below
        // gets the rest of the limit, such as 700 of 1000 ms after 300.
        const unsigned elapsed = GetCurrentTimeMillis() - start;
        if (elapsed >= timeoutMs)
        {
            result = waited ? SOCKETTRANSPORT_ERROR_SHUTDOWN_TIMEOUT : posted;
            break;
        }
        const long waitResult = m_pReadEvent->WaitEvent(timeoutMs - elapsed, false, false);
        waited = true;
        if (waitResult == EVENT_ERROR_WAIT_TIMEOUT)
        {
            result = SOCKETTRANSPORT_ERROR_SHUTDOWN_TIMEOUT;
            break;
        }
        if (waitResult != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::WaitEvent", static_cast<unsigned>(waitResult), m_description.c_str(),
                                nullptr);
            result = waitResult;
            break;
        }
        if (!m_pReadContext->inUse())
        {
            m_pReadContext->start(local, sizeof(local), nullptr);
        }
        // Received bytes are thrown away: reading starts over at the front of the buffer, so it
        // can't run full.
        m_pReadContext->restart();
        m_bReadWaiting = false;
        const long readResult = internalReadSocket(m_pReadContext.get());
        if (readResult != 0)
        {
            m_pReadContext->clear();
            // The peer's close is the awaited event, so this error becomes success.
            result = readResult == SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN ? 0 : readResult;
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CSocketTransport::internalReadSocket", static_cast<unsigned>(result),
                                    m_description.c_str(), nullptr);
            }
            break;
        }
    }
    // A read into the local buffer must not outlive it: withdraw it.
    if (m_pReadContext->m_pBuffer == local)
    {
        m_pReadContext->clear();
        // The event exists while the transport is open; resetting it cannot fail then.
        static_cast<void>(m_pReadEvent->ResetEvent());
        m_bReadWaiting = false;
    }
    return result;
}

// Closes the socket, then returns the open writes, oldest first, and the open read to the owner
// with the bytes moved so far. Finally it releases events and contexts and resets the state. The
// returned value is that of closing the socket.
long CSocketTransport::terminateConnection()
{
    m_bTerminating = true;
    // Changed before the callbacks, so a completeWrite further up the stack sees that its next
    // pointer is no longer valid.
    ++m_terminations;
    long result = 0;
    if (m_socket != -1)
    {
        m_bClosed = true;
        result = CSocketSupport::CloseSocket(m_socket);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CSocketSupport::CloseSocket", static_cast<unsigned>(result),
                                m_description.c_str(), nullptr);
        }
        // With no handle, readSocket and writeSocket calls from the callbacks below are refused,
        // so the queue can't grow while it is drained.
        m_socket = -1;
    }
    const std::shared_ptr<bool> alive = m_pAlive;
    while (m_pendingWrites > 0 && !m_writeRing.empty() && m_writeRing[m_writeIndex] != nullptr &&
           m_writeRing[m_writeIndex]->inUse())
    {
        CSockDataCtx* context = m_writeRing[m_writeIndex].get();
        unsigned char* buffer = context->m_pBuffer;
        const unsigned bytes = context->m_transferred;
        void* userContext = context->m_pUserContext;
        // The entry leaves the queue before its callback runs, so a nested terminateConnection
        // does not report it twice.
        context->clear();
        --m_pendingWrites;
        m_writeIndex = (m_writeIndex + 1) % static_cast<std::uint32_t>(m_writeRing.size());
        m_pCallback->OnSocketWriteComplete(SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED, buffer, bytes, userContext);
        if (!*alive)
        {
            return result;
        }
    }
    if (m_pReadContext != nullptr && m_pReadContext->inUse())
    {
        unsigned char* buffer = m_pReadContext->m_pBuffer;
        const unsigned bytes = m_pReadContext->m_transferred;
        void* userContext = m_pReadContext->m_pUserContext;
        m_pReadContext->clear();
        m_pCallback->OnSocketReadComplete(SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED, buffer, bytes, userContext);
        if (!*alive)
        {
            return result;
        }
    }
    destroyConnectionObjects();
    resetState();
    return result;
}

// Closes the descriptor and nothing more: open transfers get no callback, and the contexts stay
// until terminateConnection or the destructor. A second call finds no socket and returns 0.
long CSocketTransport::closeConnection(bool shutdownFirst)
{
    if (m_socket == -1)
    {
        return 0;
    }
    m_bClosed = true;
    // shutdown ends the connection for the peer even if another process still holds a copy of the
    // descriptor, which close alone would not do. Its failure does not stop the closing.
    if (shutdownFirst && shutdown(m_socket, SHUT_RDWR) != 0)
    {
        VQC_LOG_RETURN_CODE('W', "::shutdown", static_cast<unsigned>(errno), m_description.c_str(), nullptr);
    }
    const long rc = CSocketSupport::CloseSocket(m_socket);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSocketSupport::CloseSocket", static_cast<unsigned>(rc), m_description.c_str(),
                            nullptr);
    }
    m_socket = -1;
    return rc;
}

// When on, a stream read completes with the first bytes that arrive instead of waiting for the
// full request. The setting is kept for a context created later and also affects a read in
// progress.
void CSocketTransport::setPartialReadMode(bool on)
{
    m_bPartialReadMode = on;
    if (m_pReadContext != nullptr)
    {
        m_pReadContext->m_bPartial = on;
    }
}

// When on, a callback can run inside readSocket or writeSocket, so the owner must be ready for
// re-entry; when off, those calls leave the completion to the event loop.
void CSocketTransport::SetInlineCompleteMode(bool on)
{
    VQC_LOG_DEBUG('I', "SetInlineCompleteMode %i", on ? 1 : 0);
    m_bInlineComplete = on;
}

// With on and 0 seconds, closing a TCP socket discards unsent data and resets the connection; with
// a longer time, close may wait that long for the data to be delivered.
long CSocketTransport::setLingerMode(bool on, unsigned int seconds)
{
    if (m_socket == -1)
    {
        return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
    }
    const linger value{on ? 1 : 0, static_cast<int>(seconds)};
    if (setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "::setsockopt", static_cast<unsigned>(errno), nullptr, "SO_LINGER");
        return SOCKETTRANSPORT_ERROR_LINGER;
    }
    return 0;
}

// A size of 0 leaves that buffer alone. If the receive size fails, a send size already set stays
// in force.
long CSocketTransport::setBufferSize(unsigned int sendBytes, unsigned int receiveBytes)
{
    if (m_socket == -1)
    {
        return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
    }
    if (sendBytes != 0)
    {
        const long rc = setMaxBufferSize(SO_SNDBUF, sendBytes, "send");
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CSocketTransport::setMaxBufferSize", static_cast<unsigned>(rc), nullptr, nullptr);
            return rc;
        }
    }
    if (receiveBytes != 0)
    {
        const long rc = setMaxBufferSize(SO_RCVBUF, receiveBytes, "recv");
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CSocketTransport::setMaxBufferSize", static_cast<unsigned>(rc), nullptr, nullptr);
            return rc;
        }
    }
    return 0;
}

// Halves the size until the system takes it or a refused size is at or below kHalvingFloor. A
// request of 1000000 bytes tries 1000000, 500000, 250000 and 125000, then fails. A smaller
// accepted size counts as success and is logged.
long CSocketTransport::setMaxBufferSize(int option, unsigned int bytes, const std::string& name)
{
    if (m_socket == -1)
    {
        return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
    }
    unsigned int value = bytes;
    for (;;)
    {
        const int setting = static_cast<int>(value);
        if (setsockopt(m_socket, SOL_SOCKET, option, &setting, sizeof(setting)) == 0)
        {
            if (value != bytes)
            {
                VQC_LOG_DEBUG('W', "%s buffer size set: requested=%u actual=%u", name.c_str(), bytes, value);
            }
            return 0;
        }
        if (value <= kHalvingFloor)
        {
            break;
        }
        value /= 2;
    }
    VQC_LOG_RETURN_CODE('E', "::setsockopt", static_cast<unsigned>(errno), nullptr, "last val=%u", value / 2);
    return option == SO_SNDBUF ? SOCKETTRANSPORT_ERROR_SNDBUF : SOCKETTRANSPORT_ERROR_RCVBUF;
}

long CSocketTransport::bindSocketToInterface(const std::string& interfaceName)
{
    if (m_socket == -1)
    {
        return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
    }
    // The option takes the name with its length, so no terminating NUL is passed.
    if (setsockopt(m_socket, SOL_SOCKET, SO_BINDTODEVICE, interfaceName.data(),
                   static_cast<socklen_t>(interfaceName.size())) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "::setsockopt", static_cast<unsigned>(errno), nullptr, "SO_BINDTODEVICE %s",
                            interfaceName.c_str());
        return SOCKETTRANSPORT_ERROR_BIND;
    }
    return 0;
}

// Asks the system for the known path MTU; IP_MTU needs a connected socket. 0 stands for an unknown
// value, both without a socket and after a failed query.
unsigned int CSocketTransport::getTransportMTU(const CIPAddr* /*unused*/)
{
    if (m_socket == -1)
    {
        VQC_LOG_DEBUG('E', "No socket handle");
        return 0;
    }
    int mtu = 0;
    socklen_t length = sizeof(mtu);
    if (getsockopt(m_socket, IPPROTO_IP, IP_MTU, &mtu, &length) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "::getsockopt", static_cast<unsigned>(errno), nullptr, "IP_MTU");
        return 0;
    }
    return static_cast<unsigned int>(mtu);
}

long CSocketTransport::ProtectTunnel()
{
    return SOCKETTRANSPORT_ERROR_NOT_IMPLEMENTED;
}

long CSocketTransport::ConfigureRemoteWakeup(bool /*on*/)
{
    return SOCKETTRANSPORT_ERROR_NOT_IMPLEMENTED;
}

// Reports success without marking packets; the argument is unused.
long CSocketTransport::setDiffServ(CPacketMetaData* /*metaData*/)
{
    return 0;
}
