/*
 * Guards an attempt's host names with one lock and hands them out as copies, so no caller keeps a
 * reference to a string another thread may change. Setting the host asked for also resets the
 * current one, while setting the current one leaves the host asked for alone. Backup hosts are
 * used up from the front.
 */
#include "Api/ConnectMgr/Attempt/AttemptHosts.h"

#include <utility>

AttemptHosts::AttemptHosts(const std::string& host, std::list<std::string> backupHosts)
    : m_connectHost(host), m_connectHostCurrent(host), m_backupHosts(std::move(backupHosts))
{
}

void AttemptHosts::SetConnectHost(const std::string& host)
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    m_connectHost = host;
    m_connectHostCurrent = host;
}

std::string AttemptHosts::getConnectHost()
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    return m_connectHost;
}

void AttemptHosts::setConnectHostCurrent(const std::string& host)
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    m_connectHostCurrent = host;
}

std::string AttemptHosts::GetConnectHostCurrent()
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    return m_connectHostCurrent;
}

void AttemptHosts::setBackupHosts(std::list<std::string> hosts)
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    m_backupHosts = std::move(hosts);
}

bool AttemptHosts::hasBackupHosts()
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    return !m_backupHosts.empty();
}

std::string AttemptHosts::getNextBackupServer()
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    if (m_backupHosts.empty())
    {
        return "";
    }
    // With a and b queued, the first call returns a, the second b, the third an empty string.
    std::string next = std::move(m_backupHosts.front());
    m_backupHosts.pop_front();
    return next;
}
