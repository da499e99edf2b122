/*
 * Encodes and decodes Base64 by moving six-bit groups through the bit streams, which handle the
 * byte boundaries. Encode reads six bits at a time and turns each group into a character, then
 * pads by the number of characters written. Decode maps characters back to six bits and shortens
 * the last one before padding, so that the output ends on a whole byte.
 */
#include "Common/Foundation/Conversion/lBase64.h"

#include "Common/Foundation/Conversion/lIBitStream.h"
#include "Common/Foundation/Conversion/lOBitStream.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kGroupBits = 6;

constexpr std::array<unsigned char, 256> decodingTable()
{
    std::array<unsigned char, 256> table{};
    // Filling with kInvalid first makes each byte that is not set below count as an error.
    table.fill(lBase64::kInvalid);
    for (unsigned char index = 0; index < 64; ++index)
    {
        table[static_cast<unsigned char>(kAlphabet[index])] = index;
    }
    table['='] = 0;
    return table;
}

long reportInvalid(const char* what)
{
    VQC_LOG_RETURN_CODE_AS("Decode", 'E', "lBase64::Decode", GLOBAL_ERROR_BAD_PARAMETER, nullptr, "%s", what);
    return GLOBAL_ERROR_BAD_PARAMETER;
}

} // namespace

const char lBase64::BCTable[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Built at compile time, so it is complete before any code of the program runs.
const std::array<unsigned char, 256> lBase64::CBTable = decodingTable();
// A remainder of 2 needs two signs and 3 needs one. Encoding whole bytes never leaves a remainder
// of 1.
const char* const lBase64::Pad[4] = {"", "", "==", "="};

void lBase64::Encode(std::istream& in, std::ostream& out, int lineLength)
{
    lIBitStream bits(in);
    unsigned written = 0;
    char group = 0;
    int count = bits.GetBits(kGroupBits, group);
    while (count == kGroupBits)
    {
        out.put(BCTable[static_cast<unsigned char>(group)]);
        ++written;
        // Line breaks are not counted in written, so they do not disturb the padding chosen at the
        // end.
        if (lineLength > 0 && written % static_cast<unsigned>(lineLength) == 0)
        {
            out.put(out.widen('\n'));
            out.flush();
        }
        count = bits.GetBits(kGroupBits, group);
    }
    if (count > 0)
    {
        // The last 2 or 4 bits, at the high end of a group.
        out.put(BCTable[static_cast<unsigned char>(group << (kGroupBits - count)) & 0x3F]);
        ++written;
    }
    // A single input byte gives two characters, so 2 % 4 selects "==".
    out << Pad[written % 4];
}

long lBase64::Decode(std::istream& in, std::ostream& out)
{
    lOBitStream bits(out);
    int groupCount = 0; // characters of the current four-character group already taken
    for (int next = in.get(); next != std::istream::traits_type::eof(); next = in.get())
    {
        if (next == '\n' || next == '\r' || next == '=')
        {
            continue;
        }
        const unsigned char value = CBTable[static_cast<unsigned char>(next)];
        if (value == kInvalid)
        {
            return reportInvalid("Character outside the Base64 alphabet");
        }
        if (in.peek() == '=')
        {
            // The last character of a padded group completes the byte under construction.
            if (groupCount == 0)
            {
                return reportInvalid("Padding after the first character of a group");
            }
            // In "TQ==", Q comes with groupCount 1 and has the value 16. Two bits are needed, 16
            // >> 4 = 1, and they complete T's 19 to 19 * 4 + 1 = 77, the letter M.
            const int needed = 2 * groupCount;
            bits.PutBits(static_cast<char>(value >> (kGroupBits - needed)), needed);
            // The byte is complete, so any text after the padding starts a new group.
            groupCount = 0;
            continue;
        }
        bits.PutBits(static_cast<char>(value), kGroupBits);
        groupCount = (groupCount + 1) % 4;
    }
    return 0;
}
