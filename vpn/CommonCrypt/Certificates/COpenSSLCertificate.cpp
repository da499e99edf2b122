/*
 * Wraps one OpenSSL X509 object and answers questions about it: its encodings, key and name data,
 * fingerprints, usage and policy checks, and signatures made with the matching private key. The
 * copying constructor or an Open overload supplies the certificate, and the later methods read
 * that one owned pointer. Results leave through reference parameters, with a status code of 0 for
 * success. GetKeyInfo picks the RSA or EC branch for signature checks, server usage policy and
 * client signing, while GetProperties gathers the facts into a record that GetEntry and
 * VerifySignDate read and then release. Much of the extension, name and date work is delegated to
 * COpenSSLCertUtils.
 */
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

#include "Common/Foundation/Logging/LogMacros.h"
#include "CommonCrypt/CFipsVerifier.h"
#include "CommonCrypt/CHash.h"
#include "CommonCrypt/COpenSSLHash.h"
#include "CommonCrypt/COpensslUtility.h"
#include "CommonCrypt/Certificates/CDecodedCertScope.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "CommonCrypt/Certificates/CSubjectAltName.h"
#include "CommonCrypt/Certificates/CVerifyDistName.h"
#include "CommonCrypt/Certificates/CVerifyTemplateIdentifier.h"
#include "CommonCrypt/Certificates/CertificateOwners.h"
#include "StatusCodes.h"

namespace
{
// Lets a digest context be held in a unique_ptr, so the early returns in the signature checks
// cannot leak it.
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Renders a certificate time through a memory BIO. A null time, a failed allocation or a time
// OpenSSL cannot print gives an empty string instead of an error, so GetProperties carries on with
// an empty text.
std::string printTime(const ASN1_TIME* t)
{
    BIO* bio = BIO_new(BIO_s_mem());
    std::string text;
    if (bio != nullptr && t != nullptr && ASN1_TIME_print(bio, t) == 1)
    {
        char* data = nullptr;
        // The data pointer leads into the BIO's own buffer, which has no terminating NUL. The text
        // therefore has to be copied by length, and before the BIO is freed.
        const long length = BIO_get_mem_data(bio, &data);
        text.assign(data, static_cast<std::size_t>(length));
    }
    BIO_free(bio);
    return text;
}
} // namespace

// Prepares OpenSSL but decodes nothing; one of the Open overloads has to supply the certificate
// before the other methods have anything to read.
COpenSSLCertificate::COpenSSLCertificate(long& status)
{
    COpensslUtility::InitOpenSSL(true);
    status = 0;
}

// Takes a private duplicate, so the caller keeps ownership of x and may free it afterwards. A
// constructor has no return value, so the outcome goes to status, which the caller must check
// before using the object.
COpenSSLCertificate::COpenSSLCertificate(X509* x, long& status)
{
    if (x == nullptr)
    {
        status = CERTIFICATE_ERROR_BAD_PARAMETER;
        return;
    }
    m_pX509 = X509_dup(x);
    if (m_pX509 == nullptr)
    {
        VQC_LOG_DEBUG('E', "Failed to duplicate X509 certificate.");
        status = CERTIFICATE_ERROR_PROVIDER_ERROR;
        return;
    }
    status = 0;
}

// X509_free accepts null, so an object whose Open failed can be destroyed like any other.
COpenSSLCertificate::~COpenSSLCertificate()
{
    X509_free(m_pX509);
}

// Replaces the held certificate with one decoded from DER. A null der is refused before anything
// changes, but once decoding starts the old certificate is gone: after a failure the object is
// empty, and methods that check the pointer report an error.
long COpenSSLCertificate::Open(unsigned int derLen, const unsigned char* der)
{
    if (der == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    X509_free(m_pX509);
    m_pX509 = CDecodedCertScope::Decode(der, static_cast<long>(derLen));
    if (m_pX509 == nullptr)
    {
        VQC_LOG_DEBUG('E', "d2i_X509 %s", COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    return 0;
}

// Same replacement rule as the DER overload, except that the new certificate is a duplicate and
// the caller's x stays the caller's.
long COpenSSLCertificate::Open(const X509* x)
{
    if (x == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    X509_free(m_pX509);
    m_pX509 = X509_dup(const_cast<X509*>(x));
    if (m_pX509 == nullptr)
    {
        VQC_LOG_DEBUG('E', "Failed to duplicate X509 certificate.");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    return 0;
}

// Refused with a fixed code, as are Verify, AddVerificationCert and SignHash below; callers must
// not read any of these as a completed operation.
long COpenSSLCertificate::DeleteFromStore()
{
    return CERTIFICATE_ERROR_NOT_IMPLEMENTED;
}

// Reports success although the password is ignored, unlike its neighbours, which refuse. Success
// here says nothing about whether the password is right.
long COpenSSLCertificate::SetPassword(const char*)
{
    return 0;
}

long COpenSSLCertificate::Verify(eCertContextID, bool, const char*, unsigned int&)
{
    return CERTIFICATE_ERROR_NOT_IMPLEMENTED;
}

long COpenSSLCertificate::AddVerificationCert(unsigned int, const unsigned char*)
{
    return CERTIFICATE_ERROR_NOT_IMPLEMENTED;
}

// Leaves the output buffer and its length untouched, so a caller must not read a signature from
// them.
long COpenSSLCertificate::SignHash(const unsigned char*, unsigned int, unsigned char*, unsigned int&, eHashAlg,
                                   eRSAPaddingType)
{
    return CERTIFICATE_ERROR_NOT_IMPLEMENTED;
}

// ---- DER outputs ----

long COpenSSLCertificate::GetCertDERAlloc(unsigned int& len, unsigned char*& buf) const
{
    // Both outputs are cleared before any check because callDERFunction hands the pointer to an
    // owner before it looks at the status.
    len = 0;
    buf = nullptr;
    if (m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    return COpenSSLCertUtils::GetDERFromX509(m_pX509, len, buf);
}

// Encodes a name in two passes, first to learn the size and then to fill an array of that size.
// The array comes from new[] and passes to the caller. An object without a certificate gives
// CERTIFICATE_ERROR_NULL_POINTER, while a null name in a loaded one counts as a provider error.
long COpenSSLCertificate::nameDERAlloc(const X509_NAME* name, unsigned int& len, unsigned char*& buf) const
{
    len = 0;
    buf = nullptr;
    if (m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    // With a null output pointer i2d_X509_NAME writes nothing and returns the number of bytes it
    // would need; negative means failure.
    const int size = name != nullptr ? i2d_X509_NAME(name, nullptr) : 0;
    if (size <= 0)
    {
        VQC_LOG_RETURN_CODE('E', "i2d_X509_NAME", CERTIFICATE_ERROR_PROVIDER_ERROR, nullptr, nullptr);
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    auto* bytes = new unsigned char[static_cast<std::size_t>(size)]();
    // i2d_X509_NAME moves the pointer it is given past the bytes written, so a separate cursor is
    // passed and bytes keeps the start of the array.
    unsigned char* cursor = bytes;
    i2d_X509_NAME(name, &cursor);
    buf = bytes;
    len = static_cast<unsigned int>(size);
    return 0;
}

// The name is looked up only when a certificate is present; otherwise null goes down and
// nameDERAlloc turns the missing certificate into the status code. The issuer variant works the
// same way.
long COpenSSLCertificate::GetSubjDistNameDERAlloc(unsigned int& len, unsigned char*& buf) const
{
    return nameDERAlloc(m_pX509 != nullptr ? X509_get_subject_name(m_pX509) : nullptr, len, buf);
}

long COpenSSLCertificate::GetIssuerDistNameDERAlloc(unsigned int& len, unsigned char*& buf) const
{
    return nameDERAlloc(m_pX509 != nullptr ? X509_get_issuer_name(m_pX509) : nullptr, len, buf);
}

// Turns the allocating getters into the two-call buffer protocol. Asking with a null buf for a
// 900-byte encoding sets len to 900 and returns CERTIFICATE_ERROR_INSUFFICIENT_BUFFER; a second
// call with 900 bytes copies and returns 0. When the encoding itself fails, len keeps the caller's
// value.
long COpenSSLCertificate::callDERFunction(eOSSLDERAllocFN which, unsigned int& len, unsigned char* buf) const
{
    unsigned int size = 0;
    unsigned char* bytes = nullptr;
    long status = 0;
    switch (which)
    {
    case DER_CERT:
        status = GetCertDERAlloc(size, bytes);
        break;
    case DER_SUBJECT:
        status = GetSubjDistNameDERAlloc(size, bytes);
        break;
    case DER_ISSUER:
        status = GetIssuerDistNameDERAlloc(size, bytes);
        break;
    // Returning here skips the owner below, which is fine because no getter has run and nothing
    // has been allocated.
    default:
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // Takes ownership before the status check, so the error return, the short-buffer return and
    // the copy all release the array.
    const AllocatedBytes owned(bytes);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::callDERFunction", status, nullptr, nullptr);
        return status;
    }
    // The caller's capacity has to be compared before the next line overwrites len with the
    // required size.
    const bool fits = buf != nullptr && len >= size;
    len = size;
    if (!fits)
    {
        return CERTIFICATE_ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buf, bytes, size);
    return 0;
}

long COpenSSLCertificate::GetCertDER(unsigned int& len, unsigned char* buf) const
{
    return callDERFunction(DER_CERT, len, buf);
}

long COpenSSLCertificate::GetSubjDistNameDER(unsigned int& len, unsigned char* buf) const
{
    return callDERFunction(DER_SUBJECT, len, buf);
}

long COpenSSLCertificate::GetIssuerDistNameDER(unsigned int& len, unsigned char* buf) const
{
    return callDERFunction(DER_ISSUER, len, buf);
}

// ---- Certificate facts ----

long COpenSSLCertificate::GetKeyInfo(eCertKeyType& type, unsigned int& bits, unsigned int& size) const
{
    // Set to neutral values first, so after a failure callers see CERT_KEY_UNKNOWN and zeros
    // instead of leftovers. GetProperties relies on this when it copies the type before checking
    // the status.
    type = CERT_KEY_UNKNOWN;
    bits = 0;
    size = 0;
    if (m_pX509 == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509 pointer has not been initialized");
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    // The get0 form lends a key that belongs to the certificate, so it must not be freed here and
    // is valid only as long as m_pX509 is.
    EVP_PKEY* key = X509_get0_pubkey(m_pX509);
    if (key == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509_get_pubkey returned NULL");
        return CERTIFICATE_ERROR_BAD_KEYTYPE;
    }
    // Only plain RSA and EC keys are accepted. A key restricted to RSA-PSS has its own id in
    // OpenSSL and ends up in the default branch.
    switch (EVP_PKEY_get_base_id(key))
    {
    case EVP_PKEY_RSA:
        type = CERT_KEY_RSA;
        break;
    case EVP_PKEY_EC:
        type = CERT_KEY_ECDSA;
        break;
    default:
        return CERTIFICATE_ERROR_BAD_KEYTYPE;
    }
    // bits is the key strength, while size is the largest signature in bytes. A 2048-bit RSA key
    // gives 2048 and 256; a P-256 key gives 256 and 72, because the size counts the DER form of
    // the signature and not raw r and s.
    bits = static_cast<unsigned int>(EVP_PKEY_get_bits(key));
    size = static_cast<unsigned int>(EVP_PKEY_get_size(key));
    return 0;
}

long COpenSSLCertificate::GetCertType(eCertType& type) const
{
    type = CERT_TYPE_UNKNOWN;
    if (m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    bool selfSigned = false;
    const long status = COpenSSLCertUtils::IsSelfSigned(m_pX509, selfSigned);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::IsSelfSigned", status, nullptr, nullptr);
        return status;
    }
    // Self-signed is tested before the CA check, so a self-signed root is reported as
    // CERT_TYPE_SELF_SIGNED and not as CERT_TYPE_CA.
    if (selfSigned)
    {
        type = CERT_TYPE_SELF_SIGNED;
    }
    else
    {
        // X509_check_ca has several positive answers, for instance for a CA recognised by its key
        // usage alone, so the test is for above zero and not for exactly 1.
        type = X509_check_ca(m_pX509) > 0 ? CERT_TYPE_CA : CERT_TYPE_USER;
    }
    return 0;
}

// Hashes the complete DER encoding of the certificate. The result is reset at the start and again
// if the digest fails, so a failed call never leaves a partial hash with a valid-looking length.
long COpenSSLCertificate::GetFingerprint(CERT_HASH& hash, eHashAlg alg) const
{
    hash = CERT_HASH{};
    if (m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    // MD5 is barred in either mode. GetProperties tests the same pair of conditions before asking
    // for an MD5 fingerprint; the two must stay in step, or its whole read would fail here.
    if (alg == HASH_ALG_MD5 && (InFipsMode() || InStrictMode()))
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // The key type is fixed to RSA whatever key the certificate holds, so the digest depends on
    // alg alone.
    const EVP_MD* md = COpenSSLCertUtils::HashEnumToOpenSSLMD(alg, CERT_KEY_RSA);
    if (md == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    unsigned int length = 0;
    if (X509_digest(m_pX509, md, hash.hash, &length) != 1)
    {
        VQC_LOG_RETURN_CODE('E', "X509_digest", CERTIFICATE_ERROR_PROVIDER_ERROR, nullptr, nullptr);
        hash = CERT_HASH{};
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    hash.hashAlg = alg;
    hash.hashLen = length;
    return 0;
}

// Logs every nonzero status, including CERTIFICATE_ERROR_NO_SUCH_ENTRY. GetProperties and
// VerifyUsagePolicy call the helper directly instead and accept that code as a certificate without
// key usage.
long COpenSSLCertificate::GetKUFromCert(unsigned long& keyUsage) const
{
    keyUsage = 0;
    const long status = COpenSSLCertUtils::GetKUFromCert(m_pX509, keyUsage);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetKUFromCert", status, nullptr, nullptr);
    }
    return status;
}

long COpenSSLCertificate::GetEKUFromCert(std::list<std::string>& ekus) const
{
    ekus.clear();
    const long status = COpenSSLCertUtils::GetEKUFromCert(m_pX509, ekus);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetEKUFromCert", status, nullptr, nullptr);
    }
    return status;
}

long COpenSSLCertificate::GetCNList(std::list<std::string>& cns) const
{
    cns.clear();
    const long status = COpenSSLCertUtils::GetCNList(m_pX509, cns);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetCNList", status, nullptr, nullptr);
    }
    return status;
}

long COpenSSLCertificate::GetSubjectAltName(CSubjectAltName& san) const
{
    san.Clear();
    const long status = CSubjectAltNameParser<X509>::ParseContext(san, m_pX509);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSubjectAltNameParser::ParseContext", status, nullptr, nullptr);
    }
    return status;
}

// Differs from GetSubjectAltName in checking for a missing certificate itself and in not logging;
// GetProperties calls this one and writes its own log line.
long COpenSSLCertificate::GetAltNameExtensions(CSubjectAltName& san) const
{
    san.Clear();
    if (m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    return CSubjectAltNameParser<X509>::ParseContext(san, m_pX509);
}

// Appends the web and directory addresses of the CRL distribution points to props, which stays the
// caller's. A certificate without usable points is a success with nothing added.
long COpenSSLCertificate::processCRLDistributionPoint(const X509* x, CERT_PROPERTIES* props)
{
    if (x == nullptr || props == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // The decoded list is a fresh allocation that has to be released at the end. Null covers an
    // absent extension as well as one that is repeated or cannot be decoded, and each of these
    // returns 0.
    auto* points = static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(x, NID_crl_distribution_points, nullptr, nullptr));
    if (points == nullptr)
    {
        return 0;
    }
    for (int i = 0; i < sk_DIST_POINT_num(points); ++i)
    {
        const DIST_POINT* point = sk_DIST_POINT_value(points, i);
        // Type 0 is the full-name form, the one whose union member is a list of general names. The
        // other form holds a name relative to the issuer, so reading fullname from it would
        // misinterpret the union.
        if (point == nullptr || point->distpoint == nullptr || point->distpoint->type != 0)
        {
            continue;
        }
        const GENERAL_NAMES* names = point->distpoint->name.fullname;
        for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j)
        {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
            if (name == nullptr || name->type != GEN_URI || name->d.uniformResourceIdentifier == nullptr)
            {
                continue;
            }
            // An ASN.1 string carries its own length and need not end in NUL. strnlen keeps the
            // read within that length and also cuts the text at the first embedded NUL.
            const auto* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.uniformResourceIdentifier));
            const std::string uri(
                data, strnlen(data, static_cast<std::size_t>(ASN1_STRING_length(name->d.uniformResourceIdentifier))));
            // The lower-case copy serves the scheme test alone; the address is stored in its
            // original spelling because the path may be case-sensitive.
            std::string lower = uri;
            for (char& c : lower)
            {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            if (lower.find("http") != std::string::npos ||
                (lower.find("ldap") != std::string::npos && lower.find("ldap:///") == std::string::npos))
            {
                props->crlDistributionPoints.push_back(uri);
            }
        }
    }
    CRL_DIST_POINTS_free(points);
    return 0;
}

// Builds a new record and hands it out as a raw pointer. props must be null on entry, otherwise
// the call is refused so that an existing record is not overwritten and lost. A failure after the
// allocation leaves the partly filled record in props, so the caller has to call FreeProperties on
// both outcomes.
long COpenSSLCertificate::GetProperties(CERT_PROPERTIES*& props) const
{
    if (m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    if (props != nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    props = new CERT_PROPERTIES();
    eCertKeyType keyType = CERT_KEY_UNKNOWN;
    unsigned int signatureSize = 0;
    long status = GetKeyInfo(keyType, props->keySize, signatureSize);
    props->keyType = keyType;
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetKeyInfo", status, nullptr, nullptr);
        return status;
    }
    status = COpenSSLCertUtils::GetX509NameString(X509_get_subject_name(m_pX509), COpenSSLCertUtils::kOneLineFlags,
                                                  props->subject);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetX509NameString", status, nullptr, nullptr);
        return status;
    }
    const X509_NAME* issuer = X509_get_issuer_name(m_pX509);
    // An empty issuer ends the read early with success. Just the key data and the subject are set
    // by then; names, dates, serial and fingerprints keep their initial values, so a status of 0
    // does not prove that every field was read.
    if (X509_NAME_entry_count(issuer) == 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::X509_NAME_entry_count", 0, nullptr, nullptr);
        return 0;
    }
    status = COpenSSLCertUtils::GetX509NameString(issuer, COpenSSLCertUtils::kOneLineFlags, props->issuer);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetX509NameString", status, nullptr, nullptr);
        return status;
    }
    const X509_NAME* subject = X509_get_subject_name(m_pX509);
    const std::pair<int, std::string*> fields[] = {
        {NID_commonName, &props->commonName},    {NID_pkcs9_emailAddress, &props->email},
        {NID_domainComponent, &props->domain},   {NID_organizationalUnitName, &props->dept},
        {NID_organizationName, &props->company}, {NID_stateOrProvinceName, &props->stateProvince},
        {NID_countryName, &props->country},
    };
    for (const auto& [nid, field] : fields)
    {
        // Restarting at -1 for each field makes the search begin at the first entry, and one call
        // is made per field. With OU=Sales and OU=Lab in that order, dept becomes "Sales".
        int position = -1;
        status = COpenSSLCertUtils::GetDistNameStringByNID(subject, nid, *field, position);
        // An attribute the subject lacks is normal and leaves the loop running; any other code
        // aborts the read.
        if (status != 0 && status != CERTIFICATE_ERROR_NO_SUCH_ENTRY)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetDistNameStringByNID", status, nullptr, nullptr);
            return status;
        }
    }
    CSubjectAltName san;
    status = GetAltNameExtensions(san);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetAltNameExtensions", status, nullptr, nullptr);
        return status;
    }
    props->emailNames = san.m_emailNames;
    props->dnsNames = san.m_dnsNames;
    props->ipAddresses = san.m_ipAddresses;
    status = processCRLDistributionPoint(m_pX509, props);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::processCRLDistributionPoint", status, nullptr, nullptr);
        return status;
    }
    if (!props->commonName.empty() && inet_addr(props->commonName.c_str()) != INADDR_NONE)
    {
        props->ipAddr = props->commonName;
    }
    // Date problems do not fail the read: a time the helper cannot interpret becomes 0, and
    // printTime leaves the matching text empty.
    props->notBefore = COpenSSLCertUtils::ASN1_UTCTIME_get(X509_get0_notBefore(m_pX509));
    props->notAfter = COpenSSLCertUtils::ASN1_UTCTIME_get(X509_get0_notAfter(m_pX509));
    props->notBeforeText = printTime(X509_get0_notBefore(m_pX509));
    props->notAfterText = printTime(X509_get0_notAfter(m_pX509));
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(m_pX509), nullptr);
    if (serial == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "ASN1_INTEGER_to_BN", CERTIFICATE_ERROR_PROVIDER_ERROR, nullptr, nullptr);
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // The text is upper-case hex with two digits per byte, so serial 10 becomes "0A" and 4660
    // becomes "1234". OpenSSL allocates it, hence OPENSSL_free after the copy. If the conversion
    // fails, the field stays unset and the read continues.
    char* serialText = BN_bn2hex(serial);
    BN_free(serial);
    if (serialText != nullptr)
    {
        props->serialNumber = serialText;
        OPENSSL_free(serialText);
    }
    unsigned long keyUsage = 0;
    status = COpenSSLCertUtils::GetKUFromCert(m_pX509, keyUsage);
    // The key usage extension is optional, so its absence is accepted; another error ends the
    // read.
    if (status != 0 && status != CERTIFICATE_ERROR_NO_SUCH_ENTRY)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetKUFromCert", status, nullptr, nullptr);
        return status;
    }
    props->keyUsage = static_cast<unsigned int>(keyUsage);
    eCertType certType = CERT_TYPE_UNKNOWN;
    status = GetCertType(certType);
    props->certType = certType;
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetCertType", status, nullptr, nullptr);
        return status;
    }
    if (!InFipsMode() && !InStrictMode())
    {
        // Qualifying the call runs the base-class version on the record's field, not the
        // GetFingerprint defined above. The mode check around it matters because a refused MD5
        // would abort the read before the SHA-1 fingerprint.
        status = CCertificate::GetFingerprint(props->md5Fingerprint, HASH_ALG_MD5);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertificate::GetFingerprint", status, nullptr, nullptr);
            return status;
        }
    }
    status = CCertificate::GetFingerprint(props->sha1Fingerprint, HASH_ALG_SHA1);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::GetFingerprint", status, nullptr, nullptr);
    }
    return status;
}

// Releases a record from GetProperties and nulls the caller's pointer, so a repeated call is
// refused with CERTIFICATE_ERROR_BAD_PARAMETER and cannot free the record twice.
long COpenSSLCertificate::FreeProperties(CERT_PROPERTIES*& props) const
{
    if (props == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // The record's one release: GetProperties handed it out as a raw pointer.
    const std::unique_ptr<CERT_PROPERTIES> owned(props);
    props = nullptr;
    return 0;
}

// Condenses the properties into a small fixed-size record that the caller owns. entry stays null
// until everything has succeeded, so a failed call leaves nothing to release.
long COpenSSLCertificate::GetEntry(CERT_ENTRY*& entry) const
{
    entry = nullptr;
    if (m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    CERT_PROPERTIES* props = nullptr;
    const long status = GetProperties(props);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetProperties", status, nullptr, nullptr);
        // Releases whatever the failed read left; null is refused harmlessly.
        (void)FreeProperties(props);
        return status;
    }
    auto* record = new CERT_ENTRY();
    record->storeType = m_storeType;
    // The hash of an entry is taken over the serial number's bytes, not over the certificate. It
    // differs from the SHA-1 fingerprint in GetProperties, and certificates from different issuers
    // that share a serial number get the same value.
    const ASN1_INTEGER* serial = X509_get0_serialNumber(m_pX509);
    unsigned int length = 0;
    EVP_Digest(ASN1_STRING_get0_data(serial), static_cast<std::size_t>(ASN1_STRING_length(serial)), record->hash.hash,
               &length, EVP_sha1(), nullptr);
    record->hash.hashAlg = HASH_ALG_SHA1;
    record->hash.hashLen = length;
    // Longer texts are cut to fit. strncpy adds no terminator when it fills its limit, so the last
    // byte, which is never written here, must already be zero from the record's
    // value-initialisation.
    std::strncpy(record->subject, props->subject.c_str(), sizeof(record->subject) - 1);
    std::strncpy(record->commonName, props->commonName.c_str(), sizeof(record->commonName) - 1);
    // props is set here, so releasing it cannot fail.
    (void)FreeProperties(props);
    entry = record;
    return 0;
}

// ---- Checks ----

long COpenSSLCertificate::VerifyKeyUsage(const char* criteria) const
{
    // A missing criteria string and a missing certificate give the same code, here and in the
    // three checks that follow, so the caller cannot tell them apart by status.
    if (criteria == nullptr || m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const long status = COpenSSLCertUtils::VerifyKeyUsage(m_pX509, criteria);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::VerifyKeyUsage", status, nullptr, nullptr);
    }
    return status;
}

long COpenSSLCertificate::VerifyExtKeyUsage(const char* criteria) const
{
    if (criteria == nullptr || m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // The final true requires every usage named in criteria to be present. VerifyUsagePolicy
    // passes false for IPsec, where one match is enough.
    const long status = COpenSSLCertUtils::VerifyExtKeyUsage(m_pX509, criteria, true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::VerifyExtKeyUsage", status, nullptr, nullptr);
    }
    return status;
}

long COpenSSLCertificate::VerifyDistName(const char* criteria) const
{
    if (criteria == nullptr || m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    return CVerifyDistName::Verify(criteria, m_pX509);
}

long COpenSSLCertificate::VerifyTemplateIdentifier(const char* criteria) const
{
    if (criteria == nullptr || m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const long status = CVerifyTemplateIdentifier::Verify(criteria, m_pX509);
    // Replaces a status from the tunnel-scope family by the template check's own failure code, so
    // callers of this method can compare against a certificate code. Other results pass through
    // unchanged.
    return status == TUNNELSCOPESTATUS_ERROR_TUNNEL_SCOPE_UNDEFINED
               ? CERTIFICATE_ERROR_VERIFY_TEMPLATE_IDENTIFIER_FAILED
               : status;
}

long COpenSSLCertificate::VerifySignDate(unsigned long time) const
{
    CERT_PROPERTIES* props = nullptr;
    // The dates come from a full property read, so a failure in an unrelated field, such as an
    // unsupported key type, fails the date check too.
    const long status = GetProperties(props);
    if (status != 0)
    {
        // Releases whatever the failed read left; null is refused harmlessly.
        (void)FreeProperties(props);
        return status;
    }
    // Signed comparison: validity dates before 1970 are negative.
    const auto when = static_cast<std::int64_t>(time);
    // Both ends belong to the validity period. With notBefore 1000 and notAfter 2000, the times
    // 1000 and 2000 are accepted and 2001 gives CERTIFICATE_ERROR_INVALID_TIMESTAMP.
    const bool inside = when >= props->notBefore && when <= props->notAfter;
    // props is set here, so releasing it cannot fail.
    (void)FreeProperties(props);
    return inside ? 0 : CERTIFICATE_ERROR_INVALID_TIMESTAMP;
}

long COpenSSLCertificate::IsFIPSCompliant(unsigned int& confirmReasons) const
{
    return IsFIPSCompliant(m_pX509, confirmReasons);
}

// The verdict is in confirmReasons, not in the return value: a certificate that breaks the rules
// still returns 0. Bits are added with OR and never cleared, so the caller starts from a known
// value and may collect reasons over several certificates. An MD5 signature with a 1024-bit RSA
// key sets the FIPS, signature-algorithm and key-length bits together.
long COpenSSLCertificate::IsFIPSCompliant(X509* x, unsigned int& confirmReasons)
{
    if (x == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL X509 object pointer");
        confirmReasons |= CERT_CONFIRM_NOT_FIPS;
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    // These are digest ids, not combined signature ids, so one entry covers that digest with RSA
    // as well as with ECDSA. Any nonzero result from VerifyDigest, including a digest it cannot
    // determine, counts as not compliant.
    static const std::list<int> kAllowed = {NID_sha1,     NID_sha224,     NID_sha256,     NID_sha384,
                                            NID_sha512,   NID_sha512_224, NID_sha512_256, NID_sha3_224,
                                            NID_sha3_256, NID_sha3_384,   NID_sha3_512};
    if (COpenSSLCertUtils::VerifyDigest(x, kAllowed) != 0)
    {
        confirmReasons |= CERT_CONFIRM_NOT_FIPS | CERT_CONFIRM_SIGNATURE_ALGORITHM;
    }
    // The 2048-bit floor concerns RSA; keys of other types pass VerifyKeySize whatever their
    // length.
    if (COpenSSLCertUtils::VerifyKeySize(x, 2048) != 0)
    {
        confirmReasons |= CERT_CONFIRM_NOT_FIPS | CERT_CONFIRM_KEY_TOO_SHORT;
    }
    return 0;
}

// Derives from the key type which signature algorithms a TLS client can offer with this
// certificate. RSA also asks for RSA_DIGEST_FORMAT_PADDED_BLOCK, while ECDSA leaves the format at
// none. A GetKeyInfo failure is reported as CERTIFICATE_ERROR_UNEXPECTED, so the original code is
// found in the log alone.
long COpenSSLCertificate::GetClientSignCapabilities(std::string& sigalgs, bool& tls13Capable, eRSADigestFormat& format)
{
    sigalgs.clear();
    tls13Capable = false;
    format = RSA_DIGEST_FORMAT_NONE;
    eCertKeyType type = CERT_KEY_UNKNOWN;
    unsigned int bits = 0;
    unsigned int size = 0;
    const long status = GetKeyInfo(type, bits, size);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetKeyInfo", status, nullptr, nullptr);
        return CERTIFICATE_ERROR_UNEXPECTED;
    }
    if (type == CERT_KEY_ECDSA)
    {
        for (const char* alg : {"ECDSA+SHA256", "ECDSA+SHA384", "ECDSA+SHA512"})
        {
            AddSigalgToList(alg, sigalgs);
        }
        tls13Capable = true;
        return 0;
    }
    if (type == CERT_KEY_RSA)
    {
        // The RSA-PSS entries are needed for tls13Capable to hold, since TLS 1.3 does not allow
        // PKCS#1 v1.5 in handshake signatures; the plain RSA entries serve TLS 1.2.
        for (const char* alg :
             {"RSA-PSS+SHA256", "RSA-PSS+SHA384", "RSA-PSS+SHA512", "RSA+SHA256", "RSA+SHA384", "RSA+SHA512"})
        {
            AddSigalgToList(alg, sigalgs);
        }
        tls13Capable = true;
        format = RSA_DIGEST_FORMAT_PADDED_BLOCK;
        return 0;
    }
    // GetKeyInfo succeeds for RSA and EC alone, so this point is reached only if it learns a
    // further key type without a branch being added above.
    VQC_LOG_DEBUG('W', "Unknown key type %d", static_cast<int>(type));
    return CERTIFICATE_ERROR_UNEXPECTED;
}

long COpenSSLCertificate::VerifyKeySize(unsigned int minBits) const
{
    const long status = COpenSSLCertUtils::VerifyKeySize(m_pX509, minBits);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::VerifyKeySize", status, nullptr, nullptr);
    }
    return status;
}

// Asks about the default library context, which is what null selects. Together with InStrictMode
// it decides whether MD5 fingerprints are allowed.
bool COpenSSLCertificate::InFipsMode()
{
    return EVP_default_properties_is_fips_enabled(nullptr) != 0;
}

bool COpenSSLCertificate::InStrictMode()
{
    return CFipsVerifier::IsStrict();
}

// ---- Signatures ----

long COpenSSLCertificate::VerifySignature(const unsigned char* data, unsigned int dataLen,
                                          const unsigned char* signature, unsigned int sigLen) const
{
    // Takes the data itself, not a digest; the helper hashes it. For RSA the signature names the
    // digest, and for ECDSA the curve size selects it, with the signature as raw r and s.
    // VerifyBufferSignature uses other conventions, so the two are not interchangeable.
    if (data == nullptr || signature == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    if (m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    eCertKeyType type = CERT_KEY_UNKNOWN;
    unsigned int bits = 0;
    unsigned int size = 0;
    const long status = GetKeyInfo(type, bits, size);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetKeyInfo", status, nullptr, nullptr);
        return status;
    }
    if (type == CERT_KEY_RSA)
    {
        return verifySignature_RSA(data, dataLen, signature, sigLen);
    }
    if (type == CERT_KEY_ECDSA)
    {
        return verifySignature_ECDSA(data, dataLen, signature, sigLen, bits);
    }
    VQC_LOG_DEBUG('E', "Invalid key type for signature");
    return CERTIFICATE_ERROR_SIGN_VERIFY_FAILED;
}

// Opens the signature with the public key, reads the digest algorithm and value stored inside,
// hashes data with that algorithm and compares the two. The caller therefore never states which
// digest was used. Failures before the comparison use other codes than a plain mismatch, which is
// CERTIFICATE_ERROR_SIGN_VERIFY_FAILED.
long COpenSSLCertificate::verifySignature_RSA(const unsigned char* data, unsigned int dataLen,
                                              const unsigned char* signature, unsigned int sigLen) const
{
    EVP_PKEY* key = X509_get0_pubkey(m_pX509);
    if (key == nullptr)
    {
        VQC_LOG_DEBUG('E', "Could not retrieve key");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
    {
        VQC_LOG_DEBUG('E', "Could not retrieve signature");
        return CERTIFICATE_ERROR_UNEXPECTED;
    }
    // An RSA signature is exactly as long as the modulus, 256 bytes for a 2048-bit key. The check
    // also guarantees that the buffer sized from sigLen below can hold whatever the recovery
    // writes.
    if (sigLen != static_cast<unsigned int>(EVP_PKEY_get_size(key)))
    {
        VQC_LOG_DEBUG('E', "Invalid signature length");
        return CERTIFICATE_ERROR_INVALID_SIGNATURE;
    }
    // Recover the DigestInfo with the public key (PKCS#1 v1.5, type 1).
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    std::vector<unsigned char> recovered(sigLen);
    // Goes in as the buffer's capacity and comes back as the length of the recovered structure.
    // For SHA-256 under a 2048-bit key it changes from 256 to 51, a 19-byte header plus the
    // 32-byte digest.
    std::size_t recoveredLen = recovered.size();
    // The chain stops at the first failing step, so a null context is never used and the padding
    // is set before the recovery. The context is freed after it on both outcomes.
    const bool opened = ctx != nullptr && EVP_PKEY_verify_recover_init(ctx) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                        EVP_PKEY_verify_recover(ctx, recovered.data(), &recoveredLen, signature, sigLen) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!opened)
    {
        VQC_LOG_RETURN_CODE('E', "RSA_public_decrypt", CERTIFICATE_ERROR_INVALID_SIGNATURE, nullptr, nullptr);
        return CERTIFICATE_ERROR_INVALID_SIGNATURE;
    }
    const unsigned char* cursor = recovered.data();
    X509_SIG* digestInfo = d2i_X509_SIG(nullptr, &cursor, static_cast<long>(recoveredLen));
    if (digestInfo == nullptr)
    {
        VQC_LOG_DEBUG('E', "d2i_X509_SIG %s", COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTIFICATE_ERROR_UNEXPECTED;
    }
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    // Both pointers are borrowed from digestInfo and become invalid once it is freed, so the
    // comparison has to finish first.
    X509_SIG_get0(digestInfo, &algorithm, &digest);
    const ASN1_OBJECT* oid = nullptr;
    int parameterType = 0;
    X509_ALGOR_get0(&oid, &parameterType, nullptr, algorithm);
    // From here on errors set status instead of returning, so that each path reaches the single
    // X509_SIG_free below.
    long status = 0;
    const EVP_MD* md = nullptr;
    // The algorithm parameter must be an explicit ASN.1 NULL. An absent parameter has a different
    // type value and is refused like any other.
    if (parameterType != V_ASN1_NULL)
    {
        VQC_LOG_DEBUG('E', "Invalid parameter for signature algorithm");
        status = CERTIFICATE_ERROR_INVALID_SIGNATURE;
    }
    else if ((md = EVP_get_digestbyname(OBJ_nid2sn(OBJ_obj2nid(oid)))) == nullptr)
    {
        VQC_LOG_DEBUG('E', "Could not retrieve digest algorithm");
        status = CERTIFICATE_ERROR_INVALID_SIGNATURE;
    }
    else
    {
        unsigned char computed[EVP_MAX_MD_SIZE] = {};
        unsigned int computedLen = 0;
        if (EVP_Digest(data, dataLen, computed, &computedLen, md, nullptr) != 1)
        {
            VQC_LOG_RETURN_CODE('E', "EVP_Digest", CERTIFICATE_ERROR_INVALID_SIGNATURE, nullptr, nullptr);
            status = CERTIFICATE_ERROR_INVALID_SIGNATURE;
        }
        else if (computedLen != static_cast<unsigned int>(ASN1_STRING_length(digest)))
        {
            // Checking the length first keeps the comparison inside the stored digest: with
            // SHA-256 named, 32 bytes are computed and a stored value of 20 is refused here. The
            // comparison itself uses CRYPTO_memcmp, whose running time does not depend on where
            // the bytes differ.
            VQC_LOG_DEBUG('E', "Invalid signature length");
            status = CERTIFICATE_ERROR_SIGN_VERIFY_FAILED;
        }
        else if (CRYPTO_memcmp(computed, ASN1_STRING_get0_data(digest), computedLen) != 0)
        {
            VQC_LOG_DEBUG('E', "Signature verification failed");
            status = CERTIFICATE_ERROR_SIGN_VERIFY_FAILED;
        }
    }
    X509_SIG_free(digestInfo);
    return status;
}

// Verifies a raw r||s signature over data. VerifySignature passes the key's bit count, which alone
// selects the digest, so a signer must have used the digest paired with its curve size.
long COpenSSLCertificate::verifySignature_ECDSA(const unsigned char* data, unsigned int dataLen,
                                                const unsigned char* signature, unsigned int sigLen,
                                                unsigned int keyBits) const
{
    EVP_PKEY* key = X509_get0_pubkey(m_pX509);
    if (key == nullptr)
    {
        VQC_LOG_DEBUG('E', "Could not retreive public key");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    // The pairs are 256 with SHA-256, 384 with SHA-384 and 521 with SHA-512. The last curve size
    // really is 521, not 512. Any other size leaves md null and is refused.
    const EVP_MD* md = keyBits == 256   ? EVP_sha256()
                       : keyBits == 384 ? EVP_sha384()
                       : keyBits == 521 ? EVP_sha512()
                                        : nullptr;
    if (md == nullptr)
    {
        VQC_LOG_DEBUG('E', "Invalid or unsupported key length");
        return CERTIFICATE_ERROR_INVALID_KEY_LENGTH;
    }
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx)
    {
        VQC_LOG_DEBUG('E', "Could not create MD_CTX");
        return CERTIFICATE_ERROR_MEMALLOC_FAILED;
    }
    std::vector<unsigned char> der;
    // OpenSSL verifies the DER form, so the raw signature is converted first. A 64-byte input is
    // split into halves of 32 bytes each for r and s.
    const long status =
        COpenSSLCertUtils::GetECDSASigFromRawSig(std::vector<unsigned char>(signature, signature + sigLen), der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetECDSASigFromRawSig", status, nullptr, nullptr);
        return status;
    }
    // EVP_DigestVerify returns 1 for a match, 0 for a mismatch and may return a negative value for
    // an error, hence the comparison with 1. All of these failures share one status code.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) != 1 ||
        EVP_DigestVerify(ctx.get(), der.data(), der.size(), data, dataLen) != 1)
    {
        VQC_LOG_DEBUG('E', "EVP_VerifyFinal %s", COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTIFICATE_ERROR_SIGN_VERIFY_FAILED;
    }
    return 0;
}

// Checks a signature with SHA-256 whatever the key size and passes it to OpenSSL as it is, so an
// EC signature must already be in DER form. Unlike VerifySignature, it also refuses empty data.
long COpenSSLCertificate::VerifyBufferSignature(const unsigned char* data, unsigned int dataLen,
                                                const unsigned char* signature, unsigned int sigLen)
{
    if (data == nullptr || signature == nullptr || dataLen == 0 || sigLen == 0)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx)
    {
        VQC_LOG_DEBUG('E', "Could not create MD_CTX");
        return CERTIFICATE_ERROR_MEMALLOC_FAILED;
    }
    EVP_PKEY* key = m_pX509 != nullptr ? X509_get0_pubkey(m_pX509) : nullptr;
    if (key == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509_get_pubkey");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    int result = EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key);
    if (result == 1)
    {
        // Runs only after a successful initialisation; otherwise result keeps the initialisation
        // error and the log below shows that value.
        result = EVP_DigestVerify(ctx.get(), signature, sigLen, data, dataLen);
    }
    if (result != 1)
    {
        VQC_LOG_RETURN_CODE('E', "EVP_VerifyFinal", CERTIFICATE_ERROR_SIGN_VERIFY_FAILED, nullptr, "err (%d)", result);
        return CERTIFICATE_ERROR_SIGN_VERIFY_FAILED;
    }
    return 0;
}

// ---- Server-certificate policy ----

long COpenSSLCertificate::VerifyUsagePolicy(eCertContextID context) const
{
    // The policy concerns server and IPsec certificates. Any other context is accepted unexamined,
    // even when no certificate is loaded.
    if (context != CERT_CONTEXT_SERVER && context != CERT_CONTEXT_IPSEC)
    {
        return 0;
    }
    if (m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    unsigned long keyUsage = 0;
    long status = COpenSSLCertUtils::GetKUFromCert(m_pX509, keyUsage);
    // A missing key usage extension, or one with no bits set, imposes no restriction. The check
    // then goes on to the extended key usage below instead of ending here.
    if (status == CERTIFICATE_ERROR_NO_SUCH_ENTRY || (status == 0 && keyUsage == 0))
    {
        VQC_LOG_DEBUG('I', "No key usage extension (KU) in server certificate");
    }
    else if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetKUFromCert", status, nullptr, nullptr);
        return status;
    }
    else
    {
        eCertKeyType type = CERT_KEY_UNKNOWN;
        unsigned int bits = 0;
        unsigned int size = 0;
        status = GetKeyInfo(type, bits, size);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetKeyInfo", status, nullptr, nullptr);
            return status;
        }
        // ECDSA needs the 0x80 bit and nothing more.
        if (type == CERT_KEY_ECDSA && (keyUsage & 0x80) == 0)
        {
            VQC_LOG_DEBUG('W', "Unacceptable key usage extension (KU=0x%lx) in ECDSA server certificate", keyUsage);
            return CERTIFICATE_ERROR_VERIFY_POLICY_FAILED;
        }
        // RSA needs 0x80 plus at least one of the two bits in 0x28, which are 0x20 and 0x08.
        // Values 0xA0 and 0x88 pass, while 0x80 alone and 0x20 alone are refused.
        if (type == CERT_KEY_RSA && ((keyUsage & 0x80) == 0 || (keyUsage & 0x28) == 0))
        {
            VQC_LOG_DEBUG('W', "Unacceptable key usage extension (KU=0x%lx) in RSA server certificate", keyUsage);
            return CERTIFICATE_ERROR_VERIFY_POLICY_FAILED;
        }
        if (type != CERT_KEY_ECDSA && type != CERT_KEY_RSA)
        {
            VQC_LOG_DEBUG('E', "Unable to determine server certificate key type - %d", static_cast<int>(type));
            return CERTIFICATE_ERROR_VERIFY_POLICY_FAILED;
        }
    }
    const bool server = context == CERT_CONTEXT_SERVER;
    // The last argument switches between all and any. A TLS server must have serverAuth; for IPsec
    // either serverAuth or ikeIntermediate is enough.
    status =
        COpenSSLCertUtils::VerifyExtKeyUsage(m_pX509, server ? "serverAuth" : "serverAuth,ikeIntermediate", server);
    // A usage mismatch is translated, so callers see the same policy code for key usage and
    // extended key usage. An absent extension, handled next, is accepted.
    if (status == CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_FAILED)
    {
        return CERTIFICATE_ERROR_VERIFY_POLICY_FAILED;
    }
    if (status == CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_NOT_FOUND)
    {
        VQC_LOG_DEBUG('I', "No enhanced key usage extension (EKU) in server certificate");
        return 0;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::VerifyExtKeyUsage", status, nullptr, nullptr);
    }
    return status;
}

long COpenSSLCertificate::VerifyCertificatePinPolicy(const std::list<std::string>& pins, std::string& pin,
                                                     std::string& names) const
{
    // Computes the pin of this certificate's public key and looks for it in pins. Once computed,
    // pin and names stay filled even when no entry matches, so the caller can report what was
    // presented.
    pin.clear();
    names.clear();
    if (pins.empty())
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    if (m_pX509 == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509 pointer has not been initialized");
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    std::list<std::string> cns;
    // The names serve messages and do not affect the verdict, so a failed lookup is replaced by a
    // fixed word. Common names "a" and "b" are joined as "a, b".
    if (COpenSSLCertUtils::GetCNList(m_pX509, cns) == 0)
    {
        for (const auto& cn : cns)
        {
            names += (names.empty() ? "" : ", ") + cn;
        }
    }
    else
    {
        names = "Indeterminate";
    }
    // The pin covers the public key structure, not the whole certificate, so a renewed certificate
    // with the same key still matches.
    std::vector<unsigned char> spki;
    long status = COpenSSLCertUtils::GetSubjectPublicKeyInfo(m_pX509, spki);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetSubjectPublicKeyInfo", status, nullptr, "CN: %s",
                            names.c_str());
        return status;
    }
    // The constructor reports through status, and each later step runs only while it is 0. One
    // error branch therefore covers creation, update and final hash.
    COpenSSLHash hash(status, "sha512");
    const unsigned int length = static_cast<unsigned int>(spki.size());
    if (status == 0)
    {
        status = hash.Update(spki.data(), length);
    }
    if (status == 0)
    {
        status = hash.GetHash(pin);
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHash::GetHash", status, nullptr, "CN: %s", names.c_str());
        return status;
    }
    for (const auto& candidate : pins)
    {
        // This is an exact text comparison, so configured pins must use the same text form and
        // letter case that GetHash produces.
        if (candidate == pin)
        {
            return 0;
        }
    }
    return CERTIFICATE_ERROR_VERIFY_CERT_PIN_CHECK_FAILED;
}

// Reports whether a NUL character is followed by more text, which would make code that stops at
// NUL see a shorter name than the certificate holds. A NUL in the last position is not counted.
// Null input and a BMPString of odd length also give false.
bool COpenSSLCertificate::nullPrefixExists(const ASN1_STRING* text)
{
    if (text == nullptr)
    {
        VQC_LOG_DEBUG('E', "Bad Parameter");
        return false;
    }
    const unsigned char* data = ASN1_STRING_get0_data(text);
    const int length = ASN1_STRING_length(text);
    // BMPString uses two bytes per character, and plain Latin letters have a zero high byte: "A"
    // is 00 41. A single zero byte is normal there, so whole pairs have to be tested.
    if (ASN1_STRING_type(text) == V_ASN1_BMPSTRING)
    {
        if (length % 2 != 0)
        {
            VQC_LOG_DEBUG('E', "Bad Parameter");
            return false;
        }
        // Stops before the last character. For the bytes 00 41 00 00 00 42 the pair at index 2 is
        // a hit; in 00 41 00 00 the zero pair comes last and is never tested.
        for (int i = 0; i + 2 < length; i += 2)
        {
            if (data[i] == 0 && data[i + 1] == 0)
            {
                return true;
            }
        }
        return false;
    }
    // The bound leaves out the last byte: a, NUL, b is found at index 1, while in a, b, NUL the
    // loop ends before reaching the NUL.
    for (int i = 0; i + 1 < length; ++i)
    {
        if (data[i] == 0)
        {
            return true;
        }
    }
    return false;
}

// Looks for embedded NUL characters first in the subject, through its printed form, and then in
// the e-mail and DNS alternative names, through their raw bytes. A certificate without alternative
// names passes on the subject alone.
long COpenSSLCertificate::AnalyzeForSecurityThreat()
{
    if (m_pX509 == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const X509_NAME* subject = X509_get_subject_name(m_pX509);
    if (subject == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509_get_subject_name");
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    std::string text;
    const long status = COpenSSLCertUtils::GetX509NameString(subject, COpenSSLCertUtils::kOneLineFlags, text);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetX509NameString", status, nullptr, nullptr);
        return status;
    }
    // The search is for two characters, a backslash and a zero, because the one-line format
    // escapes control characters as a backslash and two hex digits. A NUL appears as \00; other
    // codes below 0x10, such as a line feed printed as \0A, match as well.
    if (text.find("\\0") != std::string::npos)
    {
        VQC_LOG_DEBUG('E', "Null character prefix attack detected");
        return CERTIFICATE_ERROR_SECURITY_THREAT_DETECTED;
    }
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(m_pX509, NID_subject_alt_name, nullptr, nullptr));
    bool threat = false;
    // The null test covers a certificate without the extension, and the loop ends at the first
    // hit. The result is kept in threat so that the decoded list is freed before either return.
    for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names) && !threat; ++i)
    {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        // The type is tested before the value because d is a union: ia5 is the valid member for
        // e-mail and DNS names, but an IP address or directory name stores something else there.
        if (name != nullptr && (name->type == GEN_EMAIL || name->type == GEN_DNS) && name->d.ia5 != nullptr &&
            ASN1_STRING_length(name->d.ia5) > 0)
        {
            threat = nullPrefixExists(name->d.ia5);
        }
    }
    GENERAL_NAMES_free(names);
    if (threat)
    {
        VQC_LOG_DEBUG('E', "Null character prefix attack detected");
        return CERTIFICATE_ERROR_SECURITY_THREAT_DETECTED;
    }
    return 0;
}
