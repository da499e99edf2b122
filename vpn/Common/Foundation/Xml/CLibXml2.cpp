/*
 * Fills a table of libxml2 function pointers at first use and keeps it for the rest of the
 * process, with a separate flag that tells whether this has happened.
 */
#include "Common/Foundation/Xml/CLibXml2.h"

#include <atomic>

#include "Common/Foundation/Utility/LazyLibrary.h"

namespace
{
// The library of the headers this was built with: every libxml2 2.x has this name.
static_assert(LIBXML_VERSION / 10000 == 2, "libxml2 2.x expected");
constexpr const char* kLibXml2Name = "libxml2.so.2";

std::atomic<bool> g_loaded{false};
} // namespace

CLibXml2::CLibXml2()
{
    void* handle = LazyLibrary::Open(kLibXml2Name);
#define VQC_LIBXML2_RESOLVE(function)                                                                                  \
    function = reinterpret_cast<decltype(function)>(LazyLibrary::Resolve(handle, kLibXml2Name, #function));
    VQC_LIBXML2_FUNCTIONS(VQC_LIBXML2_RESOLVE)
#undef VQC_LIBXML2_RESOLVE
    xmlInitParser();
    // Set last, so a true flag means the pointers are resolved and the parser is initialised;
    // IsLoaded reads it without causing a load.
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
