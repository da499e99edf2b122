/*
 * Checks Base64 encoding and decoding between streams; the helpers encode and decode wrap strings
 * so that tests can use tables. The encoder can break its output into lines, where a length of 0
 * means no breaks, and the decoder has to skip those breaks again, which the round trip confirms.
 */
#include "Common/Foundation/Conversion/lBase64.h"

#include <sstream>

#include <gtest/gtest.h>

#include "StatusCodes.h"

namespace
{

std::string encode(const std::string& bytes, int lineLength)
{
    std::istringstream in(bytes);
    std::ostringstream out;
    lBase64::Encode(in, out, lineLength);
    return out.str();
}

long decode(const std::string& text, std::string& bytes)
{
    std::istringstream in(text);
    std::ostringstream out;
    const long result = lBase64::Decode(in, out);
    // Copied whatever the result is, so after an error the caller gets the bytes that were written
    // before it.
    bytes = out.str();
    return result;
}

TEST(lBase64Test, EncodesWithPaddingAndLineBreaks)
{
    // 48 bytes are 16 groups of three and give 64 characters, exactly one full line in the rows
    // below.
    const std::string bytes48(48, 'M');
    const std::string text64 = encode(bytes48, 0);
    // A break follows a full line even when nothing comes after it, as in "TW\nFu\n". Padding does
    // not bring one: "Ma" at length 2 ends with "E=" and no break.
    const struct
    {
        std::string bytes;
        int lineLength;
        std::string text;
    } cases[] = {
        {"", 0, ""},
        {"Man", 0, "TWFu"},
        {"Ma", 0, "TWE="},
        {"M", 0, "TQ=="},
        {std::string("\0\xff\xfe", 3), 0, "AP/+"},
        {"Man", 2, "TW\nFu\n"},
        {bytes48, 64, text64 + "\n"},
        {bytes48 + "M", 64, text64 + "\nTQ=="},
        {"Ma", 2, "TW\nE="},
    };
    ASSERT_EQ(text64.length(), 64u);
    for (const auto& test : cases)
    {
        EXPECT_EQ(encode(test.bytes, test.lineLength), test.text) << test.bytes << "/" << test.lineLength;
    }
}

TEST(lBase64Test, DecodesPaddedUnpaddedAndWrappedText)
{
    // Missing padding is accepted, and a padded group need not be the last: "TQ==TQ==" decodes to
    // two bytes. Both kinds of line ending are skipped.
    const struct
    {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},           {"TWFu", "Man"},
        {"TW\nE=", "Ma"},   {"TQ==", "M"},
        {"TQ", "M"},        {"TWFu\r\nTWE=\r\n", "ManMa"},
        {"TQ==TQ==", "MM"}, {"AP/+", std::string("\0\xff\xfe", 3)},
    };
    for (const auto& test : cases)
    {
        std::string bytes;
        EXPECT_EQ(decode(test.text, bytes), 0) << test.text;
        EXPECT_EQ(bytes, test.bytes) << test.text;
    }
}

TEST(lBase64Test, ReportsCharactersOutsideTheAlphabet)
{
    // Line breaks are skipped, but blanks and tabs are not. "T===" and "TWFuT==" consist of valid
    // characters, but their padding follows a single digit, whose 6 bits cannot fill a byte.
    for (const char* text : {"TW E=", "TQ?=", "TW\tFu", "TWF\xc3\xa9", "TWFu-_", "T===", "TWFuT=="})
    {
        std::string bytes;
        EXPECT_EQ(decode(text, bytes), GLOBAL_ERROR_BAD_PARAMETER) << text;
    }
}

TEST(lBase64Test, RoundTripsEveryByteValue)
{
    std::string bytes;
    for (int value = 0; value < 256; ++value)
    {
        bytes += static_cast<char>(value);
    }
    // The lengths 256, 255 and 254 leave remainders of 1, 0 and 2 when divided by three, so two,
    // no and one padding characters are covered.
    for (const std::size_t length : {bytes.length(), bytes.length() - 1, bytes.length() - 2})
    {
        const std::string input = bytes.substr(0, length);
        std::string decoded;
        EXPECT_EQ(decode(encode(input, 76), decoded), 0);
        EXPECT_EQ(decoded, input);
    }
}

} // namespace
