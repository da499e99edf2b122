// The abort mark of a request's work: it only goes forward, and the waits
// registered with it are woken as it aborts, once; a wait registered after it is
// told so, and a wait that ended is not woken.

#include "Common/Foundation/Utility/CAbortToken.h"

#include <gtest/gtest.h>

namespace
{
TEST(CAbortToken, AbortsOnceAndWakesTheWaitsRegisteredThen)
{
    CAbortToken token;
    int woken = 0;
    int wokenAfterItsEnd = 0;
    {
        const CAbortToken::Wait ended(token, [&] { ++wokenAfterItsEnd; });
    }
    const CAbortToken::Wait waiting(token, [&] { ++woken; });
    EXPECT_FALSE(waiting.aborted());
    EXPECT_FALSE(token.isAborted());

    EXPECT_TRUE(token.abort());
    EXPECT_FALSE(token.abort());
    EXPECT_TRUE(token.isAborted());
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(wokenAfterItsEnd, 0);

    // Made after the abort: not registered, and it says so.
    int late = 0;
    const CAbortToken::Wait after(token, [&] { ++late; });
    EXPECT_TRUE(after.aborted());
    EXPECT_EQ(late, 0);
}

TEST(CAbortToken, SleepLastsItsTimeUnlessAborted)
{
    CAbortToken token;
    EXPECT_FALSE(token.sleepFor(std::chrono::milliseconds(1)));
    ASSERT_TRUE(token.abort());
    // Far longer than any test: a sleep that the abort does not end fails by ctest's bound.
    EXPECT_TRUE(token.sleepFor(std::chrono::hours(1)));
}
} // namespace
