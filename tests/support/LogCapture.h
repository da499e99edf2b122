#pragma once

// Captures the process log for the life of the object: installs a CAppLog whose
// sink records every line. The sink is called from any thread, so it locks.
//
//     vqc_test::LogCapture log;
//     ... code under test ...
//     EXPECT_EQ(log.count("IRunnable::Run"), 1u);

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/ILogger.h"

namespace vqc_test
{

class LogCapture
{
public:
    LogCapture() : m_sink(std::make_shared<Lines>())
    {
        long result = 0;
        m_log = std::make_unique<CAppLog>(result, "test", new Sink(m_sink));
    }

    // How many captured lines contain text.
    std::size_t count(const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(m_sink->mutex);
        return static_cast<std::size_t>(std::count_if(m_sink->lines.begin(), m_sink->lines.end(),
                                                      [&](const auto& line)
                                                      { return line.find(text) != std::string::npos; }));
    }

    // How many captured lines of that importance ('E', 'W', 'I', 'T') contain text.
    std::size_t count(const std::string& text, char importance) const
    {
        std::lock_guard<std::mutex> guard(m_sink->mutex);
        std::size_t found = 0;
        for (std::size_t i = 0; i < m_sink->lines.size(); ++i)
        {
            found += m_sink->importances[i] == importance && m_sink->lines[i].find(text) != std::string::npos ? 1 : 0;
        }
        return found;
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> guard(m_sink->mutex);
        return m_sink->lines;
    }

private:
    struct Lines
    {
        mutable std::mutex mutex;
        std::vector<std::string> lines;
        // The importance of each line, by index.
        std::vector<Logging::DebugImportance> importances;
    };

    class Sink : public ILogger
    {
    public:
        explicit Sink(std::shared_ptr<Lines> lines) : m_lines(std::move(lines)) {}
        long Log(Logging::Severity, const char* line, const char*, Logging::MessageID,
                 Logging::DebugImportance importance) override
        {
            std::lock_guard<std::mutex> guard(m_lines->mutex);
            m_lines->lines.emplace_back(line != nullptr ? line : "");
            m_lines->importances.push_back(importance);
            return 0;
        }

    private:
        std::shared_ptr<Lines> m_lines;
    };

    std::shared_ptr<Lines> m_sink;
    std::unique_ptr<CAppLog> m_log;
};

} // namespace vqc_test
