/*
 * Percent-encodes and decodes strings and checks host names against a pattern. The encoders share
 * one loop and differ in the punctuation they keep besides ASCII letters and digits. Where a
 * function fills out, it clears it before reading in, so the two must be different strings.
 */
#include "Common/Foundation/Utility/CURIUtility.h"

#include <boost/regex.hpp>
#include <cstring>
#include <exception>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
// Keeps delimiters such as / ? & and =, so a path with its query keeps its structure. The percent
// sign is not among them: %20 becomes %2520.
const char kFullPathExtras[] = "!#$&'()*+,-./:;=?@_~";
const char kUnreservedExtras[] = "-._~";
const char kHostNamePattern[] = "(?=^.{4,253}$)(^((?!-)[a-zA-Z0-9-]{0,62}[a-zA-Z0-9]\\.)+[a-zA-Z]{2,63}$)";

bool IsAlphanumeric(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Copies the bytes that the set keeps and escapes the others.
void Encode(const std::string& in, std::string& out, const char* extras)
{
    out.clear();
    out.reserve(in.size());
    for (char c : in)
    {
        // strchr also finds the terminator of extras, so a null byte is ruled out first and comes
        // out as %00.
        if (IsAlphanumeric(static_cast<unsigned char>(c)) || (c != '\0' && std::strchr(extras, c) != nullptr))
        {
            out += c;
        }
        else
        {
            out += CURIUtility::percentEncode(c);
        }
    }
}
} // namespace

const char CURIUtility::hex_lookup[] = "0123456789ABCDEF";

void CURIUtility::URIEncode(const std::string& in, std::string& out)
{
    Encode(in, out, kUnreservedExtras);
}

std::string CURIUtility::URIEncoder(const std::string& in)
{
    std::string out;
    Encode(in.substr(0, in.find('\0')), out, kUnreservedExtras);
    return out;
}

void CURIUtility::URIEncodeFullPath(const std::string& in, std::string& out)
{
    Encode(in, out, kFullPathExtras);
}

std::string CURIUtility::percentEncode(const char& c)
{
    // Where char is signed, a byte such as 0xE9 would be a negative index; unsigned, it gives 14
    // and 9, so %E9.
    const auto byte = static_cast<unsigned char>(c);
    return std::string{'%', hex_lookup[byte >> 4], hex_lookup[byte & 0x0F]};
}

long CURIUtility::URIDecode(const std::string& in, std::string& out)
{
    out.clear();
    std::string decoded;
    decoded.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        if (in[i] != '%')
        {
            decoded += in[i];
            continue;
        }
        // Counts the percent sign itself: in a%4 only two characters remain from it, one too few.
        if (in.size() - i < 3)
        {
            VQC_LOG_DEBUG('E', "Unexpected end of string after %%");
            return GLOBAL_ERROR_UNEXPECTED;
        }
        // %2F gives 2 * 16 + 15 = 47, a slash. A result of 0 is refused, so %00 fails just as %zz
        // does.
        const int byte = hex2Dec(in[i + 1]) * 16 + hex2Dec(in[i + 2]);
        if (byte == 0)
        {
            VQC_LOG_DEBUG('E', "Non-hex characters after %% for URI Decoding (unexpected).");
            return GLOBAL_ERROR_UNEXPECTED;
        }
        decoded += static_cast<char>(byte);
        i += 2;
    }
    // Reached only when the whole input was decoded; after an error out stays empty. An unescaped
    // null byte in the input ends the result.
    out = decoded.substr(0, decoded.find('\0'));
    return 0;
}

int CURIUtility::hex2Dec(const char& c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    return 0;
}

bool CURIUtility::ValidateFQDN(const std::string& name)
{
    try
    {
        // Building the pattern or matching may throw, for instance when a match grows too complex;
        // the name then counts as invalid.
        const boost::regex pattern(kHostNamePattern, boost::regex::perl);
        return boost::regex_match(name, pattern);
    }
    catch (const std::exception& error)
    {
        VQC_LOG_DEBUG('W', "caught exception for %s [%s]", name.c_str(), error.what());
        return false;
    }
}
