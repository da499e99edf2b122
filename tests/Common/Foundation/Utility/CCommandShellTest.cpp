/*
 * Runs real shell commands and checks their output, the splitting into lines, the time limit and
 * what is logged. The fixture installs a logger that stores each line under a mutex, and tests
 * then search those lines for a text. Time limit tests let the command print its process ids, or
 * close its output, and then check that the run ended near the limit and what is left of the
 * processes. A limit of zero seconds means no limit.
 */
#include "Common/Foundation/Utility/CCommandShell.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Common/Foundation/Logging/CAppLog.h"
#include "StatusCodes.h"

namespace
{

class CapturingLogger : public ILogger
{
public:
    // Keeps references only, so the list and the mutex must outlive the logger.
    explicit CapturingLogger(std::vector<std::string>& lines, std::mutex& mutex) : m_lines(lines), m_mutex(mutex) {}
    long Log(Logging::Severity, const char* line, const char*, Logging::MessageID, Logging::DebugImportance) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.push_back(line);
        return 0;
    }

private:
    std::vector<std::string>& m_lines;
    std::mutex& m_mutex;
};

class CCommandShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log = std::make_unique<CAppLog>(m_result, "test", new CapturingLogger(m_lines, m_mutex));
    }
    void TearDown() override { m_log.reset(); }

    bool Logged(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const std::string& line : m_lines)
        {
            if (line.find(text) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }

    long m_result = -1;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    // Declared after the lines and the mutex, so that it is destroyed before them even if it was
    // not reset; its logger refers to both.
    std::unique_ptr<CAppLog> m_log;
};

// Gone or a zombie (a process left to an init that does not reap it).
bool ProcessGoneNow(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // No readable stat entry means that the process no longer exists.
    if (!std::getline(stat, text))
    {
        return true;
    }
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // search is for the last one. In "12 (sleep) Z 1" the state letter is two characters after it.
    const size_t nameEnd = text.rfind(')');
    return nameEnd != std::string::npos && text.compare(nameEnd + 2, 1, "Z") == 0;
}

// A signal reaches another process asynchronously: allow it a few seconds to die.
bool ProcessGone(pid_t pid)
{
    // 500 attempts 10 ms apart give about five seconds.
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        if (ProcessGoneNow(pid))
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(CCommandShellLines, ExtractLinesKeepsOnlyTerminatedLinesCutAtCarriageReturn)
{
    // A tail without a line feed is dropped, so "a\nb" gives only "a". A line is cut at its first
    // carriage return, so "x\ry\rz\n" gives "x", and "\n\n" gives two empty lines.
    const struct
    {
        std::string text;
        std::list<std::string> expected;
    } cases[] = {
        {"a\r\nb\n", {"a", "b"}}, {"a\nb", {"a"}},    {"", {}},
        {"no line feed", {}},     {"\n\n", {"", ""}}, {"x\ry\rz\n", {"x"}},
    };
    for (const auto& c : cases)
    {
        std::list<std::string> lines;
        CCommandShell::ExtractLines(c.text, lines);
        EXPECT_EQ(lines, c.expected) << testing::PrintToString(c.text);
    }
}

TEST_F(CCommandShellTest, LinesAreAppendedToWhatTheListHolds)
{
    CCommandShell shell("printf 'one\\ntwo\\n'");
    std::list<std::string> lines = {"zero"};
    EXPECT_EQ(shell.Execute(lines), 0);
    EXPECT_EQ(lines, (std::list<std::string>{"zero", "one", "two"}));

    std::list<std::string> direct;
    EXPECT_EQ(shell.Execute("echo a; echo b >&2; echo c", direct), 0);
    // The "b" went to standard error, which is not collected.
    EXPECT_EQ(direct, (std::list<std::string>{"a", "c"}));
}

TEST_F(CCommandShellTest, MissingCommandRunsNothing)
{
    CCommandShell empty;
    std::string output = "stale";
    EXPECT_EQ(empty.Execute(output, 0), GLOBAL_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(empty.Execute(output, 5), GLOBAL_ERROR_NOT_INITIALIZED);
    // The string is cleared even though nothing ran, whereas the list below keeps what it held.
    EXPECT_EQ(output, "");

    std::list<std::string> lines = {"kept"};
    EXPECT_EQ(empty.Execute(nullptr, lines), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(lines, std::list<std::string>{"kept"});
}

TEST_F(CCommandShellTest, OutputArrivesCompleteWithAndWithoutLimit)
{
    const struct
    {
        unsigned int timeoutSeconds;
        const char* name;
    } runs[] = {{0, "untimed"}, {10, "timed"}};
    // The closing "end" shows that nothing after the bulk is lost. The exit status 3 does not
    // reach the caller: Execute still returns 0.
    CCommandShell shell("head -c 5000 /dev/zero | tr '\\0' x; printf end; exit 3");
    for (const auto& run : runs)
    {
        std::string output;
        EXPECT_EQ(shell.Execute(output, run.timeoutSeconds), 0) << run.name;
        EXPECT_EQ(output, std::string(5000, 'x') + "end") << run.name;
    }
}

TEST_F(CCommandShellTest, TimedCommandThatExitsAtOnceSucceedsWithNoOutput)
{
    CCommandShell shell("exit 3");
    std::string output = "stale";
    // Ending before anything could be read must not be taken for a timeout, and the stale text
    // must go.
    EXPECT_EQ(shell.Execute(output, 1), 0);
    EXPECT_EQ(output, "");
}

TEST_F(CCommandShellTest, OverrunningCommandIsKilledWithEverythingItStartedAndReaped)
{
    // The shell reports its own id and that of a background child, then outlives the limit.
    CCommandShell shell("sleep 30 & echo $$ $!; wait");
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(shell.Execute(output, 1), GLOBAL_ERROR_UNEXPECTED);
    // Well below the 30 seconds of the sleep, so it was the limit that ended the run and not the
    // command.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    std::istringstream ids(output);
    pid_t shellPid = 0;
    pid_t backgroundPid = 0;
    // What was written before the kill is still handed back, and the ids come from it.
    ASSERT_TRUE(ids >> shellPid >> backgroundPid) << "partial output: " << output;
    // Cleared so that an older error cannot pass for this one. Signal 0 only asks whether the
    // process exists, and a zombie still counts as existing, so ESRCH proves that the shell was
    // also reaped.
    errno = 0;
    EXPECT_EQ(kill(shellPid, 0), -1) << "the shell is still there, at least as a zombie";
    EXPECT_EQ(errno, ESRCH);
    // The background process is the shell's child and not the test's, so the test's process does
    // not reap it; being a zombie is enough here.
    EXPECT_TRUE(ProcessGone(backgroundPid));
    EXPECT_TRUE(Logged("External Command: \"sleep 30 & echo $$ $!; wait\" has timed out."));
}

TEST_F(CCommandShellTest, CommandThatClosesItsOutputStillEndsAtTheLimit)
{
    // Closing standard output gives the reader an end of file while the process lives on. The end
    // of the output must therefore not be taken for the end of the command, or the limit would no
    // longer apply.
    CCommandShell shell("echo early; exec >&-; exec sleep 30");
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(shell.Execute(output, 1), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(output, "early\n");
}

TEST_F(CCommandShellTest, TimedRunsOnSeveralThreadsKeepTheirOwnOutput)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so the elements do not move while each thread writes to its
    // own.
    std::vector<std::string> outputs(4);
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        threads.emplace_back(
            [&outputs, i]
            {
                CCommandShell shell("echo same; sleep 0.2; echo done");
                EXPECT_EQ(0, shell.Execute(outputs[i], 10));
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (const std::string& output : outputs)
    {
        EXPECT_EQ(output, "same\ndone\n");
    }
}

TEST_F(CCommandShellTest, ExecuteAndLogResultsLogsTheJoinedLines)
{
    CCommandShell shell("printf 'a\\r\\nb\\n'");
    EXPECT_EQ(shell.ExecuteAndLogResults(), 0);
    EXPECT_TRUE(Logged("Command 'printf 'a\\r\\nb\\n'' took "));
    // The time taken varies, so the text is matched in two parts around it. The lines are joined
    // again with plain line feeds, so the carriage return is gone.
    EXPECT_TRUE(Logged(" ms. Output: a\nb\n"));
}

} // namespace
