#include "Common/Foundation/Utility/SystemUtilities.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "Common/Foundation/Utility/CTimeVal.h"
#include "Common/Foundation/Utility/SignalHandler.h"
#include "StatusCodes.h"
#include "SysUtilsTestSupport.h"

namespace
{

using sysutils_test::SysUtilsTest;
using SystemUtilitiesTest = SysUtilsTest;

struct Pipe
{
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2];
};

void ignoreSignal(int) {}

TEST_F(SystemUtilitiesTest, SelectWithoutTimeoutPolls)
{
    Pipe pipe;
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(pipe.fds[0], &readSet);
    EXPECT_EQ(qvx_select(pipe.fds[0] + 1, &readSet, nullptr, nullptr, nullptr), 0);

    ASSERT_EQ(::write(pipe.fds[1], "x", 1), 1);
    FD_ZERO(&readSet);
    FD_SET(pipe.fds[0], &readSet);
    EXPECT_EQ(qvx_select(pipe.fds[0] + 1, &readSet, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(FD_ISSET(pipe.fds[0], &readSet));
}

TEST_F(SystemUtilitiesTest, SelectSurvivesASignalAndKeepsWaiting)
{
    SignalHandlerFunc previous = nullptr;
    ASSERT_TRUE(install_sighdlr(SIGUSR1, ignoreSignal, &previous));
    Pipe pipe;
    const pthread_t waiter = pthread_self();
    // The signal interrupts the wait (or arrives just before it); the write that
    // follows must still be seen, and the interruption must not be reported.
    std::thread other(
        [&]()
        {
            pthread_kill(waiter, SIGUSR1);
            EXPECT_EQ(::write(pipe.fds[1], "x", 1), 1);
        });
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(pipe.fds[0], &readSet);
    CTimeVal timeout(60, 0);
    EXPECT_EQ(qvx_select(pipe.fds[0] + 1, &readSet, nullptr, nullptr, &timeout), 1);
    other.join();
    EXPECT_TRUE(install_sighdlr(SIGUSR1, previous));
}

TEST_F(SystemUtilitiesTest, SelectFailureIsLogged)
{
    int closed = -1;
    {
        Pipe pipe;
        closed = pipe.fds[0];
    }
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(closed, &readSet);
    CTimeVal timeout(0, 1000);
    EXPECT_EQ(qvx_select(closed + 1, &readSet, nullptr, nullptr, &timeout), -1);
    EXPECT_TRUE(logged('E', "qvx_select failed with errno: 9"));
}

TEST_F(SystemUtilitiesTest, SignalHandlerReportsThePreviousOneAndFailures)
{
    SignalHandlerFunc previous = nullptr;
    ASSERT_TRUE(install_sighdlr(SIGUSR2, ignoreSignal, &previous));
    SignalHandlerFunc mine = nullptr;
    ASSERT_TRUE(install_sighdlr(SIGUSR2, previous, &mine));
    EXPECT_EQ(mine, &ignoreSignal);

    EXPECT_FALSE(install_sighdlr(SIGKILL, ignoreSignal));
    EXPECT_TRUE(logged('E', "Invoked Function: sigaction"));
    EXPECT_TRUE(logged('E', "Failed to install signal handler (Invalid argument). Signal# = 9."));
}

TEST_F(SystemUtilitiesTest, TimeNowToString)
{
    char buffer[64] = "stale";
    EXPECT_EQ(TimeNowToString(nullptr, buffer, sizeof(buffer)), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(TimeNowToString("%Y", nullptr, sizeof(buffer)), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(TimeNowToString("%Y", buffer, 0), GLOBAL_ERROR_BAD_PARAMETER);

    ASSERT_EQ(TimeNowToString("%Y", buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::strlen(buffer), 4u);

    // Too small for the text: strftime writes nothing.
    EXPECT_EQ(TimeNowToString("%Y-%m-%d", buffer, 4), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(logged('E', "Invoked Function: _tcsftime"));

    EXPECT_EQ(TimeNow(nullptr), GLOBAL_ERROR_BAD_PARAMETER);
    struct tm now
    {
    };
    EXPECT_EQ(TimeNow(&now), 0);
    EXPECT_GE(now.tm_year, 125);
}

// The seconds and the milliseconds name the same second. A clock that takes up a
// new second late (the coarse clock behind time(), which moves at the next tick)
// disagrees only in the first moments of a second: the check runs while the
// coarse clock still shows the second before, over the next seconds until it has
// run in such a moment.
TEST(Clocks, MillisecondsFollowTheWallClock)
{
    constexpr int kSeconds = 5;
    constexpr int kChecksWhileBehind = 1000;
    int checksWhileBehind = 0;
    int disagreements = 0;
    std::string firstDisagreement;
    for (int second = 0; second < kSeconds && checksWhileBehind < kChecksWhileBehind; ++second)
    {
        timespec now{};
        ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
        const timespec next{now.tv_sec + 1, 0};
        ASSERT_EQ(::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &next, nullptr), 0);
        for (;;)
        {
            timespec coarse{};
            timespec fine{};
            ASSERT_EQ(::clock_gettime(CLOCK_REALTIME_COARSE, &coarse), 0);
            ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &fine), 0);
            if (coarse.tv_sec >= fine.tv_sec || fine.tv_sec != next.tv_sec)
            {
                break;
            }
            ++checksWhileBehind;
            const time_t before = GetCurrentTimeSeconds();
            const unsigned millis = GetCurrentTimeMillis();
            const time_t after = GetCurrentTimeSeconds();
            // Cut to 32 bits like the milliseconds: millis lies in [before, after + 1) seconds.
            const unsigned low = static_cast<unsigned>(static_cast<unsigned long long>(before) * 1000ULL);
            if (millis - low >= static_cast<unsigned>(after - before + 1) * 1000U && disagreements++ == 0)
            {
                firstDisagreement = std::to_string(millis - low) + " ms after " + std::to_string(before) + " s, then " +
                                    std::to_string(after) + " s";
            }
        }
    }
    EXPECT_EQ(disagreements, 0) << "in " << checksWhileBehind << " checks; first: " << firstDisagreement;
}

} // namespace
