#include "Api/Posture/CLibZ.h"

#include "Common/Foundation/Utility/LazyLibrary.h"

namespace
{
// The library of the headers this was built with: every zlib 1.x has this name.
static_assert(ZLIB_VERNUM >> 12 == 1, "zlib 1.x expected");
constexpr const char* kLibZName = "libz.so.1";
} // namespace

CLibZ::CLibZ()
{
    void* handle = LazyLibrary::Open(kLibZName);
#define VQC_LIBZ_RESOLVE(function)                                                                                     \
    function = reinterpret_cast<decltype(function)>(LazyLibrary::Resolve(handle, kLibZName, #function));
    VQC_LIBZ_FUNCTIONS(VQC_LIBZ_RESOLVE)
#undef VQC_LIBZ_RESOLVE
}

const CLibZ& CLibZ::Get()
{
    static const CLibZ library;
    return library;
}
