#pragma once

#include <openssl/x509.h>

#include <list>
#include <string>
#include <vector>

#include "CommonCrypt/Certificates/CCertificate.h"

// A certificate held as an OpenSSL X509; the place where certificates are parsed.
// Also carries the checks a server verification applies to a peer certificate:
// the usage policy per context, the FIPS test, the pin test and the test for
// names hiding a NUL character. Store type CERT_STORE_OSSL.
class COpenSSLCertificate : public CCertificate
{
public:
    // Empty certificate; initialises OpenSSL's crypto library once.
    explicit COpenSSLCertificate(long& status);
    // Keeps a duplicate of x: CERTIFICATE_ERROR_BAD_PARAMETER for null,
    // CERTIFICATE_ERROR_PROVIDER_ERROR when it cannot be duplicated.
    COpenSSLCertificate(X509* x, long& status);
    ~COpenSSLCertificate() override;

    // Parses derLen bytes of DER; the object is empty on failure.
    [[nodiscard]] long Open(unsigned int derLen, const unsigned char* der) override;
    [[nodiscard]] long DeleteFromStore() override;
    [[nodiscard]] long SetPassword(const char* password) override;
    [[nodiscard]] long Verify(eCertContextID context, bool collectAll, const char* serverName,
                              unsigned int& confirmReasons) override;
    [[nodiscard]] long AddVerificationCert(unsigned int derLen, const unsigned char* der) override;

    [[nodiscard]] long GetCertDER(unsigned int& len, unsigned char* buf) const override;
    [[nodiscard]] long GetCertDERAlloc(unsigned int& len, unsigned char*& buf) const override;
    [[nodiscard]] long GetSubjDistNameDER(unsigned int& len, unsigned char* buf) const override;
    [[nodiscard]] long GetSubjDistNameDERAlloc(unsigned int& len, unsigned char*& buf) const override;
    [[nodiscard]] long GetIssuerDistNameDER(unsigned int& len, unsigned char* buf) const override;
    [[nodiscard]] long GetIssuerDistNameDERAlloc(unsigned int& len, unsigned char*& buf) const override;
    [[nodiscard]] long GetProperties(CERT_PROPERTIES*& props) const override;
    [[nodiscard]] long FreeProperties(CERT_PROPERTIES*& props) const override;
    [[nodiscard]] long GetEntry(CERT_ENTRY*& entry) const override;
    // MD5 is refused (CERTIFICATE_ERROR_BAD_PARAMETER) in FIPS or strict mode.
    [[nodiscard]] long GetFingerprint(CERT_HASH& hash, eHashAlg alg) const override;
    [[nodiscard]] long GetCertType(eCertType& type) const override;
    // RSA: PKCS#1 v1.5 with the digest named in the signature. ECDSA: raw r||s,
    // digest by key size (256: SHA-256, 384: SHA-384, 521: SHA-512).
    [[nodiscard]] long VerifySignature(const unsigned char* data, unsigned int dataLen, const unsigned char* signature,
                                       unsigned int sigLen) const override;
    [[nodiscard]] long VerifyKeyUsage(const char* criteria) const override;
    [[nodiscard]] long VerifyExtKeyUsage(const char* criteria) const override;
    [[nodiscard]] long VerifyDistName(const char* criteria) const override;
    [[nodiscard]] long VerifyTemplateIdentifier(const char* criteria) const override;
    [[nodiscard]] long VerifySignDate(unsigned long time) const override;
    [[nodiscard]] long IsFIPSCompliant(unsigned int& confirmReasons) const override;
    [[nodiscard]] long GetEKUFromCert(std::list<std::string>& ekus) const override;
    [[nodiscard]] long GetKUFromCert(unsigned long& keyUsage) const override;
    [[nodiscard]] long GetClientSignCapabilities(std::string& sigalgs, bool& tls13Capable,
                                                 eRSADigestFormat& format) override;
    unsigned int GetStoreType() const override { return m_storeType; }
    [[nodiscard]] long SignHash(const unsigned char* hash, unsigned int hashLen, unsigned char* signature,
                                unsigned int& sigLen, eHashAlg alg, eRSAPaddingType padding) override;
    [[nodiscard]] long GetSubjectAltName(CSubjectAltName& san) const override;
    [[nodiscard]] long GetCNList(std::list<std::string>& cns) const override;

    // Keeps a duplicate of x.
    [[nodiscard]] virtual long Open(const X509* x);
    // SHA-256 PKCS#1 v1.5 (RSA) or DER ECDSA signature over data.
    [[nodiscard]] virtual long VerifyBufferSignature(const unsigned char* data, unsigned int dataLen,
                                                     const unsigned char* signature, unsigned int sigLen);
    // CERTIFICATE_ERROR_SECURITY_THREAT_DETECTED when a subject name or an e-mail
    // or DNS alternative name hides a NUL before its last character.
    [[nodiscard]] virtual long AnalyzeForSecurityThreat();

    // Key type, size in bits and largest signature in bytes.
    [[nodiscard]] long GetKeyInfo(eCertKeyType& type, unsigned int& bits, unsigned int& size) const;
    [[nodiscard]] long GetAltNameExtensions(CSubjectAltName& san) const;
    // The certificate itself; this object keeps ownership.
    X509* GetX509Cert() const { return m_pX509; }
    // Key-usage and extended-key-usage policy for a TLS server (context 1) or an
    // IPsec peer (2); other contexts pass. CERTIFICATE_ERROR_VERIFY_POLICY_FAILED.
    [[nodiscard]] long VerifyUsagePolicy(eCertContextID context) const;
    // pin: upper-case hex SHA-512 of the SubjectPublicKeyInfo; names: the CNs.
    // CERTIFICATE_ERROR_VERIFY_CERT_PIN_CHECK_FAILED when pins has no equal text.
    [[nodiscard]] long VerifyCertificatePinPolicy(const std::list<std::string>& pins, std::string& pin,
                                                  std::string& names) const;
    [[nodiscard]] long VerifyKeySize(unsigned int minBits) const;

    [[nodiscard]] static long IsFIPSCompliant(X509* x, unsigned int& confirmReasons);
    [[nodiscard]] static bool InFipsMode();
    [[nodiscard]] static bool InStrictMode();

private:
    enum eOSSLDERAllocFN
    {
        DER_CERT = 0,
        DER_SUBJECT = 1,
        DER_ISSUER = 2,
    };
    [[nodiscard]] long callDERFunction(eOSSLDERAllocFN which, unsigned int& len, unsigned char* buf) const;
    [[nodiscard]] long nameDERAlloc(const X509_NAME* name, unsigned int& len, unsigned char*& buf) const;
    [[nodiscard]] long verifySignature_RSA(const unsigned char* data, unsigned int dataLen,
                                           const unsigned char* signature, unsigned int sigLen) const;
    [[nodiscard]] long verifySignature_ECDSA(const unsigned char* data, unsigned int dataLen,
                                             const unsigned char* signature, unsigned int sigLen,
                                             unsigned int keyBits) const;
    [[nodiscard]] static long processCRLDistributionPoint(const X509* x, CERT_PROPERTIES* props);
    [[nodiscard]] static bool nullPrefixExists(const ASN1_STRING* text);

    X509* m_pX509 = nullptr;
    unsigned int m_storeType = CERT_STORE_OSSL;
};
