/*
 * Builds each log line from local time, identity, process id and level word and hands it to
 * standard output in a single flushed write; Log turns away a null line and flattens the text
 * before it asks getLevel for the word.
 */
#include "Common/Foundation/Logging/CStdoutLogger.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "StatusCodes.h"

CStdoutLogger::CStdoutLogger(const char* identity) : m_identity(identity != nullptr ? identity : "") {}

std::string CStdoutLogger::getLevel(Logging::Severity severity, Logging::DebugImportance importance)
{
    // The order follows the syslog levels 0 to 7, and EffectiveLevel stays within that range for
    // any input: DEBUG with 'W' gives 4, so "WARNING".
    static const char* const kWords[] = {"EMERGENCY", "ALERT",  "CRITICAL", "ERROR",
                                         "WARNING",   "NOTICE", "INFO",     "DEBUG"};
    return kWords[Logging::EffectiveLevel(severity, importance)];
}

long CStdoutLogger::Log(Logging::Severity severity, const char* line, const char* /*messageName*/,
                        Logging::MessageID /*messageId*/, Logging::DebugImportance importance)
{
    if (line == nullptr)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    const std::string text = FlattenLine(line);

    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    char stamp[32] = {};
    strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);

    // Built whole and written with one call, so concurrent lines never interleave.
    std::string out;
    out.reserve(text.size() + m_identity.size() + 64);
    out.append(stamp).append(" ").append(m_identity).append("[").append(std::to_string(getpid()));
    out.append("]: [").append(getLevel(severity, importance)).append("] ").append(text).append("\n");
    fwrite(out.data(), 1, out.size(), stdout);
    // Standard output is block-buffered when it is a pipe or a file, so without the flush lines
    // would linger in the process.
    fflush(stdout);
    return 0;
}
