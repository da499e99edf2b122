/*
 * Converts between bytes and hexadecimal text in buffers that the caller owns, so nothing is
 * allocated here. Both directions check their sizes before writing, and a call without an output
 * buffer stores a size instead of converting. Encoding looks each half byte up in a digit table,
 * while decoding passes each character through hexCharToInt.
 */
#include "Common/Foundation/Conversion/CBinHex.h"

#include <climits>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
const char kDigits[] = "0123456789ABCDEF";
} // namespace

long CBinHex::bin2hex(const unsigned char* data, unsigned size, char* text, unsigned& textSize)
{
    // 2 * size + 1 must fit in the size type.
    if (data == nullptr || size > (UINT_MAX - 1) / 2)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    if (text == nullptr)
    {
        textSize = 2 * size + 1;
        return 0;
    }
    if (textSize <= 2 * size)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    for (unsigned i = 0; i < size; ++i)
    {
        // The high half comes first: 0xAF gives the index 10, then 15, and is written as "AF".
        text[2 * i] = kDigits[data[i] >> 4];
        text[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
    text[2 * size] = '\0';
    return 0;
}

long CBinHex::hex2bin(const char* text, unsigned length, unsigned char* data, unsigned& dataSize)
{
    if (length % 2 != 0 || dataSize < length / 2)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    if (text != nullptr && data == nullptr)
    {
        dataSize = length / 2;
        return 0;
    }
    if (text == nullptr || data == nullptr)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    for (unsigned i = 0; i < length / 2; ++i)
    {
        unsigned char high = 0;
        unsigned char low = 0;
        const long result = hexCharToInt(text[2 * i], high);
        // The second digit is read only when the first was valid, so data[i] is never built from
        // half a pair.
        if (result != 0 || hexCharToInt(text[2 * i + 1], low) != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CBinHex::hexCharToInt", GLOBAL_ERROR_BAD_PARAMETER, nullptr, nullptr);
            return GLOBAL_ERROR_BAD_PARAMETER;
        }
        // For "4f", high is 4 and low is 15, which gives 64 + 15 = 79, or 0x4F.
        data[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return 0;
}

long CBinHex::hexCharToInt(char c, unsigned char& value)
{
    if (c >= '0' && c <= '9')
    {
        value = static_cast<unsigned char>(c - '0');
    }
    else if (c >= 'a' && c <= 'f')
    {
        value = static_cast<unsigned char>(c - 'a' + 10);
    }
    else if (c >= 'A' && c <= 'F')
    {
        value = static_cast<unsigned char>(c - 'A' + 10);
    }
    else
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    return 0;
}
