/*
 * Covers a timeval-based time value: its arithmetic, its comparison, its conversion to
 * milliseconds left until that time, and its text form. Results are compared field by field, as
 * the microseconds must stay normalized and the extremes must stop at a limit instead of wrapping.
 */
#include "Common/Foundation/Utility/CTimeVal.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace
{

// One pair of operands with the results of both operators, so each row tests += and -= together.
struct ArithmeticCase
{
    CTimeVal left;
    CTimeVal right;
    CTimeVal sum;
    CTimeVal difference;
};

void expectTime(const CTimeVal& actual, const CTimeVal& expected)
{
    EXPECT_EQ(actual.tv_sec, expected.tv_sec);
    EXPECT_EQ(actual.tv_usec, expected.tv_usec);
}

TEST(CTimeValTest, AdditionCarriesAndSubtractionStopsAtZero)
{
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // Borrowing: 5 s 100 us minus 2 s 200 us takes 1000000 us from the seconds and leaves 2 s
    // 999900 us. A negative difference becomes zero. In the last row the sum of the seconds is
    // already max, so the carry from 1100000 us is dropped and only the 100000 us remain.
    const ArithmeticCase cases[] = {
        {{0, 500000}, {0, 600000}, {1, 100000}, {0, 0}},
        {{0, 600000}, {0, 400000}, {1, 0}, {0, 200000}},
        {{5, 100}, {2, 200}, {7, 300}, {2, 999900}},
        {{3, 0}, {3, 0}, {6, 0}, {0, 0}},
        {{2, 0}, {3, 0}, {5, 0}, {0, 0}},
        {{max - 1, 900000}, {1, 200000}, {max, 100000}, {max - 2, 700000}},
    };
    for (const ArithmeticCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.left.tv_sec) + "." + std::to_string(c.left.tv_usec));
        // Works on a copy, since the operators change their left side and the subtraction needs
        // the original value.
        CTimeVal sum = c.left;
        sum += c.right;
        expectTime(sum, c.sum);
        CTimeVal difference = c.left;
        difference -= c.right;
        expectTime(difference, c.difference);
    }
}

TEST(CTimeValTest, CompareTimeOrdersSecondsThenMicroseconds)
{
    EXPECT_EQ(CTimeVal(4, 5).CompareTime(CTimeVal(4, 5)), 0);
    EXPECT_EQ(CTimeVal(4, 6).CompareTime(CTimeVal(4, 5)), 1);
    EXPECT_EQ(CTimeVal(4, 999999).CompareTime(CTimeVal(5, 0)), -1);
}

TEST(CTimeValTest, MillisecondsRemaining)
{
    std::string state;
    // A zero time means that nothing is running and gives the largest 32-bit value, which is
    // therefore reserved.
    EXPECT_EQ(CTimeVal().GetMsecsRemaining(state), 0xFFFFFFFFU);
    EXPECT_EQ(state, "not running");

    EXPECT_EQ(CTimeVal(1, 0).GetMsecsRemaining(state), 0U);
    EXPECT_EQ(state, "already expired");

    // 2.9 ms ahead: two whole milliseconds plus one, unless the machine stalls.
    CTimeVal soon;
    soon.TimeStamp();
    soon += CTimeVal(0, 2900);
    EXPECT_EQ(soon.GetMsecsRemaining(state), 3U);
    EXPECT_EQ(state, "not done");

    CTimeVal hourAhead;
    hourAhead.TimeStamp();
    hourAhead += CTimeVal(3600, 0);
    const unsigned int hour = hourAhead.GetMsecsRemaining(state);
    EXPECT_GT(hour, 3599000U);
    // The extra millisecond is the one added to the whole milliseconds; the lower bound allows a
    // second of delay.
    EXPECT_LE(hour, 3600001U);

    // Far beyond 32 bits of milliseconds the result stays large instead of wrapping.
    CTimeVal farAhead;
    farAhead.TimeStamp();
    // About 3.15e12 ms, while 32 bits hold about 4.29e9. The result stops one below the value
    // reserved for "not running".
    farAhead += CTimeVal(100LL * 86400 * 365, 0);
    EXPECT_EQ(farAhead.GetMsecsRemaining(state), 0xFFFFFFFEU);
    EXPECT_EQ(state, "not done");
}

TEST(CTimeValTest, ToStringShowsADuration)
{
    EXPECT_EQ(CTimeVal(86400 + 2 * 3600 + 3 * 60 + 4, 5000).ToString(), "1:02:03:04.005");
    EXPECT_EQ(CTimeVal().ToString(), "0:00:00:00.000");
    // Microseconds are cut off, not rounded, so 999999 us show as 999 and the seconds do not move
    // on to 60.
    EXPECT_EQ(CTimeVal(59, 999999).ToString(), "0:00:00:59.999");
    EXPECT_EQ(CTimeVal(400 * 86400, 0).ToString(), "400:00:00:00.000");
}

TEST(CTimeValTest, KeepsTheLayoutOfTimeval)
{
    CTimeVal value(7, 8);
    // Compiles only while CTimeVal derives publicly from timeval, which lets its address go
    // wherever a timeval pointer is wanted.
    timeval* plain = &value;
    EXPECT_EQ(plain->tv_sec, 7);
    EXPECT_EQ(plain->tv_usec, 8);
}

} // namespace
