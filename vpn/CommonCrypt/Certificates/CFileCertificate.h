#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

#include "Common/Foundation/Utility/SecureString.h"
#include "CommonCrypt/Certificates/CCertificate.h"

// A certificate of the PEM file store: an inner COpenSSLCertificate plus the
// paths of its certificate and key files, the key's password, and the trusted
// and untrusted certificates of one chain verification. Verifies chains with
// OpenSSL's verifier for a context and signs with the key read from its file.
// Without a key file the certificate counts as a server certificate (type 3).
class CFileCertificate : public CCertificate
{
public:
    CFileCertificate(long& status, unsigned int storeType);
    CFileCertificate(long& status, unsigned int storeType, X509* x509);
    CFileCertificate(long& status, unsigned int storeType, X509* x509, std::string certFile, std::string keyFile);
    ~CFileCertificate() override;

    [[nodiscard]] long Open(unsigned int derLen, const unsigned char* der) override;
    [[nodiscard]] long DeleteFromStore() override;
    // A non-null password replaces the stored one.
    [[nodiscard]] long SetPassword(const char* password) override;
    // Chain verification against the trusted set given with SetTrusted (nothing
    // is trusted without it; the set is consumed). Adds confirm-reason bits;
    // CERTIFICATE_ERROR_VERIFY_CHAIN_POLICY_FAILED_ASKUSER when it verified with
    // reasons, ..._VERIFY_NAME_FAILED for a name mismatch (context 1),
    // ..._VERIFY_CERT_PIN_CHECK_FAILED when pins are set and none matches.
    [[nodiscard]] long Verify(eCertContextID context, bool collectAll, const char* serverName,
                              unsigned int& confirmReasons) override;
    // An untrusted intermediate; DER that does not parse is dropped.
    [[nodiscard]] long AddVerificationCert(unsigned int derLen, const unsigned char* der) override;
    [[nodiscard]] long GetProperties(CERT_PROPERTIES*& props) const override;
    [[nodiscard]] long GetCertType(eCertType& type) const override;
    unsigned int GetStoreType() const override { return m_storeType; }
    // ECDSA: raw r||s. RSA: the padded block (padding 0) or the digest padded here
    // (1 PKCS#1 v1.5, 2 PSS); sigLen is set to the modulus size.
    [[nodiscard]] long SignHash(const unsigned char* hash, unsigned int hashLen, unsigned char* signature,
                                unsigned int& sigLen, eHashAlg alg, eRSAPaddingType padding) override;
    [[nodiscard]] long HashAndSignData(const unsigned char* data, unsigned int dataLen, unsigned char* signature,
                                       unsigned int& sigLen, eHashAlg alg, eRSAPaddingType padding) override;
    [[nodiscard]] long GetSubjectAltName(CSubjectAltName& san) const override;
    [[nodiscard]] long GetCNList(std::list<std::string>& cns) const override;

    // Copies of certs become the trusted set of the next Verify.
    [[nodiscard]] long SetTrusted(STACK_OF(X509) * certs);
    // The leaf itself is in the trusted set (SHA-1 of the DER).
    [[nodiscard]] bool isTrusted() const;
    const std::string& GetCertFile() const { return m_certFile; }
    const std::string& GetKeyFile() const { return m_keyFile; }

private:
    [[nodiscard]] long verifyCertificatePinPolicy(const STACK_OF(X509) * chain);
    [[nodiscard]] long verifyFIPSPolicy(unsigned int& flags);
    [[nodiscard]] long getPrivateKey(EVP_PKEY*& key);
    [[nodiscard]] long checkKeyInfo(unsigned int& sigLen, eCertKeyType& type, unsigned int& bits,
                                    unsigned int& size) const;
    static int verify_callback(int ok, X509_STORE_CTX* ctx);
    static int privateKeyPasswordCB(char* buf, int size, int rwflag, void* userdata);

    unsigned int m_storeType;
    STACK_OF(X509) * m_untrustedCerts = nullptr;
    STACK_OF(X509) * m_trustedCerts = nullptr;
    std::string m_keyFile;
    SecureString<std::string> m_password;
    bool m_passwordAsked = false;
    std::string m_certFile;
};
