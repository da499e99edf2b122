#pragma once

#include <sys/time.h>

#include <cstdint>
#include <string>

// A seconds-and-microseconds time value laid out exactly like the POSIX timeval,
// so it can be handed to select. 0/0 means "not set"; absolute times are
// wall-clock times of gettimeofday.
class CTimeVal : public timeval
{
public:
    CTimeVal() : timeval{0, 0} {}
    CTimeVal(std::int64_t seconds, std::int64_t microseconds) : timeval{seconds, microseconds} {}

    // A duration of the given milliseconds.
    static CTimeVal FromMilliseconds(std::uint64_t ms)
    {
        return CTimeVal(static_cast<std::int64_t>(ms / 1000), static_cast<std::int64_t>(ms % 1000) * 1000);
    }

    // Sets the value to the current time of day.
    void TimeStamp();

    // Adds, carrying whole seconds out of the microseconds; the seconds saturate
    // at the largest signed 64-bit value.
    CTimeVal& operator+=(const CTimeVal& other);
    // Subtracts with a borrow; a result that would not be positive is 0/0.
    CTimeVal& operator-=(const CTimeVal& other);

    // 1 when this value is later, -1 when earlier, 0 when equal.
    int CompareTime(const CTimeVal& other) const;

    // Milliseconds from now until this value, rounded up by one, and a word on
    // the state: 0xFFFFFFFF when not set, 0 when passed or due this microsecond.
    // A value further ahead than 32 bits of milliseconds reads as 0xFFFFFFFE.
    unsigned int GetMsecsRemaining(std::string& state) const;

    // The value as a duration, days:hh:mm:ss.mmm.
    std::string ToString() const;
};

static_assert(sizeof(CTimeVal) == sizeof(timeval), "CTimeVal must keep the layout of timeval");
