/*
 * Exercises one-shot timers that call back with a user pointer and a number, both polled by hand
 * and driven by a list. A timer constructed with a list belongs to it; StartTimer sets its
 * deadline, and nothing fires until someone calls CheckExpired. The tests concentrate on changes
 * made while a timer runs or while a pass over the list is under way: restarting, stopping and
 * destroying.
 */
#include "Common/Foundation/Utility/CTimer.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Foundation/Utility/CTimerList.h"
#include "StatusCodes.h"

namespace
{

// The user pointer must be a vector of unsigned long that outlives the timer, as the cast cannot
// check it.
void recordExpiry(void* userData, unsigned long timerData)
{
    static_cast<std::vector<unsigned long>*>(userData)->push_back(timerData);
}

TEST(CTimerTest, ConstructionRefusesMissingCallback)
{
    CTimerList list;
    long status = -1;
    CTimer withoutList(status, nullptr, static_cast<CTimer::TimerCallback>(nullptr), nullptr, 0);
    EXPECT_EQ(status, TIMER_ERROR_BAD_PARAMETER);
    // With a list but no callback the status is a different one than when both are missing.
    CTimer onList(status, &list, static_cast<CTimer::TimerCallback>(nullptr), nullptr, 0);
    EXPECT_EQ(status, TIMER_ERROR_NO_CALLBACK);

    CTimer member(status, &list, CTimer::EmptyOnTimerExpired, nullptr, 0);
    ASSERT_EQ(status, 0);
    CTimerList other;
    // The constructor already put the timer on the first list, and a timer can be on one list at a
    // time. Removing it from a list it is not on is reported as well.
    EXPECT_EQ(other.AddTimer(&member), TIMER_ERROR_TIMER_IS_ALREADY_ON_A_LIST);
    EXPECT_EQ(other.RemoveTimer(&member), TIMERLIST_ERROR_TIMER_NOT_FOUND);
    EXPECT_EQ(other.AddTimer(nullptr), TIMERLIST_ERROR_BAD_PARAMETER);
}

TEST(CTimerTest, HandPolledTimerWithoutList)
{
    std::vector<unsigned long> fired;
    long status = -1;
    CTimer timer(status, nullptr, recordExpiry, &fired, 4);
    ASSERT_EQ(status, 0);
    unsigned long ms = 0;
    EXPECT_EQ(timer.TimeToExpired(ms), TIMER_ERROR_TIMER_NOT_RUNNING);
    EXPECT_EQ(timer.CheckExpired(), TIMER_ERROR_TIMER_NOT_RUNNING);

    ASSERT_EQ(timer.StartTimer(60000), 0);
    // A result of 0 says that the check worked, not that the timer fired; the empty vector shows
    // that it did not.
    EXPECT_EQ(timer.CheckExpired(), 0);
    EXPECT_TRUE(fired.empty());
    ASSERT_EQ(timer.TimeToExpired(ms), 0);
    EXPECT_GT(ms, 50000u);
    EXPECT_LE(ms, 60000u);

    // Restarting needs no stop first. A time of 0 is due at once, so the next check fires.
    ASSERT_EQ(timer.StartTimer(0), 0);
    EXPECT_EQ(timer.CheckExpired(), 0);
    EXPECT_EQ(fired, std::vector<unsigned long>{4});
    // Firing ends the run, so a timer has to be started again for another callback.
    EXPECT_EQ(timer.CheckExpired(), TIMER_ERROR_TIMER_NOT_RUNNING);
}

// A list with timers that record their data when they fire.
class TimerListTest : public ::testing::Test
{
protected:
    // The vector holds pointers, so the returned reference stays valid when later calls make the
    // vector grow.
    CTimer& makeTimer(unsigned long data)
    {
        long status = -1;
        m_timers.push_back(std::make_unique<CTimer>(status, &m_list, recordExpiry, &m_fired, data));
        EXPECT_EQ(status, 0);
        return *m_timers.back();
    }

    // Members are destroyed in reverse order: the timers first, while their list still exists, and
    // the vector that the callbacks write to last.
    std::vector<unsigned long> m_fired;
    CTimerList m_list;
    std::vector<std::unique_ptr<CTimer>> m_timers;
};

TEST_F(TimerListTest, RestartingARunningTimerKeepsOneEntry)
{
    CTimer& timer = makeTimer(1);
    CTimer& other = makeTimer(2);
    ASSERT_EQ(other.StartTimer(60000), 0);
    ASSERT_EQ(timer.StartTimer(60000), 0);
    ASSERT_EQ(timer.StartTimer(0), 0);
    // A value that no check expects, so the 0 below must have been written by the call.
    unsigned long ms = 12345;
    ASSERT_EQ(m_list.TimeToExpired(ms), 0);
    EXPECT_EQ(ms, 0u);

    EXPECT_EQ(m_list.CheckExpired(), 0);
    EXPECT_EQ(m_fired, std::vector<unsigned long>{1});
    // A second entry left over from the restart would fire the timer again in this pass.
    EXPECT_EQ(m_list.CheckExpired(), 0);
    EXPECT_EQ(m_fired.size(), 1u);

    ASSERT_EQ(other.StopTimer(), 0);
    EXPECT_EQ(other.StopTimer(), 0);
    ASSERT_EQ(m_list.TimeToExpired(ms), 0);
    // A list with nothing running succeeds and reports the largest 32-bit value, whereas a single
    // stopped timer returns an error.
    EXPECT_EQ(ms, 0xFFFFFFFFu);
}

TEST_F(TimerListTest, StoppedFromAnotherCallbackInTheSamePassDoesNotFire)
{
    // Each stops the other; whichever fires first, the other must not fire.
    struct Pair
    {
        std::unique_ptr<CTimer> first;
        std::unique_ptr<CTimer> second;
        int fired = 0;
    } pair;
    auto stopFirst = [](void* data, unsigned long)
    {
        auto* p = static_cast<Pair*>(data);
        ++p->fired;
        EXPECT_EQ(0, p->first->StopTimer());
    };
    auto stopSecond = [](void* data, unsigned long)
    {
        auto* p = static_cast<Pair*>(data);
        ++p->fired;
        EXPECT_EQ(0, p->second->StopTimer());
    };
    long status = -1;
    // The callbacks are crossed: the first timer stops the second and the other way round. The
    // plus sign turns a lambda without captures into the plain function pointer that the
    // constructor takes.
    pair.first = std::make_unique<CTimer>(status, &m_list, +stopSecond, &pair, 0);
    pair.second = std::make_unique<CTimer>(status, &m_list, +stopFirst, &pair, 0);
    ASSERT_EQ(pair.first->StartTimer(0), 0);
    ASSERT_EQ(pair.second->StartTimer(0), 0);

    EXPECT_EQ(m_list.CheckExpired(), 0);
    EXPECT_EQ(pair.fired, 1);
    // Another pass shows that the stopped timer was really cancelled and not just put off.
    EXPECT_EQ(m_list.CheckExpired(), 0);
    EXPECT_EQ(pair.fired, 1);
}

TEST_F(TimerListTest, RestartedFromItsOwnCallbackFiresOnlyInALaterPass)
{
    struct Self
    {
        std::unique_ptr<CTimer> timer;
        int fired = 0;
    } self;
    auto restart = [](void* data, unsigned long)
    {
        auto* s = static_cast<Self*>(data);
        ++s->fired;
        // Due again at once, so a pass that picked up restarted timers would go round without end;
        // it must wait for the next CheckExpired.
        EXPECT_EQ(0, s->timer->StartTimer(0));
    };
    long status = -1;
    // The local object goes at the end of the test body, before the fixture's list, so the timer
    // can still leave that list.
    self.timer = std::make_unique<CTimer>(status, &m_list, +restart, &self, 0);
    ASSERT_EQ(self.timer->StartTimer(0), 0);

    EXPECT_EQ(m_list.CheckExpired(), 0);
    EXPECT_EQ(self.fired, 1);
    EXPECT_EQ(m_list.CheckExpired(), 0);
    EXPECT_EQ(self.fired, 2);
    EXPECT_EQ(0, self.timer->StopTimer());
}

TEST_F(TimerListTest, DestroyedRunningTimerLeavesTheRunningList)
{
    EXPECT_EQ(0, makeTimer(1).StartTimer(0));
    EXPECT_EQ(0, makeTimer(2).StartTimer(0));
    // Destroys a timer that is running and due. If its entry stayed behind, the pass below would
    // reach a deleted object.
    m_timers.front().reset();
    EXPECT_EQ(m_list.CheckExpired(), 0);
    EXPECT_EQ(m_fired, std::vector<unsigned long>{2});
}

TEST_F(TimerListTest, UnsortedListFindsEarliestWithoutFiring)
{
    EXPECT_EQ(0, makeTimer(1).StartTimer(60000));
    // The earliest deadline sits in the middle, so taking the first or the last entry started
    // would give a wrong answer.
    EXPECT_EQ(0, makeTimer(2).StartTimer(50));
    EXPECT_EQ(0, makeTimer(3).StartTimer(30000));
    unsigned long ms = 0;
    ASSERT_EQ(m_list.TimeToExpired(ms), 0);
    EXPECT_LE(ms, 50u);
    EXPECT_TRUE(m_fired.empty());
}

} // namespace
