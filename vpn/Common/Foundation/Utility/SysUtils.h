#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

// How SysUtils::GetFormattedTime writes the local time: 1 a compact stamp
// ("_MMDD_HHMM"), 2 the asctime text, 3 a long date with time zone, any other
// value the locale's date and time.
using TIME_REPRESENTATION = int;

// Line-oriented reading and editing of text files, and a few facts about files and
// the clock. Lines are separated by line feeds and read with trailing white space
// removed. The editors build the new content in memory after a complete read and
// replace the file in one step. Each operation logs what went wrong itself.
class SysUtils
{
public:
    enum eFileInsertPos
    {
        AFTER_MATCHING_LINE = 0,
        BEFORE_MATCHING_LINE = 1,
    };

    SysUtils() = default;
    ~SysUtils() = default;

    // The local time as text in the given representation.
    static std::string GetFormattedTime(TIME_REPRESENTATION representation);

    // stat of path; false for a null path or when stat fails.
    static bool getFileInfo(const char* path, struct stat& info);

    // Does nothing; true.
    static bool ReleaseMemory();

    // Empties lines, then appends every line of the file.
    static bool ReadTextFile(const std::string& file, std::vector<std::string>& lines);
    // True when a line of the file equals text exactly.
    static bool SeachFileForMatchingLine(const std::string& file, const std::string& text);
    static bool InsertIntoFileBeforeMatchingLine(const std::string& file, const std::string& newLine,
                                                 const std::string& match);
    static bool InsertIntoFileAfterMatchingLine(const std::string& file, const std::string& newLine,
                                                const std::string& match);
    // Inserts newLine before or after the first line that begins with match, or at
    // the end of the file when no line does.
    static bool insertIntoFilePrePostMatchingLine(const std::string& file, const std::string& newLine,
                                                  const std::string& match, eFileInsertPos position);
    // Removes every line equal to text; true, file untouched, when there is none.
    static bool RemoveFromFileMatchingLine(const std::string& file, const std::string& text);
    // Appends a line feed and text (without a line feed after it), creating the file when missing.
    static bool AppendLineToFile(const std::string& file, const std::string& text);
    // Replaces the file's content with text; the file is never left half-written.
    static bool SetTextFileContents(const std::string& file, const std::string& text);
    // True when the file holds nothing but blanks, line feeds, carriage returns, tabs,
    // form feeds and vertical tabs.
    static bool FileHasOnlyWhiteSpace(const std::string& file);
};
