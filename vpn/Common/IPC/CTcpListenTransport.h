#pragma once

#include <memory>

#include "Common/IPC/CTcpTransport.h"
#include "Common/IPC/IListenSocketTransportCB.h"

class CCEvent;

// The server side of the TCP transport: binds and listens on a local address and
// hands every accepted connection to its user, on the thread that steps the
// execution context. Accepted descriptors are non-blocking and close-on-exec.
class CTcpListenTransport : private CTcpTransport
{
public:
    static constexpr int BIND_ATTEMPTS = 10;

    CTcpListenTransport(long& result, CExecutionContext::INSTANCE_ID context, IListenSocketTransportCB* callback);
    ~CTcpListenTransport() override;

    // Opens, binds (up to ten attempts a second apart) and listens; port 0 lets the
    // system choose. SOCKETTRANSPORT_ERROR_SOCKET_ALREADY_IN_USE while listening.
    [[nodiscard]] virtual long initiateListening(const CIPAddr& local, unsigned short port, int backlog);
    [[nodiscard]] virtual long terminateListening();

    using CSocketTransport::getExecutionContextId;
    using CSocketTransport::getLocalAddress;
    bool isListening() const { return m_pAcceptEvent != nullptr; }

private:
    static void AcceptDispatch(void* transport, int eventData);
    void acceptConnection();

    std::unique_ptr<CCEvent> m_pAcceptEvent;
    IListenSocketTransportCB* m_pListenCB = nullptr;
};
