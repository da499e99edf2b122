/*
 * Opens shared libraries at run time and finds their functions; a failure in either step ends the
 * process, so callers get no null back.
 */
#include "Common/Foundation/Utility/LazyLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace
{
[[noreturn]] void failLoading(const char* soname, const char* what)
{
    // dlerror also clears the stored error, so its text is fetched once and kept.
    const char* why = dlerror();
    std::fprintf(stderr, "cannot load %s: %s: %s\n", soname, what, why != nullptr ? why : "unknown");
    std::fflush(stderr);
    // _exit runs no exit handlers and flushes no streams.
    _exit(127);
}
} // namespace

void* LazyLibrary::Open(const char* soname)
{
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        failLoading(soname, "dlopen");
    }
    return handle;
}

void* LazyLibrary::Resolve(void* handle, const char* soname, const char* function)
{
    void* address = dlsym(handle, function);
    if (address == nullptr)
    {
        failLoading(soname, function);
    }
    return address;
}
