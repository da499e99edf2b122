#pragma once

#include <openssl/evp.h>

#include "CommonCrypt/CHash.h"

// A digest computed by OpenSSL, chosen by its name ("sha1", "sha256", ...).
class COpenSSLHash : public CHash
{
public:
    // status: 0, HASH_ERROR_NULL_POINTER for a null name, HASH_ERROR_GET_DIGEST
    // when OpenSSL knows no such digest, HASH_ERROR_INIT when it will not start.
    COpenSSLHash(long& status, const char* digestName);
    ~COpenSSLHash() override;

    [[nodiscard]] long Update(unsigned char* data, const unsigned int& length) override;
    [[nodiscard]] long GetHash(unsigned char* digest, unsigned int& length) override;
    [[nodiscard]] long GetHash(std::string& hex) override;

private:
    EVP_MD_CTX* m_pContext = nullptr;
    EVP_MD* m_pDigest = nullptr;
};
