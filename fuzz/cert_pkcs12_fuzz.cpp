// Feeds arbitrary bytes to the PKCS#12 parser, cracks what parses with a fixed
// password ("secret") and rebuilds it without roots.
//
// A mutation of a container almost always breaks its integrity check, which the
// cracking verifies first. So an input that parses and has a check is tried a
// second time with the check made anew over its (mutated) contents, which lets
// mutations reach the safes, the bags and the key inside.
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CommonCrypt/CSingletonObfuscationMgr.h"
#include "CommonCrypt/Certificates/CCertPKCS12OpenSSL.h"

namespace
{
constexpr const char* kPassword = "secret";

void crack(const std::vector<unsigned char>& der)
{
    long status = 0;
    CCertPKCS12OpenSSL container(status, der, kPassword);
    if (status != 0)
    {
        return;
    }
    std::vector<unsigned char> cert;
    std::vector<unsigned char> key;
    std::list<std::vector<unsigned char>> cas;
    std::list<std::vector<unsigned char>> roots;
    if (container.GetPKCS12Cracked(cert, key, cas, roots) == 0)
    {
        (void)container.StripRoot();
    }
    std::vector<unsigned char> encoded;
    (void)container.GetPKCS12Der(encoded);
}

// The container with its integrity check made anew with the password (one
// iteration, the same salt), when it parses and has a check; else nothing.
std::vector<unsigned char> withFreshMac(const std::uint8_t* data, std::size_t size)
{
    const unsigned char* cursor = data;
    PKCS12* container = d2i_PKCS12(nullptr, &cursor, static_cast<long>(size));
    std::vector<unsigned char> fixed;
    const ASN1_OCTET_STRING* salt = nullptr;
    if (container != nullptr && PKCS12_mac_present(container) == 1)
    {
        PKCS12_get0_mac(nullptr, nullptr, &salt, nullptr, container);
        // A copy: setting the check releases the old one with its salt.
        std::vector<unsigned char> saltBytes;
        if (salt != nullptr)
        {
            saltBytes.assign(salt->data, salt->data + salt->length);
        }
        if (!saltBytes.empty() && PKCS12_set_mac(container, kPassword, -1, saltBytes.data(),
                                                 static_cast<int>(saltBytes.size()), 1, EVP_sha256()) == 1)
        {
            unsigned char* encoded = nullptr;
            const int length = i2d_PKCS12(container, &encoded);
            if (length > 0)
            {
                fixed.assign(encoded, encoded + length);
            }
            OPENSSL_free(encoded);
        }
    }
    PKCS12_free(container);
    return fixed;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The container keeps its password enciphered through the process-wide manager.
    CSingletonObfuscationMgr* mgr = nullptr;
    unsigned int keyRef = 0;
    if (CSingletonObfuscationMgr::createSingletonInstance(mgr, nullptr, 0, false) != 0 ||
        mgr->GenerateSymmetricKey(keyRef) != 0)
    {
        return 1;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    crack(std::vector<unsigned char>(data, data + size));
    const std::vector<unsigned char> fixed = withFreshMac(data, size);
    if (!fixed.empty())
    {
        crack(fixed);
    }
    return 0;
}
