/*
 * Decides whether a connection may go on with a server certificate that failed verification. The
 * checks run from the strictest to the most lenient: reasons and modes that forbid acceptance,
 * then the user's blocking preference, then an earlier acceptance or import, and only then a
 * question to the user. A result of 0 lets the connection go on; every other status refuses the
 * certificate. An accepted certificate's fingerprint is kept in the attempt's data, where the next
 * verification error of the same attempt finds it.
 */
#include "Api/Certificates/ServerCertTrust.h"

#include "Api/Certificates/ApiCert.h"
#include "Api/Certificates/ICertDecisionHost.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "StatusCodes.h"

ServerCertTrust::ServerCertTrust(ICertDecisionHost& host, ApiCert& apiCert) : m_host(host), m_apiCert(apiCert) {}

// Keyed by single reason bits. Being an ordered map, it makes GetCertConfirmReasonEnums list
// reasons by rising bit value.
const std::map<std::uint32_t, CertConfirmReason>& ServerCertTrust::createCertConfirmEnumMap()
{
    static const std::map<std::uint32_t, CertConfirmReason> map{{0x1, CertConfirmReason_Other},
                                                                {0x2, CertConfirmReason_NameMismatch},
                                                                {0x4, CertConfirmReason_Expired},
                                                                {0x8, CertConfirmReason_NotYetValid},
                                                                {0x10, CertConfirmReason_Untrusted},
                                                                {0x20, CertConfirmReason_WrongUsage},
                                                                {0x40, CertConfirmReason_Revoked},
                                                                {0x80, CertConfirmReason_Malformed},
                                                                {0x100, CertConfirmReason_NotFipsCompliant},
                                                                {0x200, CertConfirmReason_InvalidDate},
                                                                {0x1000, CertConfirmReason_SignatureAlgorithm},
                                                                {0x2000, CertConfirmReason_KeyTooShort}};
    return map;
}

// Example: 0x12 has bits 0x2 and 0x10 and gives NameMismatch, then Untrusted. Bits without a map
// entry, such as 0x400, are dropped, and 0 gives an empty list.
std::list<CertConfirmReason> ServerCertTrust::GetCertConfirmReasonEnums(unsigned int reasons)
{
    std::list<CertConfirmReason> values;
    for (const auto& [bit, value] : createCertConfirmEnumMap())
    {
        if ((reasons & bit) != 0)
        {
            values.push_back(value);
        }
    }
    return values;
}

// The order of the checks matters: each refusal by reason, mode or policy comes before the
// fingerprint and store lookups, so an earlier acceptance cannot override it.
long ServerCertTrust::OnPeerCertVerificationError(const std::string& host, std::uint32_t reasons,
                                                  const std::vector<unsigned char>& der)
{
    m_apiCert.LogConfirmReasonStrings(reasons);
    if ((reasons & kUnrecoverableReasons) != 0)
    {
        VQC_LOG_DEBUG('E', "An unrecoverable error has been encountered with the received server certificate");
        return CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED;
    }
    if (m_host.isOperatingMode(OM_START_BEFORE_LOGON))
    {
        VQC_LOG_DEBUG('E', "The user may not accept server certificate when in start before logon");
        return CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED;
    }
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::acquireInstance", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr,
                            "Failed to get PreferenceMgr instance");
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    LocalKLPolicyInfo policy;
    if (const long status = preferences->getLocalPolicyInfo(policy); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
        // An unreadable policy does not end the decision. The object is reset so that nothing half
        // filled by the failed read is used, and the defaults apply.
        policy = LocalKLPolicyInfo();
    }
    if (policy.StrictCertTrustMode())
    {
        VQC_LOG_DEBUG('W', "An Untrusted Certificate was received while in strict certificate trust mode");
        return CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED;
    }
    if (m_host.isOperatingMode(OM_ALWAYS_ON))
    {
        VQC_LOG_DEBUG('W', "An untrusted certificate was received while in Always On mode.");
        return CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED;
    }

    std::string block;
    // Starts as true so that a preference that cannot be read blocks the server.
    bool blocked = true;
    if (const long status = preferences->getPreferenceValue(BlockUntrustedServers, block); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreferenceValue", status, nullptr, "BlockUntrustedServers");
    }
    else
    {
        // Only the exact text "true" blocks; any other value leads on to the checks below.
        blocked = block == "true";
    }
    CAppLog::log(MID_QVXAPI_I_UNTRUSTED_SERVER, 'I', host.c_str(), blocked ? "block" : "allow");
    if (blocked)
    {
        const long status = showServerCertBlockedError(host);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::showServerCertBlockedError", status, nullptr, nullptr);
            return status;
        }
        // This connection is refused even when the user has just turned blocking off; the new
        // setting counts from the next verification on.
        return CERTIFICATE_ERROR_USER_DECLINED_UNTRUSTED_CERT_ACCEPTANCE;
    }

    std::string fingerprint;
    if (const long status = m_apiCert.GetFingerprint(der, fingerprint, HASH_ALG_SHA1); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ApiCert::GetFingerprint", status, nullptr, nullptr);
        return status;
    }
    // Also decides whether the certificate store is consulted below: with an import-blocking
    // reason or a restricting policy, a certificate imported earlier does not spare the user the
    // question.
    const bool importOffered = (reasons & kImportBlockingReasons) == 0 && !policy.IsRestrictServerCertStore();
    // The same certificate was already accepted in this attempt, so the user is not asked again.
    // Both sides must come from the same hash, so changing the algorithm here changes what is
    // stored below too.
    if (fingerprint == m_host.data().getServerCertThumbprint())
    {
        return 0;
    }
    if (importOffered && m_apiCert.FindServerCert(der))
    {
        return 0;
    }
    bool accepted = false;
    bool importChosen = false;
    if (const long status = askUserVerifyCert(host, reasons, importOffered, accepted, importChosen); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::askUserVerifyCert", status, nullptr, nullptr);
        return status;
    }
    if (!accepted)
    {
        return CERTIFICATE_ERROR_USER_DECLINED_UNTRUSTED_CERT_ACCEPTANCE;
    }
    // importOffered is tested again so that an import answer counts only if the import was really
    // offered.
    if (importChosen && importOffered)
    {
        if (const long status = importServerCert(der); status != 0)
        {
            // A failed import refuses the certificate although the user accepted it, and its
            // fingerprint is not remembered.
            return status;
        }
    }
    // Reached only after the user's acceptance, with any chosen import done.
    m_host.data().setServerCertThumbprint(fingerprint);
    return 0;
}

// Turns the reason bits into display texts and leaves the question to the host. accepted and
// importChosen mean something only when the result is 0.
long ServerCertTrust::askUserVerifyCert(const std::string& host, std::uint32_t reasons, bool importOffered,
                                        bool& accepted, bool& importChosen)
{
    const std::list<std::string> texts = m_apiCert.GetConfirmReasonStrings(reasons, true);
    return m_host.askCertWarning(host, texts, importOffered, accepted, importChosen);
}

// A result of 0 means that the notice was answered and any change saved, not that the server is
// allowed; the caller refuses the connection either way.
long ServerCertTrust::showServerCertBlockedError(const std::string& host)
{
    bool stopBlocking = false;
    if (const long status = m_host.askCertBlocked(host, stopBlocking); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::waitForUserResponse", status, nullptr, nullptr);
        return status;
    }
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::acquireInstance", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr,
                            "unexpected: no PreferenceMgr instance");
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    // The user keeps blocking, so the preference stays untouched.
    if (!stopBlocking)
    {
        return 0;
    }
    // The update must come before the save, which writes the user's preferences. "false" is the
    // text that OnPeerCertVerificationError reads back as not blocking.
    if (const long status = preferences->updatePreference(BlockUntrustedServers, "false", false); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::updatePreference", status, nullptr, nullptr);
        return status;
    }
    if (const long status = preferences->savePreferences(PreferenceScopeUser); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::savePreferences", status, nullptr, nullptr);
        return status;
    }
    return 0;
}

// der is taken by value, so the import works on a copy and the caller's bytes stay unchanged. A
// failure is logged here and returned, which is why the caller does not log it again.
long ServerCertTrust::importServerCert(std::vector<unsigned char> der)
{
    const long status = m_apiCert.ImportServerCert(der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ApiCert::ImportServerCert", status, nullptr, nullptr);
    }
    return status;
}
