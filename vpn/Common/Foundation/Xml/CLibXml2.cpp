#include "Common/Foundation/Xml/CLibXml2.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace
{
// The library of the headers this was built with: every libxml2 2.x has this name.
static_assert(LIBXML_VERSION / 10000 == 2, "libxml2 2.x expected");
constexpr const char* kLibXml2Name = "libxml2.so.2";

std::atomic<bool> g_loaded{false};

[[noreturn]] void failLoading(const char* what)
{
    const char* why = dlerror();
    std::fprintf(stderr, "cannot load %s: %s: %s\n", kLibXml2Name, what, why != nullptr ? why : "unknown");
    std::fflush(stderr);
    _exit(127);
}
} // namespace

CLibXml2::CLibXml2()
{
    void* handle = dlopen(kLibXml2Name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        failLoading("dlopen");
    }
#define VQC_LIBXML2_RESOLVE(function)                                                                                  \
    function = reinterpret_cast<decltype(function)>(dlsym(handle, #function));                                         \
    if (function == nullptr)                                                                                           \
    {                                                                                                                  \
        failLoading(#function);                                                                                        \
    }
    VQC_LIBXML2_FUNCTIONS(VQC_LIBXML2_RESOLVE)
#undef VQC_LIBXML2_RESOLVE
    xmlInitParser();
    g_loaded = true;
}

const CLibXml2& CLibXml2::Get()
{
    static const CLibXml2 library;
    return library;
}

bool CLibXml2::IsLoaded()
{
    return g_loaded;
}
