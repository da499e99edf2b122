#pragma once

#include <cstdint>

// The vocabulary shared by the log front end, its message catalogue and its sinks.
namespace Logging
{

// Syslog-style severity of a catalogue message; 7 marks debug lines, whose
// weight the importance letter decides.
enum Severity : std::int32_t
{
    EMERGENCY = 0,
    ALERT = 1,
    CRITICAL = 2,
    ERROR = 3,
    WARNING = 4,
    NOTICE = 5,
    INFO = 6,
    DEBUG = 7,
};

// Importance letter of a debug line: 'E' error, 'W' warning, 'I' information, 'T' trace.
using DebugImportance = char;

// Number of a message in the catalogue (CLoggingMessages).
using MessageID = std::uint32_t;

} // namespace Logging

// Verbose-log component numbers and levels (the table is in CAppLogCustomConfig).
using CUST_LOG_COMPONENT = int;
using CUST_LOG_LEVEL = int;

namespace Logging
{

// The syslog level a sink writes a line at: the severity itself below 7; for
// debug lines the importance decides ('E' 3, 'W' 4, 'I' and 'T' 5, else 7).
constexpr int EffectiveLevel(Severity severity, DebugImportance importance)
{
    if (severity < DEBUG)
    {
        return severity;
    }
    switch (importance)
    {
    case 'E':
        return ERROR;
    case 'W':
        return WARNING;
    case 'I':
    case 'T':
        return NOTICE;
    default:
        return DEBUG;
    }
}

} // namespace Logging
