/*
 * Exercises the helpers that edit, search, read and write text files line by line, then the time
 * formats and the file status call. The file tests share one pattern: write a small file in the
 * fixture's temporary folder, call the helper, and compare the whole content afterwards. Failures
 * are checked through both the return value and the logged error. Folder listings show that an
 * edit leaves no extra file and that a failed call creates none.
 */
#include "Common/Foundation/Utility/SysUtils.h"

#include <regex>

#include "SysUtilsTestSupport.h"

namespace
{

using sysutils_test::SysUtilsTest;
using LineEditorTest = SysUtilsTest;

TEST_F(LineEditorTest, InsertNextToTheFirstLineThatBeginsWithTheMatch)
{
    struct Case
    {
        const char* name;
        std::string before;
        std::string match;
        SysUtils::eFileInsertPos position;
        std::string after;
    };
    // An insertion matches on the start of a line and uses the first hit: "key" finds key=1, not
    // key=2. Without a match the new line goes to the end, after closing an open last line.
    // Trailing blanks and carriage returns disappear from the other lines too, as "C\t" becoming
    // "C" shows.
    const Case cases[] = {
        {"after", "A\nC\n", "A", SysUtils::AFTER_MATCHING_LINE, "A\nB\nC\n"},
        {"before", "A\nC\n", "C", SysUtils::BEFORE_MATCHING_LINE, "A\nB\nC\n"},
        {"no match appends", "A\nC\n", "X", SysUtils::BEFORE_MATCHING_LINE, "A\nC\nB\n"},
        {"no match, last line open", "A\nC", "X", SysUtils::AFTER_MATCHING_LINE, "A\nC\nB\n"},
        {"before an open last line keeps it open", "A\nC", "C", SysUtils::BEFORE_MATCHING_LINE, "A\nB\nC"},
        {"after an open last line", "A\nC", "C", SysUtils::AFTER_MATCHING_LINE, "A\nC\nB\n"},
        {"prefix match, first only", "key=1\nkey=2\n", "key", SysUtils::BEFORE_MATCHING_LINE, "B\nkey=1\nkey=2\n"},
        {"case-sensitive", "a\n", "A", SysUtils::AFTER_MATCHING_LINE, "a\nB\n"},
        {"trailing blanks dropped", "A  \r\nC\t\n", "A", SysUtils::AFTER_MATCHING_LINE, "A\nB\nC\n"},
        {"empty file", "", "A", SysUtils::AFTER_MATCHING_LINE, "B\n"},
    };
    for (const Case& c : cases)
    {
        const std::string file = write("lines", c.before);
        EXPECT_TRUE(SysUtils::insertIntoFilePrePostMatchingLine(file, "B", c.match, c.position)) << c.name;
        EXPECT_EQ(read(file), c.after) << c.name;
    }
    const std::string file = write("lines", "A\nC\n");
    // The shorthands build on each other: B before C gives A, B, C, and D after C then gives A, B,
    // C, D.
    EXPECT_TRUE(SysUtils::InsertIntoFileBeforeMatchingLine(file, "B", "C"));
    EXPECT_TRUE(SysUtils::InsertIntoFileAfterMatchingLine(file, "D", "C"));
    EXPECT_EQ(read(file), "A\nB\nC\nD\n");
}

TEST_F(LineEditorTest, RemoveEveryEqualLine)
{
    struct Case
    {
        std::string before;
        std::string after;
    };
    // Removal compares the whole line once trailing blanks are dropped, so "x  " goes but "xx"
    // stays. An open last line that is kept stays open: "x\ny" becomes "y".
    const Case cases[] = {
        {"x\ny\nx\n", "y\n"}, {"x  \ny\n", "y\n"}, {"y\nx", "y\n"}, {"x\ny", "y"}, {"xx\ny\n", "xx\ny\n"},
    };
    for (const Case& c : cases)
    {
        const std::string file = write("lines", c.before);
        EXPECT_TRUE(SysUtils::RemoveFromFileMatchingLine(file, "x")) << c.before;
        EXPECT_EQ(read(file), c.after) << c.before;
    }
    // Each case reuses the same name, so a second entry would be a leftover of the edit.
    EXPECT_EQ(entries(), std::vector<std::string>{"lines"});
}

TEST_F(LineEditorTest, BadArgumentsAndMissingFilesFail)
{
    const std::string missing = path("missing");
    EXPECT_FALSE(SysUtils::insertIntoFilePrePostMatchingLine(missing, "B", "A", SysUtils::AFTER_MATCHING_LINE));
    EXPECT_TRUE(logged('E', "Failed to open file " + missing));
    // An empty line to insert is refused, though the file exists and has a matching line.
    EXPECT_FALSE(SysUtils::InsertIntoFileAfterMatchingLine(write("f", "A\n"), "", "A"));
    EXPECT_TRUE(logged('E', "At least one argument is invalid"));
    EXPECT_FALSE(SysUtils::RemoveFromFileMatchingLine("", "x"));
    // Nothing to remove from a file that cannot be read: true, and nothing is created.
    EXPECT_TRUE(SysUtils::RemoveFromFileMatchingLine(missing, "x"));
    EXPECT_EQ(entries(), std::vector<std::string>{"f"});
    EXPECT_FALSE(SysUtils::SeachFileForMatchingLine(missing, "x"));
    EXPECT_FALSE(SysUtils::AppendLineToFile("", "x"));
    EXPECT_FALSE(SysUtils::SetTextFileContents("", "x"));
    EXPECT_TRUE(logged('E', "File name argument is invalid"));
}

TEST_F(LineEditorTest, ReadSearchAndWhiteSpace)
{
    const std::string file = write("lines", "one \n\ttwo\r\nthree");
    // The old element shows that reading replaces the vector's content instead of adding to it.
    std::vector<std::string> lines{"stale"};
    EXPECT_TRUE(SysUtils::ReadTextFile(file, lines));
    // Trailing blanks and the carriage return are dropped, but the leading tab is kept.
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "\ttwo", "three"}));
    EXPECT_FALSE(SysUtils::ReadTextFile("", lines));
    // The vector is cleared even when the call fails, so earlier lines are gone.
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(logged('E', "Invalid file name"));

    EXPECT_TRUE(SysUtils::SeachFileForMatchingLine(file, "one"));
    // The search compares from the first column: the line is "\ttwo", so "two" is not found.
    EXPECT_FALSE(SysUtils::SeachFileForMatchingLine(file, "two"));

    EXPECT_TRUE(SysUtils::FileHasOnlyWhiteSpace(write("blank", " \t\r\n\f\v\n\n")));
    EXPECT_TRUE(SysUtils::FileHasOnlyWhiteSpace(write("empty", "")));
    EXPECT_FALSE(SysUtils::FileHasOnlyWhiteSpace(write("text", "\n\n  .\n")));
    // A file that cannot be read is not blank, unlike an existing empty one.
    EXPECT_FALSE(SysUtils::FileHasOnlyWhiteSpace(path("missing")));
}

TEST_F(LineEditorTest, AppendAndSetContents)
{
    const std::string file = path("new");
    EXPECT_TRUE(SysUtils::AppendLineToFile(file, "first"));
    EXPECT_TRUE(SysUtils::AppendLineToFile(file, "second"));
    // The line feed goes before the added line, not after it, so a new file starts with an empty
    // line and its last line stays open.
    EXPECT_EQ(read(file), "\nfirst\nsecond");

    EXPECT_TRUE(SysUtils::SetTextFileContents(file, "replaced"));
    EXPECT_EQ(read(file), "replaced");
    EXPECT_TRUE(SysUtils::SetTextFileContents(file, ""));
    EXPECT_EQ(read(file), "");
    EXPECT_EQ(entries(), std::vector<std::string>{"new"});

    // A write that cannot happen is a failure, never a success.
    EXPECT_FALSE(SysUtils::SetTextFileContents(path("no-folder/file"), "x"));
    EXPECT_TRUE(logged('E', "Failed to open file " + path("no-folder/file")));
    EXPECT_FALSE(SysUtils::AppendLineToFile(path("no-folder/file"), "x"));
}

TEST(SysUtilsTime, FormattedTimeShapes)
{
    EXPECT_TRUE(std::regex_match(SysUtils::GetFormattedTime(1), std::regex("_[0-9]{4}_[0-9]{4}")));
    const std::string asctimeText = SysUtils::GetFormattedTime(2);
    ASSERT_FALSE(asctimeText.empty());
    // Format 2 ends in a line feed, as asctime text does, so callers must not add another.
    EXPECT_EQ(asctimeText.back(), '\n');
    EXPECT_TRUE(std::regex_match(SysUtils::GetFormattedTime(3),
                                 std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9:]{8} [0-9]{4} .+")));
    // A value outside the three formats above still yields some text.
    EXPECT_FALSE(SysUtils::GetFormattedTime(0).empty());
}

TEST(SysUtilsFileInfo, NullPathIsFalse)
{
    // The struct keyword is needed because a function named stat also exists; the braces zero the
    // variable.
    struct stat info
    {
    };
    EXPECT_FALSE(SysUtils::getFileInfo(nullptr, info));
    EXPECT_TRUE(SysUtils::getFileInfo("/", info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

} // namespace
