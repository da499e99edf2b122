#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <list>
#include <string>
#include <vector>

#include "Common/Network/CHostLocator.h"
#include "CommonCrypt/Certificates/CCollectiveCertStore.h"
#include "CommonCrypt/Certificates/CertTypes.h"

class CCertificate;
class CCertNameList;
class CCertPKCS7;

// The door through which the API engine and the HTTP transport reach
// certificates. Holds one acquisition of the collective store for a store mask
// and user; converts between OpenSSL objects and DER; verifies server
// certificates, gives thumbprints, finds, orders and opens client certificates,
// imports, searches and deletes, and builds PKCS#7 chains. Every certificate it
// hands out belongs to the caller (FreeCertificates). Without an acquisition the
// operations answer CERTSTORE_ERROR_NOT_INITIALIZED (Enumerate:
// CERTSTORE_ERROR_BAD_PARAMETER; FindCertInStore: false).
class CCertHelper
{
public:
    CCertHelper(long& status, unsigned int storeMask, const std::string& userName);
    ~CCertHelper() = default;
    CCertHelper(const CCertHelper&) = delete;
    CCertHelper& operator=(const CCertHelper&) = delete;

    // Server verification from the TLS verification context: the untrusted chain
    // becomes verification certificates (cleared afterwards), sha1Thumbprint the
    // upper-case SHA-1 of the peer certificate; verifyMask picks the stores. A
    // failed verification is logged as a warning, described as "Ask User Error"
    // when the user may be asked.
    [[nodiscard]] long VerifyServerCertificate(const X509_STORE_CTX* ctx, eCertContextID context,
                                               const char* serverName, std::string& sha1Thumbprint,
                                               unsigned int& confirmReasons, eCertVerifyRevocationType revocation,
                                               bool collectAll, unsigned int verifyMask);
    // From a PKCS#7 bundle, a stack or a list: the first certificate is the server's.
    // A failed verification is logged as an error (described as above).
    [[nodiscard]] long VerifyServerCertificate(const std::vector<unsigned char>& pkcs7, eCertContextID context,
                                               const char* serverName, unsigned int& confirmReasons,
                                               eCertVerifyRevocationType revocation, bool collectAll,
                                               unsigned int verifyMask);
    [[nodiscard]] long VerifyServerCertificate(const STACK_OF(X509) * certs, eCertContextID context,
                                               const char* serverName, unsigned int& confirmReasons,
                                               eCertVerifyRevocationType revocation, bool collectAll,
                                               unsigned int verifyMask);
    [[nodiscard]] long VerifyServerCertificate(const std::list<const X509*>& certs, eCertContextID context,
                                               const char* serverName, unsigned int& confirmReasons,
                                               eCertVerifyRevocationType revocation, bool collectAll,
                                               unsigned int verifyMask);
    [[nodiscard]] long AddVerificationCerts(const X509_STORE_CTX* ctx);
    [[nodiscard]] long AddVerificationCert(unsigned int length, const unsigned char* der);
    // DER in a new[] array owned by the caller.
    [[nodiscard]] static long X509ToDER(X509* x, unsigned int& length, unsigned char*& der);
    [[nodiscard]] static long initStoreCtx(const std::list<const X509*>& certs, X509_STORE_CTX* ctx);
    static void clearStoreCtx(X509_STORE_CTX* ctx);

    // PKCS#7 and chains.
    [[nodiscard]] long GetServerCertificate(const std::vector<unsigned char>& pkcs7, std::vector<unsigned char>& der);
    [[nodiscard]] long GetCertificateChain(const std::vector<unsigned char>& pkcs7,
                                           std::list<std::vector<unsigned char>>& ders);
    [[nodiscard]] long GetCertPKCS7(const std::string& sha1, std::vector<unsigned char>& pkcs7);
    [[nodiscard]] long GetCertPKCS7(CCertificate* cert, std::vector<unsigned char>& pkcs7);
    [[nodiscard]] long GetCertPKCS7(CCertificate* cert, CCertPKCS7& pkcs7);
    [[nodiscard]] long GetCertPKCS7(const X509_STORE_CTX* ctx, std::vector<unsigned char>& pkcs7);
    [[nodiscard]] long GetCertDERChain(const std::string& sha1, std::list<std::vector<unsigned char>>& ders,
                                       unsigned int mask);
    [[nodiscard]] long GetCertChain(CCertificate* cert, std::list<CCertificate*>& chain);
    [[nodiscard]] long stackOfX509ToCertList(STACK_OF(X509) * stack, std::list<CCertificate*>& certs);

    // CRL distribution points of the HTTP or LDAP schemes of a chain (leaf first), one
    // locator per distinct point, port 80 when the URL names none. The context form
    // leaves the chain added as verification certificates.
    [[nodiscard]] long GetCertCDPsFromChain(const std::list<const X509*>& certs, std::list<CHostLocator>& locators);
    [[nodiscard]] long GetCertCDPsFromChain(const X509_STORE_CTX* ctx, std::list<CHostLocator>& locators);
    // CRLs are not cached on this platform: both do nothing and return 0.
    [[nodiscard]] long FlushCachedCRLsIfNeeded(const std::list<const X509*>& certs, const std::string& serverName,
                                               unsigned int mask);
    [[nodiscard]] long flushCachedCRL(const std::string& url);

    // Thumbprints: upper-case hexadecimal.
    [[nodiscard]] long GetServerCertThumbprint(const X509_STORE_CTX* ctx, eHashAlg alg, std::string& thumbprint);
    [[nodiscard]] long GetCertThumbprintPKCS7(const std::vector<unsigned char>& pkcs7, std::string& thumbprint,
                                              eHashAlg alg);
    [[nodiscard]] long GetCertThumbprint(const std::vector<unsigned char>& der, std::string& thumbprint, eHashAlg alg);
    // CERTSTORE_ERROR_HASH_MISMATCH unless equal byte for byte.
    [[nodiscard]] long CheckServerCertThumbprint(const X509_STORE_CTX* ctx, const std::string& expected, eHashAlg alg);

    // Client certificates.
    // names: a new list (owned by the caller) of the issuers the TLS server accepts.
    [[nodiscard]] long GetAcceptableIssuerList(const SSL* ssl, CCertNameList*& names);
    [[nodiscard]] long Enumerate(eCertType type, std::list<CCertificate*>& certs, unsigned int storeMask);
    // ECDSA before RSA; larger keys first; then later expiry first.
    void SortCertList(std::list<CCertificate*>& certs);
    [[nodiscard]] long GetClientCertificates(CERT_ENTRY* entry, CCertNameList* issuers, std::list<CCertificate*>& certs,
                                             unsigned int storeMask);
    // CERTIFICATE_ERROR_NO_SUCH_ENTRY when no user certificate has that SHA-1 text.
    [[nodiscard]] long OpenClientCertificate(const std::string& sha1, CCertificate*& cert, unsigned int mask);
    int FreeCertificates(std::list<CCertificate*>& certs);
    [[nodiscard]] long OpenCertificate(unsigned int length, const unsigned char* der, CCertificate*& cert);

    // Store maintenance.
    [[nodiscard]] long DeleteCertificate(const std::string& sha1, unsigned int mask, const std::string& userName);
    [[nodiscard]] long ImportPKCS12(unsigned int length, const unsigned char* der, const std::string& password,
                                    const std::string& storePassword, CCertificate*& cert, unsigned int storeMask);
    [[nodiscard]] long ImportCertificate(const std::vector<unsigned char>& der, const std::string& text, eCertType type,
                                         unsigned int storeMask, CCertificate** cert);
    [[nodiscard]] bool FindCertInStore(const std::vector<unsigned char>& der, unsigned int storeMask, eCertType type);
    [[nodiscard]] bool ExternalVerificationNeeded();
    // Pins for the next server verification only.
    [[nodiscard]] long SetCertificatePinList(const std::list<std::string>& pins) const;

private:
    // The collective store's verification of the server certificate; a failure is
    // logged at failureImportance (the form of VerifyServerCertificate decides)
    // under failureName, described as "Ask User Error" for an ask-user status.
    [[nodiscard]] long verifyOpened(unsigned int length, const unsigned char* der, eCertContextID context,
                                    const char* serverName, unsigned int& confirmReasons,
                                    eCertVerifyRevocationType revocation, bool collectAll, unsigned int verifyMask,
                                    char failureImportance, const char* failureName);
    void clearVerificationCerts();
    static long addLocators(const std::list<std::string>& points, ADDR_FAMILY family,
                            std::list<CHostLocator>& locators);
    CCollectiveCertStore* store() const { return m_handle ? m_handle->get() : nullptr; }

    CCollectiveCertStore::Handle m_handle;
};
