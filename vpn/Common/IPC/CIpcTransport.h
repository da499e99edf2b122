#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/IPC/CAcceptedSocketInfo.h"
#include "Common/IPC/CIpcDepot.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/CPacketMetaData.h"
#include "Common/IPC/IIpcTransportCB.h"
#include "Common/IPC/IIpcTransportDepotCB.h"
#include "Common/IPC/ISocketTransportCB.h"

class CSocketTransport;

// One framed IPC connection over a loopback TCP socket, matching replies to the
// requests it sent. It has no thread: its socket's read completions, on the thread
// that steps the execution context, drive it, and its owner calls it on that thread.
// A frame is read as its first 26 bytes, then the rest; a frame with a bad magic,
// a header that is not 38 bytes or a total of 65536 bytes or more ends reading.
class CIpcTransport : private ISocketTransportCB
{
public:
    static constexpr unsigned HEADER_READ_SIZE = 26;

    // Client side, not connected; IPCTRANSPORT_ERROR_BAD_PARAMETER for no receiver.
    CIpcTransport(long& status, IIpcTransportCB* receiver, void* user);
    // Depot side: wraps an accepted socket.
    CIpcTransport(long& status, CAcceptedSocketInfo& info, IIpcTransportDepotCB* receiver, void* user);
    // Deletes the socket (closing it) and the outstanding records; sends nothing.
    ~CIpcTransport() override;
    CIpcTransport(const CIpcTransport&) = delete;
    CIpcTransport& operator=(const CIpcTransport&) = delete;

    // Connects to 127.0.0.1:port (the depot's port when 0) and starts reading; the
    // socket acknowledges every frame at once (CTcpTransport quick-ack mode).
    [[nodiscard]] long connectIpc(CExecutionContext::INSTANCE_ID context, IPCDEPOT_ID depot, unsigned short port);
    // Client registration with the wanted message types.
    [[nodiscard]] long negotiateMessageTypes(unsigned bitmap, const std::string& applicationName,
                                             unsigned operatingMode);
    // Depot side: the registration reply, or a notice of another application's registration.
    [[nodiscard]] long sendMessageTypes(bool notification, unsigned bitmap, const std::string& applicationName,
                                        unsigned activeClientPolicy, unsigned sameApplicationRegistrations);
    // Depot side: posts the first header read.
    [[nodiscard]] long initiateIpcReads();
    // Sends one frame; a request with a response handle gets the next request id,
    // returned through requestId, and an outstanding record.
    [[nodiscard]] long writeIpc(CIpcMessage& message, unsigned* requestId);
    [[nodiscard]] long verifyResponseInfo(const CIpcResponseInfo& info);
    void deregisterResponseInfo(unsigned requestId);
    void deregisterResponseInfo(const IIpcResponseCB* handle);
    // Sends IPC_CLOSING (unless the peer announced its own), optionally waits for the
    // peer to close, then closes; the connection may connect again afterwards.
    [[nodiscard]] long terminateIpcConnection(bool waitForPeer, unsigned timeoutMs);

    unsigned getNegotiatedBitmap() const { return m_negotiatedBitmap; }
    bool isInReadCallback() const { return m_bInReadCallback; }
    bool isConnected() const { return m_pSocket != nullptr; }
    std::size_t getOutstandingRequestCount() const { return m_outstanding.size(); }

    // The process-wide request-id generator: 1, 2, ... and never 0.
    static std::uint32_t sm_requestMsgIdGenerator;
    static CManualLock sm_reqMsgIdGeneratorLock;
    static std::uint32_t takeRequestMsgId();

private:
    void OnTransportInitiateComplete(long status) override;
    void OnSocketReadComplete(long status, unsigned char* buffer, unsigned int bytes, void* userContext) override;
    void OnSocketWriteComplete(long status, unsigned char* buffer, unsigned int bytes, void* userContext) override;

    [[nodiscard]] long initiateIpcReadsInternal();
    [[nodiscard]] long continueIpcRead();
    [[nodiscard]] long dispatchFrame(CIpcMessage& frame);
    [[nodiscard]] long handleRegistration(CIpcMessage& frame);
    void releaseReadFrame();
    [[nodiscard]] long writeFrame(const CIpcMessage& frame);

    std::unique_ptr<CSocketTransport> m_pSocket;
    IIpcTransportBaseCB* m_pReceiver = nullptr;
    IIpcTransportCB* m_pClientReceiver = nullptr;
    IIpcTransportDepotCB* m_pDepotReceiver = nullptr;
    unsigned m_negotiatedBitmap = 0;
    void* m_pUser = nullptr;
    unsigned char m_header[32] = {};
    bool m_bPeerClosing = false;
    bool m_bNegotiationPending = false;
    bool m_bInReadCallback = false;
    CPacketMetaData m_headerContext;
    std::list<std::unique_ptr<CIpcResponseInfo>> m_outstanding;
    // The frame being read after its header, with its read context.
    CIpcMessage* m_pReadFrame = nullptr;
    std::unique_ptr<CPacketMetaData> m_pReadFrameContext;
    // What a failed registration reports: the part of the reply read so far.
    std::string m_registrationName;
    unsigned m_registrationPolicy = 0;
    unsigned m_registrationCount = 0;
    // False once the object is destroyed; read handling checks it after calling out.
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};
