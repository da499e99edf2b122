#pragma once

#include <cstdarg>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/Logging/ILogger.h"
#include "Common/Foundation/Logging/LoggingTypes.h"

class CAppLogCustomConfig;
class CManualLock;
struct CErrorTable;

// The one log of the process. Every line goes through one of four static entry
// points, is formatted in a per-thread buffer from a catalogue template and is
// handed to the single active sink (journal or standard output).
//
// Instances only count holders: the first construction installs the status-code
// name table, the sink and the verbose configuration; the last destruction removes
// the sink and the configuration.
class CAppLog
{
public:
    // result is always set to 0. identity names the process in the log; sink, when
    // given, is installed (and then owned) unless a sink already exists, in which
    // case it stays the caller's.
    CAppLog(long& result, const char* identity, ILogger* sink = nullptr);
    ~CAppLog();
    CAppLog(const CAppLog&) = delete;
    CAppLog& operator=(const CAppLog&) = delete;

    // A failed call: the function reporting it, its source file and line, the
    // importance, the call that failed, its status code, an optional description
    // (found from the code when null) and an optional printf format.
    static void LogReturnCode(const char* function, const char* file, unsigned line,
                              Logging::DebugImportance importance, const char* calledFunction, unsigned code,
                              const char* description, const char* format, ...) __attribute__((format(printf, 8, 9)));

    // Any other line.
    static void LogDebugMessage(const char* function, const char* file, unsigned line,
                                Logging::DebugImportance importance, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    // A verbose line; component is the text IsLogVerboseMessage returned.
    static void LogVerboseMessage(const char* function, const char* file, unsigned line,
                                  Logging::DebugImportance importance, const std::string& component,
                                  CUST_LOG_LEVEL level, const char* format, ...) __attribute__((format(printf, 7, 8)));

    // The component's name when its verbose lines are on at this level, else empty.
    static std::string IsLogVerboseMessage(CUST_LOG_COMPONENT component, CUST_LOG_LEVEL level);
    // The names of the listed components that are on at this level, joined by blanks.
    static std::string IsLogAggVerboseMessage(const std::vector<CUST_LOG_COMPONENT>& components, CUST_LOG_LEVEL level);
    // The configured level of a component, 0 without configuration or entry.
    static CUST_LOG_LEVEL GetLogLevel(CUST_LOG_COMPONENT component);

    // The most bytes a numbered event message keeps: longer lines are cut there, so
    // an argument's text past that never reaches the log.
    static constexpr std::size_t kMaxMessageLength = 2560;

    // A numbered event message from the catalogue, with importance 'T'.
    static void LogMessage(Logging::MessageID id, ...);
    static void log(Logging::MessageID id, Logging::DebugImportance importance, ...);
    static void logV(Logging::MessageID id, Logging::DebugImportance importance, va_list args);

    // Formats into buffer after emptying it; nothing for a null buffer, empty for a
    // null format or a size of 0.
    static void getFormattedMessage(const char* format, va_list args, char* buffer, size_t size);

    // The text of a status code: the C library's message for an errno value, the
    // name-table entry for a code of the system, empty when it has none.
    static std::string GetStatusText(unsigned code);

    static CManualLock& getLock();
    static bool HasLogger();
    // Replaces the sink by a new default sink; GLOBAL_ERROR_NO_INSTANCE without a live instance.
    [[nodiscard]] static long UpdateLogger(const char* identity);
    // Makes the sink VQC_LOGGING_OUTPUT selects: standard output for "STDOUT", else the journal.
    // The caller owns the new sink.
    [[nodiscard]] static long createLogger(const char* identity, ILogger*& sink);
    // Replaces the installed sink by a new default one; under getLock().
    static void installDefaultLogger(const char* identity);

    static int sm_instanceCount;
    static const CErrorTable* sm_pErrorTables;
    static unsigned sm_errorTablesCount;
    static std::unique_ptr<ILogger> sm_pLogger;
    static std::unique_ptr<CAppLogCustomConfig> sm_pCustomConfig;
};
