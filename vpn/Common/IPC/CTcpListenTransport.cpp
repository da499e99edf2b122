/*
 * Accepts TCP connections on an execution context's event list and hands each outcome to the
 * listen callback. initiateListening prepares the inherited socket, registers a persistent read
 * event and starts listening; if a step fails, terminateListening undoes the work. Each time the
 * event fires, AcceptDispatch finds the object again and acceptConnection takes one connection.
 * The accepted descriptor passes to the callback only if the accept succeeded and the callback
 * returns 0; otherwise it is closed here.
 */
#include "Common/IPC/CTcpListenTransport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{

// The peer address of an accepted connection: a local socket, IPv6, or IPv4 other than 0.0.0.0.
bool PeerAddressIsValid(const sockaddr_storage& peer)
{
    switch (peer.ss_family)
    {
    case AF_UNIX:
    case AF_INET6:
        return true;
    case AF_INET:
        // The zero address reads the same in either byte order, so no conversion is needed.
        return reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr.s_addr != 0;
    default:
        return false;
    }
}
} // namespace

// The base constructor sets result, and the caller must check it, as a failure is not thrown. The
// callback is also kept under its listen type, because accepted connections are reported through
// that interface.
CTcpListenTransport::CTcpListenTransport(long& result, CExecutionContext::INSTANCE_ID context,
                                         IListenSocketTransportCB* callback)
    : CTcpTransport(result, context, callback), m_pListenCB(callback)
{
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTcpListenTransport", static_cast<unsigned>(result), nullptr, nullptr);
    }
}

CTcpListenTransport::~CTcpListenTransport() = default;

long CTcpListenTransport::initiateListening(const CIPAddr& local, unsigned short port, int backlog)
{
    // Returns before the cleanup at the end, which would otherwise tear down the socket already in
    // use.
    if (m_socket != -1)
    {
        return SOCKETTRANSPORT_ERROR_SOCKET_ALREADY_IN_USE;
    }
    const int family = local.isIPv6() ? AF_INET6 : AF_INET;
    // From here each step runs only while rc is 0, so the first error skips the rest and reaches
    // the cleanup.
    long rc = createSocket(family);
    const int on = 1;
    // Has to be set before bind to take effect; it allows binding while old connections on the
    // port are still in TIME_WAIT.
    if (rc == 0 && setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "::setsockopt", static_cast<unsigned>(errno), nullptr, "SO_REUSEADDR");
        rc = SOCKETTRANSPORT_ERROR_REUSEADDR;
    }
    // A reference to the member, so the address built here is also what getLocalAddress returns.
    sockaddr_storage& bound = m_localAddress;
    socklen_t length = 0;
    if (rc == 0)
    {
        std::memset(&bound, 0, sizeof(bound));
        if (family == AF_INET6)
        {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&bound);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            std::memcpy(&v6->sin6_addr, local.getIPAddrBytes(), 16);
            length = sizeof(sockaddr_in6);
        }
        else
        {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&bound);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            std::memcpy(&v4->sin_addr, local.getIPAddrBytes(), 4);
            length = sizeof(sockaddr_in);
        }
        // Starts as a failure that only a successful bind clears, so running out of attempts needs
        // no separate check.
        rc = SOCKETTRANSPORT_ERROR_BIND;
        for (int attempt = 0; attempt < BIND_ATTEMPTS; ++attempt)
        {
            if (bind(m_socket, reinterpret_cast<const sockaddr*>(&bound), length) == 0)
            {
                rc = 0;
                break;
            }
            // Saved at once, since the logging calls may change errno.
            const int error = errno;
            VQC_LOG_RETURN_CODE('E', "::bind", static_cast<unsigned>(error), nullptr,
                                "failed attempt (%s), attempting again", std::strerror(error));
            // Blocks the calling thread for about a second after each failed attempt.
            sleep(1);
        }
        if (rc != 0)
        {
            VQC_LOG_DEBUG('E', "unable to bind to [%s]:%u", local.getIPAddrStr(), static_cast<unsigned>(port));
        }
    }
    if (rc == 0)
    {
        // getsockname takes the capacity and returns the real size. Reading the address back
        // matters for port 0, where the system picks the port.
        length = sizeof(bound);
        if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        {
            VQC_LOG_RETURN_CODE('E', "::getsockname", static_cast<unsigned>(errno), nullptr, nullptr);
            rc = SOCKETTRANSPORT_ERROR_GETSOCKNAME;
        }
    }
    if (rc == 0)
    {
        CExecutionContext* context = executionContext();
        if (context == nullptr)
        {
            rc = EXECUTIONCONTEXT_ERROR_NO_INSTANCE;
        }
        else
        {
            // The constructor reports through rc. The event holds a plain pointer to this object,
            // so it must be gone before the object is.
            m_pAcceptEvent = std::make_unique<CCEvent>(rc, &context->GetEventList(), CCEvent::PERSISTENT,
                                                       &CTcpListenTransport::AcceptDispatch, this, 0, m_socket,
                                                       CCEvent::READ_HANDLE, "accept");
        }
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent", static_cast<unsigned>(rc), nullptr, nullptr);
        }
    }
    // Listening starts last, so the accept event is already registered when the first client can
    // connect.
    if (rc == 0 && listen(m_socket, backlog) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "::listen", static_cast<unsigned>(errno), nullptr, nullptr);
        rc = SOCKETTRANSPORT_ERROR_LISTEN;
    }
    if (rc != 0)
    {
        // Closes the socket so that listening can be tried again. A failure here is only logged;
        // the caller gets the error that stopped the setup.
        const long terminated = terminateListening();
        if (terminated != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTcpListenTransport::terminateListening", static_cast<unsigned>(terminated),
                                nullptr, nullptr);
        }
    }
    return rc;
}

long CTcpListenTransport::terminateListening()
{
    const long rc = terminateConnection();
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSocketTransport::terminateConnection", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    // Dropped even if closing reported an error; on an event that was never created this does
    // nothing.
    m_pAcceptEvent.reset();
    return rc;
}

void CTcpListenTransport::AcceptDispatch(void* transport, int /*eventData*/)
{
    // This is the pointer that initiateListening passed when it created the event.
    auto* self = static_cast<CTcpListenTransport*>(transport);
    if (self == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL pointer value parameter");
        return;
    }
    self->acceptConnection();
}

void CTcpListenTransport::acceptConnection()
{
    CAcceptedSocketInfo info;
    info.m_context = getExecutionContextId();
    info.m_socketType = SOCKTYPE_TCP;
    long status = 0;
    int accepted = -1;
    if (m_socket == -1)
    {
        VQC_LOG_DEBUG('E', "Socket handle is invalid");
        status = SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
    }
    else
    {
        sockaddr_storage peer{};
        socklen_t length = sizeof(peer);
        // Non-blocking and close-on-exec from the start, so no child can inherit it.
        do
        {
            // A signal can interrupt the call before a connection is taken, so EINTR means try
            // again, not failure.
            accepted = accept4(m_socket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        } while (accepted < 0 && errno == EINTR);
        if (accepted < 0)
        {
            info.m_error = static_cast<std::uint32_t>(errno);
            VQC_LOG_RETURN_CODE('E', "::accept", info.m_error, nullptr, nullptr);
            status = SOCKETTRANSPORT_ERROR_ACCEPT;
        }
        else if (!PeerAddressIsValid(peer))
        {
            VQC_LOG_RETURN_CODE('E', "CAcceptedSocketInfo::setSocketInfo",
                                static_cast<unsigned>(SOCKETTRANSPORT_ERROR_BAD_PARAMETER), nullptr,
                                "address family %u", static_cast<unsigned>(peer.ss_family));
            // The descriptor is left out of info, so the callback never sees it, and it is closed
            // below.
            status = SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
        }
        else
        {
            info.m_socket = accepted;
            info.m_peerAddress = peer;
        }
    }
    // Called for failures too, with the reason in status and, for a failed accept, the errno value
    // in info.m_error.
    const long taken = m_pListenCB->OnSocketAcceptComplete(status, info);
    if (status == 0 && taken == 0)
    {
        return;
    }
    if (taken != 0)
    {
        VQC_LOG_RETURN_CODE('E', "IListenSocketTransportCB::OnSocketAcceptComplete", static_cast<unsigned>(taken),
                            nullptr, nullptr);
    }
    // Reached with an open descriptor when the peer address was refused or the callback returned
    // an error. A callback that returns nonzero must therefore neither keep nor close the
    // descriptor, or it would be closed twice.
    if (accepted >= 0)
    {
        const long closed = CSocketSupport::CloseSocket(accepted);
        if (closed != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CSocketSupport::CloseSocket", static_cast<unsigned>(closed), nullptr, nullptr);
        }
    }
}
