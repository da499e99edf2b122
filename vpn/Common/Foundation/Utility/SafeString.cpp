/*
 * Wraps C string functions with null checks and explicit size limits. Copying, appending and
 * printing return a length that, when it reaches the buffer size, tells the caller the output was
 * cut or the call refused.
 */
#include "Common/Foundation/Utility/SafeString.h"

#include <cstdio>
#include <cstring>

size_t safe_strnlenA(const char* s, size_t max)
{
    return s == nullptr ? 0 : strnlen(s, max);
}

size_t safe_strlcpyA(char* dst, const char* src, size_t size)
{
    if (src == nullptr || size == 0)
    {
        return 0;
    }
    // Counting stops at size, so a longer source is not read further. With size 4, "abcdef" counts
    // as 4, stores "abc" and returns 4; "abc" returns 3 and fits.
    const size_t length = strnlen(src, size);
    if (dst != nullptr)
    {
        const size_t copied = length < size ? length : size - 1;
        memcpy(dst, src, copied);
        dst[copied] = '\0';
    }
    return length;
}

size_t safe_strlcatA(char* dst, const char* src, size_t size)
{
    if (dst == nullptr)
    {
        return size;
    }
    if (size == 0)
    {
        return 0;
    }
    const size_t dstLength = strnlen(dst, size);
    // No NUL within size means there is no end to append at, so dst stays unchanged.
    if (src == nullptr || dstLength == size)
    {
        return size;
    }
    const size_t srcLength = strnlen(src, size);
    const size_t room = size - dstLength - 1;
    // With size 8, "abcd" plus "efghij" has room for 3: dst becomes "abcdefg" and the result is
    // 10.
    const size_t appended = srcLength < room ? srcLength : room;
    memcpy(dst + dstLength, src, appended);
    dst[dstLength + appended] = '\0';
    return dstLength + srcLength;
}

const char* safe_strlcspnA(const char* s, const char* set, size_t max)
{
    if (s == nullptr || set == nullptr || max == 0)
    {
        return nullptr;
    }
    for (size_t i = 0; i < max && s[i] != '\0'; ++i)
    {
        if (strchr(set, s[i]) != nullptr)
        {
            return s + i;
        }
    }
    return nullptr;
}

size_t safe_vsnprintfA(char* buf, size_t size, const char* format, va_list args)
{
    if (buf == nullptr || format == nullptr || size == 0)
    {
        return size;
    }
    const int written = vsnprintf(buf, size, format, args);
    buf[size - 1] = '\0';
    // The length may exceed size, because vsnprintf counts the characters it had to drop.
    return written < 0 ? size : static_cast<size_t>(written);
}

size_t safe_snprintfA(char* buf, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const size_t result = safe_vsnprintfA(buf, size, format, args);
    va_end(args);
    return result;
}
