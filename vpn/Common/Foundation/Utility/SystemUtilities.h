#pragma once

#include <sys/select.h>

#include <ctime>

class CTimeVal;

// Waiting and the clock.

// select that survives signals: with a timeout it waits until the descriptors are
// ready or the whole timeout has passed, restarting with the time left after an
// interruption; with a null timeout it only polls. Returns select's count, 0 on
// timeout, -1 on failure (logged).
int qvx_select(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, CTimeVal* timeout);

// Sleeps that many milliseconds.
void milliseconds_sleep(int milliseconds);

// Wall-clock milliseconds cut to 32 bits; 0 when the clock cannot be read.
unsigned GetCurrentTimeMillis();

// Wall-clock seconds, read from the same clock as GetCurrentTimeMillis (so both
// name the same second); -1 when the clock cannot be read.
time_t GetCurrentTimeSeconds();

// Fills the record with the local time: 0; GLOBAL_ERROR_BAD_PARAMETER for a null record.
long TimeNow(struct tm* now);

// Formats the local time with strftime into the buffer: 0; GLOBAL_ERROR_BAD_PARAMETER
// for a null format or buffer or a size of 0; GLOBAL_ERROR_UNEXPECTED (buffer emptied,
// logged) when strftime writes nothing.
[[nodiscard]] long TimeNowToString(const char* format, char* buffer, unsigned size);
