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

void ConnectRequest::setBackupHosts(std::list<std::string> hosts)
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    m_backupHosts = std::move(hosts);
}

RequestStart ConnectRequest::takeStart(bool newRequest)
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    return RequestStart{
        m_connectHost,   m_backupHosts, std::exchange(m_connectGroup, std::string()), m_freshConnection.exchange(true),
        m_groupListOnly, newRequest};
}
