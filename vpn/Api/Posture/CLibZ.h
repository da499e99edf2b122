#pragma once

#include <zlib.h>

// The zlib functions this library calls, one X(name) each.
#define VQC_LIBZ_FUNCTIONS(X)                                                                                          \
    X(inflate)                                                                                                         \
    X(inflateEnd)                                                                                                      \
    X(inflateInit2_)                                                                                                   \
    X(inflateReset)

// zlib, opened the first time a gzip file is inflated rather than by the loader
// at start-up: only the posture module's download is compressed, and most runs of
// a program never see one.
//
// Get opens the library (once per process, thread-safe) and takes the address of
// each function above. A zlib already loaded in the process (brought by another
// library) is the one used. A zlib that cannot be opened, or lacks a function,
// ends the process with the loader's text on standard error and status 127, as a
// missing library did at start-up. The library stays loaded until the process
// ends.
//
// Call a function as CLibZ::Get().inflate(...); the members have the functions'
// own names and types (inflateInit2 is zlib's macro over inflateInit2_).
class CLibZ
{
public:
    static const CLibZ& Get();

#define VQC_LIBZ_MEMBER(name) decltype(&::name) name = nullptr;
    VQC_LIBZ_FUNCTIONS(VQC_LIBZ_MEMBER)
#undef VQC_LIBZ_MEMBER

private:
    CLibZ();
};
