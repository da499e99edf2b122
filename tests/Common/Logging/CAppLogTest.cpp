/*
 * Checks the text that CAppLog writes for a failed call. The fixture installs a logger that stores
 * lines in a vector the test can read.
 */
#include "Common/Logging/CAppLog.h"

#include <gtest/gtest.h>

#include "StatusCodes.h"

namespace
{

struct CapturedLine
{
    Logging::Severity severity;
    std::string line;
    Logging::DebugImportance importance;
};

class CapturingLogger : public ILogger
{
public:
    explicit CapturingLogger(std::vector<CapturedLine>& lines) : m_lines(lines) {}
    long Log(Logging::Severity severity, const char* line, const char*, Logging::MessageID,
             Logging::DebugImportance importance) override
    {
        // The line is copied into a std::string, so it stays readable after the call returns.
        m_lines.push_back({severity, line, importance});
        return 0;
    }

private:
    std::vector<CapturedLine>& m_lines;
};

class CAppLogTest : public ::testing::Test
{
protected:
    void SetUp() override { m_log = std::make_unique<CAppLog>(m_result, "test", new CapturingLogger(m_lines)); }
    // Ends the log while m_lines, which the logger refers to, still exists.
    void TearDown() override { m_log.reset(); }

    long m_result = -1;
    std::vector<CapturedLine> m_lines;
    std::unique_ptr<CAppLog> m_log;
};

TEST_F(CAppLogTest, ReturnCodeLineNamesTheCode)
{
    // A static call, so it reaches the logger only because SetUp has already created a CAppLog.
    CAppLog::LogReturnCode("f", "a.cpp", 10, 'E', "g", GLOBAL_ERROR_BAD_PARAMETER, nullptr, nullptr);
    ASSERT_EQ(m_lines.size(), 1u);
    const std::string& line = m_lines[0].line;
    // The code appears as signed decimal and as its 32-bit pattern.
    EXPECT_NE(line.find("\nFunction: f\nFile: a.cpp\nLine: 10\nInvoked Function: g\n"
                        "Return Code: -33554430 (0xFE000002)\nDescription: GLOBAL_ERROR_BAD_PARAMETER\n"),
              std::string::npos)
        << line;
    EXPECT_EQ(line.back(), '\n');
}

} // namespace
