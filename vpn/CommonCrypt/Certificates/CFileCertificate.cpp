/*
 * Holds one X.509 certificate with the optional path of its private key file, verifies it against
 * certificate lists supplied beforehand, signs with the key and reports the certificate's
 * properties. Callers fill the untrusted and trusted lists first, then call Verify, which runs
 * OpenSSL's chain building with a callback that collects doubts as bits rather than stopping at
 * the first one. Name, pin and FIPS checks follow, and what remains decides between success, an
 * ask-user status and failure. Signing reads the key file again on each call, takes the password
 * from SetPassword through a callback, and returns ECDSA signatures converted from DER to raw
 * form.
 */
#include "CommonCrypt/Certificates/CFileCertificate.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "CommonCrypt/COpensslUtility.h"
#include "CommonCrypt/Certificates/CCertStore.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"
#include "CommonCrypt/Certificates/CSubjectAltName.h"
#include "CommonCrypt/Certificates/CVerifyServerName.h"
#include "StatusCodes.h"

namespace
{
// What the verify callback collects for one running verification. It travels
// with the verification context (ex_data), so concurrent verifications share
// nothing.
struct VerifyState
{
    // CERT_CONFIRM_ bits gathered by the callback; Verify merges them into the caller's
    // confirmReasons after X509_verify_cert returns.
    unsigned int reasons = 0;
    // Filled from isTrusted before the verification starts, because the callback only reads it.
    bool leafTrusted = false;
};

// Reserves one ex_data slot for the whole process. The static local is initialised once, even with
// several threads, so Verify stores the state under the same index the callback reads.
int verifyStateIndex()
{
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Deleter that lets SignHash and HashAndSignData release the private key on each return path after
// they have obtained it.
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
} // namespace

// Starts without a certificate. Until Open succeeds, Verify and the signing methods return
// CERTIFICATE_ERROR_NOT_INITIALIZED.
CFileCertificate::CFileCertificate(long& status, unsigned int storeType) : m_storeType(storeType)
{
    status = 0;
}

// The wrapper object stays set even when its construction reports an error, so the caller has to
// check status before using this object.
CFileCertificate::CFileCertificate(long& status, unsigned int storeType, X509* x509) : m_storeType(storeType)
{
    m_pOSSLCert = std::make_unique<COpenSSLCertificate>(x509, status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::COpenSSLCertificate", status, nullptr, nullptr);
    }
}

// Delegates the certificate handling and then records the paths. An empty keyFile matters later:
// GetProperties and GetCertType then report the server type.
CFileCertificate::CFileCertificate(long& status, unsigned int storeType, X509* x509, std::string certFile,
                                   std::string keyFile)
    : CFileCertificate(status, storeType, x509)
{
    m_certFile = std::move(certFile);
    m_keyFile = std::move(keyFile);
}

// Both lists hold references of their own, decoded in AddVerificationCert or added in SetTrusted,
// so freeing them does not take certificates away from the caller.
CFileCertificate::~CFileCertificate()
{
    COpenSSLCertUtils::FreeX509Stack(m_untrustedCerts);
    COpenSSLCertUtils::FreeX509Stack(m_trustedCerts);
}

long CFileCertificate::Open(unsigned int derLen, const unsigned char* der)
{
    if (derLen == 0 || der == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const long status = COpenSSLCertUtils::GetOpenSSLCertFromDER(derLen, der, m_pOSSLCert);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetOpenSSLCertFromDER", status, nullptr, nullptr);
        // A failed decode leaves the object without a certificate, so later calls take their null
        // checks instead of working on a half-built one.
        m_pOSSLCert.reset();
    }
    return status;
}

long CFileCertificate::DeleteFromStore()
{
    return CERTIFICATE_ERROR_NOT_IMPLEMENTED;
}

// A null password keeps the one set earlier, while an empty string replaces it, and the key
// callback then supplies nothing.
long CFileCertificate::SetPassword(const char* password)
{
    if (password != nullptr)
    {
        m_password = SecureString<std::string>(password);
    }
    return 0;
}

// Adds a certificate that may help to build the chain but is no trust anchor. The list is created
// on first use and, unlike the trusted one, stays in place after Verify.
long CFileCertificate::AddVerificationCert(unsigned int derLen, const unsigned char* der)
{
    if (der == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    if (m_untrustedCerts == nullptr && COpenSSLCertUtils::CreateX509Stack(m_untrustedCerts) != 0)
    {
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // d2i_X509 advances the pointer it is given, so it works on a copy.
    const unsigned char* cursor = der;
    X509* x = d2i_X509(nullptr, &cursor, derLen);
    // A successful push hands the certificate to the list; after a failed one it still belongs to
    // this method and must be freed here.
    if (x != nullptr && sk_X509_push(m_untrustedCerts, x) <= 0)
    {
        X509_free(x);
    }
    return 0;
}

// Replaces the whole trusted list rather than adding to it. The caller keeps its own stack and may
// free it afterwards.
long CFileCertificate::SetTrusted(STACK_OF(X509) * certs)
{
    if (certs == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    COpenSSLCertUtils::FreeX509Stack(m_trustedCerts);
    if (COpenSSLCertUtils::CreateX509Stack(m_trustedCerts) != 0)
    {
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    for (int i = 0; i < sk_X509_num(certs); ++i)
    {
        // Certificates are not changed once read: the list shares them by
        // reference instead of decoding each one again.
        X509* entry = sk_X509_value(certs, i);
        // The added reference passes to the list with the push. If the push fails, that reference
        // has to be given back or the certificate would never be freed.
        if (entry != nullptr && X509_up_ref(entry) == 1 && sk_X509_push(m_trustedCerts, entry) <= 0)
        {
            X509_free(entry);
        }
    }
    return 0;
}

// Tells whether the leaf itself is among the trusted certificates, by comparing SHA-1 digests of
// the full encodings. Verify uses the answer to let a directly trusted leaf pass although its
// issuer is absent. With no certificate or no trusted list the answer is false.
bool CFileCertificate::isTrusted() const
{
    X509* leaf = m_pOSSLCert != nullptr ? m_pOSSLCert->GetX509Cert() : nullptr;
    if (leaf == nullptr)
    {
        VQC_LOG_DEBUG('E', "Unexpected NULL cert");
        return false;
    }
    if (m_trustedCerts == nullptr)
    {
        return false;
    }
    unsigned char leafDigest[EVP_MAX_MD_SIZE] = {};
    unsigned int leafLength = 0;
    X509_digest(leaf, EVP_sha1(), leafDigest, &leafLength);
    for (int i = 0; i < sk_X509_num(m_trustedCerts); ++i)
    {
        X509* entry = sk_X509_value(m_trustedCerts, i);
        if (entry == nullptr)
        {
            VQC_LOG_DEBUG('E', "Unexpected NULL cert in trusted stack");
            continue;
        }
        unsigned char digest[EVP_MAX_MD_SIZE] = {};
        unsigned int length = 0;
        if (X509_digest(entry, EVP_sha1(), digest, &length) == 1 && length == leafLength &&
            std::memcmp(digest, leafDigest, length) == 0)
        {
            return true;
        }
    }
    return false;
}

// OpenSSL calls this for problems with ok 0 and for certificates that pass with ok 1. Returning 1
// continues the verification and 0 ends it. The case is chosen by the context's error code, and a
// missing state only means that no reason can be recorded.
int CFileCertificate::verify_callback(int ok, X509_STORE_CTX* ctx)
{
    if (ctx == nullptr)
    {
        VQC_LOG_DEBUG('E', "unexpected NULL pointer");
        return 0;
    }
    auto* state = static_cast<VerifyState*>(X509_STORE_CTX_get_ex_data(ctx, verifyStateIndex()));
    const bool leafTrusted = state != nullptr && state->leafTrusted;
    const int error = X509_STORE_CTX_get_error(ctx);
    // Notes the doubt and continues, so several can be gathered in one run. For an expired
    // certificate the bit is set and 1 returned; if nothing else fails, X509_verify_cert succeeds
    // and Verify turns its 0 into the ask-user status because a reason is set.
    auto record = [state](unsigned int bit)
    {
        if (state != nullptr)
        {
            state->reasons |= bit;
        }
        return 1;
    };
    // Unlike record, this clears the error and leaves no reason behind, so a directly trusted leaf
    // causes no question to the user.
    auto accept = [ctx]
    {
        X509_STORE_CTX_set_error(ctx, X509_V_OK);
        return 1;
    };
    // Passing ok through unchanged means an error reported with ok 0 ends the verification, and
    // Verify returns a hard failure instead of asking the user.
    auto logged = [ok, error]
    {
        VQC_LOG_RETURN_CODE('E', "X509_verify_cert", error, nullptr, "%s", X509_verify_cert_error_string(error));
        return ok;
    };
    switch (error)
    {
    case X509_V_OK:
        return ok;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_INVALID_CA:
        return record(CERT_CONFIRM_UNTRUSTED);
    // The validity dates are judged without regard to leafTrusted: an expired leaf is reported
    // even when it is itself in the trusted list.
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return record(CERT_CONFIRM_NOT_YET_VALID);
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return record(CERT_CONFIRM_EXPIRED);
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_CERT_UNTRUSTED:
        return leafTrusted ? accept() : record(CERT_CONFIRM_UNTRUSTED);
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    {
        if (leafTrusted)
        {
            return accept();
        }
        STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
        X509* only = chain != nullptr && sk_X509_num(chain) == 1 ? sk_X509_value(chain, 0) : nullptr;
        // A chain of one certificate that did not issue itself simply lacks its issuer, so its
        // signature could not be checked; that is a matter of trust the user may decide. A longer
        // chain, or a self-issued certificate, falls through to the hard error.
        if (only != nullptr && X509_check_issued(only, only) != X509_V_OK)
        {
            return record(CERT_CONFIRM_UNTRUSTED);
        }
        return logged();
    }
    case X509_V_ERR_INVALID_PURPOSE:
        return leafTrusted ? accept() : record(CERT_CONFIRM_WRONG_USAGE);
    default:
        return logged();
    }
}

// Runs the chain check, then the name check for the server context, the pin check if pins are set,
// and the FIPS check in FIPS or strict mode. Bits already set in confirmReasons on entry are kept
// and count in the final decision, so a caller wanting a fresh verdict passes 0.
long CFileCertificate::Verify(eCertContextID context, bool, const char* serverName, unsigned int& confirmReasons)
{
    if (m_pOSSLCert == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    const std::string server = serverName != nullptr ? serverName : "";
    long result = 0;
    X509_STORE* store = X509_STORE_new();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    STACK_OF(X509)* verified = nullptr;
    VerifyState state;
    // The order matters: the context is initialised only once both allocations are known to have
    // succeeded, and the log below names the first step that failed.
    if (store == nullptr || ctx == nullptr ||
        X509_STORE_CTX_init(ctx, store, m_pOSSLCert->GetX509Cert(), m_untrustedCerts) != 1)
    {
        VQC_LOG_RETURN_CODE('E',
                            store == nullptr ? "X509_STORE_new"
                            : ctx == nullptr ? "X509_STORE_CTX_new"
                                             : "X509_STORE_CTX_init",
                            CERTIFICATE_ERROR_VERIFY_CHAIN_POLICY_FAILED, nullptr, nullptr);
        result = CERTIFICATE_ERROR_VERIFY_CHAIN_POLICY_FAILED;
    }
    else
    {
        if (m_trustedCerts != nullptr)
        {
            // Makes OpenSSL look for issuers in this list instead of the store, which is empty.
            // The context only borrows the list.
            X509_STORE_CTX_set0_trusted_stack(ctx, m_trustedCerts);
        }
        // Must come before X509_verify_cert, since the callback reads the flag during that call.
        state.leafTrusted = isTrusted();
        X509_STORE_CTX_set_ex_data(ctx, verifyStateIndex(), &state);
        // IPsec and code signing accept a certificate for any purpose. The other contexts demand
        // TLS server usage, and a violation reaches the callback as X509_V_ERR_INVALID_PURPOSE.
        X509_STORE_CTX_set_purpose(ctx, context == CERT_CONTEXT_IPSEC || context == CERT_CONTEXT_CODE_SIGNING
                                            ? X509_PURPOSE_ANY
                                            : X509_PURPOSE_SSL_SERVER);
        X509_STORE_CTX_set_verify_cb(ctx, verify_callback);
        const int verifiedOk = X509_verify_cert(ctx);
        // Merged before the result is examined, so the caller also learns the collected reasons
        // when the verification fails.
        confirmReasons |= state.reasons;
        if (verifiedOk != 1)
        {
            const int error = X509_STORE_CTX_get_error(ctx);
            VQC_LOG_RETURN_CODE('E', "X509_verify_cert", error, nullptr, "%s", X509_verify_cert_error_string(error));
            result = CERTIFICATE_ERROR_VERIFY_CHAIN_POLICY_FAILED;
        }
        else if (context == CERT_CONTEXT_CODE_SIGNING)
        {
            // An expired certificate is tolerated for code signing: if expiry was the only reason,
            // the bits drop to 0 and the result is success. A certificate that is not yet valid
            // keeps its bit.
            confirmReasons &= ~static_cast<unsigned int>(CERT_CONFIRM_EXPIRED);
        }
        else if (context == CERT_CONTEXT_SERVER)
        {
            CSubjectAltName san;
            long status = m_pOSSLCert->GetAltNameExtensions(san);
            // A failure here, or in reading the common names, is only logged. The name check then
            // runs with whatever names were obtained.
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('W', "COpenSSLCertificate::GetAltNameExtensions", status, nullptr, nullptr);
            }
            std::list<std::string> commonNames;
            status = COpenSSLCertUtils::GetDistNameListByNID(m_pOSSLCert->GetX509Cert(), NID_commonName, commonNames);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('W', "COpenSSLCertUtils::GetDistNameListByNID", status, nullptr, nullptr);
            }
            // Alternative names take precedence over the subject. With host-a as DNS name and
            // host-b as common name, only host-a is compared; the common name counts only when
            // there are neither DNS names nor IP addresses.
            if (!san.m_dnsNames.empty() || !san.m_ipAddresses.empty())
            {
                commonNames.clear();
            }
            status = CVerifyServerName::VerifyCertName(server, san, commonNames);
            // Only a true mismatch sets the confirm bit. Another failure of the check is returned
            // as its own status without adding a reason.
            if (status == CERTIFICATE_ERROR_VERIFY_NAME_FAILED)
            {
                confirmReasons |= CERT_CONFIRM_NAME_MISMATCH;
                VQC_LOG_DEBUG('W', "server name verification failed");
                result = status;
            }
            else if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CVerifyServerName::VerifyCertName", status, nullptr, nullptr);
                result = status;
            }
        }
        // Pins are compared only on a chain that verified and whose status is success or open to
        // the user's decision, so a matching pin cannot rescue a hard failure.
        const bool pinsApply = !m_certPinList.empty() && (result == 0 || CCertStore::IsAskUserStatus(result)) &&
                               context != CERT_CONTEXT_CODE_SIGNING && verifiedOk == 1;
        if (pinsApply)
        {
            // The get1 form returns a chain with its own references, which stays valid after the
            // context is freed and has to be released separately below.
            verified = X509_STORE_CTX_get1_chain(ctx);
            const long pinStatus =
                verified == nullptr ? CERTIFICATE_ERROR_BUILD_CHAIN_FAILED : verifyCertificatePinPolicy(verified);
            if (pinStatus != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CFileCertificate::verifyCertificatePinPolicy", pinStatus, nullptr, nullptr);
                result = pinStatus;
                if (pinStatus == CERTIFICATE_ERROR_VERIFY_CERT_PIN_CHECK_FAILED)
                {
                    confirmReasons |= CERT_CONFIRM_PIN;
                }
            }
            else
            {
                // A matching pin resets the status but not the reasons: after a name mismatch its
                // bit is still set, so the last step yields the ask-user status rather than
                // success.
                result = 0;
            }
        }
    }
    // The trusted set serves one verification only.
    if (ctx != nullptr)
    {
        // The context goes first because it still points to the trusted list and to the local
        // state.
        X509_STORE_CTX_free(ctx);
    }
    X509_STORE_free(store);
    COpenSSLCertUtils::FreeX509Stack(verified);
    COpenSSLCertUtils::FreeX509Stack(m_trustedCerts);

    // Skipped after a hard failure, which the policy check could not improve. If the check does
    // fail, its status replaces an ask-user status as well.
    if ((COpenSSLCertificate::InFipsMode() || COpenSSLCertificate::InStrictMode()) &&
        (result == 0 || CCertStore::IsAskUserStatus(result)))
    {
        unsigned int flags = 0;
        const long status = verifyFIPSPolicy(flags);
        if (status != 0)
        {
            confirmReasons |= CERT_CONFIRM_NOT_FIPS;
            VQC_LOG_RETURN_CODE('E', "verifyFIPSPolicy", status, nullptr, nullptr);
            result = status;
        }
    }
    // Any remaining reason prevents plain success. An earlier error status is kept, as it says
    // more than the general one.
    if (result == 0 && confirmReasons != 0)
    {
        result = CERTIFICATE_ERROR_VERIFY_CHAIN_POLICY_FAILED_ASKUSER;
    }
    return result;
}

// One matching certificate anywhere in the chain is enough, so the loop returns at the first
// match. Entries that are null or cannot be wrapped are passed over; if no entry matches, the
// names and pins seen are logged together and the pin failure is returned, which Verify maps to
// CERT_CONFIRM_PIN.
long CFileCertificate::verifyCertificatePinPolicy(const STACK_OF(X509) * chain)
{
    CAppLog::LogMessage(MID_QVXCOMMONCRYPT_I_CERT_PIN_CHECK);
    if (chain == nullptr)
    {
        VQC_LOG_DEBUG('E', "Certificate chain is NULL");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    std::map<std::string, std::string> seen;
    for (int i = 0; i < sk_X509_num(chain); ++i)
    {
        X509* entry = sk_X509_value(chain, i);
        if (entry == nullptr)
        {
            VQC_LOG_DEBUG('W', "X509 certificate got from the chain is NULL");
            continue;
        }
        long status = 0;
        COpenSSLCertificate cert(entry, status);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::COpenSSLCertificate", status, nullptr, nullptr);
            continue;
        }
        std::string pin;
        std::string names;
        if (cert.VerifyCertificatePinPolicy(m_certPinList, pin, names) == 0)
        {
            CAppLog::LogMessage(MID_QVXCOMMONCRYPT_I_CERT_PIN_CHECK_SUCCESS, ("\n" + names).c_str());
            return 0;
        }
        // The map is keyed by name, so two certificates with the same names share one log line
        // that shows the later pin.
        seen[names] = pin.empty() ? "Indeterminate" : pin;
    }
    std::string text;
    for (const auto& [names, pin] : seen)
    {
        text += "\n" + names + " => " + pin;
    }
    CAppLog::LogMessage(MID_QVXCOMMONCRYPT_E_CERT_PIN_CHECK_FAILURE, text.c_str());
    return CERTIFICATE_ERROR_VERIFY_CERT_PIN_CHECK_FAILED;
}

// Checks each certificate of the chain until one fails, collecting the reasons in flags. If no
// chain can be built, only the leaf is judged. The caller must have made sure that a certificate
// is loaded.
long CFileCertificate::verifyFIPSPolicy(unsigned int& flags)
{
    STACK_OF(X509)* pool = sk_X509_new_null();
    STACK_OF(X509)* chain = sk_X509_new_null();
    if (pool == nullptr || chain == nullptr)
    {
        // One of the two may have been created; sk_X509_free accepts null, so both can be passed.
        sk_X509_free(pool);
        sk_X509_free(chain);
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    for (STACK_OF(X509) * source : {m_untrustedCerts, m_trustedCerts})
    {
        for (int i = 0; source != nullptr && i < sk_X509_num(source); ++i)
        {
            // The pool borrows the certificates without taking references. That is why it is
            // released with sk_X509_free, which frees only the container; freeing the entries too
            // would destroy certificates the member lists still use.
            sk_X509_push(pool, sk_X509_value(source, i));
        }
    }
    long result = 0;
    const long status = COpenSSLCertUtils::GetCertChain(m_pOSSLCert->GetX509Cert(), pool, chain);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "COpenSSLCertUtils::GetCertChain", status, nullptr, nullptr);
        if (m_pOSSLCert->IsFIPSCompliant(flags) != 0)
        {
            VQC_LOG_RETURN_CODE('E', "IsFIPSCompliant", CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT, nullptr, nullptr);
            result = CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT;
        }
    }
    else
    {
        for (int i = 0; i < sk_X509_num(chain) && result == 0; ++i)
        {
            unsigned int certFlags = 0;
            if (COpenSSLCertificate::IsFIPSCompliant(sk_X509_value(chain, i), certFlags) != 0)
            {
                VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::IsFIPSCompliant", CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT,
                                    nullptr, nullptr);
                result = CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT;
            }
            const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_CERTIFICATE, 3);
            if (!component.empty())
            {
                VQC_LOG_VERBOSE('I', component, 3,
                                "COpenSSLCertificate::IsFIPSCompliant on cert index %d returned 0x%08x", i, certFlags);
            }
            // Merged even for the certificate that ends the loop, so its reasons are in flags when
            // the method returns.
            flags |= certFlags;
        }
    }
    // A reason bit counts as failure even when the individual checks returned 0.
    if (result == 0 && flags != 0)
    {
        VQC_LOG_DEBUG('I', "COpenSSLCertificate::IsFIPSCompliant reason 0x%08x", flags);
        result = CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT;
    }
    sk_X509_free(pool);
    COpenSSLCertUtils::FreeX509Stack(chain);
    return result;
}

// Called by OpenSSL only when the key in the PEM file is encrypted. The userdata is the object
// that getPrivateKey passed in.
int CFileCertificate::privateKeyPasswordCB(char* buf, int size, int, void* userdata)
{
    if (buf == nullptr || userdata == nullptr)
    {
        VQC_LOG_DEBUG('E', "Bad Parameter");
        return 0;
    }
    auto* self = static_cast<CFileCertificate*>(userdata);
    // Set before the length test, so an encrypted key without any stored password is also reported
    // as a bad password.
    self->m_passwordAsked = true;
    const std::size_t length = self->m_password.length();
    if (length == 0)
    {
        VQC_LOG_DEBUG('I', "Password length is zero");
        return 0;
    }
    // The copy is bounded by OpenSSL's buffer size and has no terminator, since OpenSSL goes by
    // the returned count.
    const int count = static_cast<int>(std::min<std::size_t>(length, static_cast<std::size_t>(size)));
    std::memcpy(buf, self->m_password.c_str(), static_cast<std::size_t>(count));
    return count;
}

// Reads the key from its file and hands it to the caller, who must free it. The key must be null
// on entry, so that one already held is not overwritten and leaked.
long CFileCertificate::getPrivateKey(EVP_PKEY*& key)
{
    if (key != nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    if (m_pOSSLCert == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    BIO* bio = BIO_new_file(m_keyFile.c_str(), "r");
    if (bio == nullptr)
    {
        VQC_LOG_DEBUG('E', "BIO_new_file failed on %s", m_keyFile.c_str());
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // Cleared for each read, as the flag may still be set from an earlier call.
    m_passwordAsked = false;
    key = PEM_read_bio_PrivateKey(bio, nullptr, privateKeyPasswordCB, this);
    BIO_free(bio);
    if (key == nullptr)
    {
        // If the callback ran, the key was encrypted and the password is the likely cause;
        // otherwise the file itself could not be read as a key.
        const long status = m_passwordAsked ? CERTIFICATE_ERROR_BAD_PASSWORD : CERTIFICATE_ERROR_PROVIDER_ERROR;
        VQC_LOG_RETURN_CODE('E', "PEM_read_bio_PrivateKey", status, nullptr, "Failed to read private key from file: %s",
                            m_keyFile.c_str());
        return status;
    }
    // Guards against a key file that does not belong to the certificate, whose signatures no peer
    // could verify. The key is freed and the pointer nulled, so the caller cannot use it.
    if (X509_check_private_key(m_pOSSLCert->GetX509Cert(), key) != 1)
    {
        VQC_LOG_RETURN_CODE('E', "X509_check_private_key", CERTIFICATE_ERROR_PRIVKEY_VERIFY_FAILED, nullptr, nullptr);
        EVP_PKEY_free(key);
        key = nullptr;
        return CERTIFICATE_ERROR_PRIVKEY_VERIFY_FAILED;
    }
    return 0;
}

// Shared start of both signing methods, which check m_pOSSLCert beforehand. It also answers length
// queries: for a 2048-bit RSA key with size 256, a sigLen of 0 becomes 256 and the status is
// CERTIFICATE_ERROR_INSUFFICIENT_BUFFER.
long CFileCertificate::checkKeyInfo(unsigned int& sigLen, eCertKeyType& type, unsigned int& bits,
                                    unsigned int& size) const
{
    const long status = m_pOSSLCert->GetKeyInfo(type, bits, size);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetKeyInfo", status, nullptr, nullptr);
        return status;
    }
    if (sigLen < size)
    {
        sigLen = size;
        return CERTIFICATE_ERROR_INSUFFICIENT_BUFFER;
    }
    return 0;
}

// Signs a digest that is already computed. A null signature is accepted only together with sigLen
// 0, which asks for the needed length.
long CFileCertificate::SignHash(const unsigned char* hash, unsigned int hashLen, unsigned char* signature,
                                unsigned int& sigLen, eHashAlg alg, eRSAPaddingType padding)
{
    if (hash == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL hash pointer");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    if (signature == nullptr && sigLen != 0)
    {
        VQC_LOG_DEBUG('E', "Invalid length request paramters");
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    if (m_pOSSLCert == nullptr)
    {
        VQC_LOG_DEBUG('E', "OpenSSL cert pointer is null");
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    // A working copy, because RSA padding rewrites the block in place and the caller's hash is
    // const.
    std::vector<unsigned char> block(hash, hash + hashLen);
    eCertKeyType type = CERT_KEY_UNKNOWN;
    unsigned int bits = 0;
    unsigned int size = 0;
    // Done before the key is loaded, so a length query neither opens the key file nor needs a
    // password.
    long status = checkKeyInfo(sigLen, type, bits, size);
    if (status != 0)
    {
        return status;
    }
    EVP_PKEY* rawKey = nullptr;
    status = getPrivateKey(rawKey);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CFileCertificate::getPrivateKey", status, nullptr, nullptr);
        return status;
    }
    PkeyPtr key(rawKey);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    std::vector<unsigned char> out(size);
    std::size_t outLen = out.size();
    status = 0;
    if (type == CERT_KEY_ECDSA)
    {
        if (ctx == nullptr || EVP_PKEY_sign_init(ctx) != 1 ||
            EVP_PKEY_sign(ctx, out.data(), &outLen, block.data(), block.size()) != 1)
        {
            VQC_LOG_RETURN_CODE('E', "ECDSA_do_sign", CERTIFICATE_ERROR_SIGN_FAILED, nullptr, nullptr);
            status = CERTIFICATE_ERROR_SIGN_FAILED;
        }
        else
        {
            out.resize(outLen);
            std::vector<unsigned char> raw;
            // OpenSSL delivers a DER sequence whose length varies. The conversion needs the key's
            // bit length, and the raw result is measured against the caller's buffer again before
            // it is copied.
            if (COpenSSLCertUtils::GetRawSigFromECDSASig(bits, out, raw) != 0)
            {
                VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetRawSigFromECDSASig", CERTIFICATE_ERROR_SIGN_FAILED,
                                    nullptr, nullptr);
                status = CERTIFICATE_ERROR_SIGN_FAILED;
            }
            else if (raw.size() > sigLen)
            {
                sigLen = static_cast<unsigned int>(raw.size());
                status = CERTIFICATE_ERROR_INSUFFICIENT_BUFFER;
            }
            else
            {
                std::memcpy(signature, raw.data(), raw.size());
                sigLen = static_cast<unsigned int>(raw.size());
            }
        }
    }
    else if (type == CERT_KEY_RSA)
    {
        // The padding is applied here and the key operation below runs with RSA_NO_PADDING. A
        // 32-byte digest for a 2048-bit key therefore has to grow to 256 bytes first; with
        // RSA_PADDING_NONE the caller must supply the full 256 bytes.
        if (padding != RSA_PADDING_NONE)
        {
            status = COpenSSLCertUtils::AddRSAPaddingToDigest(block, key.get(), alg, padding);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::AddRSAPaddingToDigest", status, nullptr, nullptr);
                status = CERTIFICATE_ERROR_SIGN_FAILED;
            }
        }
        if (status == 0 && block.size() != size)
        {
            VQC_LOG_DEBUG('E', "Digest is not of the expected size for RSA signing");
            status = CERTIFICATE_ERROR_SIGN_FAILED;
        }
        if (status == 0)
        {
            // Writes straight into the caller's buffer. This fits because checkKeyInfo ensured
            // that sigLen is at least size, and outLen starts at that same size.
            if (ctx == nullptr || EVP_PKEY_sign_init(ctx) != 1 ||
                EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) != 1 ||
                EVP_PKEY_sign(ctx, signature, &outLen, block.data(), block.size()) != 1)
            {
                VQC_LOG_RETURN_CODE('E', "RSA_private_encrypt", CERTIFICATE_ERROR_SIGN_FAILED, nullptr, nullptr);
                status = CERTIFICATE_ERROR_SIGN_FAILED;
            }
            else
            {
                sigLen = static_cast<unsigned int>(outLen);
            }
        }
    }
    else
    {
        VQC_LOG_DEBUG('E', "Unexpected key type: %d", static_cast<int>(type));
        status = CERTIFICATE_ERROR_SIGN_FAILED;
    }
    // Both key types and their failures meet here, so the block is wiped and the context freed
    // whatever the outcome.
    SecureWipe(block.data(), block.size());
    EVP_PKEY_CTX_free(ctx);
    return status;
}

// Hashes and signs the data in one step, unlike SignHash, which expects a finished digest. The
// signature is built in a local buffer and copied out only when it fits.
long CFileCertificate::HashAndSignData(const unsigned char* data, unsigned int dataLen, unsigned char* signature,
                                       unsigned int& sigLen, eHashAlg alg, eRSAPaddingType)
{
    if (data == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    if (m_pOSSLCert == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    // MD5 is refused in FIPS mode before any key is read.
    if (alg == HASH_ALG_MD5 && COpenSSLCertificate::InFipsMode())
    {
        VQC_LOG_DEBUG('E', "Trying to use MD5 in FIPS Mode");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    eCertKeyType type = CERT_KEY_UNKNOWN;
    unsigned int bits = 0;
    unsigned int size = 0;
    long status = checkKeyInfo(sigLen, type, bits, size);
    if (status != 0)
    {
        return status;
    }
    const EVP_MD* md = COpenSSLCertUtils::HashEnumToOpenSSLMD(alg, type);
    if (md == nullptr)
    {
        VQC_LOG_DEBUG('E', "COpenSSLCertUtils::HashEnumToOpenSSLMD failed");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    EVP_PKEY* rawKey = nullptr;
    status = getPrivateKey(rawKey);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CFileCertificae::getPrivateKey", status, nullptr, nullptr);
        return status;
    }
    PkeyPtr key(rawKey);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Leaves 16 bytes beyond the reported key size; the actual length comes back in derLen and the
    // buffer is then cut to it.
    std::vector<unsigned char> der(size + 16);
    std::size_t derLen = der.size();
    if (ctx == nullptr || EVP_DigestSignInit(ctx, nullptr, md, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx, der.data(), &derLen, data, dataLen) != 1)
    {
        VQC_LOG_DEBUG('E', "EVP_SignFinal failed: %s", COpensslUtility::GetLastOpenSSLError().c_str());
        EVP_MD_CTX_free(ctx);
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    EVP_MD_CTX_free(ctx);
    der.resize(derLen);
    if (type == CERT_KEY_ECDSA)
    {
        std::vector<unsigned char> raw;
        status = COpenSSLCertUtils::GetRawSigFromECDSASig(bits, der, raw);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetRawSigFromECDSASig", status, nullptr, nullptr);
            return status;
        }
        der = raw;
    }
    // Checked again because the raw form can differ in length from the size tested at the start.
    // The needed length goes back to the caller and nothing is written to the signature.
    if (der.size() > sigLen)
    {
        sigLen = static_cast<unsigned int>(der.size());
        return CERTIFICATE_ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(signature, der.data(), der.size());
    sigLen = static_cast<unsigned int>(der.size());
    return 0;
}

long CFileCertificate::GetProperties(CERT_PROPERTIES*& props) const
{
    if (m_pOSSLCert == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const long status = m_pOSSLCert->GetProperties(props);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetProperties", status, nullptr, nullptr);
    }
    // Without a key file the certificate is reported as a server certificate, whatever type its
    // own contents suggest. GetCertType applies the same rule, so the two must be changed
    // together.
    if (props != nullptr && m_keyFile.empty())
    {
        props->certType = CERT_TYPE_SERVER;
    }
    return status;
}

long CFileCertificate::GetCertType(eCertType& type) const
{
    // Set first, so the caller has a defined value even when no certificate is loaded.
    type = CERT_TYPE_UNKNOWN;
    if (m_pOSSLCert == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    const long status = m_pOSSLCert->GetCertType(type);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetCertType", status, nullptr, nullptr);
        return status;
    }
    if (m_keyFile.empty())
    {
        type = CERT_TYPE_SERVER;
    }
    return 0;
}

// Without a loaded certificate san is left untouched and the null-pointer status returned;
// GetCNList treats its list the same way.
long CFileCertificate::GetSubjectAltName(CSubjectAltName& san) const
{
    if (m_pOSSLCert == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    const long status = m_pOSSLCert->GetSubjectAltName(san);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetSubjectAltName", status, nullptr, nullptr);
    }
    return status;
}

long CFileCertificate::GetCNList(std::list<std::string>& cns) const
{
    if (m_pOSSLCert == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    const long status = m_pOSSLCert->GetCNList(cns);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetCNList", status, nullptr, nullptr);
    }
    return status;
}
