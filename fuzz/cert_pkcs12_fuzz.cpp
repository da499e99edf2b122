// Feeds arbitrary bytes to the PKCS#12 parser, cracks what parses with a fixed
// password and rebuilds it without roots.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CommonCrypt/CSingletonObfuscationMgr.h"
#include "CommonCrypt/Certificates/CCertPKCS12OpenSSL.h"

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
    long status = 0;
    CCertPKCS12OpenSSL container(status, std::vector<unsigned char>(data, data + size), "secret");
    if (status != 0)
    {
        return 0;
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
    return 0;
}
