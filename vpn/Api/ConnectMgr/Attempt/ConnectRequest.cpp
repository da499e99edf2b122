/*
 * Keeps what the next attempt starts with and which request is open, under two separate locks. The
 * setters store the names, takeStart() bundles them with the marks and the caller's record, and
 * open() and close() move the open mark together with the current record.
 */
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

RequestStart ConnectRequest::takeStart(bool newRequest, std::shared_ptr<RequestCancel> request)
{
    const std::lock_guard<std::mutex> guard(m_namesLock);
    // The exchanges make the group and a false fresh mark one-shot: after group g and
    // setFreshConnection(false), the first call yields g and false, the next an empty group and
    // true. Host and backup hosts are copied and stay.
    return RequestStart{m_connectHost,
                        m_backupHosts,
                        std::exchange(m_connectGroup, std::string()),
                        m_freshConnection.exchange(true),
                        m_groupListOnly,
                        newRequest,
                        std::move(request)};
}

std::shared_ptr<RequestCancel> ConnectRequest::open(std::shared_ptr<RequestCancel> continuing)
{
    const std::lock_guard<std::mutex> guard(m_requestLock);
    // The counter moves only for a new record, so the first request gets 1.
    m_pCurrent = continuing != nullptr ? std::move(continuing)
                                       : std::make_shared<RequestCancel>(RequestCancel::MakerKey(), ++m_lastRequestId);
    m_connectRequestActive = true;
    return m_pCurrent;
}

void ConnectRequest::close(const RequestCancel& record)
{
    const std::lock_guard<std::mutex> guard(m_requestLock);
    // Compares the record's address, not its number.
    if (m_pCurrent.get() == &record)
    {
        m_connectRequestActive = false;
    }
}

std::shared_ptr<RequestCancel> ConnectRequest::current() const
{
    const std::lock_guard<std::mutex> guard(m_requestLock);
    return m_pCurrent;
}
