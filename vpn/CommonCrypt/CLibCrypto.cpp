#include "CommonCrypt/CLibCrypto.h"

#include <atomic>

#include "Common/Foundation/Utility/LazyLibrary.h"

namespace
{
#define VQC_LIBCRYPTO_STRINGIZE(value) #value
#define VQC_LIBCRYPTO_SONAME(major) "libcrypto.so." VQC_LIBCRYPTO_STRINGIZE(major)
// The library of the headers this was built with.
constexpr const char* kLibCryptoName = VQC_LIBCRYPTO_SONAME(OPENSSL_VERSION_MAJOR);
#undef VQC_LIBCRYPTO_SONAME
#undef VQC_LIBCRYPTO_STRINGIZE

std::atomic<bool> sm_loaded{false};
} // namespace

CLibCrypto::CLibCrypto()
{
    void* handle = LazyLibrary::Open(kLibCryptoName);
#define VQC_LIBCRYPTO_RESOLVE(function)                                                                                \
    function = reinterpret_cast<decltype(function)>(LazyLibrary::Resolve(handle, kLibCryptoName, #function));
    VQC_LIBCRYPTO_FUNCTIONS(VQC_LIBCRYPTO_RESOLVE)
#undef VQC_LIBCRYPTO_RESOLVE
    // The first initialisation sets OpenSSL up for the process: no configuration
    // file, and no clean-up at exit, which would only free, table by table, what
    // the ending process gives back whole.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
    sm_loaded = true;
}

const CLibCrypto& CLibCrypto::Get()
{
    static const CLibCrypto library;
    return library;
}

bool CLibCrypto::IsLoaded()
{
    return sm_loaded;
}
