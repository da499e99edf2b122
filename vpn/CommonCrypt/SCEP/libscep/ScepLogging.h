#pragma once

// The SCEP library's logging: a process-wide log context (level bits and the name
// "libscep") and the bridge into the application log.
//
// Levels: 1 error (importance 'E', label "Error"), 2 warning ('W', "Warn"),
// 4 information ('I', "Info"), 8 debug (never reaches the application log); any
// other level is logged with 'I' and "Unknown". Every library line names the
// function "scep_log".

#include <cstdarg>

constexpr int SCEP_LOG_ERROR = 1;
constexpr int SCEP_LOG_WARN = 2;
constexpr int SCEP_LOG_INFO = 4;
constexpr int SCEP_LOG_DEBUG = 8;

// Makes the log context with the level bits when none exists (an existing one is
// left as it is); the second argument is not read. Always 3.
int scep_logging_set(int levelBits, int unused);
// Nothing to do; 3.
int scep_logging_unset();
int scep_logging_file_set();
// The level bits of the log context; 0 when there is none.
int scep_logging_level();

// Formats (cut at 1023 characters) and logs one line at the level.
void scep_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_kl(const char* function, const char* file, unsigned line, int level, const char* format, va_list arguments)
    __attribute__((format(printf, 5, 0)));

// Logs the FIPS hint when OpenSSL's first queued error is the unsupported-algorithm
// one; with debug bits set, logs the whole queue (which empties it).
void scep_log_openssl_err();
