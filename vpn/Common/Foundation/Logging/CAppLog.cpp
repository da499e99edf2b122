/*
 * Turns log calls into one formatted line for the installed sink and keeps the shared state behind
 * that. An entry point formats the caller's text into a thread-local buffer, then log() passes it
 * as an argument to logV(), which looks up the template, formats the whole line in a second pass
 * and hands it over. An instance must exist before a line can be seen, because without a sink
 * logV() drops the text. Construction, the last destruction and UpdateLogger() change the sink
 * under getLock().
 */
#include "Common/Foundation/Logging/CAppLog.h"

#include <cstdlib>
#include <cstring>

#include "Common/Foundation/Logging/CAppLogCustomConfig.h"
#include "Common/Foundation/Logging/CErrorTables.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/CStdoutLogger.h"
#include "Common/Foundation/Logging/DEZJournalLogger.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/CThread.h"
#include "Common/Foundation/Utility/SafeString.h"
#include "StatusCodes.h"

int CAppLog::sm_instanceCount = 0;
const CErrorTable* CAppLog::sm_pErrorTables = nullptr;
unsigned CAppLog::sm_errorTablesCount = 0;
std::unique_ptr<ILogger> CAppLog::sm_pLogger;
std::unique_ptr<CAppLogCustomConfig> CAppLog::sm_pCustomConfig;

namespace
{

// Room for 2048 bytes of caller text and the terminator. The line buffer below holds 2560 bytes,
// which leaves about 512 for the other fields before the second pass cuts a full text.
constexpr size_t kTextSize = 2049;
constexpr size_t kMessageSize = CAppLog::kMaxMessageLength + 1;

// Per-thread buffers: the log path allocates nothing and takes no lock.
struct ThreadRecord
{
    // The text buffers are separate from message because they are read as arguments while message
    // is being written; formatting a buffer into itself would be undefined.
    char debugText[kTextSize];
    char verboseText[kTextSize];
    char returnCodeText[kTextSize];
    char message[kMessageSize];
    unsigned long threadId;
    bool haveThreadId;
};

thread_local ThreadRecord t_record;

int threadIdForLog()
{
    // Thread storage starts zeroed, so the flag is false on a thread's first line and the id is
    // asked for once per thread.
    if (!t_record.haveThreadId)
    {
        t_record.threadId = CThread::GetCurrentThreadID();
        t_record.haveThreadId = true;
    }
    return static_cast<int>(t_record.threadId);
}

} // namespace

// The sink goes in before the configuration, since building the configuration already logs what it
// finds. While that runs sm_pCustomConfig is still null, so verbose lines count as off.
CAppLog::CAppLog(long& result, const char* identity, ILogger* sink)
{
    CAutoLock lock(getLock());
    ++sm_instanceCount;
    sm_pErrorTables = GetErrorTables(sm_errorTablesCount);
    if (sm_pLogger == nullptr)
    {
        if (sink != nullptr)
        {
            sm_pLogger.reset(sink);
        }
        else
        {
            installDefaultLogger(identity);
        }
    }
    if (sm_pCustomConfig == nullptr)
    {
        sm_pCustomConfig = std::make_unique<CAppLogCustomConfig>();
    }
    result = 0;
}

CAppLog::~CAppLog()
{
    // The last instance takes the sink and the configuration out under the lock,
    // so that a construction racing with it installs fresh ones instead of
    // keeping pointers that are about to be destroyed; they are destroyed after
    // the lock is given back.
    std::unique_ptr<ILogger> sink;
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the lock is
    // released first and the sink and configuration are deleted after it.
    std::unique_ptr<CAppLogCustomConfig> config;
    CAutoLock lock(getLock());
    // The first test keeps the count from going below zero. The error tables stay set, so
    // GetStatusText() still finds names after the last instance is gone.
    if (sm_instanceCount > 0 && --sm_instanceCount == 0)
    {
        sink = std::move(sm_pLogger);
        config = std::move(sm_pCustomConfig);
    }
}

// The function-local static is initialised once even when threads race for it, and as it is never
// deleted, code running during process exit can still lock it.
CManualLock& CAppLog::getLock()
{
    // Made on first use and kept until process exit.
    static CManualLock* lock = new CManualLock(500);
    return *lock;
}

bool CAppLog::HasLogger()
{
    CAutoLock lock(getLock());
    return sm_pLogger != nullptr;
}

long CAppLog::createLogger(const char* identity, ILogger*& sink)
{
    // The comparison is exact and case-sensitive: "stdout" or an unset variable selects the
    // journal.
    const char* output = getenv("VQC_LOGGING_OUTPUT");
    if (output != nullptr && strcmp(output, "STDOUT") == 0)
    {
        sink = new CStdoutLogger(identity);
    }
    else
    {
        sink = new DEZJournalLogger(identity);
    }
    return 0;
}

long CAppLog::UpdateLogger(const char* identity)
{
    CAutoLock lock(getLock());
    // Without a holder no destructor would come to remove the new sink, so none is installed.
    if (sm_instanceCount == 0)
    {
        return GLOBAL_ERROR_NO_INSTANCE;
    }
    installDefaultLogger(identity);
    return 0;
}

// Takes no lock itself, as both callers already hold it. The new sink is built first; reset() then
// deletes the old one, including one a caller had supplied.
void CAppLog::installDefaultLogger(const char* identity)
{
    ILogger* created = nullptr;
    // Making the default sink always succeeds.
    static_cast<void>(createLogger(identity, created));
    sm_pLogger.reset(created);
}

void CAppLog::getFormattedMessage(const char* format, va_list args, char* buffer, size_t size)
{
    if (buffer == nullptr)
    {
        return;
    }
    // With a size of 0 not even the terminator may be written, hence the test before touching
    // buffer[0].
    if (size > 0)
    {
        buffer[0] = '\0';
    }
    if (format == nullptr || size == 0)
    {
        return;
    }
    safe_vsnprintfA(buffer, size, format, args);
}

std::string CAppLog::GetStatusText(unsigned code)
{
    if (code == 0)
    {
        return {};
    }
    // Values below 0xFE000000 are treated as errno numbers. The returned pointer is used rather
    // than work, because this form of strerror_r may return a constant string and leave the buffer
    // alone.
    if (code < 0xFE000000U)
    {
        char work[256] = {};
        return strerror_r(static_cast<int>(code), work, sizeof(work));
    }
    if (sm_pErrorTables == nullptr || sm_errorTablesCount == 0)
    {
        return {};
    }
    // The upper part selects the family and the low 16 bits the name: 0xFE030002 gives family 3,
    // index 2.
    const unsigned family = (code - 0xFE000000U) >> 16;
    if (family >= sm_errorTablesCount || sm_pErrorTables[family].names == nullptr)
    {
        return {};
    }
    const CErrorTable& table = sm_pErrorTables[family];
    if (table.count == 0)
    {
        return {};
    }
    const unsigned index = code & 0xFFFFU;
    const char* name = index < table.count ? table.names[index] : nullptr;
    // An index past the end, or a gap in the table, falls back to the family's last name. The
    // count is known to be at least 1 here, so the subtraction cannot wrap.
    if (name == nullptr)
    {
        name = table.names[table.count - 1];
    }
    return name != nullptr ? name : "";
}

// Consumes args, so a caller may only call va_end on them afterwards. An id outside the catalogue
// gives an empty text at DEBUG severity. The text lives in the thread's buffer and is overwritten
// by that thread's next line.
void CAppLog::logV(Logging::MessageID id, Logging::DebugImportance importance, va_list args)
{
    const CLoggingMessages::Message& entry = CLoggingMessages::GetLogMessage(id);
    getFormattedMessage(entry.format, args, t_record.message, kMessageSize);
    if (sm_pLogger != nullptr)
    {
        // A failing sink is not noticed: there is nowhere left to report it.
        static_cast<void>(sm_pLogger->Log(entry.severity, t_record.message, entry.name, id, importance));
    }
}

void CAppLog::log(Logging::MessageID id, Logging::DebugImportance importance, ...)
{
    va_list args;
    va_start(args, importance);
    logV(id, importance, args);
    va_end(args);
}

void CAppLog::LogMessage(Logging::MessageID id, ...)
{
    va_list args;
    va_start(args, id);
    logV(id, 'T', args);
    va_end(args);
}

void CAppLog::LogDebugMessage(const char* function, const char* file, unsigned line,
                              Logging::DebugImportance importance, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    getFormattedMessage(format, args, t_record.debugText, kTextSize);
    va_end(args);
    // The finished text goes in as a %s argument, so percent signs in it are not read as
    // conversions again. The argument order must match the template of this id; the same holds for
    // the two calls below.
    log(MID_DEBUG_MESSAGE_WITH_TID, importance, threadIdForLog(), function, file, line, t_record.debugText);
}

// Does not check the level; callers ask IsLogVerboseMessage() first and pass on the name it
// returned.
void CAppLog::LogVerboseMessage(const char* function, const char* file, unsigned line,
                                Logging::DebugImportance importance, const std::string& component, CUST_LOG_LEVEL level,
                                const char* format, ...)
{
    va_list args;
    va_start(args, format);
    getFormattedMessage(format, args, t_record.verboseText, kTextSize);
    va_end(args);
    log(MID_VERBOSE_MESSAGE_WITH_TID, importance, threadIdForLog(), level, component.c_str(), file, line, function,
        t_record.verboseText);
}

void CAppLog::LogReturnCode(const char* function, const char* file, unsigned line, Logging::DebugImportance importance,
                            const char* calledFunction, unsigned code, const char* description, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    getFormattedMessage(format, args, t_record.returnCodeText, kTextSize);
    va_end(args);

    // Declared outside the block because description may point into it until the line is logged.
    std::string found;
    if (code != 0 && description == nullptr)
    {
        found = GetStatusText(code);
        if (!found.empty())
        {
            description = found.c_str();
        }
    }

    const char* descriptionField = nullptr;
    const char* lastField = nullptr;
    // A success with only a format shows its text as the description and leaves the last field
    // empty. Otherwise the text comes last: code 2 without a description gives the C library's
    // text for errno 2, then the caller's text.
    if (code == 0 && description == nullptr && format != nullptr)
    {
        descriptionField = t_record.returnCodeText;
        lastField = "";
    }
    else
    {
        descriptionField = description != nullptr ? description : "unknown";
        lastField = t_record.returnCodeText;
    }
    // The code is passed twice, signed and for hexadecimal: 0xFE030002 prints as -33357822
    // (0xFE030002).
    log(MID_DEBUG_RETURN_CODE_WITH_TID, importance, threadIdForLog(), function, file, line, calledFunction,
        static_cast<int>(code), code, descriptionField, lastField);
}

std::string CAppLog::IsLogVerboseMessage(CUST_LOG_COMPONENT component, CUST_LOG_LEVEL level)
{
    // Level 0 means off; without this test a component set to 0 would pass the comparison below,
    // as 0 is not less than 0.
    if (level == 0 || sm_pCustomConfig == nullptr)
    {
        return {};
    }
    if (GetLogLevel(component) < level)
    {
        return {};
    }
    return sm_pCustomConfig->GetComponentName(component);
}

std::string CAppLog::IsLogAggVerboseMessage(const std::vector<CUST_LOG_COMPONENT>& components, CUST_LOG_LEVEL level)
{
    std::string names;
    for (const CUST_LOG_COMPONENT component : components)
    {
        const std::string name = IsLogVerboseMessage(component, level);
        if (!name.empty())
        {
            // The blank goes only between names: with the first and third of three components on,
            // the result is "first third".
            names += names.empty() ? name : " " + name;
        }
    }
    return names;
}

CUST_LOG_LEVEL CAppLog::GetLogLevel(CUST_LOG_COMPONENT component)
{
    if (sm_pCustomConfig == nullptr)
    {
        return 0;
    }
    const auto& configuration = sm_pCustomConfig->GetConfiguration();
    const auto found = configuration.find(component);
    return found == configuration.end() ? 0 : found->second;
}
