/*
 * Moves bytes over a TCP stream on the inherited socket. A read or write makes one transfer call,
 * repeated only while a signal interrupts it, then passes the byte count and errno to afterRead or
 * afterWrite and returns their result. Blocking writes go to sendAllBlocking instead. Both
 * constructors leave their outcome in result, so a caller has to check it before using the object.
 */
#include "Common/IPC/CTcpTransport.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

CTcpTransport::CTcpTransport(long& result, CExecutionContext::INSTANCE_ID context, ISocketTransportCB* callback)
    : CSocketTransport(result, context, SOCKTYPE_TCP, callback)
{
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTcpTransport", static_cast<unsigned>(result), nullptr, nullptr);
    }
}

CTcpTransport::CTcpTransport(long& result, CAcceptedSocketInfo& info, ISocketTransportCB* callback)
    : CSocketTransport(result, info, callback, SOCKTYPE_TCP)
{
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTcpTransport", static_cast<unsigned>(result), nullptr, nullptr);
    }
}

long CTcpTransport::internalReadSocket(CSockDataCtx* context)
{
    if (m_bQuickAck)
    {
        const int on = 1;
        // Only the timing of acknowledgements depends on it: a refusal is logged and the read goes on.
        if (setsockopt(m_socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on)) != 0)
        {
            VQC_LOG_RETURN_CODE('W', "::setsockopt", static_cast<unsigned>(errno), nullptr, "TCP_QUICKACK");
        }
    }
    long n = 0;
    // A signal that arrives before any byte has moved gives -1 with EINTR, which says nothing
    // about the connection, so the call is repeated with the same pointer and size.
    do
    {
        n = read(m_socket, context->m_pNext, context->m_remaining);
    } while (n < 0 && errno == EINTR);
    // errno has a meaning only when n is negative.
    return afterRead(context, n, errno, "::read");
}

long CTcpTransport::internalWriteSocket(CSockDataCtx* context)
{
    long n = 0;
    do
    {
        // MSG_NOSIGNAL: a peer that went away is an error result, not a SIGPIPE.
        n = send(m_socket, context->m_pNext, context->m_remaining, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return afterWrite(context, n, errno, "::write");
}

long CTcpTransport::writeSocketBlocking(const unsigned char* buffer, unsigned int length)
{
    return sendAllBlocking(buffer, length, "::write");
}

long CTcpTransport::setTCPNoDelayMode(bool on)
{
    if (m_socket == -1)
    {
        return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
    }
    // The option is read as an int, and a bool may have another size, hence the conversion.
    const int value = on ? 1 : 0;
    if (setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "::setsockopt", static_cast<unsigned>(errno), nullptr, "TCP_NODELAY");
        return SOCKETTRANSPORT_ERROR_TCPNODELAY;
    }
    return 0;
}
