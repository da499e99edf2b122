#pragma once

#include <array>
#include <istream>
#include <ostream>

// Base64 (the standard alphabet of RFC 4648) between streams.
class lBase64
{
public:
    // The 64-character alphabet.
    static const char BCTable[65];
    // Byte value to alphabet index; kInvalid for bytes outside the alphabet, 0 for "=".
    static const std::array<unsigned char, 256> CBTable;
    static constexpr unsigned char kInvalid = 0xFF;
    // The padding by the number of characters written, modulo 4.
    static const char* const Pad[4];

    // Reads in to its end and writes its Base64 text to out. With a lineLength
    // above 0, a newline follows every lineLength-th character of a full group.
    static void Encode(std::istream& in, std::ostream& out, int lineLength);
    // Reads in to its end and writes the decoded bytes to out. Newlines, carriage
    // returns and "=" outside a final group are skipped; bits that do not fill a
    // byte at the end are dropped. Returns 0, or GLOBAL_ERROR_BAD_PARAMETER after
    // logging when the text holds a character outside the alphabet or padding that
    // follows a single character of a group; out then holds the bytes decoded
    // before that point, which the caller must discard.
    [[nodiscard]] static long Decode(std::istream& in, std::ostream& out);
};
