/*
 * Receives and sends datagrams on the inherited socket, repeating a call that a signal interrupted
 * and leaving the outcome to afterRead, afterWrite or sendAllBlocking.
 */
#include "Common/IPC/CUdpTransport.h"

#include <cerrno>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

CUdpTransport::CUdpTransport(long& result, CExecutionContext::INSTANCE_ID context, ISocketTransportCB* callback)
    : CSocketTransport(result, context, SOCKTYPE_UDP, callback)
{
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CUdpTransport", static_cast<unsigned>(result), nullptr, nullptr);
    }
}

long CUdpTransport::internalReadSocket(CSockDataCtx* context)
{
    long n = 0;
    do
    {
        // recvfrom overwrites length with the size of the sender's address, so it is set to the
        // full buffer size before each attempt.
        socklen_t length = sizeof(m_senderAddress);
        // A datagram longer than m_remaining is cut to fit and its tail is lost.
        n = recvfrom(m_socket, context->m_pNext, context->m_remaining, 0, reinterpret_cast<sockaddr*>(&m_senderAddress),
                     &length);
    } while (n < 0 && errno == EINTR);
    return afterRead(context, n, errno, "::recvfrom");
}

long CUdpTransport::internalWriteSocket(CSockDataCtx* context)
{
    long n = 0;
    do
    {
        n = send(m_socket, context->m_pNext, context->m_remaining, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return afterWrite(context, n, errno, "::send");
}

long CUdpTransport::writeSocketBlocking(const unsigned char* buffer, unsigned int length)
{
    return sendAllBlocking(buffer, length, "::send");
}
