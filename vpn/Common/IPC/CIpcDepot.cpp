/*
 * Runs the server end of local IPC: it listens on the loopback address, keeps one tracker per
 * accepted connection and passes messages between these peers and handlers registered by message
 * type. A peer negotiates which types it receives and whether it holds the principal or management
 * role, and writeIpc picks the targets of a request by that result. Requests that expect a
 * response carry the tracker id as user context, which leads the response back to the asker. A
 * connection that fails is merely marked, and stays in the list until cleanupDepot closes it and
 * tells the remaining peers.
 */
#include "Common/IPC/CIpcDepot.h"

#include <netinet/in.h>

#include <cerrno>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/IPC/CAcknowledge.h"
#include "Common/IPC/CIpcTransport.h"
#include "Common/IPC/CMessageTypeBitmapTlv.h"
#include "Common/IPC/CPeerCredentials.h"
#include "Common/IPC/CTcpListenTransport.h"
#include "StatusCodes.h"

namespace
{
const char kLoopback[] = "127.0.0.1";
constexpr int kBacklog = 5;
// Bits 3, 4 and 12, that is message types 3, 4 and 12. A peer must ask for the three together to
// be eligible for a role, see grantableTypes.
constexpr unsigned kTypeBitmapNeededForRoles = 0x1018;
// This is bit 12 of the mask above, so clearing it from a request also makes that request fail the
// role check.
constexpr unsigned kDiminishedBit = 0x1000;
constexpr unsigned kDepartedPrincipalTypes = 0xFFFFFFFF;

bool IsPrincipal(unsigned types)
{
    return (types & CIpcDepot::PRINCIPAL_APP_BIT) != 0;
}

bool IsManagement(unsigned types)
{
    return (types & CIpcDepot::MANAGEMENT_APP_BIT) != 0;
}

bool IsUiOnly(unsigned types)
{
    // An exact match, unlike the two role tests: a peer with the UI types and one more type is not
    // UI only.
    return types == CIpcDepot::UI_ONLY_APP_TYPES;
}

const char* PeerName(const CIpcDepot::CIpcTransportTracker* tracker)
{
    // The pointer belongs to the tracker's string, so it must be used before the tracker goes away
    // or its name changes.
    return tracker->m_applicationName.empty() ? "unknown" : tracker->m_applicationName.c_str();
}

// Function and line come from the caller, so that the log entry points at the failing call and not
// at this helper.
void LogFailure(const char* function, unsigned line, const char* call, long rc, const char* peer)
{
    CAppLog::LogReturnCode(function, VQC_LOG_FILE, line, 'E', call, static_cast<unsigned>(rc), nullptr,
                           "IPC Peer Application Name '%s'", peer);
}
} // namespace

// Shared by the whole class, so that cleanupDepot can see that there is nothing to do without
// acquiring the instance.
bool CIpcDepot::sm_bTransportsToDelete = false;

// Trust is decided once, when the connection is accepted, and grantableTypes relies on it later.
// The granted types and the name are filled in by negotiation.
CIpcDepot::CIpcTransportTracker::CIpcTransportTracker(std::uint32_t trackerId, bool trusted)
    : m_trackerId(trackerId), m_bTrusted(trusted)
{
}

CIpcDepot::CIpcTransportTracker::~CIpcTransportTracker() = default;

// The lock covers both the check and the registration, so two threads cannot each create a depot.
// The out pointer is cleared first and stays null when an instance already exists.
long CIpcDepot::CreateSingletonInstance(CIpcDepot*& depot)
{
    CAutoLock lock(instanceLock());
    depot = nullptr;
    if (hasInstance())
    {
        return IPCDEPOT_ERROR_INSTANCE_ALREADY_EXISTS;
    }
    depot = new CIpcDepot;
    registerInstance(depot);
    return 0;
}

// Drops the listener before the trackers. Destruction does not go through terminateIpcConnection;
// a caller who wants the connections closed that way calls terminateIpcListening first.
CIpcDepot::~CIpcDepot()
{
    CAutoLock lock(instanceLock());
    m_pListenTransport.reset();
    m_trackers.clear();
}

long CIpcDepot::GetDepotPort(IPCDEPOT_ID depot, unsigned short& port)
{
    if (depot != IPCDEPOT_ID_AGENT)
    {
        return IPCDEPOT_ERROR_BAD_PARAMETER;
    }
    port = AGENT_DEPOT_PORT;
    return 0;
}

long CIpcDepot::GetDepotToken(std::string& token)
{
    CAutoLock lock(instanceLock());
    const CIpcDepot* depot = registeredInstance();
    if (depot == nullptr)
    {
        return IPCDEPOT_ERROR_NO_INSTANCE;
    }
    token = depot->m_depotToken;
    return 0;
}

// Context and port are kept as members because the port is needed again when
// OnSocketAcceptComplete restarts the listener. A port of 0 lets the system choose, and
// GetBoundDepotPort then tells which one it took.
long CIpcDepot::initiateIpcListening(CExecutionContext::INSTANCE_ID context, IPCDEPOT_ID depot, unsigned short port)
{
    CAutoLock lock(instanceLock());
    if (m_pListenTransport != nullptr)
    {
        return IPCDEPOT_ERROR_TRANSPORT_ALREADY_IN_USE;
    }
    if (depot != IPCDEPOT_ID_AGENT)
    {
        return IPCDEPOT_ERROR_BAD_PARAMETER;
    }
    m_listenContext = context;
    m_listenPort = port;
    return startListening();
}

long CIpcDepot::startListening()
{
    long rc = 0;
    const CIPAddr loopback(rc, kLoopback);
    // Nothing has been created yet at this point, so there is nothing to tear down.
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CIPAddr::setIPAddress", rc, "");
        return rc;
    }
    m_pListenTransport =
        std::make_unique<CTcpListenTransport>(rc, m_listenContext, static_cast<IListenSocketTransportCB*>(this));
    // Holds the name of the step in progress, so the single failure branch at the end can log
    // whichever step went wrong.
    const char* failed = "CTcpListenTransport";
    if (rc == 0)
    {
        failed = "CTcpListenTransport::initiateListening";
        rc = m_pListenTransport->initiateListening(loopback, m_listenPort, kBacklog);
    }
    if (rc == 0)
    {
        failed = "CIpcDepot::initiateIpcListening";
        const sockaddr_storage& bound = m_pListenTransport->getLocalAddress();
        long converted = 0;
        const CIPAddr boundAddress(converted, *reinterpret_cast<const sockaddr*>(&bound));
        const unsigned boundPort = bound.ss_family == AF_INET
                                       ? ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port)
                                       : ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
        // A successful listen is not taken on faith: the socket must really sit on loopback, or
        // the depot could be reached from other hosts. The port is compared only if one was
        // requested: with 5000 requested, a bound port of 5001 fails, while with 0 requested any
        // port passes.
        if (converted != 0 || boundAddress != loopback)
        {
            rc = IPCDEPOT_ERROR_DID_NOT_BIND_TO_CORRECT_ADDRESS;
        }
        else if ((bound.ss_family != AF_INET && bound.ss_family != AF_INET6) ||
                 (m_listenPort != 0 && boundPort != m_listenPort))
        {
            rc = IPCDEPOT_ERROR_DID_NOT_BIND_TO_CORRECT_PORT;
        }
    }
    // The transport object exists even if its constructor reported an error, so it is removed
    // here. Otherwise the next initiateIpcListening would answer that a transport is already in
    // use.
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, failed, rc, "");
        const long terminated = terminateIpcListening();
        if (terminated != 0)
        {
            LogFailure(__func__, __LINE__, "CIpcDepot::terminateIpcListening", terminated, "");
        }
    }
    return rc;
}

long CIpcDepot::terminateIpcListening()
{
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 1);
    if (!component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 1, "terminateIpcListening");
    }
    // The failure path of initiateIpcListening arrives here with this lock already held, so the
    // lock has to let the same thread in twice.
    CAutoLock lock(instanceLock());
    long result = 0;
    if (m_pListenTransport != nullptr)
    {
        result = m_pListenTransport->terminateListening();
        if (result != 0)
        {
            LogFailure(__func__, __LINE__, "CTcpListenTransport::terminateListening", result, "");
        }
        m_pListenTransport.reset();
    }
    // The listener is gone before the connections are closed, so no new peer can join the list
    // while it is being emptied.
    while (!m_trackers.empty())
    {
        std::unique_ptr<CIpcTransportTracker> owned = std::move(m_trackers.front());
        // The tracker leaves the list before its connection is closed. A lookup made during the
        // close no longer finds it, while the local owner keeps it alive until the end of the
        // iteration.
        m_trackers.pop_front();
        CIpcTransportTracker* tracker = owned.get();
        result = tracker->m_pConnection != nullptr ? tracker->m_pConnection->terminateIpcConnection(false, 5000) : 0;
        if (result != 0)
        {
            LogFailure(__func__, __LINE__, "CIpcTransportTracker::terminateIpcConnection", result, PeerName(tracker));
        }
    }
    return result;
}

// Reads the port from the socket itself rather than from the requested value, which may have been
// 0. For an address family other than IPv4 or IPv6 the port stays 0 and the call still succeeds.
long CIpcDepot::GetBoundDepotPort(unsigned short& port) const
{
    port = 0;
    if (m_pListenTransport == nullptr)
    {
        return IPCDEPOT_ERROR_NO_LISTENING_TRANSPORT;
    }
    const sockaddr_storage& bound = m_pListenTransport->getLocalAddress();
    if (bound.ss_family == AF_INET)
    {
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    }
    else if (bound.ss_family == AF_INET6)
    {
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
    }
    return 0;
}

// Bit n of types stands for message type n, so 0x24 registers the handler for types 2 and 5. A
// type has one handler at a time; registering the same handler again is accepted. Bits above
// IPC_MSG_TYPE_MAX are ignored.
long CIpcDepot::registerMessageCBInterface(unsigned int types, IIpcDepotMessageCB* handler)
{
    if (types == 0 || handler == nullptr)
    {
        return IPCDEPOT_ERROR_BAD_PARAMETER;
    }
    // Conflicts are looked for in a pass of their own, which makes the call all or nothing: if
    // type 5 belongs to another handler, a request for 0x24 does not claim type 2 either.
    for (unsigned type = 0; type <= IPC_MSG_TYPE_MAX; ++type)
    {
        const auto found = m_handlers.find(type);
        if ((types & (1U << type)) != 0 && found != m_handlers.end() && found->second != handler)
        {
            return IPCDEPOT_ERROR_CB_ALREADY_REGISTERED_FOR_MESSAGE_TYPE;
        }
    }
    for (unsigned type = 0; type <= IPC_MSG_TYPE_MAX; ++type)
    {
        if ((types & (1U << type)) != 0)
        {
            m_handlers[type] = handler;
        }
    }
    return 0;
}

long CIpcDepot::deregisterMessageCBInterface(IIpcDepotMessageCB* handler, unsigned int types)
{
    if (handler == nullptr || types == 0)
    {
        return IPCDEPOT_ERROR_BAD_PARAMETER;
    }
    for (unsigned type = 0; type <= IPC_MSG_TYPE_MAX; ++type)
    {
        const auto found = m_handlers.find(type);
        // An entry held by another handler is left alone, and the call still returns 0, so a
        // caller cannot remove someone else's registration by mistake.
        if ((types & (1U << type)) != 0 && found != m_handlers.end() && found->second == handler)
        {
            m_handlers.erase(found);
        }
    }
    return 0;
}

// The flag separates a type without an entry from an entry holding a null pointer, which
// OnIpcMessageReceived logs differently.
IIpcDepotMessageCB* CIpcDepot::handlerOf(unsigned type, bool& registered) const
{
    const auto found = m_handlers.find(type);
    registered = found != m_handlers.end();
    return registered ? found->second : nullptr;
}

bool CIpcDepot::isMatchingTransport(const CIpcTransportTracker& tracker, APP_FILTER filter) const
{
    const unsigned types = tracker.m_messageTypes;
    switch (filter)
    {
    case APP_FILTER_ALL:
        return true;
    case APP_FILTER_NOT_PRINCIPAL:
        return !IsPrincipal(types);
    case APP_FILTER_NOT_PRINCIPAL_NOR_UI:
        return !IsPrincipal(types) && !IsUiOnly(types);
    case APP_FILTER_NOT_MANAGEMENT:
        return !IsManagement(types);
    case APP_FILTER_PRINCIPAL:
        return IsPrincipal(types);
    case APP_FILTER_PRINCIPAL_OR_UI:
        return IsPrincipal(types) || IsUiOnly(types);
    case APP_FILTER_MANAGEMENT:
        return IsManagement(types);
    }
    // Reached for a filter value outside the enumerators above, which then matches no peer.
    return false;
}

// One peer has to meet both conditions; a type held by one peer and a role held by another do not
// add up to a match.
bool CIpcDepot::IsAppRegistered(IPC_MESSAGE_TYPE type, APP_FILTER filter) const
{
    for (const auto& owned : m_trackers)
    {
        CIpcTransportTracker* tracker = owned.get();
        if ((tracker->m_messageTypes & (1U << type)) != 0 && isMatchingTransport(*tracker, filter))
        {
            return true;
        }
    }
    return false;
}

// Compares addresses and does not look inside the tracker it is given, so the answer does not
// depend on that pointer still being valid.
bool CIpcDepot::isTracked(const CIpcTransportTracker* tracker) const
{
    for (const auto& owned : m_trackers)
    {
        CIpcTransportTracker* known = owned.get();
        if (known == tracker)
        {
            return true;
        }
    }
    return false;
}

// A request may have gone out to several peers and the depot keeps no record of which, so the id
// is withdrawn from each connection.
void CIpcDepot::deregisterResponseInfo(unsigned int requestId)
{
    for (const auto& owned : m_trackers)
    {
        CIpcTransportTracker* tracker = owned.get();
        tracker->m_pConnection->deregisterResponseInfo(requestId);
    }
}

void CIpcDepot::deregisterResponseInfo(const IIpcResponseCB* callback)
{
    for (const auto& owned : m_trackers)
    {
        CIpcTransportTracker* tracker = owned.get();
        tracker->m_pConnection->deregisterResponseInfo(callback);
    }
}

// Closing is put off because callers are often walking the tracker list or running inside a
// callback of this very connection. From now on writeIpc and the announcements skip the tracker.
long CIpcDepot::markTransportForDeletion(CIpcTransportTracker* tracker)
{
    if (!isTracked(tracker))
    {
        return IPCDEPOT_ERROR_UNKNOWN_TRANSPORT;
    }
    tracker->m_bMarkedForDeletion = true;
    sm_bTransportsToDelete = true;
    return 0;
}

// Meant to be called repeatedly from outside the connection callbacks. The instance acquired here
// must be released again on the way out.
void CIpcDepot::cleanupDepot()
{
    if (!sm_bTransportsToDelete)
    {
        return;
    }
    CIpcDepot* depot = acquireInstance();
    if (depot == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CIpcDepot::acquireInstance", static_cast<unsigned>(IPCDEPOT_ERROR_NO_INSTANCE),
                            nullptr, nullptr);
        return;
    }
    depot->eliminateMarkedTransports();
    depot->releaseInstance();
}

void CIpcDepot::eliminateMarkedTransports()
{
    bool principalDeparted = false;
    bool managementDeparted = false;
    for (auto it = m_trackers.begin(); it != m_trackers.end();)
    {
        // Destroying a connection from within its own read callback would pull the object from
        // under the running call, so such a tracker is passed over and stays in the list.
        if (!(*it)->m_bMarkedForDeletion || (*it)->m_pConnection->isInReadCallback())
        {
            ++it;
            continue;
        }
        std::unique_ptr<CIpcTransportTracker> owned = std::move(*it);
        // Taking ownership first and erasing next keeps the iterator valid, since erase returns
        // the following element, and leaves the departing tracker out of the inner loop below.
        it = m_trackers.erase(it);
        CIpcTransportTracker* tracker = owned.get();
        const long rc = tracker->m_pConnection->terminateIpcConnection(false, 5000);
        if (rc != 0)
        {
            LogFailure(__func__, __LINE__, "CIpcTransport::terminateIpcConnection", rc, PeerName(tracker));
        }
        // A peer that was granted no types goes without a notice to the others.
        if (tracker->m_messageTypes != 0)
        {
            unsigned departing = 0;
            if (IsPrincipal(tracker->m_messageTypes))
            {
                // The notice about a departed principal carries 0xFFFFFFFF as its types; a
                // management app or an ordinary peer is announced with 0.
                departing = kDepartedPrincipalTypes;
                principalDeparted = true;
            }
            else if (IsManagement(tracker->m_messageTypes))
            {
                managementDeparted = true;
            }
            for (const auto& owned : m_trackers)
            {
                CIpcTransportTracker* other = owned.get();
                if (other->m_bMarkedForDeletion || other->m_messageTypes == 0)
                {
                    continue;
                }
                const long sent =
                    other->m_pConnection->sendMessageTypes(true, departing, tracker->m_applicationName, 0, 0);
                if (sent != 0)
                {
                    LogFailure(__func__, __LINE__, "CIpcTransport::sendMessageTypes", sent, PeerName(other));
                }
            }
        }
    }
    sm_bTransportsToDelete = false;
    bool registered = false;
    // The handler hears about departures after the walk has ended, so whatever it does to the
    // depot cannot disturb the iteration. Several departures of the same role in one pass give one
    // call.
    IIpcDepotMessageCB* handler = handlerOf(IPC_MSG_TYPE_REGISTRATION, registered);
    if (handler != nullptr)
    {
        if (principalDeparted)
        {
            handler->OnPrincipalAppDeparted();
        }
        if (managementDeparted)
        {
            handler->OnManagementAppDeparted();
        }
    }
}

// A response goes to the one peer that asked, while other messages go to the unmarked peers that
// hold the type and pass the filter. The written flag is set before the attempt, so true means
// that a target was found, not that the data went out. With no matching peer a request returns 0
// and written stays false.
long CIpcDepot::writeIpc(CIpcMessage& message, APP_FILTER filter, unsigned int* requestId, bool* written)
{
    if (written != nullptr)
    {
        *written = false;
    }
    if (m_pListenTransport == nullptr)
    {
        return IPCDEPOT_ERROR_NOT_INITIALIZED;
    }
    if (message.isResponse())
    {
        for (const auto& owned : m_trackers)
        {
            CIpcTransportTracker* tracker = owned.get();
            // OnIpcMessageReceived put the tracker id into the user context of the request. If
            // tracker 7 asked, the response carries 7 and lands here on tracker 7. The filter
            // plays no part.
            if (tracker->m_bMarkedForDeletion || tracker->m_trackerId != message.getUserContext())
            {
                continue;
            }
            if (written != nullptr)
            {
                *written = true;
            }
            const long rc = tracker->m_pConnection->writeIpc(message, requestId);
            // A full socket is a passing condition: the connection is kept and the caller gets the
            // status, so it can try again.
            if (rc == SOCKETTRANSPORT_ERROR_WRITE_WOULD_BLOCK)
            {
                LogFailure(__func__, __LINE__, "CIpcTransport::writeIpc", rc, PeerName(tracker));
                return rc;
            }
            // A hard failure costs the peer its connection, yet the caller sees 0, because there
            // is nothing left to retry.
            if (rc != 0)
            {
                LogFailure(__func__, __LINE__, "CIpcTransport::writeIpc", rc, PeerName(tracker));
                // The tracker was just found in the list, so marking it cannot fail.
                static_cast<void>(markTransportForDeletion(tracker));
            }
            return 0;
        }
        return IPCDEPOT_ERROR_UNKNOWN_TRANSPORT;
    }
    const unsigned type = message.getMessageType();
    // A nonzero response handle means that an answer is expected, which is allowed for types 2 and
    // 11 and for IPC_MSG_TYPE_REQUEST.
    if (message.getResponseHandle() != 0 && type != 2 && type != 11 && type != IPC_MSG_TYPE_REQUEST)
    {
        return IPCDEPOT_ERROR_REQUEST_FOR_NON_EXCL_MSG_TYPE;
    }
    long result = 0;
    bool failed = false;
    for (const auto& owned : m_trackers)
    {
        CIpcTransportTracker* tracker = owned.get();
        if (tracker->m_bMarkedForDeletion || (tracker->m_messageTypes & (1U << type)) == 0 ||
            !isMatchingTransport(*tracker, filter))
        {
            continue;
        }
        if (written != nullptr)
        {
            *written = true;
        }
        const long rc = tracker->m_pConnection->writeIpc(message, requestId);
        if (rc == 0)
        {
            continue;
        }
        LogFailure(__func__, __LINE__, "CIpcTransport::writeIpc", rc, PeerName(tracker));
        // One slow or broken peer does not stop delivery to the rest. A hard failure outranks a
        // blocked write in the result: blocked, then error X, then blocked again returns X. Of
        // several hard failures the last is returned.
        if (rc == SOCKETTRANSPORT_ERROR_WRITE_WOULD_BLOCK)
        {
            if (!failed)
            {
                result = rc;
            }
            continue;
        }
        // The tracker was just found in the list, so marking it cannot fail.
        static_cast<void>(markTransportForDeletion(tracker));
        result = rc;
        failed = true;
    }
    return result;
}

// The depot itself opens no outgoing connection and does no socket reads or writes, as each
// CIpcTransport handles its own. This callback and the next two therefore just log that they were
// called.
void CIpcDepot::OnTransportInitiateComplete(long /*status*/)
{
    LogFailure(__func__, __LINE__, "CIpcDepot::OnTransportInitiateComplete", IPCDEPOT_ERROR_NOT_IMPLEMENTED, "");
}

void CIpcDepot::OnSocketReadComplete(long /*status*/, unsigned char* /*buffer*/, unsigned int /*bytes*/,
                                     void* /*userContext*/)
{
    LogFailure(__func__, __LINE__, "CIpcDepot::OnSocketReadComplete", IPCDEPOT_ERROR_NOT_IMPLEMENTED, "");
}

void CIpcDepot::OnSocketWriteComplete(long /*status*/, unsigned char* /*buffer*/, unsigned int /*bytes*/,
                                      void* /*userContext*/)
{
    LogFailure(__func__, __LINE__, "CIpcDepot::OnSocketWriteComplete", IPCDEPOT_ERROR_NOT_IMPLEMENTED, "");
}

// A nonzero status is logged and returned unchanged. A new connection is wrapped in a tracker, and
// the return value is nonzero only if its transport could not be built.
long CIpcDepot::OnSocketAcceptComplete(long status, CAcceptedSocketInfo& info)
{
    if (status != 0)
    {
        LogFailure(__func__, __LINE__, "CTcpListenTransport::accept", status, "");
        // An aborted connection is answered by restarting the listener on the same transport
        // object. The old listen has to end before the new one starts, since both use
        // m_listenPort. Other errors leave the listener as it is.
        if (m_pListenTransport != nullptr && info.m_error == ECONNABORTED)
        {
            CAutoLock lock(instanceLock());
            long rc = m_pListenTransport->terminateListening();
            if (rc != 0)
            {
                LogFailure(__func__, __LINE__, "CTcpListenTransport::terminateListening", rc, "");
            }
            long converted = 0;
            const CIPAddr loopback(converted, kLoopback);
            rc = m_pListenTransport->initiateListening(loopback, m_listenPort, kBacklog);
            if (rc != 0)
            {
                LogFailure(__func__, __LINE__, "CTcpListenTransport::initiateListening", rc, "");
            }
        }
        return status;
    }
    // Judged from both ends of the connection, and false if there is no listener to supply the
    // local address.
    const bool trusted = m_pListenTransport != nullptr &&
                         CPeerCredentials::IsTrustedTcpPeer(info.m_peerAddress, m_pListenTransport->getLocalAddress());
    auto owned = std::make_unique<CIpcTransportTracker>(m_nextTrackerId, trusted);
    CIpcTransportTracker* tracker = owned.get();
    long rc = 0;
    // The raw tracker pointer is handed over as user data and comes back in the callbacks. It
    // stays valid when the owner is moved into the list, because the tracker lives on the heap and
    // does not move.
    tracker->m_pConnection =
        std::make_unique<CIpcTransport>(rc, info, static_cast<IIpcTransportDepotCB*>(this), tracker);
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CIpcTransport", rc, "");
        return rc;
    }
    // The increment wraps from 0xFFFFFFFF to 0, which is stepped over to 1. It happens after the
    // transport was built, so a failed connection uses up no id.
    if (++m_nextTrackerId == 0)
    {
        m_nextTrackerId = 1;
    }
    // The tracker must be in the list before reading starts: a message from an unlisted tracker is
    // discarded, and marking it for deletion would fail.
    m_trackers.push_back(std::move(owned));
    rc = tracker->m_pConnection->initiateIpcReads();
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CIpcTransport::initiateIpcReads", rc, "");
        // The tracker was just found in the list, so marking it cannot fail.
        static_cast<void>(markTransportForDeletion(tracker));
    }
    return 0;
}

void CIpcDepot::OnIpcMessageReceived(long status, CIpcMessage* message, void* user)
{
    auto* tracker = static_cast<CIpcTransportTracker*>(user);
    const char* peer = tracker != nullptr ? PeerName(tracker) : "unknown";
    if (status != 0 || message == nullptr)
    {
        // A peer that announced its shutdown is no error, so it is not logged, but its tracker is
        // marked like the others.
        if (status != IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN)
        {
            VQC_LOG_RETURN_CODE('E', "CIpcTransport::OnSocketReadComplete", static_cast<unsigned>(status), nullptr,
                                "IPC Peer Application Name '%s'", peer);
        }
        // The tracker was just found in the list, so marking it cannot fail.
        static_cast<void>(markTransportForDeletion(tracker));
        return;
    }
    if (!isTracked(tracker))
    {
        VQC_LOG_DEBUG('E',
                      "Unable to validate the IPC transport. IPC message type %d, ID %d, discarded. IPC "
                      "Peer Application Name '%s'.",
                      message->getMessageType(), message->getMessageId(), peer);
        return;
    }
    // Saved before the field is overwritten below, because an incapable reply has to return the
    // peer's own value.
    const std::uint32_t requesterContext = message->getUserContext();
    // Applies to requests that want an answer. A response keeps its context, and so does a message
    // with no response handle, as nothing will be routed back for it.
    if (!message->isResponse() && message->getResponseHandle() != 0)
    {
        message->setUserContext(tracker->m_trackerId);
    }
    const unsigned type = message->getMessageType();
    bool registered = false;
    IIpcDepotMessageCB* handler = handlerOf(type, registered);
    bool respondIncapable = false;
    if (!registered)
    {
        VQC_LOG_DEBUG('W',
                      "No handler registered for message type %d, ID %d, responding with incapable "
                      "message. IPC Peer Application Name '%s'.",
                      type, message->getMessageId(), peer);
        respondIncapable = true;
    }
    else if (handler == nullptr)
    {
        VQC_LOG_DEBUG('E',
                      "Registered callback address for message type %d, ID %d, is NULL, responding with "
                      "incapable message. IPC Peer Application Name '%s'.",
                      type, message->getMessageId(), peer);
        respondIncapable = true;
    }
    else
    {
        // The flag goes to the handler and is tested after the call, so a handler that sets it
        // triggers the same reply as a type without a handler.
        handler->OnDepotMessage(*message, IsPrincipal(tracker->m_messageTypes), IsUiOnly(tracker->m_messageTypes),
                                IsManagement(tracker->m_messageTypes), respondIncapable);
    }
    if (respondIncapable)
    {
        const long rc = sendIncapableResponse(*message, requesterContext, tracker);
        if (rc != 0)
        {
            LogFailure(__func__, __LINE__, "CIpcDepot::sendIncapableResponse", rc, peer);
        }
    }
}

// Tells the peer that its message cannot be handled. Building errors and a blocked write are
// returned for the caller to log; another write error marks the connection and gives 0, having
// been logged here.
long CIpcDepot::sendIncapableResponse(const CIpcMessage& request, std::uint32_t userContext,
                                      CIpcTransportTracker* tracker)
{
    // The reply carries the requester's own context value, not the tracker id the
    // depot put in its place for routing.
    CIpcResponseInfo info = request.getResponseInfo();
    info.setUserContext(userContext);
    long rc = 0;
    CAcknowledge ack(rc, IPC_MSG_ACK_DEPOT_INCAPABLE, info);
    if (rc == 0)
    {
        // The acknowledge value holds the id of the refused message, so the peer can tell which
        // one was meant.
        rc = ack.setAckValue(static_cast<int>(request.getMessageId()));
    }
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CAcknowledge", rc, PeerName(tracker));
        return rc;
    }
    CIpcMessage* frame = nullptr;
    rc = ack.getIpcMessage(frame);
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CIPCTLV::getIpcMessage", rc, PeerName(tracker));
        return rc;
    }
    rc = tracker->m_pConnection->writeIpc(*frame, nullptr);
    // The frame is ours to release, and doing so before the status is examined covers success and
    // both kinds of failure.
    frame->destroyIpcMessage();
    if (rc == SOCKETTRANSPORT_ERROR_WRITE_WOULD_BLOCK)
    {
        LogFailure(__func__, __LINE__, "CIpcTransport::writeIpc", rc, PeerName(tracker));
        return rc;
    }
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CIpcTransport::writeIpc", rc, PeerName(tracker));
        // The tracker was just found in the list, so marking it cannot fail.
        static_cast<void>(markTransportForDeletion(tracker));
    }
    return 0;
}

// Reduces a request to what this peer may have. Just the two role bits can be lost here; the
// remaining types pass through, trusted or not.
unsigned CIpcDepot::grantableTypes(const CIpcTransportTracker& tracker, unsigned requested, const std::string& name)
{
    // The three bits must be present together. For instance 0x1018 passes, whereas 0x18 lacks bit
    // 12 and loses both roles, without a log entry.
    if ((requested & kTypeBitmapNeededForRoles) != kTypeBitmapNeededForRoles)
    {
        requested &= ~(PRINCIPAL_APP_BIT | MANAGEMENT_APP_BIT);
    }
    // A peer's claim is not enough for the privileged roles: its socket must belong
    // to root or to the depot's own user.
    if (!tracker.m_bTrusted && (requested & (PRINCIPAL_APP_BIT | MANAGEMENT_APP_BIT)) != 0)
    {
        VQC_LOG_DEBUG_AS("OnNegotiateMessageTypesRequest", 'W',
                         "Application '%s' is not owned by a trusted user; the principal and management "
                         "roles are not granted.",
                         name.c_str());
        requested &= ~(PRINCIPAL_APP_BIT | MANAGEMENT_APP_BIT);
    }
    return requested;
}

// Tells the other registered peers which types this one now holds. A failed send is logged and no
// more, so the negotiation under way goes on.
void CIpcDepot::announceMessageTypes(const CIpcTransportTracker& tracker, unsigned types)
{
    for (const auto& owned : m_trackers)
    {
        CIpcTransportTracker* other = owned.get();
        if (other == &tracker || other->m_bMarkedForDeletion || other->m_messageTypes == 0)
        {
            continue;
        }
        const long sent = other->m_pConnection->sendMessageTypes(true, types, tracker.m_applicationName, 0, 0);
        if (sent != 0)
        {
            VQC_LOG_RETURN_CODE_AS("OnNegotiateMessageTypesRequest", 'E', "CIpcTransport::sendMessageTypes",
                                   static_cast<unsigned>(sent), nullptr,
                                   "Send IPC Peer Application Name '%s'. Negotiating IPC Application Name '%s'.",
                                   PeerName(other), tracker.m_applicationName.c_str());
        }
    }
}

// The steps depend on their order: parse, compare with the other peers, cut down the request,
// store the result, announce it, answer the peer and finally inform the registration handler. Each
// step uses what the previous ones settled.
void CIpcDepot::OnNegotiateMessageTypesRequest(CIpcMessage& request, void* user)
{
    auto* tracker = static_cast<CIpcTransportTracker*>(user);
    long rc = 0;
    CMessageTypeBitmapTlv registration(rc, request);
    unsigned requested = 0;
    std::string name;
    if (rc == 0)
    {
        rc = registration.GetMessageTypeBitmap(requested);
    }
    if (rc == 0)
    {
        rc = registration.GetApplicationName(name);
        // The name is optional, so a missing attribute counts as success and leaves it empty.
        rc = rc == TLV_ERROR_NO_ATTRIBUTE ? 0 : rc;
    }
    if (rc != 0)
    {
        LogFailure(__func__, __LINE__, "CMessageTypeBitmapTlv", rc, PeerName(tracker));
        // The tracker was just found in the list, so marking it cannot fail.
        static_cast<void>(markTransportForDeletion(tracker));
        return;
    }
    const std::string verbose = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 3);
    if (!verbose.empty())
    {
        VQC_LOG_VERBOSE('I', verbose, 3, "Negotiate Message Types Request by '%s' for '%Xh'", name.c_str(), requested);
    }

    // Names a principal among the other peers. It stays "undefined" when there is none, even if
    // the negotiating peer is about to get the role itself.
    std::string principalName = "undefined";
    unsigned sameApplication = 0;
    bool found = false;
    for (const auto& owned : m_trackers)
    {
        CIpcTransportTracker* other = owned.get();
        if (other->m_bMarkedForDeletion)
        {
            continue;
        }
        if (other == tracker)
        {
            found = true;
            continue;
        }
        if (other->m_applicationName == name)
        {
            // The peer itself is not counted: the third running copy of an application is told 2.
            ++sameApplication;
        }
        if (IsPrincipal(other->m_messageTypes))
        {
            principalName = other->m_applicationName;
            if (IsPrincipal(requested))
            {
                VQC_LOG_DEBUG('W',
                              "Negotiation by application '%s' diminished due to principal application "
                              "'%s'. Requested message types are '%Xh'.",
                              name.c_str(), principalName.c_str(), requested);
                // Losing bit 12 has a second effect in grantableTypes: 0x1018 becomes 0x18, which
                // fails the mask test there, so a peer turned down as principal cannot become
                // management app in the same request.
                requested &= ~kDiminishedBit;
            }
            requested &= ~PRINCIPAL_APP_BIT;
        }
        // Stricter than the principal conflict above: the request is not reduced but dropped, and
        // the connection is marked without a reply.
        if (IsManagement(other->m_messageTypes) && IsManagement(requested))
        {
            VQC_LOG_DEBUG('E',
                          "A management app is already registered. Message type negotiation request "
                          "discarded. Negotiating application is '%s'.",
                          name.c_str());
            // The tracker was just found in the list, so marking it cannot fail.
            static_cast<void>(markTransportForDeletion(tracker));
            return;
        }
    }
    if (!found)
    {
        VQC_LOG_DEBUG('E',
                      "Unable to validate the IPC transport. Message type negotiation request discarded. "
                      "IPC Peer Application Name is '%s', principal application is '%s'.",
                      name.c_str(), principalName.c_str());
        const long marked = markTransportForDeletion(tracker);
        if (marked != 0)
        {
            LogFailure(__func__, __LINE__, "CIpcDepot::markTransportForDeletion", marked, name.c_str());
        }
        return;
    }
    // Runs after the scan, because it has to see the request as the conflicts left it.
    requested = grantableTypes(*tracker, requested, name);

    bool registered = false;
    IIpcDepotMessageCB* handler = handlerOf(IPC_MSG_TYPE_REGISTRATION, registered);
    unsigned policy = 0;
    if (handler != nullptr)
    {
        // Without a handler the policy is sent as 0.
        handler->QueryActiveClientPolicy(policy);
    }
    tracker->m_messageTypes = requested;
    // The first name given sticks; a later negotiation under another name changes the types alone.
    // It must be set before the announcement, which sends the stored name.
    if (tracker->m_applicationName.empty())
    {
        tracker->m_applicationName = name;
    }
    announceMessageTypes(*tracker, requested);
    if (!verbose.empty())
    {
        VQC_LOG_VERBOSE('I', verbose, 3, "Negotiated Message Types for '%s' are '%Xh', principal application is '%s'",
                        name.c_str(), requested, principalName.c_str());
    }
    // The first argument tells the two uses apart: false for the answer to the peer's own request,
    // true for news about another peer.
    rc = tracker->m_pConnection->sendMessageTypes(false, requested, principalName, policy, sameApplication);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIpcTransport::sendMessageTypes", static_cast<unsigned>(rc), nullptr,
                            "IPC Peer Application Name is '%s', negotiated message types are '%Xh', principal "
                            "application is '%s'",
                            name.c_str(), requested, principalName.c_str());
        // The tracker was just found in the list, so marking it cannot fail.
        static_cast<void>(markTransportForDeletion(tracker));
        return;
    }
    if (handler != nullptr)
    {
        // Comes last, so the handler hears of a role only once the peer has been sent its answer.
        // One peer may hold both roles and then causes both calls.
        if (IsPrincipal(requested))
        {
            handler->OnPrincipalAppRegistered(registration);
        }
        if (IsManagement(requested))
        {
            handler->OnManagementAppRegistered(registration);
        }
    }
}
