// Feeds arbitrary text to the URL parser, the redirect handling and the address
// parser behind it. A URL that parses must compose to a text that parses back to
// an equal URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Utility/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    URL url;
    if (url.setURL(text) == 0 && !url.getHost().empty())
    {
        URL again;
        if (again.setURL(url.getStoredURL()) != 0 || !(again == url))
        {
            std::abort();
        }
    }
    url.getHostAndPort(true);
    url.getNormalizedStoredURL();
    url.getHostURL(URL::URL_PROTOCOL_HTTPS);

    // The second half of the input as a redirect location on the first half.
    URL base;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(base.setURL(text.substr(0, size / 2)));
    static_cast<void>(base.setLocation(text.substr(size / 2)));
    base.getStoredURL();

    const std::string address = text.substr(0, text.find('\0'));
    CIPAddr parsed;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(parsed.setIPAddress(address.c_str()));
    parsed.getIPAddrStr();
    return 0;
}
