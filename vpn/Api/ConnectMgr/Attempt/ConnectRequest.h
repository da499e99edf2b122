#pragma once

#include <atomic>
#include <ctime>
#include <list>
#include <mutex>
#include <string>

#include "Api/Model/ClientIfcTypes.h"
#include "Api/Model/ConnectPromptInfoBase.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/TLV/IpcMessageTypes.h"

// The connect request the manager runs: whether it is open and how it stands
// (cleanup pending, failed, cancelled, the connect type of its last prompt), the
// hosts it asked for and learned, its backup hosts, the failure that delays a
// retry of the same host, and the flags other threads set for it (the agent's
// failure reason, quarantine reconnect, the disconnect reason, group-list-only).
//
// The flags and host strings are guarded by the manager's main lock, which the
// manager also holds around its event queue; the connect type has a lock of its
// own. Any thread may call.
class ConnectRequest
{
public:
    explicit ConnectRequest(CManualLock& mainLock);
    ConnectRequest(const ConnectRequest&) = delete;
    ConnectRequest& operator=(const ConnectRequest&) = delete;

    bool isConnectRequestActive();
    // Opening a request also clears its cancelled mark.
    void setConnectRequestActive(bool active);
    bool isConnectRequestCleanup();
    void setConnectRequestCleanup(bool cleanup);
    bool isConnectRequestFailed();
    void setConnectRequestFailed(bool failed);
    bool isAuthCancelled();
    void setAuthCancelled(bool cancelled);
    // Marks the authentication cancelled; false when it already was.
    bool markAuthCancelled();
    bool isLastConnectType(ConnectPromptType type);
    void setLastConnectType(ConnectPromptType type);
    ConnectPromptType getLastConnectType();

    // The host the user asked for (also the current one), the host or backup host
    // contacted now, the gateway's name as the agent was told it, the tunnel group
    // asked for and the group the dialogue remembers.
    void SetConnectHost(const std::string& host);
    std::string getConnectHost();
    void setConnectHostCurrent(const std::string& host);
    std::string GetConnectHostCurrent();
    void SetConnectHostFqdn(const std::string& host);
    std::string getConnectHostFqdn();
    void setConnectGroup(const std::string& group);
    std::string getConnectGroup();
    std::string getAggAuthCachedConnectGroup();
    void setAggAuthCachedConnectGroup(const std::string& group);

    void setBackupHosts(std::list<std::string> hosts);
    bool hasBackupHosts();
    // Removes and returns the next backup host; empty when none is left.
    std::string getNextBackupServer();

    // A failed attempt to host at the time given closes the request; a retry of
    // the same host within 3 seconds is delayed.
    void recordFailedAttempt(const std::string& host, std::time_t now);
    bool failedRecently(const std::string& host, std::time_t now);

    bool isQuarantinedReconnect();
    void setQuarantinedReconnect(bool reconnect);
    // The quarantine reconnect mark, cleared.
    bool takeQuarantinedReconnect();

    void SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON reason) { m_connectFailureReason = reason; }
    CONNECT_FAILURE_REASON getConnectFailureReason() const { return m_connectFailureReason; }

    void setVpnDisconnectReason(VPNDisconnectReason reason);
    // The reason of the last disconnect request, which is forgotten.
    VPNDisconnectReason getVpnDisconnectReason();

    // The next attempt starts from scratch (true but between a tunnel-group change
    // and the attempt it starts).
    bool isFreshConnection() const { return m_freshConnection; }
    void setFreshConnection(bool fresh) { m_freshConnection = fresh; }
    // The requests only show the gateway's groups: no tunnel is started.
    bool isGroupListOnly() const { return m_groupListOnly; }
    void setGroupListOnly(bool groupListOnly) { m_groupListOnly = groupListOnly; }

private:
    CManualLock& m_lock;
    bool m_connectRequestActive = false;
    bool m_connectRequestCleanup = false;
    bool m_connectRequestFailed = false;
    bool m_authCancelled = false;
    bool m_quarantinedReconnect = false;
    std::string m_connectHost;
    std::string m_connectHostCurrent;
    std::string m_connectHostFqdn;
    std::string m_connectGroup;
    std::string m_aggAuthCachedConnectGroup;
    std::list<std::string> m_backupHosts;
    std::string m_lastFailedHost;
    std::time_t m_lastConnectFailureTime = 0;
    CManualLock m_promptTypeLock{500};
    ConnectPromptType m_lastConnectType = ConnectPromptType_Eap;
    // Written by the API IPC thread, read by the attempt.
    std::atomic<CONNECT_FAILURE_REASON> m_connectFailureReason{CONNECT_FAILURE_REASON_NONE};
    // Also written on the application's thread (tunnel-group change, each request).
    std::atomic<bool> m_freshConnection{true};
    std::atomic<bool> m_groupListOnly{false};
    std::mutex m_vpnDisconnectReasonMutex;
    VPNDisconnectReason m_vpnDisconnectReason = VPN_DISCONNECT_REASON_NONE;
};
