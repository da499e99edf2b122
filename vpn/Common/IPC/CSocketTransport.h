#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/IP/CSocketSupport.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/ITimerCB.h"
#include "Common/IPC/CAcceptedSocketInfo.h"
#include "Common/IPC/CSockDataCtx.h"
#include "Common/IPC/ISocketTransportCB.h"
#include "Common/IPC/SocketType.h"

class CCEvent;
class CIPAddr;
class CPacketMetaData;

// One connected socket whose reads and queued writes run on an execution context:
// after a blocking connect the socket is non-blocking, and every read and write
// completes through ISocketTransportCB on the thread that steps the context. One
// read may be pending at a time; writes queue in order. The transport has no lock:
// it is used from its context's thread, except for the blocking operations.
//
// Safety limits: at most MAX_QUEUED_WRITES writes wait in the queue, a blocking
// write gives up after a time without progress (30 s unless set otherwise), and a read that
// waitForSocketClose posts into its own buffer never outlives the wait.
class CSocketTransport : private ITimerCB
{
public:
    static constexpr std::uint32_t MAX_QUEUED_WRITES = 64;
    static constexpr unsigned DEFAULT_BLOCKING_WRITE_TIMEOUT_MS = 30000;

    // SOCKETTRANSPORT_ERROR_BAD_PARAMETER for an unknown type or no callback,
    // EXECUTIONCONTEXT_ERROR_NO_INSTANCE without a context under the id.
    CSocketTransport(long& result, CExecutionContext::INSTANCE_ID context, SOCKTYPE type, ISocketTransportCB* callback);
    // Wraps an accepted socket. On failure the descriptor stays with the caller.
    CSocketTransport(long& result, CAcceptedSocketInfo& info, ISocketTransportCB* callback);
    // Closes the socket without shutdown and without completions.
    ~CSocketTransport() override;
    CSocketTransport(const CSocketTransport&) = delete;
    CSocketTransport& operator=(const CSocketTransport&) = delete;

    [[nodiscard]] virtual long initiateTransport();
    // Closes the socket and completes every pending operation with
    // SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED; the transport may connect again.
    [[nodiscard]] virtual long terminateConnection();
    // Posts the one read; a stream read completes with all bytes unless partial mode is on.
    [[nodiscard]] virtual long readSocket(unsigned char* buffer, unsigned int length, void* userContext);
    // Queues a write; SOCKETTRANSPORT_ERROR_MAX_WRITES when the queue is full.
    [[nodiscard]] virtual long writeSocket(unsigned char* buffer, unsigned int length, void* userContext);
    // Writes everything before returning, bypassing the queue; no completion.
    [[nodiscard]] virtual long writeSocketBlocking(const unsigned char* buffer, unsigned int length) = 0;

    // Blocking connect to remote:port; local address only for datagram sockets.
    [[nodiscard]] long connectTransport(const CIPAddr& remote, unsigned short port, const CIPAddr* local,
                                        unsigned short localPort, const std::string& reserved,
                                        const std::string& interfaceName);
    // Waits up to timeoutMs for the peer to close a stream socket, dropping data that
    // still arrives. 0 when it closed, SOCKETTRANSPORT_ERROR_SHUTDOWN_TIMEOUT when not.
    [[nodiscard]] long waitForSocketClose(unsigned int timeoutMs);
    [[nodiscard]] long closeConnection(bool shutdownFirst);

    void setPartialReadMode(bool on);
    // How long a blocking write may wait for the socket to take more bytes.
    void setBlockingWriteTimeout(unsigned int timeoutMs) { m_blockingWriteTimeoutMs = timeoutMs; }
    void SetInlineCompleteMode(bool on);
    [[nodiscard]] long setLingerMode(bool on, unsigned int seconds);
    [[nodiscard]] long setBufferSize(unsigned int sendBytes, unsigned int receiveBytes);
    [[nodiscard]] long setMaxBufferSize(int option, unsigned int bytes, const std::string& name);
    [[nodiscard]] long bindSocketToInterface(const std::string& interfaceName);
    unsigned int getTransportMTU(const CIPAddr* unused);
    [[nodiscard]] long createSocket(int family);
    [[nodiscard]] static long ProtectTunnel();
    [[nodiscard]] long ConfigureRemoteWakeup(bool on);
    [[nodiscard]] long setDiffServ(CPacketMetaData* metaData);

    CExecutionContext::INSTANCE_ID getExecutionContextId() const;
    const std::string& getDescription() const { return m_description; }
    const sockaddr_storage& getLocalAddress() const { return m_localAddress; }
    const sockaddr_storage& getRemoteAddress() const { return m_remoteAddress; }
    bool isConnected() const { return m_socket != -1; }

protected:
    // Wraps an accepted socket only when it is of the required type.
    CSocketTransport(long& result, CAcceptedSocketInfo& info, ISocketTransportCB* callback, SOCKTYPE required);

    [[nodiscard]] virtual long internalReadSocket(CSockDataCtx* context) = 0;
    [[nodiscard]] virtual long internalWriteSocket(CSockDataCtx* context) = 0;
    [[nodiscard]] virtual long preSocketConnectionProcessing();

    // Shared handling of one transfer's result: n bytes moved, or -1 with error.
    [[nodiscard]] long afterRead(CSockDataCtx* context, long n, int error, const char* call);
    [[nodiscard]] long afterWrite(CSockDataCtx* context, long n, int error, const char* call);
    // Sends every byte, retrying on EINTR and waiting for writability while the
    // socket makes progress within the blocking-write timeout.
    [[nodiscard]] long sendAllBlocking(const unsigned char* buffer, unsigned int length, const char* call);

    CExecutionContext* executionContext() const { return m_context.get(); }

    int m_socket = -1;
    int m_socketType = SOCK_STREAM;
    sockaddr_storage m_remoteAddress{};
    sockaddr_storage m_localAddress{};

private:
    void OnTimerExpired(void* userData, unsigned long timerData) override;
    static void EventDispatch(void* transport, int eventData);
    void setDefaults(SOCKTYPE type);
    [[nodiscard]] long validate(SOCKTYPE type, ISocketTransportCB* callback);
    [[nodiscard]] long createConnectionObjects();
    void destroyConnectionObjects();
    [[nodiscard]] long postConnectProcessing();
    void completeRead(long status);
    void completeWrite(CSockDataCtx* context, long status);
    [[nodiscard]] long waitWritable(unsigned deadlineMs);
    void resetState();

    CInstanceSmartPtr<CExecutionContext> m_context;
    std::unique_ptr<CCEvent> m_pReadEvent;
    std::unique_ptr<CCEvent> m_pWriteEvent;
    bool m_bReadWaiting = false;
    bool m_bInlineComplete = false;
    CSocketSupport m_socketSupport;
    ISocketTransportCB* m_pCallback = nullptr;
    std::uint32_t m_protocol = 0;
    std::string m_description;
    std::uint32_t m_writeIndex = 0;
    std::uint32_t m_pendingWrites = 0;
    bool m_bPartialReadMode = false;
    bool m_bTerminating = false;
    bool m_bClosed = false;
    std::vector<std::unique_ptr<CSockDataCtx>> m_writeRing;
    std::unique_ptr<CSockDataCtx> m_pReadContext;
    // Counts terminations, so that work after a completion can tell whether the
    // transport was terminated meanwhile.
    std::uint64_t m_terminations = 0;
    unsigned int m_blockingWriteTimeoutMs = DEFAULT_BLOCKING_WRITE_TIMEOUT_MS;
    // False once the object is destroyed; completions check it after calling out.
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};
