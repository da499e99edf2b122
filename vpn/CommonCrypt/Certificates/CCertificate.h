#pragma once

#include <list>
#include <memory>
#include <string>

#include "CommonCrypt/Certificates/CertTypes.h"

class CCertDistName;
class CCertificateInfoTlv;
class COpenSSLCertificate;
class CSubjectAltName;

// The one interface through which the system handles an X.509 certificate,
// wherever it is stored. Implementations: COpenSSLCertificate (an OpenSSL X509),
// CFileCertificate (PEM file store). Store-backed implementations keep an inner
// COpenSSLCertificate in m_pOSSLCert; the defaults here forward to it (returning
// CERTIFICATE_ERROR_NULL_POINTER without one) and log failures naming the inner
// operation, except the expected results listed per operation.
//
// Codes are of the CERTIFICATE family. Sizes are asked for with a null buffer:
// CERTIFICATE_ERROR_INSUFFICIENT_BUFFER with len set, not logged.
class CCertificate
{
public:
    CCertificate();
    virtual ~CCertificate();
    CCertificate(const CCertificate&) = delete;
    CCertificate& operator=(const CCertificate&) = delete;

    [[nodiscard]] virtual long Open(unsigned int derLen, const unsigned char* der) = 0;
    [[nodiscard]] virtual long DeleteFromStore() = 0;
    [[nodiscard]] virtual long SetPassword(const char* password) = 0;
    // Store-side verification of a server certificate; collectAll as passed down
    // by the store; only adds bits to confirmReasons.
    [[nodiscard]] virtual long Verify(eCertContextID context, bool collectAll, const char* serverName,
                                      unsigned int& confirmReasons) = 0;
    [[nodiscard]] virtual long AddVerificationCert(unsigned int derLen, const unsigned char* der) = 0;

    // Replaces m_pOSSLCert by a certificate opened from the DER; null on failure.
    [[nodiscard]] virtual long OpenOpenSSLCert(unsigned int derLen, const unsigned char* der);

    // DER of the certificate, its subject name and its issuer name. The fixed-buffer
    // forms answer CERTIFICATE_ERROR_INSUFFICIENT_BUFFER (not logged) with len set;
    // the Alloc forms hand out a new[] array that the caller owns (AllocatedBytes).
    [[nodiscard]] virtual long GetCertDER(unsigned int& len, unsigned char* buf) const;
    [[nodiscard]] virtual long GetCertDERAlloc(unsigned int& len, unsigned char*& buf) const;
    [[nodiscard]] virtual long GetSubjDistNameDER(unsigned int& len, unsigned char* buf) const;
    [[nodiscard]] virtual long GetSubjDistNameDERAlloc(unsigned int& len, unsigned char*& buf) const;
    [[nodiscard]] virtual long GetIssuerDistNameDER(unsigned int& len, unsigned char* buf) const;
    [[nodiscard]] virtual long GetIssuerDistNameDERAlloc(unsigned int& len, unsigned char*& buf) const;
    // A new record in props (which must be null on entry), released with FreeProperties.
    [[nodiscard]] virtual long GetProperties(CERT_PROPERTIES*& props) const;
    [[nodiscard]] virtual long FreeProperties(CERT_PROPERTIES*& props) const;
    // A new CERT_ENTRY (owned by the caller, CertEntryPtr) describing this certificate; its
    // storeType is this object's GetStoreType().
    [[nodiscard]] virtual long GetEntry(CERT_ENTRY*& entry) const;
    [[nodiscard]] virtual long GetFingerprint(CERT_HASH& hash, eHashAlg alg) const;
    // type is CERT_TYPE_UNKNOWN unless determined.
    [[nodiscard]] virtual long GetCertType(eCertType& type) const;
    // CERTIFICATE_ERROR_BAD_PARAMETER for null data or signature; not logged.
    [[nodiscard]] virtual long VerifySignature(const unsigned char* data, unsigned int dataLen,
                                               const unsigned char* signature, unsigned int sigLen) const;
    // Profile criteria checks; a null criteria gives CERTIFICATE_ERROR_NULL_POINTER.
    // The plain mismatch codes (..._KEYUSAGE_FAILED, ..._ENHKEYUSAGE_FAILED,
    // ..._DISTNAME_FAILED, ..._TEMPLATE_IDENTIFIER_FAILED) are not logged.
    [[nodiscard]] virtual long VerifyKeyUsage(const char* criteria) const;
    [[nodiscard]] virtual long VerifyExtKeyUsage(const char* criteria) const;
    [[nodiscard]] virtual long VerifyDistName(const char* criteria) const;
    [[nodiscard]] virtual long VerifyTemplateIdentifier(const char* criteria) const;
    // CERTIFICATE_ERROR_INVALID_TIMESTAMP when time lies outside the validity (ends inclusive).
    [[nodiscard]] virtual long VerifySignDate(unsigned long time) const;
    // Adds CERT_CONFIRM_NOT_FIPS (with 0x1000 / 0x2000) for faults found.
    [[nodiscard]] virtual long IsFIPSCompliant(unsigned int& confirmReasons) const;
    [[nodiscard]] virtual long GetEKUFromCert(std::list<std::string>& ekus) const;
    [[nodiscard]] virtual long GetKUFromCert(unsigned long& keyUsage) const;
    // The TLS client signature-algorithm list (OpenSSL syntax), whether TLS 1.3
    // signing works, and the form SignHash expects for RSA.
    [[nodiscard]] virtual long GetClientSignCapabilities(std::string& sigalgs, bool& tls13Capable,
                                                         eRSADigestFormat& format);
    virtual unsigned int GetStoreType() const = 0;
    // Signs a digest. ECDSA: the raw r||s, each of the curve's width. RSA: with
    // padding 0 the hash is a complete block of the modulus size. sigLen is set to
    // the signature's length; CERTIFICATE_ERROR_INSUFFICIENT_BUFFER with sigLen set
    // means the buffer is too small; ..._SIGN_FAILED / ..._PROVIDER_ERROR mean the
    // signing failed; ..._BAD_PASSWORD a wrong or missing key password.
    [[nodiscard]] virtual long SignHash(const unsigned char* hash, unsigned int hashLen, unsigned char* signature,
                                        unsigned int& sigLen, eHashAlg alg, eRSAPaddingType padding) = 0;
    // Hashes data (alg 2 to 6 only) and signs the digest with SignHash.
    [[nodiscard]] virtual long HashAndSignData(const unsigned char* data, unsigned int dataLen,
                                               unsigned char* signature, unsigned int& sigLen, eHashAlg alg,
                                               eRSAPaddingType padding);
    [[nodiscard]] virtual long DetermineFromSmartcard();
    [[nodiscard]] virtual long FromSmartcard(bool& fromSmartcard);
    virtual std::string GetStoreTypeText();
    // Thumbprint, store type and smart-card flag for the agent.
    [[nodiscard]] virtual long GetCertificateInfo(CCertificateInfoTlv& info);
    [[nodiscard]] virtual long GetSubjectAltName(CSubjectAltName& san) const = 0;
    [[nodiscard]] virtual long GetCNList(std::list<std::string>& cns) const = 0;
    // GetDetailStrings joined with ", ".
    virtual std::string ToString(unsigned int flags);
    // One "Label: value" string per populated item the flags ask for: 0x800 store,
    // 0x1 subject, 0x2 name fields, 0x4 issuer, 0x8 validity, 0x10 serial, 0x40
    // SHA-1, 0x20 MD5, 0x80 DNS names, 0x100 IP addresses, 0x200 e-mail names, 0x400 CDPs.
    virtual std::list<std::string> GetDetailStrings(unsigned int flags);

    void SetCertificatePinList(const std::list<std::string>& pins);
    const std::list<std::string>& GetCertificatePinList() const { return m_certPinList; }
    // A new CCertDistName of the issuer (owned by the caller), null on failure.
    [[nodiscard]] long GetIssuerDistName(CCertDistName*& name) const;
    // Upper-case hexadecimal of GetFingerprint; empty on failure.
    [[nodiscard]] long GetFingerprint(std::string& text, eHashAlg alg) const;
    // Same certificate (X509_cmp); a null other logs "Invalid parameter".
    [[nodiscard]] bool IsX509Same(const CCertificate* other) const;
    // Appends sigalg to a colon-separated list.
    static void AddSigalgToList(const char* sigalg, std::string& list);

protected:
    std::list<std::string> m_certPinList;
    std::unique_ptr<COpenSSLCertificate> m_pOSSLCert; // null until opened
};
