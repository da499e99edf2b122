/*
 * Pins down the return values and the bounds of the length, copy, append, search and format
 * helpers. Where text does not fit, the tests check both the terminated part that was stored and
 * the number returned, since callers detect a cut from that number. Null pointers and zero sizes
 * have fixed results too.
 */
#include "Common/Foundation/Utility/SafeString.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace
{

TEST(SafeStringTest, Strnlen)
{
    EXPECT_EQ(safe_strnlenA(nullptr, 10), 0U);
    EXPECT_EQ(safe_strnlenA("abc", 10), 3U);
    EXPECT_EQ(safe_strnlenA("abcdef", 4), 4U);
}

struct CopyCase
{
    const char* source;
    size_t size;
    size_t result;
    const char* stored;
};

TEST(SafeStringTest, StrlcpyCutsAndReportsTheSourceLength)
{
    // The result is capped at the size: ten characters into four bytes return 4, not 10. A result
    // equal to the size therefore means the text was cut.
    const CopyCase cases[] = {
        {"0123456789", 4, 4, "012"}, // cut: the result equals the size
        {"abc", 4, 3, "abc"},
        {"abcd", 4, 4, "abc"},
        {"", 4, 0, ""},
    };
    for (const CopyCase& c : cases)
    {
        SCOPED_TRACE(c.source);
        char buffer[16];
        // The filler makes a write beyond the given size visible at buffer[c.size].
        std::memset(buffer, 'Z', sizeof(buffer));
        EXPECT_EQ(safe_strlcpyA(buffer, c.source, c.size), c.result);
        EXPECT_STREQ(buffer, c.stored);
        EXPECT_EQ(buffer[c.size], 'Z') << "wrote past the given size";
    }
}

TEST(SafeStringTest, StrlcpyNullAndZeroSize)
{
    char buffer[4] = "xy";
    EXPECT_EQ(safe_strlcpyA(buffer, nullptr, sizeof(buffer)), 0U);
    EXPECT_EQ(safe_strlcpyA(buffer, "abc", 0), 0U);
    EXPECT_STREQ(buffer, "xy");
    // A null destination only measures.
    EXPECT_EQ(safe_strlcpyA(nullptr, "abcdef", 4), 4U);
}

TEST(SafeStringTest, Strlcat)
{
    char buffer[8] = "ab";
    EXPECT_EQ(safe_strlcatA(buffer, "cd", sizeof(buffer)), 4U);
    EXPECT_STREQ(buffer, "abcd");
    // Four characters plus six make 10, the length wanted; seven and the terminator fit.
    EXPECT_EQ(safe_strlcatA(buffer, "efghij", sizeof(buffer)), 10U);
    EXPECT_STREQ(buffer, "abcdefg");

    EXPECT_EQ(safe_strlcatA(nullptr, "x", 8), 8U);
    EXPECT_EQ(safe_strlcatA(buffer, "x", 0), 0U);
    EXPECT_EQ(safe_strlcatA(buffer, nullptr, 8), 8U);
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    // With no terminator within the size, the size is returned and nothing is written.
    EXPECT_EQ(safe_strlcatA(unterminated, "x", sizeof(unterminated)), 4U);
    EXPECT_EQ(unterminated[3], 'd');
}

TEST(SafeStringTest, Strlcspn)
{
    const char* text = "key=value;x";
    EXPECT_EQ(safe_strlcspnA(text, "=;", 20), text + 3);
    // The first five characters are "key=v", so the semicolon at index 9 is out of reach.
    EXPECT_EQ(safe_strlcspnA(text, ";", 5), nullptr);
    EXPECT_EQ(safe_strlcspnA(text, "#", 20), nullptr);
    EXPECT_EQ(safe_strlcspnA(nullptr, "=", 20), nullptr);
    EXPECT_EQ(safe_strlcspnA(text, nullptr, 20), nullptr);
    EXPECT_EQ(safe_strlcspnA(text, "=", 0), nullptr);
}

TEST(SafeStringTest, SnprintfAlwaysTerminatesAndReportsTheFullLength)
{
    char buffer[6];
    EXPECT_EQ(safe_snprintfA(buffer, sizeof(buffer), "%s-%d", "abc", 1234), 8U);
    EXPECT_STREQ(buffer, "abc-1");
    EXPECT_EQ(safe_snprintfA(buffer, sizeof(buffer), "%d", 7), 1U);
    EXPECT_STREQ(buffer, "7");

    // A null buffer returns the size, 6, not the text length, 1.
    EXPECT_EQ(safe_snprintfA(nullptr, 6, "%d", 7), 6U);
    EXPECT_EQ(safe_snprintfA(buffer, 0, "%d", 7), 0U);
}

} // namespace
