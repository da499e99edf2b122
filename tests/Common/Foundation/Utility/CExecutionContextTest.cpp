/*
 * Drives an execution context, whose event list and timer list are served by one step function
 * that runs the callbacks on the calling thread. Its argument chooses between polling, with true,
 * and waiting until there is something to do, with false. The fixture creates a context in a
 * numbered slot, builds events and timers on its lists, and destroys them before it releases the
 * context. The last tests check the count kept for each slot: creating is the first acquisition,
 * and the last release empties the slot.
 */
#include "Common/Foundation/Utility/CExecutionContext.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CTimeVal.h"
#include "Common/Foundation/Utility/CTimer.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{

// Differs from slots 3 and 5 used further down, so those tests do not meet this instance.
constexpr auto kTestSlot = static_cast<CExecutionContext::INSTANCE_ID>(7);

// A context of its own for each test, released when the test ends.
class ExecutionContextTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(CExecutionContext::CreateMultitonInstance(m_context, kTestSlot), 0); }
    void TearDown() override
    {
        // Events and timers were built with pointers to the context's lists, so they have to go
        // before the release that may delete it.
        m_events.clear();
        m_timers.clear();
        m_context->releaseInstance();
        // An acquisition left over would make the creation in the next set-up fail.
        EXPECT_EQ(CExecutionContext::GetAcquisitionCount(kTestSlot), 0u);
    }

    // The fixture owns the event through a pointer, so the returned reference stays valid when the
    // vector grows.
    CCEvent& makeEvent(CCEvent::EventCallback callback, void* userData, int descriptor = 0)
    {
        // Starts as a failure, so a constructor that does not set it is noticed.
        long status = -1;
        m_events.push_back(std::make_unique<CCEvent>(status, &m_context->GetEventList(), CCEvent::PERSISTENT, callback,
                                                     userData, 0, descriptor, CCEvent::READ_HANDLE, "test"));
        EXPECT_EQ(status, 0);
        return *m_events.back();
    }

    CTimer& makeTimer(CTimer::TimerCallback callback, void* userData, unsigned long data)
    {
        long status = -1;
        m_timers.push_back(std::make_unique<CTimer>(status, &m_context->GetTimerList(), callback, userData, data));
        EXPECT_EQ(status, 0);
        return *m_timers.back();
    }

    CExecutionContext* m_context = nullptr;
    std::vector<std::unique_ptr<CCEvent>> m_events;
    std::vector<std::unique_ptr<CTimer>> m_timers;
};

struct Firing
{
    unsigned long delayMs;
    CTimeVal at;
};

// The timer's data carries its own delay, which tells the test which timer fired; the time is
// taken inside the callback.
void recordFiring(void* userData, unsigned long delayMs)
{
    Firing firing{delayMs, {}};
    firing.at.TimeStamp();
    static_cast<std::vector<Firing>*>(userData)->push_back(firing);
}

TEST_F(ExecutionContextTest, TimersFireInExpiryOrderNeverEarly)
{
    std::vector<Firing> fired;
    CTimeVal start;
    // Taken before any timer starts, so start plus delay is no later than the real expiry, and a
    // firing before that is truly early.
    start.TimeStamp();
    // Started out of order, so firing as 10, 20, 30 must come from the expiry times and not from
    // the order of starting.
    for (unsigned long delay : {30UL, 10UL, 20UL})
    {
        ASSERT_EQ(makeTimer(recordFiring, &fired, delay).StartTimer(delay), 0);
    }
    // One step need not fire all three timers, so steps are repeated; the cap keeps a timer that
    // does not fire from looping forever.
    for (int step = 0; fired.size() < 3 && step < 1000; ++step)
    {
        ASSERT_EQ(m_context->WaitOnTimersAndEvents(false), 0);
    }
    ASSERT_EQ(fired.size(), 3u);
    for (std::size_t i = 0; i < fired.size(); ++i)
    {
        EXPECT_EQ(fired[i].delayMs, (i + 1) * 10);
        CTimeVal due = start;
        // Milliseconds become microseconds: a delay of 10 adds 10000.
        due += CTimeVal(0, static_cast<std::int64_t>(fired[i].delayMs) * 1000);
        EXPECT_GE(fired[i].at.CompareTime(due), 0) << "timer " << fired[i].delayMs << " fired early";
    }
}

TEST_F(ExecutionContextTest, PollingStepDispatchesEventsBeforeDueTimers)
{
    std::vector<int> order;
    auto onEvent = [](void* data, int) { static_cast<std::vector<int>*>(data)->push_back(1); };
    auto onTimer = [](void* data, unsigned long) { static_cast<std::vector<int>*>(data)->push_back(2); };
    // Due at once and started before the event is set, so only the step's own order can put 1
    // before 2.
    ASSERT_EQ(makeTimer(+onTimer, &order, 0).StartTimer(0), 0);
    ASSERT_EQ(makeEvent(+onEvent, &order).SetEvent(true), 0);

    EXPECT_EQ(m_context->WaitOnTimersAndEvents(true), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // A second poll adds nothing: the timer fires once per start, and the event's signal was used
    // up although the event is persistent.
    EXPECT_EQ(m_context->WaitOnTimersAndEvents(true), 0);
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(ExecutionContextTest, UnboundedStepWithNothingToWaitOnFails)
{
    vqc_test::LogCapture log;
    // With no timer and no event nothing could end the wait, so it is refused.
    EXPECT_EQ(m_context->WaitOnTimersAndEvents(false), EVENTLIST_ERROR_BAD_PARAMETER);
}

TEST_F(ExecutionContextTest, FailedEventWaitSkipsTheTimers)
{
    vqc_test::LogCapture log;
    int fired = 0;
    auto onTimer = [](void* data, unsigned long) { ++*static_cast<int*>(data); };
    ASSERT_EQ(makeTimer(+onTimer, &fired, 0).StartTimer(0), 0);
    // A descriptor above FD_SETSIZE does not fit in an fd_set, which makes the event wait fail.
    makeEvent(
        +[](void*, int) {}, nullptr, FD_SETSIZE + 1);

    EXPECT_EQ(m_context->WaitOnTimersAndEvents(true), EVENTLIST_ERROR_BAD_HANDLE);
    // The timer was already due, so it stayed unfired only because the step returned the event
    // error first.
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(log.count("CEventList::WaitOnEvents"), 1u);
}

TEST_F(ExecutionContextTest, SetEventFromAnotherThreadWakesTheLoop)
{
    struct Wake
    {
        int calls = 0;
        std::thread::id thread;
    } wake;
    auto onEvent = [](void* data, int)
    {
        auto* w = static_cast<Wake*>(data);
        ++w->calls;
        w->thread = std::this_thread::get_id();
    };
    CCEvent& event = makeEvent(+onEvent, &wake);
    // The signal may come before the wait or during it; either way a single step has to deliver
    // it.
    std::thread setter([&event] { EXPECT_EQ(0, event.SetEvent(true)); });

    EXPECT_EQ(m_context->WaitOnTimersAndEvents(false), 0);
    setter.join();
    EXPECT_EQ(wake.calls, 1);
    // The callback runs on the thread that waits, not on the one that set the event.
    EXPECT_EQ(wake.thread, std::this_thread::get_id());
}

TEST(ExecutionContextMultitonTest, AcquisitionCountsHold)
{
    vqc_test::LogCapture log;
    constexpr auto slot = static_cast<CExecutionContext::INSTANCE_ID>(3);
    constexpr auto beyond = static_cast<CExecutionContext::INSTANCE_ID>(1000);
    EXPECT_EQ(CExecutionContext::acquireInstance(slot), nullptr);
    EXPECT_EQ(CExecutionContext::acquireInstance(beyond), nullptr);
    EXPECT_EQ(CExecutionContext::GetAcquisitionCount(beyond), 0u);

    CExecutionContext* created = nullptr;
    ASSERT_EQ(CExecutionContext::CreateMultitonInstance(created, slot), 0);
    // A non-null value that is not dereferenced, to show that a refused creation writes null.
    CExecutionContext* again = reinterpret_cast<CExecutionContext*>(1);
    EXPECT_EQ(CExecutionContext::CreateMultitonInstance(again, slot), EXECUTIONCONTEXT_ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(again, nullptr);

    CExecutionContext* acquired = CExecutionContext::acquireInstance(slot);
    EXPECT_EQ(acquired, created);
    EXPECT_EQ(CExecutionContext::GetAcquisitionCount(slot), 2u);
    {
        // Acquires on construction and releases at the end of the scope, so the count goes 2, 3,
        // 2.
        CInstanceSmartPtr<CExecutionContext> held(slot);
        EXPECT_EQ(held.get(), created);
        EXPECT_EQ(CExecutionContext::GetAcquisitionCount(slot), 3u);
    }
    EXPECT_EQ(CExecutionContext::GetAcquisitionCount(slot), 2u);
    acquired->releaseInstance();
    created->releaseInstance();
    EXPECT_EQ(CExecutionContext::GetAcquisitionCount(slot), 0u);
    EXPECT_EQ(CExecutionContext::acquireInstance(slot), nullptr);

    // With the slot empty there is nothing to hold, and the pointer tests false.
    CInstanceSmartPtr<CExecutionContext> none(slot);
    EXPECT_FALSE(none);
}

TEST(ExecutionContextMultitonTest, ConcurrentHoldersKeepTheCountExact)
{
    // Static, so the lambda can use it without a capture.
    static constexpr auto slot = static_cast<CExecutionContext::INSTANCE_ID>(5);
    CExecutionContext* created = nullptr;
    ASSERT_EQ(CExecutionContext::CreateMultitonInstance(created, slot), 0);
    std::vector<std::thread> holders;
    for (int t = 0; t < 4; ++t)
    {
        holders.emplace_back(
            []
            {
                for (int i = 0; i < 200; ++i)
                {
                    CInstanceSmartPtr<CExecutionContext> held(slot);
                    // The creator holds the slot throughout, so each of the 800 acquisitions must
                    // succeed.
                    ASSERT_TRUE(held);
                }
            });
    }
    for (std::thread& holder : holders)
    {
        holder.join();
    }
    EXPECT_EQ(CExecutionContext::GetAcquisitionCount(slot), 1u);
    created->releaseInstance();
}

} // namespace
