/*
 * Decides whether an IPsec attempt may go on with the gateway's certificate chain. The chain is
 * verified through ApiCert, and the outcome either passes, ends the attempt's check with an error,
 * or is left to OnPeerCertVerificationError. If that call returns 0, the check succeeds, but
 * machine store certificates are to leave the client's candidates. A second method prepares the
 * reply for failed certificate authentication.
 */
#include <algorithm>

#include "Api/Certificates/ApiCert.h"
#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "StatusCodes.h"

// The decision on the gateway's chain that the agent hands over on the IPsec
// path. The certificate objects are the attempt's (ConnectMgrCerts.cpp).

namespace
{
// Confirm reasons the user may accept, and those that end the decision.
constexpr std::uint32_t kConfirmableReasons = 0xFC083F;
constexpr std::uint32_t kUnrecoverableReasons = 0x3F5C0;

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
    // The OCSP errors are matched as a range with both ends included, so this relies on their
    // numeric order: a code placed between the two ends counts as confirmable.
    return std::find(std::begin(codes), std::end(codes), status) != std::end(codes) ||
           (status >= CERTIFICATE_ERROR_VERIFY_OCSP_RESPONDER_TIMEOUT &&
            status <= CERTIFICATE_ERROR_VERIFY_OCSP_CLIENT_ERROR);
}
} // namespace

// Returns 0 when the attempt may go on. The reasons are zeroed first, so an early return reports
// none; after the verification they hold what it found, even if an error is returned.
long ConnectMgr::verifyServerCert(const std::string& host, const std::vector<unsigned char>& chain,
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
    if (const long status = preferences->getLocalPolicyInfo(policy); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
    }
    unsigned int found = 0;
    long status = m_certificates.apiCert().VerifyServerCertificate(
        chain, context, host.c_str(), found,
        policy.IsOCSPRevocationEnabled() ? CERT_VERIFY_REVOCATION_OCSP : CERT_VERIFY_REVOCATION_NONE, true);
    reasons = found;
    // Both must be zero: a successful status with reasons set still needs a decision.
    if (status == 0 && reasons == 0)
    {
        return 0;
    }
    if (status != 0 && !isConfirmableVerifyError(status))
    {
        VQC_LOG_RETURN_CODE('E', "ApiCert::VerifyServerCertificate", status, nullptr, nullptr);
        return status;
    }
    // One unrecoverable bit outweighs the confirmable ones: 0x01 goes on, 0x41 is refused because
    // of 0x40, and 0x200 alone is refused because it is in neither mask. With a confirmable status
    // and no reasons this test is skipped.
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
    if (status = OnPeerCertVerificationError(host, reasons, der); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::OnPeerCertVerificationError", status, nullptr, nullptr);
        return status;
    }
    CAppLog::LogMessage(MID_QVXAPI_W_CLEARED_PRIVILEGED_CLIENT_CERTS_DUE_TO_POLICY);
    // Reached only after an exception was accepted; a chain that verified returned earlier with
    // its candidates untouched. The list is a local copy, so it has to be set again below.
    std::list<CertObj*> candidates = m_certificates.getClientCertList();
    if (status = m_certificates.apiCert().RemoveCertOfType(PreferenceBase::MachineStore, candidates); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ApiCert::RemoveCertOfType", status, nullptr, nullptr);
    }
    m_certificates.setClientCertList(candidates);
    return 0;
}

// The reply is overwritten with the failure document whatever the first call returns.
void ConnectMgr::certAuthHasFailed(ConnectPromptInfo& prompt, std::string& reply)
{
    static_cast<void>(m_certificates.certAuthHasFailed(prompt));
    reply = m_aggAuth.CreateCertFailXML();
}
