/*
 * Tests the two log sinks, one for standard output and one for the journal, and the factory that
 * picks between them by an environment variable. The level tests call the static mapping of both
 * sinks with the same inputs, so the two cannot disagree. The layout tests capture standard output
 * around the Log calls and compare the text, at the end with several threads writing through one
 * sink.
 */
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CStdoutLogger.h"
#include "Common/Foundation/Logging/DEZJournalLogger.h"
#include "StatusCodes.h"

namespace
{

TEST(LogSinkTest, SeverityAndImportanceChooseTheLevel)
{
    struct Case
    {
        int severity;
        Logging::DebugImportance importance;
        int priority;
        const char* word;
    };
    const Case cases[] = {
        {0, 'E', 0, "EMERGENCY"}, {1, 'T', 1, "ALERT"},  {2, 'I', 2, "CRITICAL"}, {3, 'I', 3, "ERROR"},
        {4, 'E', 4, "WARNING"},   {5, 'E', 5, "NOTICE"}, {6, 'E', 6, "INFO"},     {7, 'E', 3, "ERROR"},
        {7, 'W', 4, "WARNING"},   {7, 'I', 5, "NOTICE"}, {7, 'T', 5, "NOTICE"},   {7, 'x', 7, "DEBUG"},
        {9, 'W', 4, "WARNING"},   {9, 0, 7, "DEBUG"},    {-1, 'E', 3, "ERROR"},
    };
    for (const Case& c : cases)
    {
        const auto severity = static_cast<Logging::Severity>(c.severity);
        EXPECT_EQ(DEZJournalLogger::getLevel(severity, c.importance), c.priority) << c.severity << c.importance;
        EXPECT_EQ(CStdoutLogger::getLevel(severity, c.importance), c.word) << c.severity << c.importance;
    }
}

TEST(LogSinkTest, NullLineIsRefused)
{
    CStdoutLogger stdoutSink("id");
    DEZJournalLogger journalSink("id");
    // Only one capture of standard output can be active at a time, so each one is ended by
    // GetCapturedStdout() before another begins.
    testing::internal::CaptureStdout();
    EXPECT_EQ(stdoutSink.Log(Logging::INFO, nullptr, "MID_UNKNOWN", 0, 'I'), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(journalSink.Log(Logging::INFO, nullptr, "MID_UNKNOWN", 0, 'I'), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(journalSink.Log(Logging::INFO, "journal line", "MID_UNKNOWN", 0, 'I'), 0);
}

TEST(LogSinkTest, OnlyExactStdoutSelectsStandardOutput)
{
    struct Case
    {
        const char* value; // null: unset
        bool stdoutSink;
    };
    // The value is compared exactly: a different case or an extra space selects the journal, just
    // like an empty or unset variable.
    const Case cases[] = {{"STDOUT", true},   {"stdout", false}, {" STDOUT", false},
                          {"STDOUT ", false}, {"", false},       {nullptr, false}};
    for (const Case& c : cases)
    {
        if (c.value != nullptr)
        {
            // The last argument overwrites the value left by the previous case.
            setenv("VQC_LOGGING_OUTPUT", c.value, 1);
        }
        else
        {
            unsetenv("VQC_LOGGING_OUTPUT");
        }
        ILogger* sink = nullptr;
        EXPECT_EQ(CAppLog::createLogger("id", sink), 0);
        // The factory hands the sink to the caller, so it is owned here and freed in each round.
        std::unique_ptr<ILogger> owned(sink);
        const char* shown = c.value != nullptr ? c.value : "(unset)";
        EXPECT_EQ(dynamic_cast<CStdoutLogger*>(sink) != nullptr, c.stdoutSink) << shown;
        EXPECT_EQ(dynamic_cast<DEZJournalLogger*>(sink) != nullptr, !c.stdoutSink) << shown;
    }
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow.
    unsetenv("VQC_LOGGING_OUTPUT");
}

TEST(LogSinkTest, StdoutLineLayout)
{
    CStdoutLogger sink("vqc_test");
    testing::internal::CaptureStdout();
    // A newline inside the text comes out as a space, which keeps each log call on one output
    // line.
    EXPECT_EQ(sink.Log(Logging::INFO, "a\nb", "MID_UNKNOWN", 0, 'E'), 0);
    EXPECT_EQ(sink.Log(Logging::DEBUG, "plain", "MID_UNKNOWN", 0, 'T'), 0);
    const std::string output = testing::internal::GetCapturedStdout();
    const std::string pid = std::to_string(getpid());
    const std::regex expected(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d vqc_test\[)" + pid +
                              R"(\]: \[INFO\] a b\n)"
                              R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d vqc_test\[)" +
                              pid + R"(\]: \[NOTICE\] plain\n)");
    // regex_match has to cover the entire output, so a stray extra line would fail as well.
    EXPECT_TRUE(std::regex_match(output, expected)) << output;
}

TEST(LogSinkTest, ConcurrentStdoutLinesDoNotInterleave)
{
    // Lines longer than a stdio buffer, so that a line written in pieces would
    // show up split by another thread's line.
    constexpr int kThreads = 8;
    constexpr int kLines = 100;
    constexpr size_t kPayload = 9000;
    CStdoutLogger sink("vqc_test");
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The thread number is captured by value, because the loop variable changes while the
        // threads run; the sink is shared by reference, as its locking between threads is what is
        // tested.
        threads.emplace_back(
            [&sink, t]
            {
                for (int i = 0; i < kLines; ++i)
                {
                    // Each thread fills its payload with its own letter, 'a' for thread 0 up to
                    // 'h' for thread 7, so foreign text is easy to spot. The header pattern reads
                    // the thread number as one digit, which limits kThreads to 10.
                    const std::string line =
                        "T" + std::to_string(t) + "-" + std::to_string(i) + ":" + std::string(kPayload, 'a' + t);
                    EXPECT_EQ(sink.Log(Logging::INFO, line.c_str(), "MID_UNKNOWN", 0, 'I'), 0);
                }
            });
    }
    // All writers must be finished before the capture ends, or their late lines would be lost.
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    std::istringstream output(testing::internal::GetCapturedStdout());

    // The header is matched with a regex, the long payload by comparison.
    const std::regex header(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d vqc_test\[\d+\]: \[INFO\] T(\d)-(\d+):)");
    std::map<int, int> linesPerThread;
    std::string line;
    int total = 0;
    while (std::getline(output, line))
    {
        ++total;
        // The timestamp contains colons too, so the search begins at "] T". If that is missing,
        // both searches give npos, adding 1 wraps to 0, and the empty head fails the match below.
        const size_t payloadStart = line.find(':', line.find("] T")) + 1;
        const std::string head = line.substr(0, payloadStart);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(head, match, header)) << "line " << total << " is mixed: " << line.substr(0, 120);
        const int t = std::stoi(match[1]);
        EXPECT_EQ(line.substr(payloadStart), std::string(kPayload, static_cast<char>('a' + t))) << "line " << total;
        ++linesPerThread[t];
    }
    // Checks for lost lines: the total must be 800 and, below, each thread must account for 100 of
    // them.
    EXPECT_EQ(total, kThreads * kLines);
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(linesPerThread[t], kLines) << "thread " << t;
    }
}

} // namespace
