// The token front bound to the stand-in library: fresh passcodes that were not
// handed out before, the token clock moved for them, the wait for a next code
// and its cancel.

#include <string>

#include <gtest/gtest.h>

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
};

TEST_F(TokenFront, AUsedPasscodeIsNotOfferedAgainTheTokenClockMovesAhead)
{
    long result = -1;
    StandInTokenFront front(result);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(front.IsTokenSoftwareAvailable());
    std::string first;
    ASSERT_EQ(front.GenerateCodes("1111", false), 0);
    ASSERT_EQ(front.GetCode(true, first), 0);
    EXPECT_EQ(first, "1111T" + std::to_string(kStandIn.now / 60));

    std::string second;
    ASSERT_EQ(front.GenerateCodes("1111", false), 0);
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
    ASSERT_EQ(front.GenerateCodes("2222", false), 0);
    ASSERT_EQ(front.GetCode(true, first), 0);
    const std::time_t start = kStandIn.now;

    std::string second;
    ASSERT_EQ(front.GenerateCodes("2222", false), 0);
    ASSERT_EQ(front.GetCode(true, second), 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(kStandIn.now, start + 60);
}

TEST_F(TokenFront, NextCodeOfAFrozenTokenGivesUpAfterSeventySecondsOfTokenTime)
{
    kStandIn.frozen = true;
    long result = -1;
    StandInTokenFront front(result);
    ASSERT_EQ(front.GenerateCodes("3333", false), 0);
    const std::time_t start = kStandIn.now;
    std::string next;
    EXPECT_EQ(front.GetNextCode(true, next), RSASECURIDSDI_ERROR_UNABLE_TO_ACQUIRE_NEXT_CODE);
    EXPECT_GT(kStandIn.now, start + 70);
    EXPECT_LE(kStandIn.now, start + 74);
}

TEST_F(TokenFront, NextCodeComesAtOnceWhenTheTokenShowsOne)
{
    long result = -1;
    StandInTokenFront front(result);
    ASSERT_EQ(front.GenerateCodes("4444", true), 0);
    std::string next;
    ASSERT_EQ(front.GetNextCode(false, next), 0);
    EXPECT_EQ(next, "T" + std::to_string(kStandIn.now / 60 + 1));
}

TEST_F(TokenFront, CancelEndsBothWaits)
{
    kStandIn.frozen = true;
    kStandIn.clockMovable = false;
    long result = -1;
    StandInTokenFront front(result);
    ASSERT_EQ(front.GenerateCodes("5555", false), 0);
    front.RequestCancel();
    std::string next;
    EXPECT_EQ(front.GetNextCode(true, next), RSASECURIDSDI_ERROR_UNABLE_TO_ACQUIRE_NEXT_CODE);
    EXPECT_EQ(front.GenerateCodes("5555", false), RSASECURIDSDI_ERROR_UNABLE_TO_GENERATE_NEW_CODES);
    front.ResetRequestCancel();
    EXPECT_FALSE(front.isRequestCanceled());
}

TEST_F(TokenFront, NoTokenInstalledStopsTheStart)
{
    kStandIn.tokens = 0;
    long result = -1;
    StandInTokenFront front(result);
    EXPECT_EQ(front.GenerateCodes("6666", false), RSASECURIDSDI_ERROR_NO_TOKENS);
}
} // namespace
