// Feeds arbitrary bytes to the configuration-cookie parser and its percent
// decoding. Every input must be parsed or refused, never crash; a decoded value
// never holds a NUL byte and is never longer than its input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Api/Gateway/CConfigCookie.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CConfigCookie cookie;
    // Hostile input: any status is an acceptable answer.
    static_cast<void>(cookie.ParseConfigCookie(text));
    for (int key = QVX_CFG_COOKIE_P; key <= QVX_CFG_COOKIE_LH; ++key)
    {
        const std::string value = cookie.GetCfgCookieValue(static_cast<QVX_CFG_COOKIE_NAME>(key));
        if (value.find('\0') != std::string::npos)
        {
            __builtin_trap();
        }
    }
    static_cast<void>(cookie.HasModule("sbl"));

    std::string decoded = text;
    if (CConfigCookie::UnescapeCookie(decoded) == 0 &&
        (decoded.length() > text.length() || decoded.find('\0') != std::string::npos))
    {
        __builtin_trap();
    }
    return 0;
}
