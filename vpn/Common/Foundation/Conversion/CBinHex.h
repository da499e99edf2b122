#pragma once

// Bytes to upper-case hexadecimal text and back. Results are status codes:
// 0, or GLOBAL_ERROR_BAD_PARAMETER for a missing buffer, a wrong size or a
// character that is not a hexadecimal digit.
class CBinHex
{
public:
    // Without text, stores the needed size 2 * size + 1 in textSize. Otherwise
    // writes two digits per byte and a NUL; textSize must be above 2 * size.
    [[nodiscard]] static long bin2hex(const unsigned char* data, unsigned size, char* text, unsigned& textSize);
    // length must be even and dataSize at least length / 2 (also for a size query).
    // Without data, stores length / 2 in dataSize. Otherwise writes one byte per
    // pair of digits; on a bad digit, logs and stops, the bytes before it written.
    [[nodiscard]] static long hex2bin(const char* text, unsigned length, unsigned char* data, unsigned& dataSize);
    // The value of one hexadecimal digit, either case.
    [[nodiscard]] static long hexCharToInt(char c, unsigned char& value);
};
