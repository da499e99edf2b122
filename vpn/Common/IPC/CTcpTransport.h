#pragma once

#include "Common/IPC/CSocketTransport.h"

// A socket transport over a TCP stream.
class CTcpTransport : public CSocketTransport
{
public:
    CTcpTransport(long& result, CExecutionContext::INSTANCE_ID context, ISocketTransportCB* callback);
    // Wraps an accepted TCP socket; SOCKETTRANSPORT_ERROR_BAD_PARAMETER for another type.
    CTcpTransport(long& result, CAcceptedSocketInfo& info, ISocketTransportCB* callback);

    [[nodiscard]] long writeSocketBlocking(const unsigned char* buffer, unsigned int length) override;
    [[nodiscard]] long setTCPNoDelayMode(bool on);

protected:
    [[nodiscard]] long internalReadSocket(CSockDataCtx* context) override;
    [[nodiscard]] long internalWriteSocket(CSockDataCtx* context) override;
};
