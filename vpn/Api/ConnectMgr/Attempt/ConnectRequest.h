#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Attempt/RequestStart.h"
#include "Api/Model/ClientIfcTypes.h"
#include "Common/TLV/IpcMessageTypes.h"

// The connect request as the engine sees it: whether it is open, the record of
// the request open now (RequestCancel, the request's
// identity; ConnectRequest is the one maker of records), what it was taken with
// (the host asked for, its backup hosts, the tunnel group asked for, whether its
// next attempt starts from scratch, whether it only shows the gateway's groups),
// and the flags the engine sets for the manager (the agent's failure reason,
// quarantine reconnect, the disconnect reason). What an attempt sets and reads as
// it goes (the hosts contacted, the gateway's name, the backup hosts left, the
// connect type, the failed and cancelled marks) is the attempt's; the manager's
// drive hands the values taken here to each attempt when it begins (RequestStart).
//
// Threads: the manager's thread (the caller's without the event model), the
// application's thread and the API IPC thread all read and set the request
// through the manager. Each flag is therefore a single atomic value (no flag's
// meaning depends on another's at the same instant), but for the open mark, which
// changes with the request's record under m_requestLock: a request opens with its
// record, and closes only by naming it. The names (the host, the tunnel group, the
// backup hosts) are kept under m_namesLock.
class ConnectRequest
{
public:
    ConnectRequest() = default;
    ConnectRequest(const ConnectRequest&) = delete;
    ConnectRequest& operator=(const ConnectRequest&) = delete;

    bool isConnectRequestActive() const { return m_connectRequestActive; }
    // Opens a request: a new one with a record of its own, or, given the record of
    // the request under way (a restart: a tunnel-group change, a new connection),
    // that request again. The record is in place before the request shows open.
    std::shared_ptr<RequestCancel> open(std::shared_ptr<RequestCancel> continuing = nullptr);
    // Closes the request of record when it is still the current one: the end of an
    // older request does not close a newer one.
    void close(const RequestCancel& record);
    // The record of the request open now, or of the last one (before the first
    // request: a record of its own, with the identity 0).
    std::shared_ptr<RequestCancel> current() const;

    // The host the user asked for, the tunnel group asked for, and the backup
    // hosts the request was taken with.
    void SetConnectHost(const std::string& host);
    std::string getConnectHost();
    void setConnectGroup(const std::string& group);
    void setBackupHosts(std::list<std::string> hosts);
    // What the request's next attempt starts with (newRequest: whether it starts
    // the request; request: the record of the request it runs for), taken at once:
    // the tunnel group asked for and the mark of a tunnel-group change go to that
    // attempt, so the attempt after it starts from scratch unless another change
    // asks otherwise.
    RequestStart takeStart(bool newRequest, std::shared_ptr<RequestCancel> request);

    bool isQuarantinedReconnect() const { return m_quarantinedReconnect; }
    void setQuarantinedReconnect(bool reconnect) { m_quarantinedReconnect = reconnect; }
    // The quarantine reconnect mark, cleared.
    bool takeQuarantinedReconnect() { return m_quarantinedReconnect.exchange(false); }

    void SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON reason) { m_connectFailureReason = reason; }
    CONNECT_FAILURE_REASON getConnectFailureReason() const { return m_connectFailureReason; }

    void setVpnDisconnectReason(VPNDisconnectReason reason) { m_vpnDisconnectReason = reason; }
    // The reason of the last disconnect request, which is forgotten.
    VPNDisconnectReason getVpnDisconnectReason() { return m_vpnDisconnectReason.exchange(VPN_DISCONNECT_REASON_NONE); }

    // The next attempt starts from scratch (true but between a tunnel-group
    // change and the attempt it starts).
    bool isFreshConnection() const { return m_freshConnection; }
    void setFreshConnection(bool fresh) { m_freshConnection = fresh; }
    // The requests only show the gateway's groups: no tunnel is started.
    bool isGroupListOnly() const { return m_groupListOnly; }
    void setGroupListOnly(bool groupListOnly) { m_groupListOnly = groupListOnly; }

private:
    // Set by the engine's calls (a request taken, completed or cancelled, a
    // quarantine reconnect, a disconnect, a tunnel-group change) and by the
    // manager's thread; read by both.
    std::atomic<bool> m_connectRequestActive{false};
    // Guards the current record with the open mark; nothing is called under it.
    mutable std::mutex m_requestLock;
    std::uint64_t m_lastRequestId = 0;
    std::shared_ptr<RequestCancel> m_pCurrent = std::make_shared<RequestCancel>(RequestCancel::MakerKey(), 0);
    std::atomic<bool> m_quarantinedReconnect{false};
    std::atomic<CONNECT_FAILURE_REASON> m_connectFailureReason{CONNECT_FAILURE_REASON_NONE};
    std::atomic<VPNDisconnectReason> m_vpnDisconnectReason{VPN_DISCONNECT_REASON_NONE};
    std::atomic<bool> m_freshConnection{true};
    std::atomic<bool> m_groupListOnly{false};
    // Guards the names below, which the engine reads (the host) and sets (a
    // request taken, the active host, a tunnel group asked for) on its own
    // threads; nothing is called under it.
    std::mutex m_namesLock;
    std::string m_connectHost;
    std::string m_connectGroup;
    std::list<std::string> m_backupHosts;
};
