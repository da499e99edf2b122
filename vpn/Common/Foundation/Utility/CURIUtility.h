#pragma once

#include <string>

// Percent encoding and decoding of URL texts, and the host-name test. Works on bytes;
// no character set is assumed.
class CURIUtility
{
public:
    // out = in with every byte other than A-Z, a-z, 0-9 and "-._~" written as %XX.
    static void URIEncode(const std::string& in, std::string& out);
    // The same encoding of in, taken up to its first NUL byte.
    static std::string URIEncoder(const std::string& in);
    // out = in with every byte outside the path set (alphanumerics and
    // !#$&'()*+,-./:;=?@_~) written as %XX, so delimiters stay as they are.
    static void URIEncodeFullPath(const std::string& in, std::string& out);
    // "%" and the two upper-case hexadecimal digits of the byte.
    static std::string percentEncode(const char& c);
    // Decodes %XX escapes ('+' stays '+'). A '%' without two following bytes, or an
    // escape of the byte 0, gives GLOBAL_ERROR_UNEXPECTED and an empty out. The output
    // ends at the first NUL byte.
    [[nodiscard]] static long URIDecode(const std::string& in, std::string& out);
    // The value of a hexadecimal digit; 0 for any other character.
    static int hex2Dec(const char& c);
    // True when the whole name is a fully qualified host name: 4 to 253 characters,
    // labels of letters, digits and inner hyphens, a last label of 2 to 63 letters.
    static bool ValidateFQDN(const std::string& name);

    static const char hex_lookup[];
};
