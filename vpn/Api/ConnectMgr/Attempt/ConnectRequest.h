#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <string>

#include "Api/Model/ClientIfcTypes.h"
#include "Api/Model/ConnectPromptInfoBase.h"
#include "Common/TLV/IpcMessageTypes.h"

// The connect request the manager runs: whether it is open and how it stands
// (cleanup pending, failed, cancelled, the connect type of its last prompt), the
// hosts it asked for and learned, its backup hosts, and the flags other threads
// set for it (the agent's failure reason, quarantine reconnect, the disconnect
// reason, group-list-only).
//
// Threads: the request is run by the manager's thread (the caller's without the
// event model), but the engine reads and sets its flags from the application's
// thread and the API IPC thread. Each flag is therefore a single atomic value
// (no flag's meaning depends on another's at the same instant). The names those
// threads read or set (the host asked for and the one contacted, the tunnel
// group, the backup hosts) are kept under m_namesLock. The gateway's name as the
// agent was told it is the manager's thread's alone and is not locked.
class ConnectRequest
{
public:
    ConnectRequest() = default;
    ConnectRequest(const ConnectRequest&) = delete;
    ConnectRequest& operator=(const ConnectRequest&) = delete;

    bool isConnectRequestActive() const { return m_connectRequestActive; }
    // Opening a request also clears its cancelled mark.
    void setConnectRequestActive(bool active);
    bool isConnectRequestCleanup() const { return m_connectRequestCleanup; }
    void setConnectRequestCleanup(bool cleanup) { m_connectRequestCleanup = cleanup; }
    bool isConnectRequestFailed() const { return m_connectRequestFailed; }
    void setConnectRequestFailed(bool failed) { m_connectRequestFailed = failed; }
    bool isAuthCancelled() const { return m_authCancelled; }
    void setAuthCancelled(bool cancelled) { m_authCancelled = cancelled; }
    // Marks the authentication cancelled; false when it already was.
    bool markAuthCancelled() { return !m_authCancelled.exchange(true); }
    bool isLastConnectType(ConnectPromptType type) const { return m_lastConnectType == type; }
    void setLastConnectType(ConnectPromptType type) { m_lastConnectType = type; }
    ConnectPromptType getLastConnectType() const { return m_lastConnectType; }

    // The host the user asked for (also the current one), the host or backup host
    // contacted now, the gateway's name as the agent was told it, the tunnel group
    // asked for and the group the dialogue remembers.
    void SetConnectHost(const std::string& host);
    std::string getConnectHost();
    void setConnectHostCurrent(const std::string& host);
    std::string GetConnectHostCurrent();
    void SetConnectHostFqdn(const std::string& host) { m_connectHostFqdn = host; }
    const std::string& getConnectHostFqdn() const { return m_connectHostFqdn; }
    void setConnectGroup(const std::string& group);
    std::string getConnectGroup();

    void setBackupHosts(std::list<std::string> hosts);
    bool hasBackupHosts();
    // Removes and returns the next backup host; empty when none is left.
    std::string getNextBackupServer();

    bool isQuarantinedReconnect() const { return m_quarantinedReconnect; }
    void setQuarantinedReconnect(bool reconnect) { m_quarantinedReconnect = reconnect; }
    // The quarantine reconnect mark, cleared.
    bool takeQuarantinedReconnect() { return m_quarantinedReconnect.exchange(false); }

    void SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON reason) { m_connectFailureReason = reason; }
    CONNECT_FAILURE_REASON getConnectFailureReason() const { return m_connectFailureReason; }

    void setVpnDisconnectReason(VPNDisconnectReason reason) { m_vpnDisconnectReason = reason; }
    // The reason of the last disconnect request, which is forgotten.
    VPNDisconnectReason getVpnDisconnectReason() { return m_vpnDisconnectReason.exchange(VPN_DISCONNECT_REASON_NONE); }

    // The next attempt starts from scratch (true but between a tunnel-group change
    // and the attempt it starts).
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
    std::atomic<bool> m_connectRequestCleanup{false};
    std::atomic<bool> m_connectRequestFailed{false};
    std::atomic<bool> m_authCancelled{false};
    std::atomic<bool> m_quarantinedReconnect{false};
    std::atomic<ConnectPromptType> m_lastConnectType{ConnectPromptType_Eap};
    std::atomic<CONNECT_FAILURE_REASON> m_connectFailureReason{CONNECT_FAILURE_REASON_NONE};
    std::atomic<VPNDisconnectReason> m_vpnDisconnectReason{VPN_DISCONNECT_REASON_NONE};
    std::atomic<bool> m_freshConnection{true};
    std::atomic<bool> m_groupListOnly{false};
    // Guards the names below, which the engine reads (the hosts, whether backup
    // hosts are left) and sets (a host chosen, a request taken, a tunnel group
    // asked for) on its own threads; nothing is called under it.
    std::mutex m_namesLock;
    std::string m_connectHost;
    std::string m_connectHostCurrent;
    std::string m_connectGroup;
    std::list<std::string> m_backupHosts;
    // The manager's thread's alone.
    std::string m_connectHostFqdn;
};
