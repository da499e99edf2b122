/*
 * Passes the question of a pending local enrollment to m_attempt.
 */
#include "Api/ConnectMgr/ConnectMgr.h"

bool ConnectMgr::isLocalEnrollmentPending() const
{
    return m_attempt.isLocalEnrollmentPending();
}
