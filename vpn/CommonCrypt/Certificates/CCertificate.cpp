/*
 * Answers questions about an X.509 certificate by passing them to an inner OpenSSL-backed object,
 * and builds composite results such as fingerprint text, detail strings and signatures on top of
 * those answers. OpenOpenSSLCert fills the shared m_pOSSLCert and has to succeed first; until then
 * the forwarding methods return CERTIFICATE_ERROR_NULL_POINTER. The composite methods call the
 * virtual ones, so a derived class that overrides a query, the store type or SignHash changes
 * their results too. Status codes travel back unchanged, with 0 for success, and logging happens
 * on the way except for results a caller is expected to provoke.
 */
#include "CommonCrypt/Certificates/CCertificate.h"

#include <vector>

#include "Common/Foundation/Conversion/CBinHex.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "CommonCrypt/COpenSSLHash.h"
#include "CommonCrypt/Certificates/CCertDistName.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"
#include "CommonCrypt/Certificates/CertificateOwners.h"
#include "StatusCodes.h"

namespace
{
// Logs a forwarded failure unless it is one of the expected results.
long forwarded(long status, const char* called, long quiet = 0)
{
    // With quiet left at 0 every failure is logged. A caller that names a code, such as
    // CERTIFICATE_ERROR_INSUFFICIENT_BUFFER for a size query, keeps that one out of the log but
    // still receives it.
    if (status != 0 && status != quiet)
    {
        VQC_LOG_RETURN_CODE('E', called, status, nullptr, nullptr);
    }
    return status;
}
} // namespace

// Constructor and destructor are defined here, not in the header, because the header only
// forward-declares COpenSSLCertificate and the unique_ptr member needs the complete type to delete
// it.
CCertificate::CCertificate() = default;

CCertificate::~CCertificate() = default;

// Builds the new certificate in a local pointer and stores it only once it has opened, so
// m_pOSSLCert is either null or holds an opened certificate, never a half-built one.
long CCertificate::OpenOpenSSLCert(unsigned int derLen, const unsigned char* der)
{
    // Dropped before anything can fail: after an unsuccessful reopen the object has no inner
    // certificate, instead of still answering for the previous one.
    m_pOSSLCert.reset();
    long status = 0;
    // The constructor reports through status, so status has to be checked before Open is called on
    // the object.
    auto cert = std::make_unique<COpenSSLCertificate>(status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::COpenSSLCertificate", status, nullptr, nullptr);
        return status;
    }
    status = cert->Open(derLen, der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::Open", status, nullptr, nullptr);
        return status;
    }
    m_pOSSLCert = std::move(cert);
    return 0;
}

// The return inside the macro leaves the method that uses it, so it fits only methods returning
// long, and any output that must be defined on failure has to be set before it.
#define FORWARD_OR_NULL()                                                                                              \
    if (m_pOSSLCert == nullptr)                                                                                        \
    {                                                                                                                  \
        return CERTIFICATE_ERROR_NULL_POINTER;                                                                         \
    }

// Asking for the length with a null buffer is normal use, hence the quiet code; other failures are
// logged under the inner operation's name.
long CCertificate::GetCertDER(unsigned int& len, unsigned char* buf) const
{
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->GetCertDER(len, buf), "COpenSSLCertificate::GetCertDER",
                     CERTIFICATE_ERROR_INSUFFICIENT_BUFFER);
}

// There is no size query in this form, so no result is treated as expected and each failure is
// logged.
long CCertificate::GetCertDERAlloc(unsigned int& len, unsigned char*& buf) const
{
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->GetCertDERAlloc(len, buf), "COpenSSLCertificate::GetCertDERAlloc");
}

long CCertificate::GetSubjDistNameDER(unsigned int& len, unsigned char* buf) const
{
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->GetSubjDistNameDER(len, buf), "COpenSSLCertificate::GetSubjDistNameDER",
                     CERTIFICATE_ERROR_INSUFFICIENT_BUFFER);
}

long CCertificate::GetSubjDistNameDERAlloc(unsigned int& len, unsigned char*& buf) const
{
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->GetSubjDistNameDERAlloc(len, buf), "COpenSSLCertificate::GetSubjDistNameDERAlloc");
}

long CCertificate::GetIssuerDistNameDER(unsigned int& len, unsigned char* buf) const
{
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->GetIssuerDistNameDER(len, buf), "COpenSSLCertificate::GetIssuerDistNameDER",
                     CERTIFICATE_ERROR_INSUFFICIENT_BUFFER);
}

long CCertificate::GetIssuerDistNameDERAlloc(unsigned int& len, unsigned char*& buf) const
{
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->GetIssuerDistNameDERAlloc(len, buf),
                     "COpenSSLCertificate::GetIssuerDistNameDERAlloc");
}

long CCertificate::GetProperties(CERT_PROPERTIES*& props) const
{
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->GetProperties(props), "COpenSSLCertificate::GetProperties");
}

long CCertificate::FreeProperties(CERT_PROPERTIES*& props) const
{
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->FreeProperties(props), "COpenSSLCertificate::FreeProperties");
}

// The inner object fills in the entry, but the store type must be that of the store holding this
// certificate. It is therefore overwritten with the virtual GetStoreType() of the outer object,
// and only when an entry was really delivered.
long CCertificate::GetEntry(CERT_ENTRY*& entry) const
{
    FORWARD_OR_NULL();
    const long status = forwarded(m_pOSSLCert->GetEntry(entry), "COpenSSLCertificate::GetEntry");
    if (status == 0 && entry != nullptr)
    {
        entry->storeType = GetStoreType();
    }
    return status;
}

long CCertificate::GetFingerprint(CERT_HASH& hash, eHashAlg alg) const
{
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->GetFingerprint(hash, alg), "COpenSSLCertificate::GetFingerprint");
}

long CCertificate::GetCertType(eCertType& type) const
{
    // Set ahead of the null check so that the caller reads CERT_TYPE_UNKNOWN even when there is no
    // inner certificate.
    type = CERT_TYPE_UNKNOWN;
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->GetCertType(type), "COpenSSLCertificate::GetCertType");
}

// The pointers are checked before the inner certificate, so null data gives
// CERTIFICATE_ERROR_BAD_PARAMETER even on an unopened object. The verification result is returned
// without logging, whatever it is.
long CCertificate::VerifySignature(const unsigned char* data, unsigned int dataLen, const unsigned char* signature,
                                   unsigned int sigLen) const
{
    if (data == nullptr || signature == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    FORWARD_OR_NULL();
    return m_pOSSLCert->VerifySignature(data, dataLen, signature, sigLen);
}

// A null criteria and a missing inner certificate give the same code, so the caller cannot tell
// them apart. A plain mismatch is an ordinary outcome when certificates are being filtered and
// stays out of the log; the three checks below follow the same pattern with their own mismatch
// codes.
long CCertificate::VerifyKeyUsage(const char* criteria) const
{
    if (criteria == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->VerifyKeyUsage(criteria), "COpenSSLCertificate::VerifyKeyUsage",
                     CERTIFICATE_ERROR_VERIFY_KEYUSAGE_FAILED);
}

long CCertificate::VerifyExtKeyUsage(const char* criteria) const
{
    if (criteria == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->VerifyExtKeyUsage(criteria), "COpenSSLCertificate::VerifyExtKeyUsage",
                     CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_FAILED);
}

long CCertificate::VerifyDistName(const char* criteria) const
{
    if (criteria == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->VerifyDistName(criteria), "COpenSSLCertificate::VerifyDistName",
                     CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED);
}

long CCertificate::VerifyTemplateIdentifier(const char* criteria) const
{
    if (criteria == nullptr)
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->VerifyTemplateIdentifier(criteria), "COpenSSLCertificate::VerifyTemplateIdentifier",
                     CERTIFICATE_ERROR_VERIFY_TEMPLATE_IDENTIFIER_FAILED);
}

// No result is quiet here, so a time outside the validity period is logged like any other failure.
long CCertificate::VerifySignDate(unsigned long time) const
{
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->VerifySignDate(time), "COpenSSLCertificate::VerifySignDate");
}

long CCertificate::IsFIPSCompliant(unsigned int& confirmReasons) const
{
    FORWARD_OR_NULL();
    return m_pOSSLCert->IsFIPSCompliant(confirmReasons);
}

long CCertificate::GetEKUFromCert(std::list<std::string>& ekus) const
{
    // Emptied first, so entries from an earlier certificate cannot survive a failed call.
    ekus.clear();
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->GetEKUFromCert(ekus), "COpenSSLCertificate::GetEKUFromCert");
}

// Without an inner certificate keyUsage is left as the caller passed it, so it must not be read
// unless the status is 0.
long CCertificate::GetKUFromCert(unsigned long& keyUsage) const
{
    FORWARD_OR_NULL();
    return forwarded(m_pOSSLCert->GetKUFromCert(keyUsage), "COpenSSLCertificate::GetKUFromCert");
}

// All three outputs are reset before the null check, so a failure there leaves an empty list, no
// TLS 1.3 and no digest format. The inner object's own failures are passed on unlogged.
long CCertificate::GetClientSignCapabilities(std::string& sigalgs, bool& tls13Capable, eRSADigestFormat& format)
{
    sigalgs.clear();
    tls13Capable = false;
    format = RSA_DIGEST_FORMAT_NONE;
    if (m_pOSSLCert == nullptr)
    {
        VQC_LOG_DEBUG('E', "Unexpected NULL m_pOSSLCert");
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    return m_pOSSLCert->GetClientSignCapabilities(sigalgs, tls13Capable, format);
}

#undef FORWARD_OR_NULL

// Hashes the data in one step and hands the digest to the virtual SignHash, which the derived
// class implements with its key. A size query followed by the real call hashes the data twice,
// since nothing is kept between calls.
long CCertificate::HashAndSignData(const unsigned char* data, unsigned int dataLen, unsigned char* signature,
                                   unsigned int& sigLen, eHashAlg alg, eRSAPaddingType padding)
{
    // The order must follow eHashAlg from HASH_ALG_MD5 on, because the name is found by offset:
    // alg 4 minus 2 gives index 2, "sha256". The range check below keeps the index within the five
    // names.
    static const char* const kNames[] = {"md5", "sha1", "sha256", "sha384", "sha512"};
    if (alg < HASH_ALG_MD5 || alg > HASH_ALG_SHA512)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    long status = 0;
    COpenSSLHash hash(status, kNames[alg - HASH_ALG_MD5]);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLHash", status, nullptr, nullptr);
        return status;
    }
    status = hash.Update(const_cast<unsigned char*>(data), dataLen);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLHash::Update", status, nullptr, nullptr);
        return status;
    }
    // 64 bytes hold the longest digest of the table, SHA-512. digestLen goes in as that capacity,
    // and its value after GetHash is the length that gets signed.
    unsigned char digest[64] = {};
    unsigned int digestLen = sizeof(digest);
    status = hash.GetHash(digest, digestLen);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLHash::GetHash", status, nullptr, nullptr);
        return status;
    }
    status = SignHash(digest, digestLen, signature, sigLen, alg, padding);
    // A signature buffer that is too small is an expected answer, with sigLen telling the size
    // needed, so it is not logged.
    return forwarded(status, "CCertificate::SignHash", CERTIFICATE_ERROR_INSUFFICIENT_BUFFER);
}

long CCertificate::DetermineFromSmartcard()
{
    return 0;
}

// The default for certificates without smart-card support: success with false, which
// GetCertificateInfo then reports. A card-backed class has to override it.
long CCertificate::FromSmartcard(bool& fromSmartcard)
{
    fromSmartcard = false;
    return 0;
}

// The type is compared as a whole value, not bit by bit, so a combination of store constants that
// equals none of the cases reads "Unknown".
std::string CCertificate::GetStoreTypeText()
{
    switch (GetStoreType())
    {
    case CERT_STORE_MSCAPI_USER:
        return "Microsoft User";
    case CERT_STORE_MSCAPI_MACHINE:
        return "Microsoft Machine";
    case CERT_STORE_MAC:
        return "Mac Keychain User";
    case CERT_STORE_NSS:
        return "Firefox";
    case CERT_STORE_OSSL:
        return "OpenSSL";
    case CERT_STORE_OSSL_PKCS12:
        return "OpenSSL P12";
    case CERT_STORE_MSCAPI_SCARD_USER:
        return "Microsoft Smartcard User";
    case CERT_STORE_MSCAPI_SCARD_MACHINE:
        return "Microsoft Smartcard Machine";
    case CERT_STORE_MAC_SCARD:
        return "Mac Keychain Smartcard";
    case CERT_STORE_APPLE_SSLVPN:
        return "Mac Keychain Non-Standard";
    case CERT_STORE_FILE_USER:
        return "PEM File User";
    case CERT_STORE_FILE_MACHINE:
        return "PEM File Machine";
    case CERT_STORE_TROQ:
        return "3rd Party";
    case CERT_STORE_MAC_SYSTEM:
        return "Mac Keychain System";
    case CERT_STORE_WINAPP:
        return "Windows Phone";
    default:
        return "Unknown";
    }
}

// Stops at the first failure, and fields already set in info stay set, so info is complete only
// when the result is 0.
long CCertificate::GetCertificateInfo(CCertificateInfoTlv& info)
{
    std::string thumbprint;
    // The std::string argument selects the overload that yields hexadecimal text, not the raw
    // hash.
    long status = GetFingerprint(thumbprint, HASH_ALG_SHA1);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::GetFingerprint", status, nullptr, nullptr);
        return status;
    }
    status = info.SetThumbprint(thumbprint);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificateInfoTlv::SetThumbprint", status, nullptr, nullptr);
        return status;
    }
    const unsigned int storeType = GetStoreType();
    status = info.SetCertStore(storeType);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificateInfoTlv::SetCertStore", status, nullptr, nullptr);
        return status;
    }
    bool smartcard = false;
    status = FromSmartcard(smartcard);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::FromSmartcard", status, nullptr, nullptr);
        return status;
    }
    status = info.SetFromSmartcard(smartcard);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificateInfoTlv::SetFromSmartcard", status, nullptr, nullptr);
    }
    return status;
}

std::string CCertificate::ToString(unsigned int flags)
{
    std::string text;
    for (const auto& entry : GetDetailStrings(flags))
    {
        // The separator depends on text being non-empty, so the first entry gets none: flags 0x11
        // give "Subject: X, Serial: Y". Commas inside values are not escaped, so the result is for
        // reading and cannot be split back reliably.
        text += (text.empty() ? "" : ", ") + entry;
    }
    return text;
}

// Entries come in the order of the code, not of the flag bits; SHA-1 (0x40) precedes MD5 (0x20),
// for example. If the properties cannot be read, no error is reported and the list holds at most
// the store entry.
std::list<std::string> CCertificate::GetDetailStrings(unsigned int flags)
{
    std::list<std::string> details;
    auto add = [&details](const char* label, const std::string& value)
    {
        // Skips unset items, so no label appears without a value.
        if (!value.empty())
        {
            details.push_back(label + value);
        }
    };
    if ((flags & 0x800) != 0)
    {
        add("Store: ", GetStoreTypeText());
    }
    // Must start as null, which GetProperties requires and the release at the end relies on.
    CERT_PROPERTIES* props = nullptr;
    if (GetProperties(props) == 0 && props != nullptr)
    {
        if ((flags & 0x1) != 0)
        {
            add("Subject: ", props->subject);
        }
        if ((flags & 0x2) != 0)
        {
            add("Common Name: ", props->commonName);
            add("Email: ", props->email);
            add("Domain: ", props->domain);
            add("Dept: ", props->dept);
            add("Company: ", props->company);
            add("State/Province: ", props->stateProvince);
            add("Country: ", props->country);
            add("IPAddr: ", props->ipAddr);
        }
        if ((flags & 0x4) != 0)
        {
            add("Issuer: ", props->issuer);
        }
        if ((flags & 0x8) != 0)
        {
            add("Not Valid Before: ", props->notBeforeText);
            add("Not Valid After: ", props->notAfterText);
        }
        if ((flags & 0x10) != 0)
        {
            add("Serial: ", props->serialNumber);
        }
        if ((flags & 0x40) != 0)
        {
            add("SHA1 Fingerprint: ", props->sha1Fingerprint);
        }
        if ((flags & 0x20) != 0)
        {
            add("MD5 Fingerprint: ", props->md5Fingerprint);
        }
        // The table points into props, so it may be used only before FreeProperties. Its "Email: "
        // label is the same as the one under 0x2, so with 0x2 and 0x200 both set an address can be
        // listed twice.
        const std::pair<unsigned int, std::pair<const char*, const std::list<std::string>*>> lists[] = {
            {0x80, {"DNS Name: ", &props->dnsNames}},
            {0x100, {"IP Address: ", &props->ipAddresses}},
            {0x200, {"Email: ", &props->emailNames}},
            {0x400, {"CDP: ", &props->crlDistributionPoints}},
        };
        for (const auto& [flag, entry] : lists)
        {
            if ((flags & flag) != 0)
            {
                for (const auto& value : *entry.second)
                {
                    add(entry.first, value);
                }
            }
        }
    }
    // Placed outside the success branch so that a record handed out together with a failure status
    // is released as well.
    if (props != nullptr)
    {
        // A set record is released without fail.
        (void)FreeProperties(props);
    }
    return details;
}

void CCertificate::SetCertificatePinList(const std::list<std::string>& pins)
{
    // Replaces the earlier pins with a copy; they stay on this object and are not passed to the
    // inner certificate.
    m_certPinList = pins;
}

// Fetches the issuer name as DER and parses it into a new object. name stays null until parsing
// has succeeded, so the caller has something to delete only when the result is 0.
long CCertificate::GetIssuerDistName(CCertDistName*& name) const
{
    name = nullptr;
    unsigned int len = 0;
    unsigned char* der = nullptr;
    long status = GetIssuerDistNameDERAlloc(len, der);
    if (status != 0)
    {
        return status;
    }
    // Takes over the array at once, so it is released on the failure path below as well as on
    // success.
    const AllocatedBytes owned(der);
    auto created = std::make_unique<CCertDistName>(status, der, len);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertDistName::CCertDistName", status, nullptr, nullptr);
        return status;
    }
    name = created.release();
    return 0;
}

long CCertificate::GetFingerprint(std::string& text, eHashAlg alg) const
{
    text.clear();
    CERT_HASH hash;
    long status = GetFingerprint(hash, alg);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::GetFingerprint", status, nullptr, nullptr);
        return status;
    }
    // Two digits for each byte plus the terminating zero: a 20-byte SHA-1 hash needs 41
    // characters. The terminator matters because the text is later read from the buffer as a C
    // string.
    std::vector<char> hex(2 * hash.hashLen + 1);
    unsigned int size = static_cast<unsigned int>(hex.size());
    status = CBinHex::bin2hex(hash.hash, hash.hashLen, hex.data(), size);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CBinHex::bin2hex", status, nullptr, nullptr);
        return status;
    }
    text = hex.data();
    return 0;
}

// Either side may be a wrapper holding an inner certificate or itself a COpenSSLCertificate, so
// the inner one is taken if present and otherwise the object is cast. When neither yields a
// certificate, as with a wrapper not yet opened, the answer is false; false therefore does not
// prove that two certificates differ.
bool CCertificate::IsX509Same(const CCertificate* other) const
{
    const COpenSSLCertificate* mine =
        m_pOSSLCert != nullptr ? m_pOSSLCert.get() : dynamic_cast<const COpenSSLCertificate*>(this);
    const COpenSSLCertificate* theirs =
        other == nullptr ? nullptr
                         : (other->m_pOSSLCert != nullptr ? other->m_pOSSLCert.get()
                                                          : dynamic_cast<const COpenSSLCertificate*>(other));
    if (mine == nullptr || theirs == nullptr)
    {
        VQC_LOG_DEBUG('E', "Invalid parameter");
        return false;
    }
    // CompareX509 takes non-const pointers, hence the casts, and returns 0 for equal certificates.
    return COpenSSLCertUtils::CompareX509(const_cast<COpenSSLCertificate*>(mine),
                                          const_cast<COpenSSLCertificate*>(theirs)) == 0;
}

// Adding "a" and then "b" to an empty list gives "a:b", with no colon at either end. Duplicates
// are kept, and sigalg must not be null because it is appended as a C string.
void CCertificate::AddSigalgToList(const char* sigalg, std::string& list)
{
    if (!list.empty())
    {
        list += ":";
    }
    list += sigalg;
}
