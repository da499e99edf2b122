// Feeds arbitrary header blocks to the HTTP response header parser and asks every
// question the transport and the gateway conversation ask of a reply. A failed
// parse must change nothing, and a challenge never yields an empty scheme.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Common/Http/CHttpHeaderResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    CHttpHeaderResponse header;
    header.set("HTTP/1.1 204 No Content\r\nX-Before: 1\r\n");
    if (!header.set(text) && (header.getResponseCode() != "204" || header.getFieldValueUnique("x-before") != "1"))
    {
        std::abort();
    }
    header.isResponseCode(text.substr(0, 3));
    header.isRedirect();
    header.isProxyAuthRequest();
    header.getCookies();
    header.getLocation();
    for (const std::string& scheme : header.getProxyAuthSchemes())
    {
        if (scheme.empty())
        {
            std::abort();
        }
        header.getProxyAuthRealm(scheme);
    }
    header.getProxyAuthRealm("Basic");
    header.isContentTypePKCS12();
    header.hasVarekHeader();

    // Each line of the input as a single field.
    CHttpHeader single;
    if (single.addField(text) && single.empty())
    {
        std::abort();
    }
    single.removeField(text.substr(0, text.find(':')));
    return 0;
}
