#include <memory>

#include "Api/Certificates/CertObj.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/URL.h"

// The answers that stay with the connection manager instead of going to the
// gateway. The gateway's local certificate authority: the user chooses it in
// the form, the aggregate-authentication session is left (on the IPsec road the
// agent's exchange, ConnectMgrIpsecEnroll.cpp), the enrollment link is fetched
// as a plain form request, and the PKCS#12 reply is imported (after
// the password prompt when the file needs one); the connection then starts
// again with the new certificate. The PIN of the TLS client key goes to the key
// before the handshake that needed it is made again.

bool ConnectMgr::answerLocally(ConnectPromptInfo& prompt)
{
    if (prompt.useEnrollmentCA() && startLocalEnrollment(prompt))
    {
        return true;
    }
    if (m_pLocalRequest == nullptr)
    {
        return false;
    }
    // The PIN of a multiple-certificate signing key goes with that reply instead.
    if (m_pLocalRequest->m_requestType == LocalRequest::CERT_STORE_PASSWORD && !m_connectIfcData.isMultiCertRequired())
    {
        answerClientCertPin(prompt);
        return true;
    }
    if (m_pLocalRequest->m_requestType == LocalRequest::CERT_ENROLLMENT && m_pLocalRequest->m_mark == 0)
    {
        answerImportPassword(prompt);
        return true;
    }
    return false;
}

bool ConnectMgr::startLocalEnrollment(ConnectPromptInfo& prompt)
{
    if (!m_connectIfcData.hasEnrollmentCAHref())
    {
        VQC_LOG_DEBUG('W', "CA Enrollment URL is not available as expected.");
        return false;
    }
    prompt.clearPasswordData();
    const bool ipsec = m_attempt.connectionType() == kConnectionTypeIpsec;
    m_attempt.setLeftIpsecForLocalEnrollment(false);
    if (!showLinuxCertWarning())
    {
        VQC_LOG_DEBUG('W', "User rejected the server certificate");
        m_attempt.setConnectFailureKind(2);
        if (ipsec)
        {
            resetIpsecConnectionType();
        }
        reportFailedAttempt(getConnectHost());
        m_cancel.resetConnection(true);
        return true;
    }
    // Pending before the IPsec tunnel is asked down, so that the agent's
    // DISCONNECTED can never be taken for the end of the attempt.
    m_attempt.makeLocalEnrollmentRequest();
    if (isAggAuthEnabled())
    {
        if (ipsec)
        {
            leaveIpsecForLocalEnrollment();
        }
        else if (const long status = m_cancel.sendAggAuthLogout("Local CA in use."); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAggAuthLogout", status, nullptr, nullptr);
        }
        // The enrollment runs as a plain form exchange.
        m_connectIfcData.setAggAuthRequest("");
        m_connectIfcData.setAggAuthMarker("");
        m_aggAuth.clearAggAuthMarker();
    }
    m_connectIfcData.setLocation(m_connectIfcData.getEnrollmentCAHref());
    static_cast<void>(m_connectIfcData.setOpcode(ConnectIfcData::OP_GET));
    // The IPsec road has no open connection to the gateway: a new one is made.
    sendAndExamine(!ipsec);
    return true;
}

void ConnectMgr::answerImportPassword(ConnectPromptInfo& prompt)
{
    if (const PromptEntry* entry = prompt.getPromptEntry(PasswordTag); entry != nullptr)
    {
        m_pLocalRequest->m_password = entry->getTrueValue();
    }
    if (const PromptEntry* entry = prompt.getPromptEntry(CertStorePswdTag); entry != nullptr)
    {
        m_pLocalRequest->m_certStorePassword = entry->getTrueValue();
    }
    prompt.clearPasswordData();
    m_connectIfcData.clearCredentialsMap();
    // The reply that needed the password is still the attempt's: it is imported again.
    if (!processIfcData())
    {
        reportFailedAttempt(getConnectHost());
        m_cancel.resetConnection(false);
    }
}

void ConnectMgr::sendAndExamine(bool onOpenConnection)
{
    bool ok = sendAnswers(onOpenConnection) && processIfcData();
    while (ok && m_connectIfcData.getReconnect())
    {
        setConnectIfc(nullptr);
        ok = sendAnswers(false) && processIfcData();
    }
    if (!ok)
    {
        reportFailedAttempt(getConnectHost());
        m_cancel.resetConnection(false);
    }
}

bool ConnectMgr::sendAnswers(bool onOpenConnection)
{
    const long status = doConnectIfcConnect(onOpenConnection);
    // The answers went with the request: they are not kept for the next page, which
    // brings answers of its own.
    m_connectIfcData.clearCredentialsMap();
    return status == 0;
}

void ConnectMgr::answerClientCertPin(ConnectPromptInfo& prompt)
{
    m_pLocalRequest.reset();
    const PromptEntry* entry = prompt.getPromptEntry(CertStorePswdTag);
    if (CertObj* cert = m_connectIfcData.getClientAuthCert(); cert != nullptr && entry != nullptr)
    {
        cert->setCertPin(entry->getTrueValue());
    }
    prompt.clearPasswordData();
    // The handshake that asked for the PIN is made again with it.
    setConnectIfc(nullptr);
    if (!connect(m_connectIfcData.getURLObject().getHostFragment(), false, 1))
    {
        VQC_LOG_DEBUG('E', "ConnectMgr::connect failed");
        reportFailedAttempt(getConnectHost());
        m_cancel.resetConnection(false);
    }
}
