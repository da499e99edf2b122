/*
 * Raises a shared counter while a request exists; the counter must not be null, as both ends
 * dereference it.
 */
#include "Api/ConnectMgr/LocalEnrollmentRequest.h"

#include <utility>

LocalEnrollmentRequest::LocalEnrollmentRequest(std::shared_ptr<std::atomic<int>> liveCount)
    : LocalRequest(CERT_ENROLLMENT), m_pLiveCount(std::move(liveCount))
{
    m_pLiveCount->fetch_add(1);
}

LocalEnrollmentRequest::~LocalEnrollmentRequest()
{
    m_pLiveCount->fetch_sub(1);
}
