/*
 * Serves the agent's certificate requests during an IPsec attempt and feeds the user's PIN answers
 * back into them. A thumbprint request picks the client certificate and records it in the
 * attempt's data; a later signing request is checked against that record, parked in
 * m_certSigningRequest and handed to the signing. When the key needs a PIN the request is parked
 * again until the PIN answer starts the signing once more. The two can run on different threads,
 * so the parked request is reached under m_signingLock, which is released before any signing. The
 * gateway's chain is judged apart from this, asking the user where an error may be overridden.
 */
#include "Api/ConnectMgr/Ipsec/IpsecCertificates.h"

#include <algorithm>
#include <list>
#include <memory>
#include <utility>

#include "Api/Certificates/ApiCert.h"
#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Certificates/LocalRequest.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/Forms/CertificateSteps.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/ConnectMgr/Transport/DialogueTags.h"
#include "Api/Gateway/IConnectIfcCB.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "StatusCodes.h"

namespace
{
// Confirm reasons the user may accept, and those that end the decision.
constexpr std::uint32_t kConfirmableReasons = 0xFC083F;
// The two masks share no bit, and verifyServerCert wants at least one bit of the first and none of
// the second. So 0x1 goes to the user, 0x41 is refused because of 0x40, and 0x200, which is in
// neither mask, is refused when it stands alone.
constexpr std::uint32_t kUnrecoverableReasons = 0x3F5C0;

// Tells whether a failed verification may still be put to the user. Besides the listed codes it
// takes the whole OCSP span, both ends included, so it relies on the numeric order of those status
// codes: a code inserted between the two ends becomes confirmable too.
bool isConfirmableVerifyError(long status)
{
    static const long codes[] = {CERTIFICATE_ERROR_VERIFY_REVOKED_ASKUSER,
                                 CERTIFICATE_ERROR_VERIFY_CHAIN_POLICY_FAILED_ASKUSER,
                                 CERTIFICATE_ERROR_VERIFY_NAME_FAILED,
                                 CERTIFICATE_ERROR_VERIFY_KEYUSAGE_FAILED,
                                 CERTIFICATE_ERROR_VERIFY_KEYUSAGE_NOT_FOUND,
                                 CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_FAILED,
                                 CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_NOT_FOUND,
                                 CERTIFICATE_ERROR_VERIFY_POLICY_FAILED,
                                 CERTIFICATE_ERROR_VERIFY_SERVERCERT_FAILED_ASKUSER};
    return std::find(std::begin(codes), std::end(codes), status) != std::end(codes) ||
           (status >= CERTIFICATE_ERROR_VERIFY_OCSP_RESPONDER_TIMEOUT &&
            status <= CERTIFICATE_ERROR_VERIFY_OCSP_CLIENT_ERROR);
}
} // namespace

IpsecCertificates::IpsecCertificates(AttemptContext& context, AttemptCertificates& certificates,
                                     CertificateSteps& certSteps, AgentReplies& replies, Teardown& teardown,
                                     IConnectIfcCB& peerCertDecision)
    : m_context(context), m_certificates(certificates), m_certSteps(certSteps), m_replies(replies),
      m_teardown(teardown), m_peerCertDecision(peerCertDecision)
{
}

// Offers the next candidate certificate to the agent. A missing certificate or unreadable
// certificate details are answered with a failure response, so the returned status tells whether
// the answer was sent, not whether a certificate was found.
long IpsecCertificates::processCertThumbprintRequest(const UserAuthenticationTlv& /*request*/)
{
    // The remembered thumbprint is emptied before a candidate is picked, so the preferences do not
    // keep naming an earlier certificate if this one fails.
    if (std::shared_ptr<UserPreferences> preferences = m_context.getUserPreferences(); preferences != nullptr)
    {
        preferences->setClientCertThumbprint("");
    }
    CertObj* cert = m_certificates.nextClientCert(true);
    // Recorded even when there is no candidate: the null replaces the certificate offered before,
    // and processCertSigningRequest then refuses to sign with it.
    m_context.data().setClientAuthCert(cert, cert != nullptr ? cert->getClientCertificate() : nullptr);
    if (cert == nullptr)
    {
        VQC_LOG_DEBUG('W', "getNextClientCert return no certs");
        return m_replies.sendCertThumbprintFailureResponseToAgent(CONNECTMGR_ERROR_UNKNOWN, false);
    }
    CCertificateInfoTlv info;
    if (const long status = cert->GetCertificateInfo(info, true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CertObj::GetClientCertificateInfo", status, nullptr, nullptr);
        return m_replies.sendCertThumbprintFailureResponseToAgent(status, false);
    }
    return m_replies.sendCertThumbprintResponseToAgent(info, false);
}

// Unlike processCertThumbprintRequest this picks nothing: it reports the certificate already
// stored as the aggregate-authentication one. The true passed to both responses marks them as
// belonging to that certificate, where the other handler passes false.
long IpsecCertificates::processAggAuthCertThumbprintRequest(const UserAuthenticationTlv& /*request*/)
{
    CertObj* cert = m_context.data().getAggAuthClientCert();
    if (cert == nullptr)
    {
        VQC_LOG_DEBUG('W', "Agg auth client cert is null");
        return m_replies.sendCertThumbprintFailureResponseToAgent(CONNECTMGR_ERROR_UNKNOWN, true);
    }
    CCertificateInfoTlv info;
    if (const long status = cert->GetCertificateInfo(info, true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CertObj::GetClientCertificateInfo", status, nullptr, nullptr);
        return m_replies.sendCertThumbprintFailureResponseToAgent(status, true);
    }
    return m_replies.sendCertThumbprintResponseToAgent(info, true);
}

// Checks the agent's signing request, parks it and starts the signing. A status other than 0 means
// it was refused here or the signing failed; 0 can also mean that it now waits for a PIN.
long IpsecCertificates::processCertSigningRequest(const UserAuthenticationTlv& request)
{
    MultiCertAuth::SigningRequest signing;
    std::string thumbprint;
    unsigned storeType = 0;
    unsigned hashAlg = 0;
    // The older request goes first, so even when the new one cannot be read or is refused, a late
    // PIN answer finds no outdated data to sign.
    clearSigningRequest();
    if (const long status = request.GetCertSigningRequest(thumbprint, storeType, signing.data, hashAlg); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::GetCertSigningRequest", status, nullptr, nullptr);
        return status;
    }
    CertObj* cert = m_context.data().getClientAuthCert();
    if (cert == nullptr || cert->getCertThumbprint() != thumbprint)
    {
        // Only the certificate this attempt offered may sign: the request stays unanswered.
        SecureWipe(signing.data.data(), signing.data.size());
        VQC_LOG_DEBUG('E', "Certificate thumbprint does not match expected value");
        return CONNECTMGR_ERROR_INVALID_CERT;
    }
    if (signing.data.empty())
    {
        // Refused before it is stored: no PIN answer on another thread takes it for
        // a signer that waits. Its status is the signing's, logged as a failed
        // signing is.
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::handleCertSigningRequest", CONNECTMGR_ERROR_BAD_PARAMETER, nullptr,
                            "The agent's signing request holds no data to sign");
        return CONNECTMGR_ERROR_BAD_PARAMETER;
    }
    signing.cert = cert;
    // Parked in its own scope, because handleCertSigningRequest takes the same lock to fetch the
    // request again.
    signing.alg = static_cast<eHashAlg>(hashAlg);
    {
        CAutoLock guard(m_signingLock);
        m_certSigningRequest = std::move(signing);
    }
    const long status = handleCertSigningRequest();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::handleCertSigningRequest", status, nullptr, nullptr);
    }
    return status;
}

// The data is wiped before the assignment, since replacing the vector would release its memory
// with the bytes still in it. The fresh request has a null cert, which is the mark for nothing
// pending.
void IpsecCertificates::clearSigningRequest()
{
    CAutoLock guard(m_signingLock);
    SecureWipe(m_certSigningRequest.data.data(), m_certSigningRequest.data.size());
    m_certSigningRequest = MultiCertAuth::SigningRequest();
}

long IpsecCertificates::handleCertSigningRequest()
{
    // The request is taken out for the signing, which may show a prompt or answer
    // the agent; it goes back only while a PIN is awaited and no newer one came.
    MultiCertAuth::SigningRequest signing;
    {
        CAutoLock guard(m_signingLock);
        // The swap leaves an empty request behind, so while the signing runs without the lock, a
        // PIN answer on another thread sees nothing pending and the same request is not signed
        // twice.
        std::swap(signing, m_certSigningRequest);
    }
    const long status = m_certificates.handleCertSigningRequest(signing, m_replies);
    // A cert still set after the call means that the request waits for its PIN; a null one means
    // it is finished and must not be parked again.
    if (signing.cert == nullptr)
    {
        return status;
    }
    CAutoLock guard(m_signingLock);
    // A request that arrived during the signing has filled the slot by now and wins; the older one
    // is dropped instead of overwriting it.
    if (m_certSigningRequest.cert == nullptr)
    {
        m_certSigningRequest = std::move(signing);
    }
    return status;
}

// The agent gets an answer on both paths: the read error when the request could not be parsed,
// otherwise the verdict of verifyServerCert. The return value is the status of sending that
// answer.
long IpsecCertificates::processServerCertRequest(const UserAuthenticationTlv& request)
{
    std::string address;
    std::vector<unsigned char> chain;
    long status = request.GetServerCertRequest(address, chain);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::processServerCertRequest", status, nullptr, nullptr);
    }
    else
    {
        std::uint32_t reasons = 0;
        status = verifyServerCert(address, chain, CERT_CONTEXT_IPSEC, reasons);
    }
    return m_replies.sendServerCertResponseToAgent(status);
}

// Judges the chain in stages: verification, then the filter for errors that may be overridden,
// then the user's decision. The reasons are handed out even when the chain is refused, but stay 0
// if verification was not reached.
long IpsecCertificates::verifyServerCert(const std::string& host, const std::vector<unsigned char>& chain,
                                         eCertContextID context, std::uint32_t& reasons)
{
    reasons = 0;
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (preferences.get() == nullptr)
    {
        VQC_LOG_DEBUG('E', "Failed to get PreferenceMgr instance");
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    LocalKLPolicyInfo policy;
    // A policy that cannot be read does not stop the verification: it goes on with what the
    // LocalKLPolicyInfo object holds, which then decides whether OCSP revocation is checked.
    if (const long status = preferences->getLocalPolicyInfo(policy); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
    }
    unsigned int found = 0;
    long status = m_certificates.apiCert().VerifyServerCertificate(
        chain, context, host.c_str(), found,
        policy.IsOCSPRevocationEnabled() ? CERT_VERIFY_REVOCATION_OCSP : CERT_VERIFY_REVOCATION_NONE, true);
    reasons = found;
    // Status and reasons are judged separately. A status of 0 with reasons set is not yet trusted,
    // and a confirmable status with reasons 0 passes both filters below and reaches the user as
    // well.
    if (status == 0 && reasons == 0)
    {
        return 0;
    }
    if (status != 0 && !isConfirmableVerifyError(status))
    {
        VQC_LOG_RETURN_CODE('E', "ApiCert::VerifyServerCertificate", status, nullptr, nullptr);
        return status;
    }
    if (reasons != 0 && ((reasons & kConfirmableReasons) == 0 || (reasons & kUnrecoverableReasons) != 0))
    {
        VQC_LOG_DEBUG('E', "An unrecoverable error has been encountered with the received server certificate");
        return CONNECTMGR_ERROR_INVALID_CERT;
    }
    std::vector<unsigned char> der;
    if (status = m_certificates.apiCert().GetServerCertificate(chain, der); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ApiCert::GetServerCertificate", status, nullptr, nullptr);
        return status;
    }
    // Any status other than 0 counts as a refusal and is returned unchanged, so the code below
    // runs only for a chain that was accepted despite its errors.
    if (status = m_peerCertDecision.OnPeerCertVerificationError(host, reasons, der); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::OnPeerCertVerificationError", status, nullptr, nullptr);
        return status;
    }
    CAppLog::LogMessage(MID_QVXAPI_W_CLEARED_PRIVILEGED_CLIENT_CERTS_DUE_TO_POLICY);
    std::list<CertObj*> candidates = m_certificates.getClientCertList();
    // Works on a copy of the candidates, which is stored back below. A failed removal is only
    // logged and does not undo the acceptance.
    if (status = m_certificates.apiCert().RemoveCertOfType(PreferenceBase::MachineStore, candidates); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ApiCert::RemoveCertOfType", status, nullptr, nullptr);
    }
    m_certificates.setClientCertList(candidates);
    return 0;
}

// Returns true when the PIN answer was used up here, even if the signing or the sending failed.
// False leaves it untouched for another handler; with a signing request pending, that is
// answerCertPinIkev2, which gives the PIN to the waiting certificate.
bool IpsecCertificates::answerMultiCertPinIkev2(ConnectPromptInfo& prompt)
{
    if (!m_context.data().isMultiCertRequired() || m_context.attempt().localRequest() == nullptr ||
        m_context.attempt().localRequest()->m_requestType != LocalRequest::CERT_STORE_PASSWORD)
    {
        return false;
    }
    {
        // A signing request of the agent that came after the reply owns the PIN.
        CAutoLock guard(m_signingLock);
        if (m_certSigningRequest.cert != nullptr)
        {
            return false;
        }
    }
    // Read before the reply is prepared, so the flag sent below reflects the state before this
    // signing.
    const bool accepted = m_context.data().isClientAuthCertAccepted();
    const bool signedReply = m_certSteps.prepareMultiCertReply(prompt);
    prompt.clearPasswordData();
    m_context.data().clearCredentialsMap();
    // An unsigned reply has two outcomes: with a local request still open the PIN is asked for
    // again, and without one the certificate-failure document is sent to the gateway in place of
    // the signed reply.
    if (!signedReply && m_context.attempt().localRequest() != nullptr)
    {
        // The key refused the PIN: its prompt is shown again.
        return true;
    }
    SecureString<std::string> document(signedReply ? m_context.data().getAggAuthRequest()
                                                   : m_context.aggAuth().CreateCertFailXML());
    // Cleared only after the document was built from it; the copy in the SecureString is what gets
    // sent.
    m_context.data().clearAggAuthData();
    m_certSteps.setMultiCertReplySent(true);
    if (const long status = m_replies.sendAggAuthResponseToAgent(document, signedReply && !accepted, true, signedReply);
        status != 0)
    {
        // Logged for the answer it relays, as every relayed answer's failed hand-over.
        VQC_LOG_RETURN_CODE_AS("sendResponseIkev2", 'E', "ConnectMgr::sendAggAuthResponseToAgent", status, nullptr,
                               nullptr);
    }
    return true;
}

bool IpsecCertificates::answerCertPinIkev2(ConnectPromptInfo& prompt)
{
    if (m_context.attempt().localRequest() == nullptr ||
        m_context.attempt().localRequest()->m_requestType != LocalRequest::CERT_STORE_PASSWORD)
    {
        return false;
    }
    // Closed before anything else, so a second answer to the same prompt returns false above and
    // is not taken as another PIN.
    m_context.attempt().localRequest().reset();
    bool signingPending = false;
    {
        CAutoLock guard(m_signingLock);
        if (m_certSigningRequest.cert != nullptr)
        {
            signingPending = true;
            // The PIN is set under the lock, so the certificate it goes to is the one of the
            // request seen pending. It must also be read before clearPasswordData empties the
            // prompt.
            if (const PromptEntry* pin = prompt.getPromptEntry(DialogueTags::CertStorePswdTag); pin != nullptr)
            {
                m_certSigningRequest.cert->setCertPin(pin->getTrueValue());
            }
        }
    }
    prompt.clearPasswordData();
    m_context.data().clearCredentialsMap();
    // A PIN is of use only while a signing request is parked and the agent still waits for its
    // answer. If either is gone the connection is reset, and true is returned because the answer
    // was dealt with.
    if (!signingPending || !m_replies.hasPendingUserAuthRequest())
    {
        VQC_LOG_DEBUG('E', "Unexpected cert pin response");
        m_teardown.resetConnection(true);
        return true;
    }
    // A failed signing is only logged. If the key asks for its PIN again, the request is parked
    // once more and the next answer takes this same path.
    if (const long status = handleCertSigningRequest(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::handleCertSigningRequest", status, nullptr, nullptr);
    }
    return true;
}
