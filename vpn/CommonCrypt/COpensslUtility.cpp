#include "CommonCrypt/COpensslUtility.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/Foundation/Conversion/CBinHex.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/SafeString.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "CommonCrypt/CFipsVerifier.h"
#include "CommonCrypt/CLibCrypto.h"
#include "StatusCodes.h"

namespace
{

// No configuration file. The error strings are loaded when an error is first put
// into words (LoadErrorStrings): loading them costs about 2 ms and 1.2 MiB, and
// most runs never report an OpenSSL error.
constexpr std::uint64_t kInitOptions = OPENSSL_INIT_NO_LOAD_CONFIG;

struct ProviderUnload
{
    void operator()(OSSL_PROVIDER* provider) const { CLibCrypto::Get().OSSL_PROVIDER_unload(provider); }
};
} // namespace

CManualLock& COpensslUtility::getOpenSSLLock()
{
    // Never destroyed: classes may initialise during process exit.
    static CManualLock* lock = new CManualLock();
    return *lock;
}

void COpensslUtility::InitOpenSSL(bool)
{
    CAutoLock guard(getOpenSSLLock());
    CLibCrypto::Get().OPENSSL_init_crypto(kInitOptions, nullptr);
}

bool COpensslUtility::LoadLegacyProvider()
{
    if (CFipsVerifier().IsFipsEnabled())
    {
        return false;
    }
    InitOpenSSL(true);
    // Kept for the process: unloaded when it ends, before OpenSSL's own clean-up.
    // The default provider stays the fallback for every other algorithm.
    static const std::unique_ptr<OSSL_PROVIDER, ProviderUnload> legacy = []
    {
        std::unique_ptr<OSSL_PROVIDER, ProviderUnload> loaded(
            CLibCrypto::Get().OSSL_PROVIDER_try_load(nullptr, "legacy", 1));
        if (loaded == nullptr)
        {
            VQC_LOG_DEBUG_AS("LoadLegacyProvider", 'W',
                             "OpenSSL legacy provider not available: files under RC2, RC4 or single DES cannot be "
                             "read: %s",
                             GetLastOpenSSLError().c_str());
        }
        return loaded;
    }();
    return legacy != nullptr;
}

void COpensslUtility::LoadErrorStrings()
{
    InitOpenSSL(true);
    CLibCrypto::Get().OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

long COpensslUtility::GetLastOpenSSLError(unsigned long& code, char* text, unsigned long size)
{
    if (text == nullptr || size == 0)
    {
        return OPENSSLUTILITY_ERROR_BAD_PARAMETER;
    }
    LoadErrorStrings();
    code = 0;
    safe_strlcpyA(text, "unknown", size);
    for (unsigned long error = CLibCrypto::Get().ERR_get_error(); error != 0; error = CLibCrypto::Get().ERR_get_error())
    {
        CLibCrypto::Get().ERR_error_string_n(error, text, size - 1);
        text[size - 1] = '\0';
        code = error;
    }
    return 0;
}

std::string COpensslUtility::GetLastOpenSSLError()
{
    LoadErrorStrings();
    char text[256] = {};
    CLibCrypto::Get().ERR_error_string_n(CLibCrypto::Get().ERR_get_error(), text, sizeof(text));
    return text;
}

long COpensslUtility::GenerateKey(char* hex, unsigned int hexSize, unsigned int keyBytes)
{
    if (hex == nullptr || 2ULL * keyBytes >= hexSize)
    {
        return OPENSSLUTILITY_ERROR_BAD_PARAMETER;
    }
    std::vector<unsigned char> key(keyBytes + 1ULL);
    long status = 0;
    if (CLibCrypto::Get().RAND_bytes(key.data(), static_cast<int>(keyBytes)) < 1)
    {
        unsigned long code = 0;
        char text[512];
        // The error text is for the log line only; without one it stays empty.
        static_cast<void>(GetLastOpenSSLError(code, text, sizeof(text)));
        VQC_LOG_RETURN_CODE('E', "RAND_bytes", OPENSSLUTILITY_ERROR_OPENSSL_LIBRARY, nullptr,
                            "OpenSSL error %lXh, '%s'", code, text);
        status = OPENSSLUTILITY_ERROR_OPENSSL_LIBRARY;
    }
    else
    {
        status = CBinHex::bin2hex(key.data(), keyBytes, hex, hexSize);
    }
    SecureWipe(key.data(), key.size());
    return status;
}
