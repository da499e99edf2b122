/*
 * Passes each non-null line, flattened to a single row of text, to the systemd journal with the
 * result of EffectiveLevel as its priority.
 */
#include "Common/Foundation/Logging/DEZJournalLogger.h"

#include <systemd/sd-journal.h>

#include <string>

#include "StatusCodes.h"

DEZJournalLogger::DEZJournalLogger(const char* identity) : m_identity(identity != nullptr ? identity : "") {}

int DEZJournalLogger::getLevel(Logging::Severity severity, Logging::DebugImportance importance)
{
    return Logging::EffectiveLevel(severity, importance);
}

long DEZJournalLogger::Log(Logging::Severity severity, const char* line, const char* /*messageName*/,
                           Logging::MessageID /*messageId*/, Logging::DebugImportance importance)
{
    if (line == nullptr)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    const std::string text = FlattenLine(line);
    // Each field is a format followed by its value, so a percent sign in the text stays literal;
    // the null ends the list.
    sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%i", getLevel(severity, importance), "SYSLOG_IDENTIFIER=%s",
                    m_identity.c_str(), nullptr);
    return 0;
}
