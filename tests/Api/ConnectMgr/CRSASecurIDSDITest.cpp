// The token front bound to the stand-in library: fresh passcodes that were not
// handed out before, the token clock moved for them, the wait for a next code,
// and both waits ended by their abort token.

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Common/Foundation/Utility/CAbortToken.h"
#include "HeldPoints.h"
#include "StatusCodes.h"
#include "TokenLibraryStandIn.h"

namespace
{
class TokenFront : public testing::Test
{
protected:
    void SetUp() override
    {
        // The used-passcode record is process-wide: each test starts a minute
        // of its own, far from the others.
        static std::time_t start = 1800000000;
        start += 100000;
        kStandIn = TokenLibraryStandIn{};
        kStandIn.now = start;
    }

    // The waits' token: never aborted unless a test does.
    CAbortToken m_abort;
};

TEST_F(TokenFront, AUsedPasscodeIsNotOfferedAgainTheTokenClockMovesAhead)
{
    long result = -1;
    StandInTokenFront front(result);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(front.IsTokenSoftwareAvailable());
    std::string first;
    ASSERT_EQ(front.GenerateCodes("1111", false, m_abort), 0);
    ASSERT_EQ(front.GetCode(true, first), 0);
    EXPECT_EQ(first, "1111T" + std::to_string(kStandIn.now / 60));

    std::string second;
    ASSERT_EQ(front.GenerateCodes("1111", false, m_abort), 0);
    ASSERT_EQ(front.GetCode(true, second), 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(second, "1111T" + std::to_string(kStandIn.now / 60 + 1));
    EXPECT_EQ(front.getTokenTime(), kStandIn.now + 60);
}

TEST_F(TokenFront, WithoutClockMovesItWaitsForTheNextMinute)
{
    kStandIn.now -= kStandIn.now % 60;
    kStandIn.clockMovable = false;
    long result = -1;
    StandInTokenFront front(result);
    std::string first;
    ASSERT_EQ(front.GenerateCodes("2222", false, m_abort), 0);
    ASSERT_EQ(front.GetCode(true, first), 0);
    const std::time_t start = kStandIn.now;

    std::string second;
    ASSERT_EQ(front.GenerateCodes("2222", false, m_abort), 0);
    ASSERT_EQ(front.GetCode(true, second), 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(kStandIn.now, start + 60);
}

TEST_F(TokenFront, NextCodeOfAFrozenTokenGivesUpAfterSeventySecondsOfTokenTime)
{
    kStandIn.frozen = true;
    long result = -1;
    StandInTokenFront front(result);
    ASSERT_EQ(front.GenerateCodes("3333", false, m_abort), 0);
    const std::time_t start = kStandIn.now;
    std::string next;
    EXPECT_EQ(front.GetNextCode(true, next, m_abort), RSASECURIDSDI_ERROR_UNABLE_TO_ACQUIRE_NEXT_CODE);
    EXPECT_GT(kStandIn.now, start + 70);
    EXPECT_LE(kStandIn.now, start + 74);
}

TEST_F(TokenFront, NextCodeComesAtOnceWhenTheTokenShowsOne)
{
    long result = -1;
    StandInTokenFront front(result);
    ASSERT_EQ(front.GenerateCodes("4444", true, m_abort), 0);
    std::string next;
    ASSERT_EQ(front.GetNextCode(false, next, m_abort), 0);
    EXPECT_EQ(next, "T" + std::to_string(kStandIn.now / 60 + 1));
}

TEST_F(TokenFront, AnAbortedTokenEndsBothWaitsAtTheirFirstSleep)
{
    kStandIn.frozen = true;
    kStandIn.clockMovable = false;
    long result = -1;
    StandInTokenFront front(result);
    ASSERT_EQ(front.GenerateCodes("5555", false, m_abort), 0);
    const std::time_t start = kStandIn.now;
    m_abort.abort();
    std::string next;
    EXPECT_EQ(front.GetNextCode(true, next, m_abort), RSASECURIDSDI_ERROR_UNABLE_TO_ACQUIRE_NEXT_CODE);
    EXPECT_EQ(front.GenerateCodes("5555", false, m_abort), RSASECURIDSDI_ERROR_UNABLE_TO_GENERATE_NEW_CODES);
    EXPECT_EQ(kStandIn.now, start + 2 + 1);
}

struct CancelledWait
{
    const char* name;
    // The wait, begun once the token's one code was handed out.
    long (*wait)(CRSASecurIDSDI& front, const CAbortToken& abort);
    long cancelled;   // its result once the abort ends it
    std::time_t step; // the token time one of its sleeps takes
};

void PrintTo(const CancelledWait& c, std::ostream* out)
{
    *out << c.name;
}

class TokenFrontWaits : public TokenFront, public testing::WithParamInterface<CancelledWait>
{
};

// A wait under way on a token that never shows a fresh code, and whose clock
// cannot move: the abort of its token from another thread, while the waiting
// thread is in a sleep, ends the wait after that sleep, not after the 130 or 70
// seconds of token time it may last.
TEST_P(TokenFrontWaits, TheAbortOfItsTokenEndsTheWaitUnderWay)
{
    const CancelledWait& c = GetParam();
    kStandIn.frozen = true;
    kStandIn.clockMovable = false;
    long result = -1;
    StandInTokenFront front(result);
    ASSERT_EQ(front.GenerateCodes("7777", false, m_abort), 0);
    const std::time_t start = kStandIn.now;

    HeldPoints points;
    points.hold("CAbortToken.sleeping");
    long waited = 0;
    std::thread waiter([&] { waited = c.wait(front, m_abort); });
    const bool held = points.waitUntilHeld("CAbortToken.sleeping");
    m_abort.abort();
    points.release("CAbortToken.sleeping");
    waiter.join();

    ASSERT_TRUE(held);
    EXPECT_EQ(waited, c.cancelled);
    EXPECT_EQ(kStandIn.now, start + c.step) << "one sleep";
}

INSTANTIATE_TEST_SUITE_P(Waits, TokenFrontWaits,
                         testing::Values(CancelledWait{"FreshCodes",
                                                       [](CRSASecurIDSDI& front, const CAbortToken& abort)
                                                       { return front.GenerateCodes("7777", false, abort); },
                                                       RSASECURIDSDI_ERROR_UNABLE_TO_GENERATE_NEW_CODES, 1},
                                         CancelledWait{"NextCode",
                                                       [](CRSASecurIDSDI& front, const CAbortToken& abort)
                                                       {
                                                           std::string next;
                                                           return front.GetNextCode(true, next, abort);
                                                       },
                                                       RSASECURIDSDI_ERROR_UNABLE_TO_ACQUIRE_NEXT_CODE, 2}),
                         [](const testing::TestParamInfo<CancelledWait>& info)
                         { return std::string(info.param.name); });

TEST_F(TokenFront, NoTokenInstalledStopsTheStart)
{
    kStandIn.tokens = 0;
    long result = -1;
    StandInTokenFront front(result);
    EXPECT_EQ(front.GenerateCodes("6666", false, m_abort), RSASECURIDSDI_ERROR_NO_TOKENS);
}
} // namespace
