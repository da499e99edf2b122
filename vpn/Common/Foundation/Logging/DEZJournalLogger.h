#pragma once

#include <string>

#include "Common/Foundation/Logging/ILogger.h"

// Sends each line to the systemd journal with MESSAGE, PRIORITY and SYSLOG_IDENTIFIER.
class DEZJournalLogger : public ILogger
{
public:
    explicit DEZJournalLogger(const char* identity);
    [[nodiscard]] long Log(Logging::Severity severity, const char* line, const char* messageName,
                           Logging::MessageID messageId, Logging::DebugImportance importance) override;

    // The journal priority of a line.
    static int getLevel(Logging::Severity severity, Logging::DebugImportance importance);

private:
    std::string m_identity;
};
