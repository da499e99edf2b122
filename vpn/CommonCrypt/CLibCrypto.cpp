#include "CommonCrypt/CLibCrypto.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace
{
#define VQC_LIBCRYPTO_STRINGIZE(value) #value
#define VQC_LIBCRYPTO_SONAME(major) "libcrypto.so." VQC_LIBCRYPTO_STRINGIZE(major)
// The library of the headers this was built with.
constexpr const char* kLibCryptoName = VQC_LIBCRYPTO_SONAME(OPENSSL_VERSION_MAJOR);
#undef VQC_LIBCRYPTO_SONAME
#undef VQC_LIBCRYPTO_STRINGIZE

std::atomic<bool> sm_loaded{false};

[[noreturn]] void failLoading(const char* what)
{
    const char* why = dlerror();
    std::fprintf(stderr, "cannot load %s: %s: %s\n", kLibCryptoName, what, why != nullptr ? why : "unknown");
    std::fflush(stderr);
    _exit(127);
}
} // namespace

CLibCrypto::CLibCrypto()
{
    void* handle = dlopen(kLibCryptoName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        failLoading("dlopen");
    }
#define VQC_LIBCRYPTO_RESOLVE(function)                                                                                \
    function = reinterpret_cast<decltype(function)>(dlsym(handle, #function));                                         \
    if (function == nullptr)                                                                                           \
    {                                                                                                                  \
        failLoading(#function);                                                                                        \
    }
    VQC_LIBCRYPTO_FUNCTIONS(VQC_LIBCRYPTO_RESOLVE)
#undef VQC_LIBCRYPTO_RESOLVE
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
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
