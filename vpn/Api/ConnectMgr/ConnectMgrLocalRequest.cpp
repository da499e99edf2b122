#include <memory>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/LocalEnrollmentRequest.h"

// The manager's local enrollment request as the other threads see it. The
// request itself belongs to the manager's thread; its objects count themselves,
// so the answer here follows every place that makes, replaces or drops it.

bool ConnectMgr::isLocalEnrollmentPending() const
{
    return m_pLiveEnrollmentRequests->load() > 0;
}

void ConnectMgr::makeLocalEnrollmentRequest()
{
    m_pLocalRequest = std::make_unique<LocalEnrollmentRequest>(m_pLiveEnrollmentRequests);
}
