/*
 * Does carry and borrow arithmetic on seconds-and-microseconds pairs and turns the distance to a
 * deadline into a millisecond count. A deadline is the current time plus a duration;
 * GetMsecsRemaining stamps a fresh now, orders the two with CompareTime and subtracts. The
 * operators expect microseconds from 0 to 999999 in both operands and leave the result in that
 * range, which CompareTime relies on when it compares the seconds first.
 */
#include "Common/Foundation/Utility/CTimeVal.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace
{

constexpr std::int64_t kMicrosPerSecond = 1000000;

} // namespace

void CTimeVal::TimeStamp()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tv_sec = now.tv_sec;
    tv_usec = now.tv_usec;
}

CTimeVal& CTimeVal::operator+=(const CTimeVal& other)
{
    std::int64_t micros = tv_usec + other.tv_usec;
    std::int64_t carry = 0;
    // 1 s 700000 plus 2 s 600000 sums to 1300000 microseconds, which carries 1 and gives 4 s
    // 300000.
    if (micros >= kMicrosPerSecond)
    {
        carry = micros / kMicrosPerSecond;
        micros %= kMicrosPerSecond;
    }
    std::int64_t seconds = 0;
    if (__builtin_add_overflow(tv_sec, other.tv_sec, &seconds) || __builtin_add_overflow(seconds, carry, &seconds))
    {
        seconds = std::numeric_limits<std::int64_t>::max();
    }
    tv_sec = seconds;
    tv_usec = micros;
    return *this;
}

CTimeVal& CTimeVal::operator-=(const CTimeVal& other)
{
    if (CompareTime(other) <= 0)
    {
        tv_sec = 0;
        tv_usec = 0;
        return *this;
    }
    std::int64_t micros = tv_usec - other.tv_usec;
    std::int64_t seconds = tv_sec - other.tv_sec;
    // 5 s 200000 minus 3 s 700000 gives -500000, which borrows to 500000 and leaves 1 s. The
    // comparison above ensures that there is a second to borrow.
    if (micros < 0)
    {
        micros += kMicrosPerSecond;
        --seconds;
    }
    tv_sec = seconds;
    tv_usec = micros;
    return *this;
}

int CTimeVal::CompareTime(const CTimeVal& other) const
{
    if (tv_sec != other.tv_sec)
    {
        return tv_sec > other.tv_sec ? 1 : -1;
    }
    if (tv_usec != other.tv_usec)
    {
        return tv_usec > other.tv_usec ? 1 : -1;
    }
    return 0;
}

unsigned int CTimeVal::GetMsecsRemaining(std::string& state) const
{
    if (tv_sec == 0 && tv_usec == 0)
    {
        state = "not running";
        return 0xFFFFFFFFU;
    }
    CTimeVal now;
    now.TimeStamp();
    const int order = CompareTime(now);
    if (order < 0)
    {
        state = "already expired";
        return 0;
    }
    if (order == 0)
    {
        state = "exact expiration";
        return 0;
    }
    CTimeVal left = *this;
    left -= now;
    if (left.tv_sec == 0 && left.tv_usec < 1000)
    {
        state = "less than one millisecond remaining";
        return 1;
    }
    state = "not done";
    constexpr std::int64_t kLargest = 0xFFFFFFFELL;
    // Tested in seconds, before the multiplication, so that a far value cannot overflow it.
    if (left.tv_sec >= kLargest / 1000)
    {
        return static_cast<unsigned int>(kLargest);
    }
    // The added one keeps a wait from ending before the deadline: 1 s 500000 gives 1501.
    const std::int64_t millis = left.tv_sec * 1000 + left.tv_usec / 1000 + 1;
    return static_cast<unsigned int>(millis < kLargest ? millis : kLargest);
}

std::string CTimeVal::ToString() const
{
    // 93784 s and 5000 microseconds print as 1:02:03:04.005.
    const std::int64_t days = tv_sec / 86400;
    const std::int64_t hours = tv_sec % 86400 / 3600;
    const std::int64_t minutes = tv_sec % 3600 / 60;
    const std::int64_t seconds = tv_sec % 60;
    const std::int64_t millis = tv_usec / 1000;
    char text[64] = {};
    std::snprintf(text, sizeof(text), "%" PRId64 ":%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, days, hours,
                  minutes, seconds, millis);
    return text;
}
