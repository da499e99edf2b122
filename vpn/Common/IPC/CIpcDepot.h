#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "Common/Foundation/Utility/CAcquiredInstance.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/IIpcDepotMessageCB.h"
#include "Common/IPC/IIpcTransportDepotCB.h"
#include "Common/IPC/IListenSocketTransportCB.h"

class CIpcTransport;
class CTcpListenTransport;
class IIpcResponseCB;

// Names an IPC endpoint: 1 is the agent's depot on the loopback interface.
enum IPCDEPOT_ID : unsigned
{
    IPCDEPOT_ID_AGENT = 1
};

// The listening end of the IPC protocol, a process-wide singleton: it accepts the
// peers' connections, negotiates the message types each subscribes to, routes
// received messages by type to registered handlers (answering requests nobody
// handles as incapable) and sends messages to the subscribed peers. A failed
// connection is only marked; cleanupDepot deletes it later, outside its callbacks.
//
// The principal and management roles are privileged: they are granted only to a
// peer whose socket belongs to root or to the depot's own user, whatever it asks for.
//
// Everything but the singleton and the listening set-up runs on the thread that
// steps the depot's execution context.
class CIpcDepot : public CAcquiredInstance<CIpcDepot>, private IListenSocketTransportCB, private IIpcTransportDepotCB
{
public:
    static constexpr unsigned short AGENT_DEPOT_PORT = 29754;
    static constexpr unsigned PRINCIPAL_APP_BIT = 0x4;
    static constexpr unsigned MANAGEMENT_APP_BIT = 0x800;
    static constexpr unsigned UI_ONLY_APP_TYPES = 0x519;

    enum APP_FILTER : unsigned
    {
        APP_FILTER_ALL = 0,
        APP_FILTER_NOT_PRINCIPAL = 1,
        APP_FILTER_NOT_PRINCIPAL_NOR_UI = 2,
        APP_FILTER_NOT_MANAGEMENT = 3,
        APP_FILTER_PRINCIPAL = 4,
        APP_FILTER_PRINCIPAL_OR_UI = 5,
        APP_FILTER_MANAGEMENT = 6
    };

    // One accepted peer.
    class CIpcTransportTracker
    {
    public:
        CIpcTransportTracker(std::uint32_t trackerId, bool trusted);
        virtual ~CIpcTransportTracker();
        CIpcTransportTracker(const CIpcTransportTracker&) = delete;
        CIpcTransportTracker& operator=(const CIpcTransportTracker&) = delete;

        std::unique_ptr<CIpcTransport> m_pConnection;
        unsigned m_messageTypes = 0;
        std::string m_applicationName;
        bool m_bMarkedForDeletion = false;
        std::uint32_t m_trackerId;
        // The peer's socket belongs to root or to the depot's user.
        bool m_bTrusted;
    };

    [[nodiscard]] static long CreateSingletonInstance(CIpcDepot*& depot);

    // Listens on 127.0.0.1 at the depot's port, or at port when it is given (0: a
    // port the system chooses, read back with GetBoundDepotPort).
    [[nodiscard]] long initiateIpcListening(CExecutionContext::INSTANCE_ID context, IPCDEPOT_ID depot,
                                            unsigned short port = AGENT_DEPOT_PORT);
    // Stops listening and drops every peer, without notices.
    [[nodiscard]] long terminateIpcListening();
    [[nodiscard]] static long GetDepotPort(IPCDEPOT_ID depot, unsigned short& port);
    [[nodiscard]] long GetBoundDepotPort(unsigned short& port) const;
    [[nodiscard]] static long GetDepotToken(std::string& token);

    [[nodiscard]] long registerMessageCBInterface(unsigned int types, IIpcDepotMessageCB* handler);
    [[nodiscard]] long deregisterMessageCBInterface(IIpcDepotMessageCB* handler, unsigned int types);

    // A reply goes to the peer whose tracker id is in its user context; any other
    // message to every subscribed peer that passes the filter.
    [[nodiscard]] long writeIpc(CIpcMessage& message, APP_FILTER filter, unsigned int* requestId, bool* written);
    bool IsAppRegistered(IPC_MESSAGE_TYPE type, APP_FILTER filter) const;
    bool isMatchingTransport(const CIpcTransportTracker& tracker, APP_FILTER filter) const;
    void deregisterResponseInfo(unsigned int requestId);
    void deregisterResponseInfo(const IIpcResponseCB* callback);

    [[nodiscard]] long markTransportForDeletion(CIpcTransportTracker* tracker);
    // Deletes the marked peers; call it where no connection callback of the depot runs.
    static void cleanupDepot();
    void eliminateMarkedTransports();

    CIpcDepot(const CIpcDepot&) = delete;
    CIpcDepot& operator=(const CIpcDepot&) = delete;

private:
    friend class CAcquiredInstance<CIpcDepot>;

    CIpcDepot() = default;
    ~CIpcDepot() override;

    void OnTransportInitiateComplete(long status) override;
    void OnSocketReadComplete(long status, unsigned char* buffer, unsigned int bytes, void* userContext) override;
    void OnSocketWriteComplete(long status, unsigned char* buffer, unsigned int bytes, void* userContext) override;
    [[nodiscard]] long OnSocketAcceptComplete(long status, CAcceptedSocketInfo& info) override;
    void OnIpcMessageReceived(long status, CIpcMessage* message, void* user) override;
    void OnNegotiateMessageTypesRequest(CIpcMessage& request, void* user) override;

    [[nodiscard]] long startListening();
    [[nodiscard]] long sendIncapableResponse(const CIpcMessage& request, std::uint32_t userContext,
                                             CIpcTransportTracker* tracker);
    bool isTracked(const CIpcTransportTracker* tracker) const;
    IIpcDepotMessageCB* handlerOf(unsigned type, bool& registered) const;
    // The requested message types less the privileged roles that the peer may not
    // take: both need the full bitmap, and a peer whose socket belongs to an
    // untrusted user gets neither.
    static unsigned grantableTypes(const CIpcTransportTracker& tracker, unsigned requested, const std::string& name);
    // Tells every other registered peer the types that tracker negotiated.
    void announceMessageTypes(const CIpcTransportTracker& tracker, unsigned types);

    std::unique_ptr<CTcpListenTransport> m_pListenTransport;
    std::uint32_t m_nextTrackerId = 1;
    std::string m_depotToken;
    std::list<std::unique_ptr<CIpcTransportTracker>> m_trackers;
    std::map<unsigned, IIpcDepotMessageCB*> m_handlers;
    CExecutionContext::INSTANCE_ID m_listenContext = CExecutionContext::API_IPC;
    unsigned short m_listenPort = AGENT_DEPOT_PORT;

    static bool sm_bTransportsToDelete;
};
