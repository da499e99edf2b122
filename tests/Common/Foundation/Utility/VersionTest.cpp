/*
 * Checks how Version turns text into a list of numbers, then compares and prints that list. The
 * parsing table reads the numbers back through ToString, so its expected text shows what was
 * stored and not what was typed.
 */
#include "Common/Foundation/Utility/Version.h"

#include <string>

#include <gtest/gtest.h>

namespace
{

struct ParseCase
{
    const char* text;
    const char* separators;
    const char* numbers; // ToString(0, ".")
};

TEST(VersionTest, ParsesOneNumberPerPiece)
{
    // A piece keeps only its leading integer: "04" gives 4, "5-rc1" gives 5, and "x3" or an empty
    // piece gives 0. Without separators the text is one piece, so "5.6.7" gives 5.
    const ParseCase cases[] = {
        {"4.10.2", ".", "4.10.2"},
        {"7.x3", ".", "7.0"},
        {"1..2", ".", "1.0.2"},
        {"", ".", "0"},
        {"20.04,1", ".,", "20.4.1"},
        {"5.6.7", "", "5"},
        {" 3.-2.+4", ".", "3.-2.4"},
        {"2.5-rc1", ".", "2.5"},
        {"1.", ".", "1.0"},
        // Beyond the 32-bit range a number is held at its limit.
        {"99999999999.1", ".", "2147483647.1"},
        {"-99999999999", ".", "-2147483648"},
    };
    for (const ParseCase& c : cases)
    {
        EXPECT_EQ(Version(c.text, c.separators).ToString(0, "."), c.numbers) << c.text;
    }
}

struct CompareCase
{
    const char* left;
    const char* right;
    int result;
};

TEST(VersionTest, ComparesNumberByNumber)
{
    const CompareCase cases[] = {
        {"4.10.2", "4.9.9", 1}, {"1.2", "1.2.0", 0},
        {"1.2", "1.2.0.0", 0},  {"1.2", "1.2.1", -1},
        {"1.2.1", "1.2", 1},    {"2", "10", -1},
        {"1.-1", "1", -1},      {"", "0.0", 0},
        {"3.0", "2.99", 1},     {"99999999999", "2147483646", 1},
    };
    for (const CompareCase& c : cases)
    {
        EXPECT_EQ(Version(c.left, ".").compare(Version(c.right, ".")), c.result) << c.left << " vs " << c.right;
    }
}

TEST(VersionTest, CommonPrefix)
{
    // Only the numbers both versions have are compared, so either may be the shorter.
    EXPECT_TRUE(Version("1.2", ".").HaveCommonPrefix(Version("1.2.5", ".")));
    EXPECT_TRUE(Version("1.2.5", ".").HaveCommonPrefix(Version("1.2", ".")));
    EXPECT_FALSE(Version("1.3", ".").HaveCommonPrefix(Version("1.2.5", ".")));
}

TEST(VersionTest, ToStringFromAnIndex)
{
    const Version version("5.6.7", ".");
    EXPECT_EQ(version.ToString(1, "."), "6.7");
    EXPECT_EQ(version.ToString(0, "-"), "5-6-7");
    EXPECT_EQ(version.ToString(2, "."), "7");
    EXPECT_EQ(version.ToString(3, "."), "");
    EXPECT_EQ(version.ToString(100, "."), "");
}

} // namespace
