/*
 * Exercises the static logging front end CAppLog through a sink that stores what it receives in a
 * vector instead of printing it. The fixture owns the first log instance and that vector; a test
 * calls the static functions and then compares the stored lines. The instance takes over the sink
 * and deletes it, and the sink reports this through a flag, so the ownership tests can see it
 * after the pointer is gone. The closing formatting test uses no instance, as it works on a plain
 * buffer.
 */
#include "Common/Foundation/Logging/CAppLog.h"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "StatusCodes.h"

namespace
{

struct CapturedLine
{
    Logging::Severity severity;
    std::string line;
    std::string name;
    Logging::DebugImportance importance;
};

// Holds references to the vector and the flag, so both must outlive the sink; its destructor still
// writes to the flag.
class CapturingLogger : public ILogger
{
public:
    CapturingLogger(std::vector<CapturedLine>& lines, bool& deleted) : m_lines(lines), m_deleted(deleted) {}
    ~CapturingLogger() override { m_deleted = true; }
    long Log(Logging::Severity severity, const char* line, const char* name, Logging::MessageID,
             Logging::DebugImportance importance) override
    {
        // The strings are copied here, so a stored line stays valid after the caller's buffers are
        // gone. Nothing locks the vector, so tests that log from several threads have to keep
        // those calls apart.
        m_lines.push_back({severity, line, name, importance});
        return 0;
    }

private:
    std::vector<CapturedLine>& m_lines;
    bool& m_deleted;
};

// The thread id as the front end prints it: the low 32 bits as a signed decimal.
std::string tidText()
{
    // Must run on the thread whose line is checked, because pthread_self() names the calling
    // thread.
    return "[TID=" + std::to_string(static_cast<int>(pthread_self())) + "]";
}

class CAppLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log = std::make_unique<CAppLog>(m_result, "test", new CapturingLogger(m_lines, m_sinkDeleted));
        // Drop what the verbose configuration logged while it loaded.
        m_lines.clear();
    }

    // The size check is not fatal, so an empty vector yields the blank static line instead of
    // undefined behaviour in back(). The returned reference dies with the next clear() and may die
    // with the next logged line.
    const CapturedLine& onlyLine()
    {
        EXPECT_EQ(m_lines.size(), 1u);
        static const CapturedLine none{};
        return m_lines.empty() ? none : m_lines.back();
    }

    long m_result = -1;
    bool m_sinkDeleted = false;
    std::vector<CapturedLine> m_lines;
    // Declared last so that it is destroyed first: the sink's destructor writes to m_sinkDeleted,
    // which must still exist then.
    std::unique_ptr<CAppLog> m_log;
};

TEST_F(CAppLogTest, ReturnCodeLineLayout)
{
    struct Case
    {
        const char* what;
        unsigned code;
        const char* description;
        const char* format;
        std::string tail;
    };
    // The signed form is the same 32 bits: 0xFE000002 is 4261412866, and minus 4294967296 that
    // gives -33554430. For code 0 the caller's text becomes the description, while for a failing
    // code it follows the description on a line of its own, without a closing newline.
    const Case cases[] = {
        {"named code", 0xFE000002U, nullptr, nullptr,
         "Return Code: -33554430 (0xFE000002)\nDescription: GLOBAL_ERROR_BAD_PARAMETER\n"},
        {"success with text", 0, nullptr, "%s", "Return Code: 0 (0x00000000)\nDescription: abc\n"},
        {"success without text", 0, nullptr, nullptr, "Return Code: 0 (0x00000000)\nDescription: unknown\n"},
        {"given description wins", 0xFE000002U, "mine", nullptr,
         "Return Code: -33554430 (0xFE000002)\nDescription: mine\n"},
        {"description and text", 0xFE000002U, "mine", "%s", "Description: mine\nabc"},
        {"found name and text", 0xFE000002U, nullptr, "%s", "Description: GLOBAL_ERROR_BAD_PARAMETER\nabc"},
        {"error number", 13, nullptr, nullptr,
         std::string("Return Code: 13 (0x0000000D)\nDescription: ") + std::strerror(13) + "\n"},
        {"family 266, empty entry", 0xFF0A0001U, nullptr, nullptr, "(0xFF0A0001)\nDescription: unknown\n"},
        {"family 511", 0xFFFFFFFFU, nullptr, nullptr, "Return Code: -1 (0xFFFFFFFF)\nDescription: unknown\n"},
    };
    for (const Case& c : cases)
    {
        m_lines.clear();
        // "abc" is passed in every case; with a null format it is ignored, which the cases without
        // text rely on.
        CAppLog::LogReturnCode("f", "a.cpp", 10, 'E', "g", c.code, c.description, c.format, "abc");
        const CapturedLine& line = onlyLine();
        EXPECT_TRUE(line.line.starts_with(tidText() + "\nFunction: f\nFile: a.cpp\nLine: 10\nInvoked Function: g\n"))
            << c.what << ": " << line.line;
        EXPECT_TRUE(line.line.ends_with(c.tail)) << c.what << ": " << line.line;
        EXPECT_EQ(line.severity, Logging::DEBUG) << c.what;
        EXPECT_EQ(line.importance, 'E') << c.what;
        EXPECT_EQ(line.name, "MID_DEBUG_RETURN_CODE_WITH_TID") << c.what;
    }
}

TEST_F(CAppLogTest, DebugLineLayout)
{
    CAppLog::LogDebugMessage("f", "a.cpp", 10, 'I', "%s=%d", "x", 5);
    // A null format is allowed and leaves the text empty, so the line ends right after the newline
    // of the line number.
    CAppLog::LogDebugMessage("f", "a.cpp", 11, 'W', nullptr);
    ASSERT_EQ(m_lines.size(), 2u);
    EXPECT_EQ(m_lines[0].line, tidText() + "\nFunction: f\nFile: a.cpp\nLine: 10\nx=5");
    EXPECT_EQ(m_lines[0].importance, 'I');
    EXPECT_EQ(m_lines[1].line, tidText() + "\nFunction: f\nFile: a.cpp\nLine: 11\n");
}

TEST_F(CAppLogTest, VerboseLineLayout)
{
    // The level and the component go into the header, followed by file, line and function, all on
    // one line without a closing newline.
    CAppLog::LogVerboseMessage("attach", "ClientIfc.cpp", 115, 'I', "shared_access_lock", 3, "%s",
                               "API Thread bypassing transmigration autolock");
    EXPECT_EQ(onlyLine().line, "[TID=" + std::to_string(static_cast<int>(pthread_self())) +
                                   " CLL=3][shared_access_lock] ClientIfc.cpp:115(attach) API Thread bypassing "
                                   "transmigration autolock");
}

TEST_F(CAppLogTest, LongTextsAreCut)
{
    const std::string text(5000, 'x');
    // The caller's text is cut to 2048 characters before the header is put in front, so the result
    // is longer than 2048.
    CAppLog::LogDebugMessage("f", "a.cpp", 1, 'I', "%s", text.c_str());
    const std::string prefix = tidText() + "\nFunction: f\nFile: a.cpp\nLine: 1\n";
    EXPECT_EQ(onlyLine().line, prefix + std::string(2048, 'x'));

    // A finished line is cut at 2560 characters even when the caller's text fits.
    m_lines.clear();
    const std::string longName(1000, 'n');
    // The two names take 2000 characters and the cut text 2048, so even without the labels the
    // line passes the limit of 2560.
    CAppLog::LogDebugMessage(longName.c_str(), longName.c_str(), 1, 'I', "%s", text.c_str());
    EXPECT_EQ(onlyLine().line.size(), 2560u);
}

TEST_F(CAppLogTest, CatalogueMessages)
{
    CAppLog::LogMessage(MID_QVXAPI_I_ZENPROBE_INFO, "x");
    // No message has the number 150, so the fallback entry is used: an empty text at DEBUG
    // severity under the name UNKNOWN.
    CAppLog::LogMessage(150);
    ASSERT_EQ(m_lines.size(), 2u);
    EXPECT_EQ(m_lines[0].line, "Zenprobe Information: x");
    EXPECT_EQ(m_lines[0].severity, Logging::NOTICE);
    EXPECT_EQ(m_lines[0].importance, 'T');
    EXPECT_EQ(m_lines[0].name, "MID_QVXAPI_I_ZENPROBE_INFO");
    EXPECT_EQ(m_lines[1].line, "");
    EXPECT_EQ(m_lines[1].severity, Logging::DEBUG);
    EXPECT_EQ(m_lines[1].name, "UNKNOWN");
}

TEST_F(CAppLogTest, EachThreadPrintsItsOwnId)
{
    std::string otherLine;
    std::string otherTid;
    std::thread worker(
        [&]
        {
            CAppLog::LogDebugMessage("f", "a.cpp", 1, 'I', nullptr);
            otherTid = tidText();
        });
    // Joining before the next call keeps the two writes to the vector apart and makes the worker's
    // line the first one.
    worker.join();
    CAppLog::LogDebugMessage("f", "a.cpp", 1, 'I', nullptr);
    ASSERT_EQ(m_lines.size(), 2u);
    EXPECT_TRUE(m_lines[0].line.starts_with(otherTid + "\n")) << m_lines[0].line;
    EXPECT_TRUE(m_lines[1].line.starts_with(tidText() + "\n")) << m_lines[1].line;
    EXPECT_NE(otherTid, tidText());
}

TEST_F(CAppLogTest, LaterInstancesOnlyCount)
{
    std::vector<CapturedLine> otherLines;
    bool otherDeleted = false;
    // Lives on the stack, so an instance that deleted it would corrupt memory; the flag below
    // confirms that this does not happen.
    CapturingLogger other(otherLines, otherDeleted);
    {
        long result = -1;
        CAppLog second(result, "second", &other);
        EXPECT_EQ(result, 0);
        CAppLog::LogDebugMessage("f", "a.cpp", 1, 'I', nullptr);
    }
    // The first sink still writes and the second stayed the caller's.
    EXPECT_TRUE(otherLines.empty());
    EXPECT_FALSE(otherDeleted);
    EXPECT_FALSE(m_sinkDeleted);
    EXPECT_TRUE(CAppLog::HasLogger());
    EXPECT_EQ(m_lines.size(), 1u);

    // This was the last instance, so the sink goes with it. From here on the queries answer with
    // their defaults, an empty component name and level 0.
    m_log.reset();
    EXPECT_TRUE(m_sinkDeleted);
    EXPECT_FALSE(CAppLog::HasLogger());
    EXPECT_TRUE(CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 1).empty());
    EXPECT_EQ(CAppLog::GetLogLevel(LOG_COMPONENT_VPN_API), 0);
    // Without a sink lines are dropped quietly.
    CAppLog::LogDebugMessage("f", "a.cpp", 1, 'I', "dropped");
    EXPECT_EQ(m_lines.size(), 1u);
}

TEST_F(CAppLogTest, UpdateLoggerNeedsAnInstance)
{
    // Replaces the sink under a living instance: the capturing sink is deleted and another takes
    // its place, so m_lines gets nothing more.
    EXPECT_EQ(CAppLog::UpdateLogger("next"), 0);
    EXPECT_TRUE(m_sinkDeleted);
    EXPECT_TRUE(CAppLog::HasLogger());
    m_log.reset();
    EXPECT_EQ(CAppLog::UpdateLogger("next"), GLOBAL_ERROR_NO_INSTANCE);
    EXPECT_FALSE(CAppLog::HasLogger());
}

TEST(CAppLogFormatting, GetFormattedMessageHandlesBadArguments)
{
    // getFormattedMessage takes a va_list, so this variadic lambda builds one; va_start has to
    // name the last fixed parameter, size.
    auto format = [](const char* text, char* buffer, size_t size, ...)
    {
        va_list args;
        va_start(args, size);
        CAppLog::getFormattedMessage(text, args, buffer, size);
        va_end(args);
    };
    char buffer[8] = "garbage";
    format(nullptr, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
    // The call before emptied the buffer, so it is filled again to show that a size of 0 leaves it
    // untouched.
    std::strcpy(buffer, "garbage");
    format("%s", buffer, 0, "x");
    EXPECT_STREQ(buffer, "garbage");
    // There is no buffer to inspect here; the call only has to return.
    format("%s", nullptr, 8, "x");
    format("%s", buffer, sizeof(buffer), "0123456789");
    // Eight bytes hold seven characters and the terminator, so "0123456789" ends after the 6.
    EXPECT_STREQ(buffer, "0123456");
}

} // namespace
