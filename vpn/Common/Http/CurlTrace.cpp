/*
 * Passes libcurl's informational text to the verbose log and drops the rest of its debug data,
 * which can hold headers and bodies.
 */
#include "Common/Http/CurlTrace.h"

#include <new>
#include <string>

#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"

int LogCurlTrace(curl_infotype kind, const char* text, std::size_t size) noexcept
{
    if (kind != CURLINFO_TEXT || text == nullptr)
    {
        return 0;
    }
    try
    {
        // Asked first, so nothing is copied while the level is off.
        const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_CURL, 2);
        if (!component.empty())
        {
            // libcurl's debug text need not end in a null, so size bounds the copy.
            std::string line(text, size);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            {
                line.pop_back();
            }
            VQC_LOG_VERBOSE_AS("curl_trace_cb", 'I', component, 2, "%s", line.c_str());
        }
    }
    catch (const std::bad_alloc&)
    {
        // Only a trace line is lost.
    }
    return 0;
}
