#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Dialogue/CertificateSteps.h"
#include "Api/ConnectMgr/Ipsec/AgentReplies.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "StatusCodes.h"

// The gateway's request for multiple certificates, relayed by the agent on the
// IPsec path: the first pass names the certificate of the IKE exchange, the
// second signs the request with the user's certificate. The reply goes back
// through the agent, which adds the thumbprints the flags ask for.

bool ConnectMgr::answerMultiCertRequestIkev2(ConnectPromptInfo& prompt, std::string& reply, bool& certFlag,
                                             bool& aggCertFlag)
{
    const bool accepted = m_connectIfcData.isClientAuthCertAccepted();
    const bool sent = isMultiCertReplySent();
    // An earlier attempt that ended with both certificates remembered goes
    // straight to the second one; otherwise it waits for the first to be accepted.
    bool wanted = accepted;
    if (const std::shared_ptr<UserPreferences> user = sent ? nullptr : getUserPreferences();
        user != nullptr && user->hasClientCertThumbprint())
    {
        wanted = accepted || user->hasMultiClientCertThumbprints();
    }
    if (!wanted)
    {
        if (!m_certificates.getCertForIpsecProtocol())
        {
            VQC_LOG_DEBUG('E', "[MCA] No more certificates found for IKEv2. Multiple Certificate Authentication has "
                               "failed.");
            m_connectIfcData.clearMultiClientCertRequestInfo();
            certAuthHasFailed(prompt, reply);
        }
        else
        {
            certFlag = true;
            if (const long status = m_certificates.createMultiCertAuthReplyXML(nullptr, reply); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::createMultiCertAuthReplyXML", status, nullptr, nullptr);
                certFlag = false;
                return false;
            }
            VQC_LOG_DEBUG('I', "[MCA] Multiple Certificate Authentication response ready to send to secure gateway");
        }
        setMultiCertReplySent(true);
        return true;
    }

    if (sent && !m_connectIfcData.isMultiCertAuthenticated())
    {
        // The gateway did not confirm the certificate that signed last time.
        m_connectIfcData.clearAggAuthClientCert();
    }
    CertObj* signer = nullptr;
    if (!m_certificates.getClientCertList().empty())
    {
        signer = m_connectIfcData.getAggAuthClientCert();
        signer = signer != nullptr ? signer : m_certificates.getNextAggAuthClientCert();
    }
    if (signer != nullptr)
    {
        VQC_LOG_DEBUG('I', "[MCA] Second certificate for Multiple Certificate Authentication found - sending 2nd "
                           "certificate to secure gateway.");
    }
    const long status = m_certSteps.signMultiCertReply(signer, reply);
    if (status == CERTIFICATE_ERROR_BAD_PASSWORD)
    {
        // The key's PIN prompt is shown: the agent's request waits for its answer
        // (answerMultiCertPinIkev2).
        return true;
    }
    if (status == 0)
    {
        certFlag = !accepted;
        aggCertFlag = true;
    }
    else
    {
        certAuthHasFailed(prompt, reply);
    }
    setMultiCertReplySent(true);
    return true;
}

bool ConnectMgr::answerMultiCertPinIkev2(ConnectPromptInfo& prompt)
{
    if (!m_connectIfcData.isMultiCertRequired() || m_pLocalRequest == nullptr ||
        m_pLocalRequest->m_requestType != LocalRequest::CERT_STORE_PASSWORD)
    {
        return false;
    }
    {
        // A signing request of the agent that came after the reply owns the PIN.
        CAutoLock guard(m_userAuthLock);
        if (m_certSigningRequest.cert != nullptr)
        {
            return false;
        }
    }
    const bool accepted = m_connectIfcData.isClientAuthCertAccepted();
    const bool signedReply = m_certSteps.prepareMultiCertReply(prompt);
    prompt.clearPasswordData();
    m_connectIfcData.clearCredentialsMap();
    if (!signedReply && m_pLocalRequest != nullptr)
    {
        // The key refused the PIN: its prompt is shown again.
        return true;
    }
    SecureString<std::string> document(signedReply ? m_connectIfcData.getAggAuthRequest()
                                                   : m_aggAuth.CreateCertFailXML());
    m_connectIfcData.clearAggAuthData();
    setMultiCertReplySent(true);
    if (const long status =
            m_agentReplies.sendAggAuthResponseToAgent(document, signedReply && !accepted, true, signedReply);
        status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAggAuthResponseToAgent", status, nullptr, nullptr);
    }
    return true;
}

bool ConnectMgr::isMultiCertReplySent()
{
    CAutoLock guard(m_userAuthLock);
    return m_multiCertReplySent;
}

void ConnectMgr::setMultiCertReplySent(bool sent)
{
    CAutoLock guard(m_userAuthLock);
    m_multiCertReplySent = sent;
}
