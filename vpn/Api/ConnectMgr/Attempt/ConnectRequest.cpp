#include "Api/ConnectMgr/Attempt/ConnectRequest.h"

#include <utility>

void ConnectRequest::SetConnectHost(const std::string& host)
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    m_connectHost = host;
}

std::string ConnectRequest::getConnectHost()
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    return m_connectHost;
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

std::list<std::string> ConnectRequest::getBackupHosts()
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    return m_backupHosts;
}
