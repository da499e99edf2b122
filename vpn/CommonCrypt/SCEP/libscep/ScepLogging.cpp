/*
 * Formats the library's log lines and passes them to the application log, and turns OpenSSL's
 * error queue into such lines. The one shared state is an atomic word of level bits that the first
 * scep_logging_set fixes. log_kl does not consult these bits; here they only decide whether
 * scep_log_openssl_err prints the whole queue.
 */
#include "CommonCrypt/SCEP/libscep/ScepLogging.h"

#include <openssl/bio.h>
#include <openssl/err.h>

#include <atomic>
#include <string>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SafeString.h"
#include "CommonCrypt/COpensslUtility.h"

namespace
{
constexpr int kNoContext = -1;
// The level bits of the log context; kNoContext until scep_logging_set makes it.
std::atomic<int> g_levelBits{kNoContext};
constexpr unsigned long kFipsUnsupportedReason = 184;
} // namespace

int scep_logging_set(int levelBits, int)
{
    int expected = kNoContext;
    // Only the first call takes effect: after a set with 1, a set with 8 leaves 1 and still
    // returns 3.
    g_levelBits.compare_exchange_strong(expected, levelBits);
    return 3;
}

int scep_logging_unset()
{
    return 3;
}

int scep_logging_file_set()
{
    return 3;
}

int scep_logging_level()
{
    const int bits = g_levelBits.load();
    // The marker -1 has every bit set, so returning it as it is would switch on the debug branch
    // of scep_log_openssl_err.
    return bits == kNoContext ? 0 : bits;
}

void scep_log(int level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    log_kl("scep_log", VQC_LOG_FILE, __LINE__, level, format, arguments);
    va_end(arguments);
}

void log_kl(const char* function, const char* file, unsigned line, int level, const char* format, va_list arguments)
{
    char text[1024] = {};
    safe_vsnprintfA(text, sizeof(text), format, arguments);
    char importance = 'I';
    const char* label = "Unknown";
    // The level is matched as a whole value, not bit by bit: 3 (error plus warning) ends in the
    // default case.
    switch (level)
    {
    case SCEP_LOG_ERROR:
        importance = 'E';
        label = "Error";
        break;
    case SCEP_LOG_WARN:
        importance = 'W';
        label = "Warn";
        break;
    case SCEP_LOG_INFO:
        label = "Info";
        break;
    case SCEP_LOG_DEBUG:
        return;
    default:
        break;
    }
    // The text goes in as an argument, so percent signs in it are not read as formats again.
    CAppLog::LogDebugMessage(function, file, line, importance, "%s : %s", label, text);
}

void scep_log_openssl_err()
{
    // Peeking leaves the error queued for the printing below.
    if (ERR_GET_REASON(ERR_peek_error()) == kFipsUnsupportedReason)
    {
        scep_log(SCEP_LOG_ERROR, "Certificate enrollment required an algorithm not supported in FIPS mode. This error "
                                 "usually indicates a non-FIPS compliant ceriticate authority is being used(e.g. MS "
                                 "2000 CA).");
    }
    if ((scep_logging_level() & SCEP_LOG_DEBUG) == 0)
    {
        return;
    }
    BIO* memory = BIO_new(BIO_s_mem());
    if (memory == nullptr)
    {
        return;
    }
    COpensslUtility::LoadErrorStrings();
    ERR_print_errors(memory);
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    // The data belongs to the BIO, so it is copied before BIO_free.
    const std::string queue(data != nullptr ? data : "", length > 0 ? static_cast<std::size_t>(length) : 0);
    scep_log(SCEP_LOG_DEBUG, "openssl errors: %s\n", queue.c_str());
    BIO_free(memory);
}
