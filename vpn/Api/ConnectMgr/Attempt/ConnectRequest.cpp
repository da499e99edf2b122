#include "Api/ConnectMgr/Attempt/ConnectRequest.h"

#include <utility>

void ConnectRequest::setConnectRequestActive(bool active)
{
    if (active)
    {
        // Cleared first: whoever sees the request open sees it not cancelled.
        m_authCancelled = false;
    }
    m_connectRequestActive = active;
}

void ConnectRequest::SetConnectHost(const std::string& host)
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    m_connectHost = host;
    m_connectHostCurrent = host;
}

std::string ConnectRequest::getConnectHost()
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    return m_connectHost;
}

void ConnectRequest::setConnectHostCurrent(const std::string& host)
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    m_connectHostCurrent = host;
}

std::string ConnectRequest::GetConnectHostCurrent()
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    return m_connectHostCurrent;
}

void ConnectRequest::setConnectGroup(const std::string& group)
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    m_connectGroup = group;
}

std::string ConnectRequest::getConnectGroup()
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    return m_connectGroup;
}

void ConnectRequest::setBackupHosts(std::list<std::string> hosts)
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    m_backupHosts = std::move(hosts);
}

bool ConnectRequest::hasBackupHosts()
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    return !m_backupHosts.empty();
}

std::string ConnectRequest::getNextBackupServer()
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    if (m_backupHosts.empty())
    {
        return "";
    }
    std::string next = std::move(m_backupHosts.front());
    m_backupHosts.pop_front();
    return next;
}
