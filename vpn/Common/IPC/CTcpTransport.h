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
    // With quick-ack mode on, TCP_QUICKACK is re-armed before every read (the
    // kernel drops it on its own), so frames that the peer sends in a row are
    // acknowledged at once: a peer that waits for the acknowledgement of its
    // previous small write (Nagle) is not held up by a delayed ACK. Off by default.
    void setQuickAckMode(bool on) { m_bQuickAck = on; }

protected:
    [[nodiscard]] long internalReadSocket(CSockDataCtx* context) override;
    [[nodiscard]] long internalWriteSocket(CSockDataCtx* context) override;

private:
    bool m_bQuickAck = false;
};
