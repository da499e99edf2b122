#pragma once

#include <string>

#include "Common/Foundation/Logging/ILogger.h"

// Writes each line to standard output as
// "YYYY-MM-DD HH:MM:SS identity[pid]: [LEVEL] line", one write per line so that
// lines of concurrent threads never interleave.
class CStdoutLogger : public ILogger
{
public:
    explicit CStdoutLogger(const char* identity);
    [[nodiscard]] long Log(Logging::Severity severity, const char* line, const char* messageName,
                           Logging::MessageID messageId, Logging::DebugImportance importance) override;

    // The level word of a line ("ERROR", "NOTICE", ...).
    static std::string getLevel(Logging::Severity severity, Logging::DebugImportance importance);

private:
    std::string m_identity;
};
