#pragma once

#include <sys/socket.h>

#include "Common/IPC/CSocketTransport.h"

// A socket transport over a connected UDP socket: a read completes with one datagram.
class CUdpTransport : public CSocketTransport
{
public:
    CUdpTransport(long& result, CExecutionContext::INSTANCE_ID context, ISocketTransportCB* callback);

    [[nodiscard]] long writeSocketBlocking(const unsigned char* buffer, unsigned int length) override;

protected:
    [[nodiscard]] long internalReadSocket(CSockDataCtx* context) override;
    [[nodiscard]] long internalWriteSocket(CSockDataCtx* context) override;

private:
    sockaddr_storage m_senderAddress{};
};
