#pragma once

#include "Common/Foundation/Logging/CAppLog.h"

// The one way to write a log line. Each macro calls the matching CAppLog entry
// point with the call site filled in:
//   - the function argument is the reporting function's own name without its
//     class (__func__);
//   - the file argument of debug and return-code lines is the source path relative
//     to the build directory ("../../vpn/Api/ClientIfc.cpp"), which __FILE__ yields
//     because the build maps the source root to "../../" (-fmacro-prefix-map);
//   - the file argument of verbose lines is the base name ("ClientIfc.cpp");
//   - the line is __LINE__.
//
// The remaining arguments are those of the entry point after the line:
//   VQC_LOG_RETURN_CODE(importance, calledFunction, code, description, format, ...)
//   VQC_LOG_DEBUG(importance, format, ...)
//   VQC_LOG_VERBOSE(importance, component, level, format, ...)
//
// A helper that logs for a caller's function and line calls CAppLog itself with
// VQC_LOG_FILE or VQC_LOG_BASENAME as the file.

namespace Logging
{
// The part of a path after its last slash.
consteval const char* BaseName(const char* path)
{
    const char* base = path;
    for (const char* at = path; *at != '\0'; ++at)
    {
        if (*at == '/')
        {
            base = at + 1;
        }
    }
    return base;
}
} // namespace Logging

#define VQC_LOG_FILE __FILE__
#define VQC_LOG_BASENAME (::Logging::BaseName(__FILE__))

// The lines with a function name given: for a helper that logs for the operation
// it serves, or where a fixed name is wanted. The name carries no class.
#define VQC_LOG_RETURN_CODE_AS(function, ...) ::CAppLog::LogReturnCode(function, VQC_LOG_FILE, __LINE__, __VA_ARGS__)
#define VQC_LOG_DEBUG_AS(function, ...) ::CAppLog::LogDebugMessage(function, VQC_LOG_FILE, __LINE__, __VA_ARGS__)
#define VQC_LOG_VERBOSE_AS(function, ...)                                                                              \
    ::CAppLog::LogVerboseMessage(function, VQC_LOG_BASENAME, __LINE__, __VA_ARGS__)

#define VQC_LOG_RETURN_CODE(...) VQC_LOG_RETURN_CODE_AS(__func__, __VA_ARGS__)
#define VQC_LOG_DEBUG(...) VQC_LOG_DEBUG_AS(__func__, __VA_ARGS__)
#define VQC_LOG_VERBOSE(...) VQC_LOG_VERBOSE_AS(__func__, __VA_ARGS__)
