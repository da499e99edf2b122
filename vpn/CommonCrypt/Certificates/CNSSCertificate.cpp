/*
 * Lets a certificate from the user's NSS database be verified, checked against the FIPS policy and
 * used for signing, by pairing an NSS handle with an OpenSSL copy of the same DER. Both are set
 * when the object is built from a handle or by Open, and methods that need a missing one return an
 * error. Verification copies the leaf into a temporary file certificate, walks the issuers in the
 * database to feed it anchors and intermediates, runs its check, and then optionally asks OCSP
 * about the same chain. Signing takes the key type from the OpenSSL side and the private key from
 * NSS. NSS functions are reached through process-wide pointers, so IsApiInitialized() has to be
 * tested first.
 */
#include "CommonCrypt/Certificates/CNSSCertificate.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Common/Foundation/Logging/LogMacros.h"
#include "CommonCrypt/Certificates/CCertStore.h"
#include "CommonCrypt/Certificates/CFileCertificate.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"
#include "CommonCrypt/Certificates/COpenSSLOCSPClient.h"
#include "StatusCodes.h"

namespace
{
using Utils = CNSSCertUtils;

// The verification inputs found in the database for one certificate.
struct IssuerChain
{
    // Stays null until collectIssuers finds the first trust anchor. Null therefore means that no
    // anchor was found, and verifyUsingFileStore then does not call SetTrusted.
    STACK_OF(X509) * trusted = nullptr;
    // Owns the issuers that are not anchors, in the order the walk met them. checkRevocation
    // borrows raw pointers to them, so this list must outlive that check.
    std::list<std::unique_ptr<COpenSSLCertificate>> intermediates;

    IssuerChain() = default;
    // Copying is barred because the destructor frees the stack: two copies holding one pointer
    // would free it twice.
    IssuerChain(const IssuerChain&) = delete;
    IssuerChain& operator=(const IssuerChain&) = delete;
    ~IssuerChain() { COpenSSLCertUtils::FreeX509Stack(trusted); }
};

// Gives the last NSS error of the calling thread, which has a meaning only after an NSS call has
// reported failure. The pointer must already be resolved.
int nssError()
{
    return Utils::sm_pfPORT_GetError();
}

// PSS parameters for a digest; false for digests TLS does not sign with PSS.
bool pssParams(eHashAlg alg, CK_RSA_PKCS_PSS_PARAMS& params)
{
    // The third value is the salt length in bytes, equal to the digest length as TLS 1.3 requires:
    // SHA-384 yields 384 / 8 = 48. The hash, the mask function and the salt must change together,
    // or the peer rejects the signature.
    switch (alg)
    {
    case HASH_ALG_SHA512:
        params = {CKM_SHA512, CKG_MGF1_SHA512, 64};
        return true;
    case HASH_ALG_SHA384:
        params = {CKM_SHA384, CKG_MGF1_SHA384, 48};
        return true;
    case HASH_ALG_SHA256:
        params = {CKM_SHA256, CKG_MGF1_SHA256, 32};
        return true;
    default:
        return false;
    }
}

// Walks the issuers of cert in the database, filling chain and adding
// intermediates to fileCert.
long collectIssuers(CERTCertificate* cert, eCertContextID context, CFileCertificate& fileCert, IssuerChain& chain,
                    unsigned int& confirmReasons)
{
    CERTCertDBHandle* db = Utils::sm_pfCERT_GetDefaultCertDB();
    // The walk holds one reference to the current certificate and drops it on moving on.
    // Duplicating the caller's handle lets the leaf be released the same way as the issuers that
    // the lookup returns.
    CERTCertificate* current = Utils::sm_pfCERT_DupCertificate(cert);
    std::list<std::vector<unsigned char>> seen;
    long status = 0;
    for (bool first = true; current != nullptr && status == 0; first = false)
    {
        const std::vector<unsigned char> der(current->derCert.data, current->derCert.data + current->derCert.len);
        // Compares whole DER encodings, so a repeat is recognised whichever handle it comes
        // through. If A names B as issuer and B names A, the walk visits A, then B, then meets A
        // again and stops; without this it would never end.
        if (std::find(seen.begin(), seen.end(), der) != seen.end())
        {
            // Certificates that issued each other: the chain ends here.
            break;
        }
        seen.push_back(der);
        const auto length = static_cast<unsigned int>(der.size());
        unsigned int flags = 0;
        if (current->trust != nullptr)
        {
            // Trust is kept per purpose: a CA trusted for servers is not thereby trusted for code
            // signing. A certificate without a trust record keeps flags 0, so it is neither
            // distrusted nor an anchor.
            flags =
                context == CERT_CONTEXT_CODE_SIGNING ? current->trust->objectSigningFlags : current->trust->sslFlags;
        }
        // The mask keeps three bits, and the comparison holds only when the terminal bit is the
        // one set among them. Terminal together with CERTDB_TRUSTED is an explicitly trusted peer
        // and does not match. A distrusted certificate is handed on neither as anchor nor as
        // intermediate, but the walk goes on and status stays 0; the verdict travels in
        // confirmReasons.
        if ((flags & (CERTDB_TERMINAL_RECORD | CERTDB_TRUSTED | CERTDB_TRUSTED_CA)) == CERTDB_TERMINAL_RECORD)
        {
            VQC_LOG_DEBUG('W', "certificate is explicitly untrusted");
            confirmReasons |= CERT_CONFIRM_DISTRUSTED;
        }
        else if ((flags & CERTDB_TRUSTED_CA) != 0 && current->isperm == PR_TRUE)
        {
            // Only a trusted CA is a trust anchor: a valid-CA record says the
            // certificate may act as a CA, not that it is trusted to.
            X509* x = X509_new();
            status = x != nullptr ? COpenSSLCertUtils::GetX509FromDER(length, der.data(), x)
                                  : CERTIFICATE_ERROR_PROVIDER_ERROR;
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetX509FromDER", status, nullptr, nullptr);
            }
            else if (chain.trusted == nullptr && (chain.trusted = sk_X509_new_null()) == nullptr)
            {
                VQC_LOG_DEBUG('E', "sk_X509_new_null returned NULL");
                status = CERTIFICATE_ERROR_PROVIDER_ERROR;
            }
            else if (sk_X509_push(chain.trusted, x) > 0)
            {
                // A successful push hands x to the stack, which IssuerChain frees later. Clearing
                // x turns the X509_free below into a no-op; otherwise the stack would hold a freed
                // certificate.
                x = nullptr;
            }
            X509_free(x);
        }
        else if (!first)
        {
            // A failure here or in the parse below does not end the walk, since status is left
            // alone. The certificate is simply missing from the verification or from the
            // revocation list, and the later checks decide with what they have.
            const long added = fileCert.AddVerificationCert(length, der.data());
            if (added != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CFileCertificate::AddVerificationCert", added, nullptr, nullptr);
            }
            std::unique_ptr<COpenSSLCertificate> member;
            if (COpenSSLCertUtils::GetOpenSSLCertFromDER(length, der.data(), member) == 0)
            {
                chain.intermediates.push_back(std::move(member));
            }
        }
        // The lookup has to come before the release below, because derIssuer is part of current. A
        // root names itself as issuer, so it ends the walk without a lookup; a null result,
        // meaning the issuer is not in the database, ends it too.
        CERTCertificate* next =
            current->isRoot == PR_TRUE ? nullptr : Utils::sm_pfCERT_FindCertByName(db, &current->derIssuer);
        Utils::sm_pfCERT_DestroyCertificate(current);
        current = next;
    }
    // After a break or a failed status the loop can leave with a reference still held. After a
    // normal end current is null and there is nothing to release.
    if (current != nullptr)
    {
        Utils::sm_pfCERT_DestroyCertificate(current);
    }
    return status;
}

// Asks the responders of the chain; a failure adds its confirm reason and
// becomes the result. A good answer never clears an earlier verdict.
long checkRevocation(COpenSSLCertificate* leaf, IssuerChain& chain, unsigned int& confirmReasons)
{
    // The walk may have found no anchor, so an empty stack is made for the client. The stack
    // belongs to chain, which releases it.
    if (chain.trusted == nullptr && (chain.trusted = sk_X509_new_null()) == nullptr)
    {
        VQC_LOG_DEBUG('E', "sk_X509_new_null returned NULL");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // The leaf comes first, followed by its issuers in walk order. Anchors are not in the list;
    // the client gets them through its constructor. The pointers are borrowed from the caller's
    // objects.
    std::list<CCertificate*> members = {leaf};
    for (const auto& intermediate : chain.intermediates)
    {
        members.push_back(intermediate.get());
    }
    long status = 0;
    COpenSSLOCSPClient client(status, chain.trusted);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "Unable to instantiate COpenSSLOCSPClient", status, nullptr, nullptr);
    }
    else
    {
        status = client.CheckRevocationStatus(members);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLOCSPClient::CheckRevocationStatus", status, nullptr, nullptr);
        }
    }
    if (status == 0)
    {
        return 0;
    }
    // The client's code is first mapped to a certificate status, and the confirm reason is derived
    // from that mapped status, not from the raw code. The reason is OR-ed in, so those found
    // earlier remain.
    const long certStatus = CCertStore::GetCertificateStatusCode(status);
    confirmReasons |= CCertStore::GetConfirmReasonFromStatusCode(certStatus);
    return certStatus;
}
} // namespace

// Leaves the object without a certificate: Open must succeed before it can verify or sign. The
// m_nssUtils constructor sets rc, so rc is already meaningful when the body starts.
CNSSCertificate::CNSSCertificate(long& rc, unsigned int storeType) : m_storeType(storeType), m_nssUtils(rc)
{
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNSSCertUtils", rc, nullptr, nullptr);
        return;
    }
    if (!CNSSCertUtils::IsApiInitialized())
    {
        rc = CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
}

CNSSCertificate::CNSSCertificate(long& rc, CERTCertificate* cert) : m_storeType(CERT_STORE_NSS), m_nssUtils(rc)
{
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNSSCertUtils", rc, nullptr, nullptr);
        return;
    }
    if (!CNSSCertUtils::IsApiInitialized() || cert == nullptr)
    {
        rc = CERTIFICATE_ERROR_NOT_INITIALIZED;
        return;
    }
    // Resolved function pointers only show that the libraries are loaded. NSS itself must also
    // have been initialised before a handle can be used.
    if (Utils::sm_pfNSS_IsInitialized() != PR_TRUE)
    {
        rc = CERTIFICATE_ERROR_PROVIDER_ERROR;
        return;
    }
    m_pNSSCert = Utils::sm_pfCERT_DupCertificate(cert);
    if (m_pNSSCert == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CERT_DupCertificate", CERTIFICATE_ERROR_PROVIDER_ERROR, nullptr, "%s",
                            Utils::GetErrorAsString(nssError()));
        rc = CERTIFICATE_ERROR_PROVIDER_ERROR;
        return;
    }
    // On failure the reference taken above stays in m_pNSSCert, and the destructor releases it.
    rc = OpenOpenSSLCert(m_pNSSCert->derCert.len, m_pNSSCert->derCert.data);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "OpenOpenSSLCert", rc, nullptr, nullptr);
    }
}

CNSSCertificate::~CNSSCertificate()
{
    // The destructor body runs before m_nssUtils is destroyed, so the NSS reference is dropped
    // while this object still counts as a user of the libraries.
    resetCertCtx();
}

// Drops both views together, so the object cannot pair the NSS handle of one certificate with the
// OpenSSL copy of another. It may be called repeatedly, as the handle is null after the first
// call.
void CNSSCertificate::resetCertCtx()
{
    if (m_pNSSCert != nullptr && CNSSCertUtils::IsApiInitialized())
    {
        Utils::sm_pfCERT_DestroyCertificate(m_pNSSCert);
    }
    m_pNSSCert = nullptr;
    m_pOSSLCert.reset();
}

long CNSSCertificate::Open(unsigned int derLen, const unsigned char* der)
{
    if (!CNSSCertUtils::IsApiInitialized() || der == nullptr || derLen == 0)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    CERTCertDBHandle* db = Utils::sm_pfCERT_GetDefaultCertDB();
    if (db == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    // Comes after the argument and database checks, so a call rejected by them leaves the present
    // certificate in place. From here on the old one is gone even if the import fails. The
    // caller's der must stay valid across this release.
    resetCertCtx();
    // SECItem has no const data pointer, hence the cast.
    SECItem item = {siDERCertBuffer, const_cast<unsigned char*>(der), derLen};
    SECItem* items[] = {&item};
    CERTCertificate** certs = nullptr;
    // One certificate is imported. The first PR_FALSE keeps it out of permanent storage, the
    // second says the import is not limited to CAs, and no nickname is given.
    if (Utils::sm_pfCERT_ImportCerts(db, certUsageUserCertImport, 1, items, &certs, PR_FALSE, PR_FALSE, nullptr) !=
        SECSuccess)
    {
        VQC_LOG_RETURN_CODE('E', "CERT_ImportCerts", CERTIFICATE_ERROR_PROVIDER_ERROR, nullptr, "%s",
                            Utils::GetErrorAsString(nssError()));
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // This stands when the import reports success but hands back no certificate.
    long status = CERTIFICATE_ERROR_NULL_POINTER;
    if (certs != nullptr && certs[0] != nullptr)
    {
        // The array holds the one reference this object keeps.
        m_pNSSCert = certs[0];
        status = OpenOpenSSLCert(m_pNSSCert->derCert.len, m_pNSSCert->derCert.data);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "OpenOpenSSLCert", status, nullptr, nullptr);
        }
    }
    // Frees only the array. Destroying its certificates as well would drop the reference that
    // m_pNSSCert has just taken over.
    if (certs != nullptr)
    {
        Utils::sm_pfPORT_Free(certs);
    }
    return status;
}

long CNSSCertificate::DeleteFromStore()
{
    if (!CNSSCertUtils::IsApiInitialized() || Utils::sm_pfCERT_GetDefaultCertDB() == nullptr || m_pNSSCert == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    if (Utils::sm_pfSEC_DeletePermCertificate(m_pNSSCert) != SECSuccess)
    {
        // Read once into a local, so the number and the name in the log line describe the same
        // error.
        const int error = nssError();
        VQC_LOG_RETURN_CODE('E', "SEC_DeletePermCertificate", CERTIFICATE_ERROR_PROVIDER_ERROR, nullptr, "%d %s", error,
                            Utils::GetErrorAsString(error));
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    return 0;
}

long CNSSCertificate::SetPassword(const char* password)
{
    // The stored password is shared by the process, so this changes what NSS is offered for other
    // certificates too, not just for this object.
    return m_nssUtils.SetPassword(password);
}

long CNSSCertificate::Verify(eCertContextID context, bool collectAll, const char* serverName,
                             unsigned int& confirmReasons)
{
    return Verify(context, collectAll, serverName, confirmReasons, CERT_VERIFY_REVOCATION_NONE);
}

long CNSSCertificate::Verify(eCertContextID context, bool collectAll, const char* serverName,
                             unsigned int& confirmReasons, eCertVerifyRevocationType revocation)
{
    // A null server name becomes an empty string, because a std::string must not be built from a
    // null pointer.
    const long status =
        verifyUsingFileStore(context, collectAll, serverName != nullptr ? serverName : "", confirmReasons, revocation);
    // Statuses that IsAskUserStatus accepts are returned like the others but are not logged as
    // errors.
    if (status != 0 && !CCertStore::IsAskUserStatus(status))
    {
        VQC_LOG_RETURN_CODE('E', "CNSSCertificate::verifyCertChain", status, nullptr, nullptr);
    }
    return status;
}

// The order matters: the leaf is opened first, the walk then adds intermediates to the same
// fileCert, and anchors and pins are set before Verify runs. Reasons from the walk, the
// verification and OCSP gather in confirmReasons.
long CNSSCertificate::verifyUsingFileStore(eCertContextID context, bool collectAll, const std::string& serverName,
                                           unsigned int& confirmReasons, eCertVerifyRevocationType revocation)
{
    if (m_pNSSCert == nullptr || m_pOSSLCert == nullptr || !CNSSCertUtils::IsApiInitialized())
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    long status = 0;
    CFileCertificate fileCert(status, m_storeType);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CFileCertificate", status, nullptr, nullptr);
        return status;
    }
    status = fileCert.Open(m_pNSSCert->derCert.len, m_pNSSCert->derCert.data);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CFileCertificate::Open", status, nullptr, nullptr);
        return status;
    }
    if (Utils::sm_pfCERT_GetDefaultCertDB() == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    IssuerChain chain;
    status = collectIssuers(m_pNSSCert, context, fileCert, chain, confirmReasons);
    if (status != 0)
    {
        return status;
    }
    if (chain.trusted != nullptr)
    {
        status = fileCert.SetTrusted(chain.trusted);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CFileCertificate::SetTrusted", status, nullptr, nullptr);
            return status;
        }
    }
    // The pins were set on this object, but fileCert does the verifying, so they have to be passed
    // on.
    fileCert.SetCertificatePinList(m_certPinList);
    status = fileCert.Verify(context, collectAll, serverName.c_str(), confirmReasons);
    if (status != 0 && !CCertStore::IsAskUserStatus(status))
    {
        VQC_LOG_RETURN_CODE('E', "CFileCertificate::Verify", status, nullptr, nullptr);
        return status;
    }
    // Reached with status 0 or with an ask-user status; other failures have already returned. A
    // revocation failure replaces the status, while a good answer leaves it alone, so an ask-user
    // status is not turned into success.
    if (revocation == CERT_VERIFY_REVOCATION_OCSP)
    {
        const long revoked = checkRevocation(m_pOSSLCert.get(), chain, confirmReasons);
        if (revoked != 0)
        {
            status = revoked;
        }
    }
    return status;
}

long CNSSCertificate::verifyFIPSPolicy(unsigned int& confirmReasons)
{
    if (m_pNSSCert == nullptr || m_pOSSLCert == nullptr || !CNSSCertUtils::IsApiInitialized())
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    CERTCertificateList* chain = nullptr;
    // The chain pointer must be null on entry. Without a chain the policy is applied to this
    // certificate alone, and passing it then counts as success.
    const long built = m_nssUtils.BuildCertChain(m_pNSSCert, chain);
    if (built != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CNSSCertUtil::BuildCertChain", built, nullptr, nullptr);
        if (m_pOSSLCert->IsFIPSCompliant(confirmReasons) != 0)
        {
            VQC_LOG_RETURN_CODE('E', "IsFIPSCompliant", CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT, nullptr, nullptr);
            return CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT;
        }
        return 0;
    }
    long status = 0;
    // Stops at the first certificate that fails, so confirmReasons holds nothing about those after
    // it. Errors leave by break and not by return, because the chain must still be destroyed
    // below.
    for (int i = 0; i < chain->len && status == 0; ++i)
    {
        COpenSSLCertificate member(status);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate", status, nullptr, nullptr);
            break;
        }
        status = member.Open(chain->certs[i].len, chain->certs[i].data);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::Open", status, nullptr, nullptr);
            break;
        }
        status = member.IsFIPSCompliant(confirmReasons);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::IsFIPSCompliant", status, nullptr, nullptr);
        }
    }
    Utils::sm_pfCERT_DestroyCertificateList(chain);
    // A chain member that cannot be parsed counts as not compliant, just like one that breaks the
    // policy.
    return status != 0 ? CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT : 0;
}

long CNSSCertificate::AddVerificationCert(unsigned int, const unsigned char*)
{
    return CERTIFICATE_ERROR_NOT_IMPLEMENTED;
}

long CNSSCertificate::GetClientSignCapabilities(std::string& sigalgs, bool& tls13Capable, eRSADigestFormat& format)
{
    // The outputs are reset before the first check, so a caller sees defined values on failure as
    // well.
    sigalgs.clear();
    tls13Capable = false;
    format = RSA_DIGEST_FORMAT_NONE;
    if (m_pOSSLCert == nullptr)
    {
        VQC_LOG_DEBUG('E', "OpenSSL cert pointer is null");
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    eCertKeyType type = CERT_KEY_UNKNOWN;
    unsigned int bits = 0;
    unsigned int size = 0;
    const long status = m_pOSSLCert->GetKeyInfo(type, bits, size);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetKeyInfo", status, nullptr, nullptr);
        return CERTIFICATE_ERROR_UNEXPECTED;
    }
    switch (type)
    {
    // The format stays RSA_DIGEST_FORMAT_NONE, as it has a meaning only for RSA keys.
    case CERT_KEY_ECDSA:
        sigalgs = "ECDSA+SHA256:ECDSA+SHA384:ECDSA+SHA512";
        tls13Capable = true;
        return 0;
    case CERT_KEY_RSA:
        // PSS comes first because TLS 1.3 accepts no PKCS#1 v1.5 handshake signatures; the other
        // three serve TLS 1.2. The PSS digests must match those pssParams accepts, or a negotiated
        // algorithm would fail in SignHash.
        sigalgs = "RSA-PSS+SHA256:RSA-PSS+SHA384:RSA-PSS+SHA512:RSA+SHA256:RSA+SHA384:RSA+SHA512";
        tls13Capable = true;
        format = RSA_DIGEST_FORMAT_BARE;
        return 0;
    default:
        VQC_LOG_DEBUG('W', "Unknown key type %d", static_cast<int>(type));
        return CERTIFICATE_ERROR_UNEXPECTED;
    }
}

long CNSSCertificate::SignHash(const unsigned char* hash, unsigned int hashLen, unsigned char* signature,
                               unsigned int& sigLen, eHashAlg alg, eRSAPaddingType padding)
{
    // A null signature is allowed only with sigLen 0, which is how a caller asks for the size.
    if (hash == nullptr || m_pNSSCert == nullptr || (signature == nullptr && sigLen != 0) || m_pOSSLCert == nullptr ||
        !CNSSCertUtils::IsApiInitialized())
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    eCertKeyType type = CERT_KEY_UNKNOWN;
    unsigned int bits = 0;
    unsigned int size = 0;
    long status = m_pOSSLCert->GetKeyInfo(type, bits, size);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetKeyInfo", status, nullptr, nullptr);
        return status;
    }
    // If the key info gives size 256, a call with a null buffer and sigLen 0 returns
    // CERTIFICATE_ERROR_INSUFFICIENT_BUFFER with sigLen set to 256. The caller allocates that much
    // and calls again.
    if (sigLen < size)
    {
        sigLen = size;
        return CERTIFICATE_ERROR_INSUFFICIENT_BUFFER;
    }
    CK_MECHANISM_TYPE mechanism = 0;
    // A writable copy, because SECItem takes a non-const pointer and the PKCS#1 branch replaces
    // the contents.
    std::vector<unsigned char> data(hash, hash + hashLen);
    CK_RSA_PKCS_PSS_PARAMS pss = {};
    SECItem param = {siBuffer, nullptr, 0};
    if (type == CERT_KEY_ECDSA)
    {
        // The hash is signed as it stands; alg and padding are not consulted for ECDSA keys.
        mechanism = CKM_ECDSA;
    }
    else if (type == CERT_KEY_RSA && padding == RSA_PADDING_PKCS1)
    {
        // CKM_RSA_PKCS adds padding but does not record which digest was used, so the hash must
        // first be wrapped with its algorithm identifier. In the standard DigestInfo form a
        // 32-byte SHA-256 hash becomes 51 bytes.
        mechanism = CKM_RSA_PKCS;
        status = COpenSSLCertUtils::GetX509SIGFromHashInfo(hashLen, hash, alg, data);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetX509SIGFromHashInfo", status, nullptr, nullptr);
            return status;
        }
    }
    else if (type == CERT_KEY_RSA && padding == RSA_PADDING_PSS)
    {
        if (!pssParams(alg, pss))
        {
            VQC_LOG_DEBUG('W', "Unsupported hash type");
            return CERTIFICATE_ERROR_SIGN_FAILED;
        }
        mechanism = CKM_RSA_PKCS_PSS;
        // The item points at the local pss, which therefore has to be declared outside this branch
        // to live until the signing call. The other mechanisms pass the empty item.
        param = {siBuffer, reinterpret_cast<unsigned char*>(&pss), sizeof(pss)};
    }
    else
    {
        VQC_LOG_DEBUG('W', type == CERT_KEY_RSA ? "Unsupported padding type" : "Unsupported key type");
        return CERTIFICATE_ERROR_SIGN_FAILED;
    }
    SECKEYPrivateKey* key = Utils::sm_pfPK11_FindKeyByAnyCert(m_pNSSCert, nullptr);
    if (key == nullptr)
    {
        const int error = nssError();
        VQC_LOG_RETURN_CODE('E', "PK11_FindKeyByAnyCert", CERTIFICATE_ERROR_SIGN_FAILED, nullptr, "%s",
                            Utils::GetErrorAsString(error));
        // A bad password gets its own code, so the caller can tell it from a missing key, supply
        // another password through SetPassword and try again.
        return error == SEC_ERROR_BAD_PASSWORD ? CERTIFICATE_ERROR_BAD_PASSWORD : CERTIFICATE_ERROR_SIGN_FAILED;
    }
    // The buffer is checked again against the length NSS reports for the key itself. A result of
    // zero or less is ignored: cast to unsigned, -1 would look like a huge requirement.
    const int needed = Utils::sm_pfPK11_SignatureLen(key);
    if (needed > 0 && sigLen < static_cast<unsigned int>(needed))
    {
        Utils::sm_pfSECKEY_DestroyPrivateKey(key);
        sigLen = static_cast<unsigned int>(needed);
        return CERTIFICATE_ERROR_INSUFFICIENT_BUFFER;
    }
    // The length is the buffer's capacity on the way in and the number of bytes written on the way
    // out, which is why sigLen is taken from it after success.
    SECItem output = {siBuffer, signature, sigLen};
    SECItem input = {siBuffer, data.data(), static_cast<unsigned int>(data.size())};
    const SECStatus signedOk = Utils::sm_pfPK11_SignWithMechanism(key, mechanism, &param, &output, &input);
    Utils::sm_pfSECKEY_DestroyPrivateKey(key);
    if (signedOk != SECSuccess)
    {
        VQC_LOG_RETURN_CODE('E', "PK11_SignWithMechanism", CERTIFICATE_ERROR_SIGN_FAILED, nullptr, "%s",
                            Utils::GetErrorAsString(nssError()));
        return CERTIFICATE_ERROR_SIGN_FAILED;
    }
    sigLen = output.len;
    return 0;
}

long CNSSCertificate::GetSubjectAltName(CSubjectAltName& san) const
{
    // True for an object made with only a store type until Open succeeds.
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

long CNSSCertificate::GetCNList(std::list<std::string>& cns) const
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
