#pragma once

#include <fstream>
#include <list>
#include <mutex>
#include <ostream>
#include <string>

// Runs a command line through the system shell ("/bin/sh") and collects what it
// writes to its standard output: as one text, into a stream, or as lines.
//
// Without a time limit the command runs through popen. With a limit (whole
// seconds) it runs in its own process group; when the limit passes, the whole
// group is killed and the shell is reaped, and the run fails with the output that
// arrived before the kill. A command's exit status is not examined.
//
// Only constant command texts can be run: CommandText accepts nothing but a
// compile-time constant, so no outside text ever reaches the shell.
class CCommandShell
{
public:
    // A command text fixed at compile time (a string literal), or null.
    class CommandText
    {
    public:
        consteval CommandText(const char* text) : m_text(text) {}
        const char* Get() const { return m_text; }

    private:
        const char* m_text;
    };

    // An empty command; every Execute of m_command then gives GLOBAL_ERROR_NOT_INITIALIZED.
    CCommandShell() = default;
    // The command must not be null.
    explicit CCommandShell(CommandText command);
    virtual ~CCommandShell() = default;

    // Runs m_command (timed when timeoutSeconds is not 0) and replaces output by what
    // it wrote, also when the run failed part-way.
    [[nodiscard]] long Execute(std::string& output, unsigned int timeoutSeconds);
    // The same, writing into the file stream as the output arrives.
    [[nodiscard]] long Execute(std::ofstream& output, unsigned int timeoutSeconds);
    // Runs the given command (not m_command) the same way, writing into the stream.
    [[nodiscard]] long Execute(CommandText command, std::ostream& output, unsigned int timeoutSeconds);
    // Runs m_command without a time limit and, on success only, appends its output lines.
    [[nodiscard]] long Execute(std::list<std::string>& lines);
    // The same for the given command; GLOBAL_ERROR_BAD_PARAMETER for null.
    [[nodiscard]] long Execute(CommandText command, std::list<std::string>& lines);
    // Runs m_command and logs its output and how long it took.
    [[nodiscard]] long ExecuteAndLogResults();

    // Appends every line-feed-terminated line of text, each cut at its first carriage
    // return; text after the last line feed is not a line.
    static void ExtractLines(const std::string& text, std::list<std::string>& lines);

    // Serialises the start of timed runs.
    static std::mutex sm_forkMutex;

private:
    [[nodiscard]] long run(const char* command, std::ostream& output, unsigned int timeoutSeconds);
    [[nodiscard]] static long ExecuteNoTimeoutHelper(const char* command, std::ostream& output);
    [[nodiscard]] static long ExecuteTimeoutHelper(const char* command, std::ostream& output,
                                                   unsigned int timeoutSeconds);

    std::string m_command;
};
