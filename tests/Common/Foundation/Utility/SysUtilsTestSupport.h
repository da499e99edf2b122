/*
 * Gives each test an empty temporary folder and a log whose lines can be searched. SetUp creates
 * the log and the folder, the helpers write, read and list files in it, and TearDown deletes both.
 * CapturingLogger appends to the fixture's vector, which logged() then scans.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Foundation/Logging/CAppLog.h"

namespace sysutils_test
{

struct LoggedLine
{
    Logging::DebugImportance importance;
    std::string text;
};

// Keeps a reference to the caller's vector, which must therefore outlive the logger. The
// importance and the text are stored; the other arguments are dropped.
class CapturingLogger : public ILogger
{
public:
    explicit CapturingLogger(std::vector<LoggedLine>& lines) : m_lines(lines) {}
    long Log(Logging::Severity, const char* line, const char*, Logging::MessageID,
             Logging::DebugImportance importance) override
    {
        m_lines.push_back({importance, line});
        return 0;
    }

private:
    std::vector<LoggedLine>& m_lines;
};

// A fresh temporary folder and a log that keeps every line, for each test.
class SysUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log = std::make_unique<CAppLog>(m_logResult, "test", new CapturingLogger(m_lines));
        // Drops lines logged while the log was being built, so a test starts with none.
        m_lines.clear();
        std::string pattern = (std::filesystem::temp_directory_path() / "vqc-sysutils-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code form does not throw on a file system error, so a failed clean-up does not
        // fail the test.
        std::filesystem::remove_all(m_dir, ignored);
        m_log.reset();
    }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    std::string write(const std::string& name, const std::string& contents) const
    {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << contents;
        return path(name);
    }

    static std::string read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The names in the temporary folder, to see that no temporary file is left behind.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
        {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order, so names are sorted before tests compare them.
        std::sort(names.begin(), names.end());
        return names;
    }

    // True when a logged line has the importance and contains the text.
    bool logged(Logging::DebugImportance importance, const std::string& text) const
    {
        for (const LoggedLine& line : m_lines)
        {
            if (line.importance == importance && line.text.find(text) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }

    long m_logResult = -1;
    // Declared before m_log so that it is destroyed after it, as the logger refers to this vector.
    std::vector<LoggedLine> m_lines;
    std::unique_ptr<CAppLog> m_log;
    std::filesystem::path m_dir;
};

} // namespace sysutils_test
