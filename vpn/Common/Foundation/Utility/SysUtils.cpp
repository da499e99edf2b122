/*
 * Reads, searches and edits small text files, and reports the clock and stat data, in static calls
 * that share no state. Most readers go through forEachLine, whose callback can stop early and
 * whose result tells a read error from the end of the file. The inserts and the removal collect
 * the new text in memory and hand it to SetTextFileContents, which goes through CReplacementFile.
 * AppendLineToFile instead writes to the file itself.
 */
#include "Common/Foundation/Utility/SysUtils.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CReplacementFile.h"
#include "Common/Foundation/Utility/CStringUtils.h"

namespace
{

// Calls onLine for every line of the open file, trailing white space removed; the
// flag tells whether the line was the last one and had no line feed after it. Stops
// when onLine returns false. False when reading failed before the end of the file.
bool forEachLine(std::ifstream& in, const std::function<bool(const std::string&, bool)>& onLine)
{
    std::string line;
    while (std::getline(in, line))
    {
        // getline meets the end of the file only on a last line without a line feed: "a\nb" passes
        // a with false and b with true, "a\n" passes a with false, and an empty file makes no
        // call.
        if (!onLine(CStringUtils::removeTrailingWhitespacesA(line, false), in.eof()))
        {
            // A stop asked for by the callback counts as success.
            return true;
        }
    }
    // The getline that ends the loop sets the fail bit even at a normal end, so eof without the
    // bad bit is what proves a full read.
    return in.eof() && !in.bad();
}

} // namespace

std::string SysUtils::GetFormattedTime(TIME_REPRESENTATION representation)
{
    const time_t now = time(nullptr);
    struct tm local
    {
    };
    localtime_r(&now, &local);
    char buffer[100] = {};
    switch (representation)
    {
    case 1:
        // tm_mon counts from 0, hence the + 1: 5 March, 14:07 gives "_0305_1407".
        snprintf(buffer, sizeof(buffer), "_%02d%02d_%02d%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                 local.tm_min);
        return buffer;
    case 2:
    {
        // asctime_r fills 26 bytes, line feed and NUL included, so this text ends in a line feed.
        char text[26 + 1] = {};
        return asctime_r(&local, text) != nullptr ? text : "";
    }
    case 3:
        strftime(buffer, sizeof(buffer), "%a %b %d %H:%M:%S %Y %Z", &local);
        return buffer;
    default:
        strftime(buffer, 64, "%c", &local);
        return buffer;
    }
}

bool SysUtils::getFileInfo(const char* path, struct stat& info)
{
    // The null test comes first, so stat never gets a null path. Symbolic links are followed.
    return path != nullptr && ::stat(path, &info) == 0;
}

bool SysUtils::ReleaseMemory()
{
    return true;
}

bool SysUtils::ReadTextFile(const std::string& file, std::vector<std::string>& lines)
{
    // Emptied before the checks, so a failed open leaves no old lines; a read that breaks off
    // leaves those read so far.
    lines.clear();
    if (file.empty())
    {
        VQC_LOG_DEBUG('E', "Invalid file name");
        return false;
    }
    std::ifstream in(file);
    if (!in.is_open())
    {
        VQC_LOG_DEBUG('E', "Failed to open file %s", file.c_str());
        return false;
    }
    const bool complete = forEachLine(in,
                                      [&](const std::string& line, bool)
                                      {
                                          lines.push_back(line);
                                          return true;
                                      });
    if (!complete)
    {
        VQC_LOG_DEBUG('E', "Failed to inspect all lines in file %s", file.c_str());
        return false;
    }
    return true;
}

// False means either no such line or a failed read; only the log tells them apart. Lines arrive
// stripped, so a text ending in white space matches none.
bool SysUtils::SeachFileForMatchingLine(const std::string& file, const std::string& text)
{
    if (file.empty() || text.empty())
    {
        VQC_LOG_DEBUG('E', "At least one argument is invalid");
        return false;
    }
    std::ifstream in(file);
    if (!in.is_open())
    {
        VQC_LOG_DEBUG('E', "Failed to open file %s", file.c_str());
        return false;
    }
    bool found = false;
    const bool complete = forEachLine(in,
                                      [&](const std::string& line, bool)
                                      {
                                          found = line == text;
                                          return !found;
                                      });
    if (!complete)
    {
        VQC_LOG_DEBUG('E', "Failed to inspect all lines in file %s", file.c_str());
        return false;
    }
    return found;
}

bool SysUtils::InsertIntoFileBeforeMatchingLine(const std::string& file, const std::string& newLine,
                                                const std::string& match)
{
    return insertIntoFilePrePostMatchingLine(file, newLine, match, BEFORE_MATCHING_LINE);
}

bool SysUtils::InsertIntoFileAfterMatchingLine(const std::string& file, const std::string& newLine,
                                               const std::string& match)
{
    return insertIntoFilePrePostMatchingLine(file, newLine, match, AFTER_MATCHING_LINE);
}

// Copies the file into content and slips newLine in at the first match. Here match is a prefix,
// whereas the search and the removal compare whole lines. The lines are written back without their
// trailing white space.
bool SysUtils::insertIntoFilePrePostMatchingLine(const std::string& file, const std::string& newLine,
                                                 const std::string& match, eFileInsertPos position)
{
    if (file.empty() || newLine.empty() || match.empty())
    {
        VQC_LOG_DEBUG('E', "At least one argument is invalid");
        return false;
    }
    std::ifstream in(file);
    if (!in.is_open())
    {
        VQC_LOG_DEBUG('E', "Failed to open file %s", file.c_str());
        return false;
    }
    std::string content;
    bool inserted = false;
    const bool complete = forEachLine(in,
                                      [&](const std::string& line, bool lastWithoutLineFeed)
                                      {
                                          const bool matches = !inserted && CStringUtils::beginsWith(line, match);
                                          if (matches && position == BEFORE_MATCHING_LINE)
                                          {
                                              content += newLine + '\n';
                                              inserted = true;
                                          }
                                          content += line;
                                          // A last line without a line feed stays so only after an
                                          // insertion. Putting x before b turns "a\nb" into
                                          // "a\nx\nb"; putting it after b, inserted is still false
                                          // here, so b gets the line feed that parts it from x:
                                          // "a\nb\nx\n".
                                          if (!(inserted && lastWithoutLineFeed))
                                          {
                                              content += '\n';
                                          }
                                          if (matches && position == AFTER_MATCHING_LINE)
                                          {
                                              content += newLine + '\n';
                                              inserted = true;
                                          }
                                          return true;
                                      });
    // Writing after a partial read would lose the rest of the file.
    if (!complete)
    {
        VQC_LOG_DEBUG('E', "Failed to fully inspect file %s", file.c_str());
        return false;
    }
    if (!inserted)
    {
        // Without a match the loop ended each line with a line feed, so newLine starts on its own
        // line.
        content += newLine + '\n';
    }
    if (!SetTextFileContents(file, content))
    {
        VQC_LOG_DEBUG('E', "Failed to update file %s", file.c_str());
        return false;
    }
    return true;
}

bool SysUtils::RemoveFromFileMatchingLine(const std::string& file, const std::string& text)
{
    if (file.empty() || text.empty())
    {
        VQC_LOG_DEBUG('E', "At least one argument is invalid");
        return false;
    }
    // This first pass spares a rewrite, which would also strip trailing white space from the other
    // lines.
    if (!SeachFileForMatchingLine(file, text))
    {
        return true;
    }
    std::ifstream in(file);
    if (!in.is_open())
    {
        VQC_LOG_DEBUG('E', "Failed to open file %s", file.c_str());
        return false;
    }
    std::string content;
    const bool complete = forEachLine(in,
                                      [&](const std::string& line, bool lastWithoutLineFeed)
                                      {
                                          if (line != text)
                                          {
                                              content += line;
                                              // Keeps the old ending: removing a from "a\nb"
                                              // leaves "b", removing b leaves "a\n".
                                              if (!lastWithoutLineFeed)
                                              {
                                                  content += '\n';
                                              }
                                          }
                                          return true;
                                      });
    if (!complete)
    {
        VQC_LOG_DEBUG('E', "Failed to fully inspect file %s", file.c_str());
        return false;
    }
    if (!SetTextFileContents(file, content))
    {
        VQC_LOG_DEBUG('E', "Failed to update file %s", file.c_str());
        return false;
    }
    return true;
}

bool SysUtils::AppendLineToFile(const std::string& file, const std::string& text)
{
    if (file.empty() || text.empty())
    {
        VQC_LOG_DEBUG('E', "At least one argument is invalid");
        return false;
    }
    std::ofstream out(file, std::ios::out | std::ios::app);
    if (!out.is_open())
    {
        VQC_LOG_DEBUG('E', "Failed to open file %s", file.c_str());
        return false;
    }
    // The line feed goes first: "a" becomes "a\nb", and a file already ending in a line feed gains
    // an empty line.
    out << '\n' << text;
    out.close();
    // Buffered output may reach the file only at close, so a full disk can first show here.
    if (out.fail())
    {
        VQC_LOG_DEBUG('E', "Failed to append to file %s", file.c_str());
        return false;
    }
    return true;
}

bool SysUtils::SetTextFileContents(const std::string& file, const std::string& text)
{
    if (file.empty())
    {
        VQC_LOG_DEBUG('E', "File name argument is invalid");
        return false;
    }
    CReplacementFile out;
    if (out.Open(file) != 0)
    {
        VQC_LOG_DEBUG('E', "Failed to open file %s", file.c_str());
        return false;
    }
    // Commit runs only after a successful Write. Empty text is valid, as when the removal drops
    // the only line.
    if (out.Write(text.data(), text.size()) != 0 || out.Commit() != 0)
    {
        VQC_LOG_DEBUG('E', "Failed to update file %s", file.c_str());
        return false;
    }
    return true;
}

bool SysUtils::FileHasOnlyWhiteSpace(const std::string& file)
{
    if (file.empty())
    {
        VQC_LOG_DEBUG('E', "File name argument is invalid");
        return false;
    }
    std::ifstream in(file);
    if (!in.is_open())
    {
        VQC_LOG_DEBUG('E', "Failed to open file %s", file.c_str());
        return false;
    }
    bool onlyWhiteSpace = true;
    std::string line;
    while (onlyWhiteSpace && std::getline(in, line))
    {
        onlyWhiteSpace = line.find_first_not_of(" \n\r\t\f\v") == std::string::npos;
    }
    // Checked only when nothing else turned up, since one other character settles the answer
    // early. An empty file gives true.
    if (onlyWhiteSpace && !(in.eof() && !in.bad()))
    {
        VQC_LOG_DEBUG('E', "Failed to inspect all lines in file %s", file.c_str());
        return false;
    }
    return onlyWhiteSpace;
}
