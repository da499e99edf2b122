// The pause of a request's thread (a delay before its next step) against the
// request's cancel: the cancel cuts it short, whether it comes before the pause,
// once the pause is registered, or while it sleeps.

#include "Api/ConnectMgr/Attempt/RequestCancel.h"

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "HeldPoints.h"

namespace
{
// Far longer than any test: a pause that the cancel does not end keeps the test
// from ending, and ctest's bound fails it.
constexpr std::chrono::hours kLongPause{1};
const char kPausing[] = "CAbortToken.sleeping";

TEST(RequestCancelPause, WithoutACancelLastsItsTime)
{
    ConnectRequest requests;
    RequestCancel& request = *requests.open();
    EXPECT_FALSE(request.pause(std::chrono::milliseconds(1)));
    // The pause leaves nothing behind: a later cancel still begins once.
    EXPECT_TRUE(request.begin());
    EXPECT_FALSE(request.begin());
}

TEST(RequestCancelPause, AfterTheCancelDoesNotWait)
{
    ConnectRequest requests;
    RequestCancel& request = *requests.open();
    ASSERT_TRUE(request.begin());
    EXPECT_TRUE(request.pause(kLongPause));
}

// The cancel begins while the pausing thread is held just after its wait was
// registered (before it sleeps), or once it was let go (as it sleeps, or about to).
class RequestCancelDuringThePause : public testing::TestWithParam<bool>
{
};

TEST_P(RequestCancelDuringThePause, EndsThePause)
{
    const bool whileHeld = GetParam();
    ConnectRequest requests;
    RequestCancel& request = *requests.open();
    HeldPoints points;
    points.hold(kPausing);
    std::future<bool> paused = std::async(std::launch::async, [&] { return request.pause(kLongPause); });
    ASSERT_TRUE(points.waitUntilHeld(kPausing));
    if (!whileHeld)
    {
        points.release(kPausing);
    }
    EXPECT_TRUE(request.begin());
    points.release(kPausing);
    EXPECT_TRUE(paused.get());
}

INSTANTIATE_TEST_SUITE_P(Moments, RequestCancelDuringThePause, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "BeforeItSleeps" : "AsItSleeps"); });
} // namespace
