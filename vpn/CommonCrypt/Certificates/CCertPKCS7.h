#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <list>
#include <vector>

class CCertificate;

// A certificates-only PKCS#7 bundle (signed-data without signers, as in .p7b
// files): how certificate chains travel between the system's parts. Reading
// accepts signed-data and signed-and-enveloped data. CERTPKCS7 codes.
class CCertPKCS7
{
public:
    // An empty bundle.
    explicit CCertPKCS7(long& rc);
    // Parses DER; CERTPKCS7_ERROR_OPENSSL_LIB when it does not parse.
    CCertPKCS7(long& rc, const std::vector<unsigned char>& der);
    CCertPKCS7(long& rc, const std::list<CCertificate*>& certs);
    ~CCertPKCS7();
    CCertPKCS7(const CCertPKCS7&) = delete;
    CCertPKCS7& operator=(const CCertPKCS7&) = delete;

    [[nodiscard]] long Reset();
    [[nodiscard]] long GetPKCS7(std::vector<unsigned char>& der) const;
    // Certificates in bundle order; CERTPKCS7_ERROR_NULL_POINTER without a list.
    [[nodiscard]] long GetDERCertList(std::list<std::vector<unsigned char>>& ders) const;
    // The bundle's own stack (borrowed); stack must be null on entry.
    [[nodiscard]] long GetX509Stack(STACK_OF(X509) * &stack) const;
    // A new stack of copies owned by the caller.
    [[nodiscard]] long GetX509StackAlloc(STACK_OF(X509) * &stack) const;
    [[nodiscard]] long AddCertListToPKCS7(const std::list<CCertificate*>& certs);
    [[nodiscard]] long AddCertToPKCS7(CCertificate* cert);
    [[nodiscard]] long AddCertToPKCS7(unsigned int length, const unsigned char* der);
    [[nodiscard]] long AddCertToPKCS7(X509* cert);

private:
    [[nodiscard]] long initPKCS7();
    [[nodiscard]] long certificates(STACK_OF(X509) * &certs) const;

    PKCS7* m_pPKCS7 = nullptr;
};
