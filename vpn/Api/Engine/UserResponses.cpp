#include "Api/Engine/UserResponses.h"

void UserResponses::setResponse(bool accepted)
{
    CAutoLock guard(m_lock);
    m_bUserResponse = accepted;
    m_bUserResponseSet = true;
}

void UserResponses::setCertWarningResponse(bool accepted, bool import)
{
    CAutoLock guard(m_lock);
    m_bUserResponse = accepted;
    m_bCertImportResponse = import;
    m_bUserResponseSet = true;
}

void UserResponses::clearResponse()
{
    CAutoLock guard(m_lock);
    m_bUserResponse = false;
    m_bUserResponseSet = false;
}

bool UserResponses::getUserResponse()
{
    CAutoLock guard(m_lock);
    return m_bUserResponse;
}

bool UserResponses::isUserResponseSet()
{
    CAutoLock guard(m_lock);
    return m_bUserResponseSet;
}

bool UserResponses::getCertImportResponse()
{
    CAutoLock guard(m_lock);
    return m_bCertImportResponse;
}

void UserResponses::setLastVpnError(VPNError error)
{
    CAutoLock guard(m_lock);
    m_lastVpnError = error;
}

VPNError UserResponses::getLastVpnError()
{
    CAutoLock guard(m_lock);
    return m_lastVpnError;
}
