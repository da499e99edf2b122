/*
 * Checks the conversion of bytes to hexadecimal text and back. In both directions the size
 * argument tells the call how much room the output buffer has, and a null buffer turns the call
 * into a size query. Unusable arguments and malformed text give GLOBAL_ERROR_BAD_PARAMETER.
 */
#include "Common/Foundation/Conversion/CBinHex.h"

#include <climits>

#include <gtest/gtest.h>

#include "StatusCodes.h"

namespace
{

TEST(CBinHexTest, WritesUpperCaseDigitsAndNeedsRoomForTheNul)
{
    const unsigned char data[] = {0x0A, 0xFF};
    unsigned size = 0;
    EXPECT_EQ(CBinHex::bin2hex(data, 2, nullptr, size), 0);
    // Two bytes make four digits, and the terminating NUL makes five.
    EXPECT_EQ(size, 5u);

    char text[8] = "#######";
    // Room for the four digits but not for the NUL, which must be refused.
    unsigned tooSmall = 4;
    EXPECT_EQ(CBinHex::bin2hex(data, 2, text, tooSmall), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(CBinHex::bin2hex(nullptr, 2, text, size), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(CBinHex::bin2hex(data, 2, text, size), 0);
    EXPECT_STREQ(text, "0AFF");
    EXPECT_EQ(size, 5u);

    // A size whose text length would not fit the size type.
    EXPECT_EQ(CBinHex::bin2hex(data, UINT_MAX / 2 + 1, nullptr, size), GLOBAL_ERROR_BAD_PARAMETER);
}

TEST(CBinHexTest, ReadsDigitsOfEitherCase)
{
    const struct
    {
        const char* text;
        unsigned dataSize;
        long result;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"0aFF", 2, 0, {0x0A, 0xFF}},
        {"", 0, 0, {}},
        {"abc", 2, GLOBAL_ERROR_BAD_PARAMETER, {0xEE, 0xEE}},
        {"0aFF", 1, GLOBAL_ERROR_BAD_PARAMETER, {0xEE, 0xEE}},
        // The pair before the bad digit stays written.
        {"120G", 2, GLOBAL_ERROR_BAD_PARAMETER, {0x12, 0xEE}},
        {"G0", 2, GLOBAL_ERROR_BAD_PARAMETER, {0xEE, 0xEE}},
    };
    for (const auto& test : cases)
    {
        // The 0xEE filler marks bytes that were not written, so a failed call shows how far it
        // got.
        std::vector<unsigned char> data(2, 0xEE);
        unsigned dataSize = test.dataSize;
        const unsigned length = static_cast<unsigned>(std::string(test.text).length());
        EXPECT_EQ(CBinHex::hex2bin(test.text, length, data.data(), dataSize), test.result) << test.text;
        // Cut to the expected length so that the row with empty text compares two empty vectors.
        data.resize(test.bytes.size());
        EXPECT_EQ(data, test.bytes) << test.text;
    }
}

TEST(CBinHexTest, SizeQueryAlsoNeedsTheSize)
{
    unsigned dataSize = 0;
    // Unlike bin2hex, a size query here fails when the size passed in is too small. Four digits
    // need at least 2, even though no buffer is given.
    EXPECT_EQ(CBinHex::hex2bin("0aFF", 4, nullptr, dataSize), GLOBAL_ERROR_BAD_PARAMETER);
    dataSize = 2;
    EXPECT_EQ(CBinHex::hex2bin("0aFF", 4, nullptr, dataSize), 0);
    EXPECT_EQ(dataSize, 2u);
    unsigned char byte = 0;
    EXPECT_EQ(CBinHex::hex2bin(nullptr, 2, &byte, dataSize), GLOBAL_ERROR_BAD_PARAMETER);
}

} // namespace
