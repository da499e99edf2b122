#pragma once

#include <openssl/pkcs12.h>

#include "CommonCrypt/Certificates/CCertPKCS12Base.h"

// A PKCS#12 container over OpenSSL. A wrong or missing password shows when the
// container is cracked (CERTSTORE_ERROR_BAD_PKCS12_PASSWORD, so that the caller
// can ask for it), not when it is parsed. Containers under legacy ciphers (those
// of OpenSSL 1.x and "openssl pkcs12 -export -legacy") are read with OpenSSL's
// legacy provider; in FIPS mode cracking one gives
// CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED.
class CCertPKCS12OpenSSL : public CCertPKCS12Base
{
public:
    CCertPKCS12OpenSSL(long& rc, const std::vector<unsigned char>& der, const std::string& password);
    ~CCertPKCS12OpenSSL() override;
    [[nodiscard]] static long Create(CCertPKCS12Base*& container, const std::vector<unsigned char>& der,
                                     const std::string& password);

    [[nodiscard]] long GetPKCS12Der(std::vector<unsigned char>& der) override;
    [[nodiscard]] long GetPKCS12Cracked(std::vector<unsigned char>& certDer, std::vector<unsigned char>& keyDer,
                                        std::list<std::vector<unsigned char>>& caDers,
                                        std::list<std::vector<unsigned char>>& rootDers) override;
    [[nodiscard]] long OpenPKCS12(const std::string& password, const std::vector<unsigned char>& certDer,
                                  const std::vector<unsigned char>& keyDer,
                                  const std::list<std::vector<unsigned char>>& caDers,
                                  const std::list<std::vector<unsigned char>>& rootDers) override;
    [[nodiscard]] long OpenPKCS12(const std::string& password, const std::vector<unsigned char>& der) override;
    [[nodiscard]] long CreateCertificate(CCertificate*& cert) const override;
    [[nodiscard]] long ReleaseCertificate(CCertificate*& cert) const override;

private:
    PKCS12* m_pPKCS12 = nullptr;
};
