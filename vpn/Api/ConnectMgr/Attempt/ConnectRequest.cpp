#include "Api/ConnectMgr/Attempt/ConnectRequest.h"

#include <utility>

ConnectRequest::ConnectRequest(CManualLock& mainLock) : m_lock(mainLock) {}

bool ConnectRequest::isConnectRequestActive()
{
    CAutoLock guard(m_lock);
    return m_connectRequestActive;
}

void ConnectRequest::setConnectRequestActive(bool active)
{
    CAutoLock guard(m_lock);
    m_connectRequestActive = active;
    if (active)
    {
        m_authCancelled = false;
    }
}

bool ConnectRequest::isConnectRequestCleanup()
{
    CAutoLock guard(m_lock);
    return m_connectRequestCleanup;
}

void ConnectRequest::setConnectRequestCleanup(bool cleanup)
{
    CAutoLock guard(m_lock);
    m_connectRequestCleanup = cleanup;
}

bool ConnectRequest::isConnectRequestFailed()
{
    CAutoLock guard(m_lock);
    return m_connectRequestFailed;
}

void ConnectRequest::setConnectRequestFailed(bool failed)
{
    CAutoLock guard(m_lock);
    m_connectRequestFailed = failed;
}

bool ConnectRequest::isAuthCancelled()
{
    CAutoLock guard(m_lock);
    return m_authCancelled;
}

void ConnectRequest::setAuthCancelled(bool cancelled)
{
    CAutoLock guard(m_lock);
    m_authCancelled = cancelled;
}

bool ConnectRequest::markAuthCancelled()
{
    CAutoLock guard(m_lock);
    return !std::exchange(m_authCancelled, true);
}

bool ConnectRequest::isLastConnectType(ConnectPromptType type)
{
    CAutoLock guard(m_promptTypeLock);
    return m_lastConnectType == type;
}

void ConnectRequest::setLastConnectType(ConnectPromptType type)
{
    CAutoLock guard(m_promptTypeLock);
    m_lastConnectType = type;
}

ConnectPromptType ConnectRequest::getLastConnectType()
{
    CAutoLock guard(m_promptTypeLock);
    return m_lastConnectType;
}

void ConnectRequest::SetConnectHost(const std::string& host)
{
    CAutoLock guard(m_lock);
    m_connectHost = host;
    m_connectHostCurrent = host;
}

std::string ConnectRequest::getConnectHost()
{
    CAutoLock guard(m_lock);
    return m_connectHost;
}

void ConnectRequest::setConnectHostCurrent(const std::string& host)
{
    CAutoLock guard(m_lock);
    m_connectHostCurrent = host;
}

std::string ConnectRequest::GetConnectHostCurrent()
{
    CAutoLock guard(m_lock);
    return m_connectHostCurrent;
}

void ConnectRequest::SetConnectHostFqdn(const std::string& host)
{
    CAutoLock guard(m_lock);
    m_connectHostFqdn = host;
}

std::string ConnectRequest::getConnectHostFqdn()
{
    CAutoLock guard(m_lock);
    return m_connectHostFqdn;
}

void ConnectRequest::setConnectGroup(const std::string& group)
{
    CAutoLock guard(m_lock);
    m_connectGroup = group;
}

std::string ConnectRequest::getConnectGroup()
{
    CAutoLock guard(m_lock);
    return m_connectGroup;
}

std::string ConnectRequest::getAggAuthCachedConnectGroup()
{
    CAutoLock guard(m_lock);
    return m_aggAuthCachedConnectGroup;
}

void ConnectRequest::setAggAuthCachedConnectGroup(const std::string& group)
{
    CAutoLock guard(m_lock);
    m_aggAuthCachedConnectGroup = group;
}

void ConnectRequest::setBackupHosts(std::list<std::string> hosts)
{
    CAutoLock guard(m_lock);
    m_backupHosts = std::move(hosts);
}

bool ConnectRequest::hasBackupHosts()
{
    CAutoLock guard(m_lock);
    return !m_backupHosts.empty();
}

std::string ConnectRequest::getNextBackupServer()
{
    CAutoLock guard(m_lock);
    if (m_backupHosts.empty())
    {
        return "";
    }
    std::string next = std::move(m_backupHosts.front());
    m_backupHosts.pop_front();
    return next;
}

void ConnectRequest::recordFailedAttempt(const std::string& host, std::time_t now)
{
    CAutoLock guard(m_lock);
    m_lastConnectFailureTime = now;
    m_lastFailedHost = host;
    m_connectRequestActive = false;
}

bool ConnectRequest::failedRecently(const std::string& host, std::time_t now)
{
    CAutoLock guard(m_lock);
    return host == m_lastFailedHost && now - m_lastConnectFailureTime < 3;
}

bool ConnectRequest::isQuarantinedReconnect()
{
    CAutoLock guard(m_lock);
    return m_quarantinedReconnect;
}

void ConnectRequest::setQuarantinedReconnect(bool reconnect)
{
    CAutoLock guard(m_lock);
    m_quarantinedReconnect = reconnect;
}

bool ConnectRequest::takeQuarantinedReconnect()
{
    CAutoLock guard(m_lock);
    return std::exchange(m_quarantinedReconnect, false);
}

void ConnectRequest::setVpnDisconnectReason(VPNDisconnectReason reason)
{
    std::lock_guard<std::mutex> guard(m_vpnDisconnectReasonMutex);
    m_vpnDisconnectReason = reason;
}

VPNDisconnectReason ConnectRequest::getVpnDisconnectReason()
{
    std::lock_guard<std::mutex> guard(m_vpnDisconnectReasonMutex);
    return std::exchange(m_vpnDisconnectReason, VPN_DISCONNECT_REASON_NONE);
}
