/*
 * Checks how CEventList keeps its members, waits on them and dispatches them. Events join a list
 * through their constructor or AddEvent, become ready through SetEvent or a watched socket, and
 * WaitOnEvents then runs their callbacks. In most tests the callback records the event's data
 * number in a vector, so the vector's content shows which events ran and in what order. Other
 * tests cover refused members, the size limit, empty lists, and events or lists destroyed while
 * still linked to each other.
 */
#include "Common/Foundation/Events/CEventList.h"

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Events/IEventCB.h"
#include "EventTestSupport.h"
#include "LogCapture.h"

using namespace events_test;

namespace
{

// A list and the events made on it; every event records its data when dispatched.
class EventListTest : public ::testing::Test
{
protected:
    // Builds an event directly on m_list and keeps it in m_events. The returned reference stays
    // valid while more events are added, because the vector moves only the pointers. Descriptor 0
    // gives an event that reacts to SetEvent alone.
    CCEvent& makeEvent(CCEvent::EVENT_TYPE type, int data, int descriptor = 0,
                       CCEvent::EVENT_HANDLE_TYPE handleType = CCEvent::READ_HANDLE)
    {
        long status = -1;
        m_events.push_back(std::make_unique<CCEvent>(status, &m_list, type, recordDispatch, &m_dispatched,
                                                     static_cast<unsigned long>(data), descriptor, handleType, "test"));
        // An EXPECT is used because the fatal ASSERT macros work only in functions returning void.
        EXPECT_EQ(status, 0);
        return *m_events.back();
    }

    // Members are destroyed in reverse order, so the events go first, while the list and the
    // vector they point to still exist.
    CEventList m_list;
    std::vector<int> m_dispatched;
    std::vector<std::unique_ptr<CCEvent>> m_events;
};

TEST_F(EventListTest, ThreeSetsGiveOneDispatch)
{
    CCEvent& event = makeEvent(CCEvent::PERSISTENT, 1);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(event.SetEvent(true), 0);
    }
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), 0);
    EXPECT_EQ(m_dispatched, std::vector<int>{1});
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), EVENT_ERROR_WAIT_TIMEOUT);
    EXPECT_EQ(m_dispatched.size(), 1u);
}

TEST_F(EventListTest, OperationEventIsWaitedOnOnlyWhilePending)
{
    CCEvent& event = makeEvent(CCEvent::OPERATION, 7);
    ASSERT_EQ(event.SetEvent(true), 0);
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), EVENT_ERROR_WAIT_TIMEOUT);
    EXPECT_TRUE(m_dispatched.empty());

    // The signal set before the mark was kept, not lost: marking the operation pending is enough
    // for the next wait to dispatch it.
    event.SetOperationPending();
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), 0);
    EXPECT_EQ(m_dispatched, std::vector<int>{7});
    // The dispatch clears the mark, so the operation must be marked again before a later wait
    // considers it.
    EXPECT_FALSE(event.IsOperationPending());
}

TEST_F(EventListTest, PersistentEventsDispatchBeforeOperationEvents)
{
    // Added as P1, O1, O2, P2: P2 takes O1's place and O1 moves to the end.
    CCEvent* added[] = {&makeEvent(CCEvent::PERSISTENT, 1), &makeEvent(CCEvent::OPERATION, 11),
                        &makeEvent(CCEvent::OPERATION, 12), &makeEvent(CCEvent::PERSISTENT, 2)};
    for (CCEvent* event : added)
    {
        // Persistent events are waited on without this mark; setting it on all four just keeps the
        // loop uniform.
        event->SetOperationPending();
        ASSERT_EQ(event->SetEvent(true), 0);
    }
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), 0);
    // After the swap the list reads P1, P2, O2, O1, which gives the data 1, 2, 12, 11.
    EXPECT_EQ(m_dispatched, (std::vector<int>{1, 2, 12, 11}));

    // Removing a persistent event keeps the others in order and in front.
    m_dispatched.clear();
    ASSERT_EQ(m_list.RemoveEvent(added[0]), 0);
    for (CCEvent* event : added)
    {
        event->SetOperationPending();
        ASSERT_EQ(event->SetEvent(true), 0);
    }
    // The removed event was signalled in the loop as well, so the missing 1 comes from the removal
    // and not from a missing signal.
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), 0);
    EXPECT_EQ(m_dispatched, (std::vector<int>{2, 12, 11}));
}

TEST_F(EventListTest, MembershipRefusals)
{
    CCEvent& member = makeEvent(CCEvent::PERSISTENT, 1);
    CEventList other;
    long status = -1;
    // Construction without a list or a callback reports EVENT_ERROR_BAD_PARAMETER, but the object
    // still exists and can be offered to a list, which then gives its own refusal.
    CCEvent noCallback(status, nullptr, CCEvent::PERSISTENT, static_cast<CCEvent::EventCallback>(nullptr), nullptr, 0,
                       0, CCEvent::READ_HANDLE, "no callback");
    CCEvent standalone(status, nullptr, CCEvent::STANDALONE, recordDispatch, nullptr, 0, 0, CCEvent::READ_HANDLE,
                       "standalone");
    CCEvent stranger(status, nullptr, CCEvent::PERSISTENT, recordDispatch, nullptr, 0, 0, CCEvent::READ_HANDLE,
                     "stranger");
    struct Case
    {
        const char* name;
        long result;
        long expected;
    };
    // The calls run here, in order, while the array is being filled; the loop below only compares
    // the stored results.
    const Case cases[] = {
        {"already on a list", other.AddEvent(&member), EVENT_ERROR_EVENT_IS_ALREADY_ON_A_LIST},
        {"no callback", other.AddEvent(&noCallback), EVENT_ERROR_NO_CALLBACK},
        {"standalone", other.AddEvent(&standalone), EVENT_ERROR_EVENT_TYPE_INVALID_FOR_LISTS},
        {"null add", other.AddEvent(nullptr), EVENTLIST_ERROR_BAD_PARAMETER},
        {"null remove", other.RemoveEvent(nullptr), EVENTLIST_ERROR_BAD_PARAMETER},
        {"remove non-member", other.RemoveEvent(&stranger), EVENTLIST_ERROR_EVENT_NOT_FOUND},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.result, c.expected) << c.name;
    }
}

TEST(EventListLimitTest, The1025thEventIsRefusedAndStaysFree)
{
    vqc_test::LogCapture log;
    std::vector<int> dispatched;
    // Made without a list: pipes beyond the select range fail to open, which does
    // not matter for membership.
    std::vector<std::unique_ptr<CCEvent>> events;
    // The loop includes MAX_EVENTS itself, so it makes one event more than a list can hold.
    for (std::size_t i = 0; i <= CEventList::MAX_EVENTS; ++i)
    {
        long status = -1;
        events.push_back(std::make_unique<CCEvent>(status, nullptr, CCEvent::OPERATION, recordDispatch, &dispatched, 0,
                                                   0, CCEvent::READ_HANDLE, "many"));
    }
    // Declared after the events, so the list is destroyed before them, with its members still
    // attached.
    CEventList full;
    for (std::size_t i = 0; i < CEventList::MAX_EVENTS; ++i)
    {
        ASSERT_EQ(full.AddEvent(events[i].get()), 0) << i;
    }
    CCEvent* last = events.back().get();
    EXPECT_EQ(full.AddEvent(last), EVENTLIST_ERROR_LIMIT_EXCEEDED);
    CEventList spare;
    // Had the refused add marked the event as a member, this call would return
    // EVENT_ERROR_EVENT_IS_ALREADY_ON_A_LIST.
    EXPECT_EQ(spare.AddEvent(last), 0);
}

TEST(EventListEmptyTest, InfiniteWaitIsRefusedFiniteWaitSleeps)
{
    vqc_test::LogCapture log;
    CEventList list;
    // With no members nothing could ever end an infinite wait.
    EXPECT_EQ(list.WaitOnEvents(kInfinite, false), EVENTLIST_ERROR_BAD_PARAMETER);
    EXPECT_EQ(log.count("Cannot do an infinite wait with no events on which to wait"), 1u);
    // A finite wait on an empty list ends with 0, not with EVENT_ERROR_WAIT_TIMEOUT.
    EXPECT_EQ(list.WaitOnEvents(1, false), 0);
}

// A connected socket pair, closed when the test ends.
class SocketEventTest : public EventListTest
{
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_sockets), 0); }
    void TearDown() override
    {
        // The events go before the sockets close, so no event on the list still refers to a closed
        // descriptor.
        m_events.clear();
        close(m_sockets[0]);
        close(m_sockets[1]);
    }

    int m_sockets[2] = {-1, -1};
};

TEST_F(SocketEventTest, OneWaitServesSocketAndSignal)
{
    makeEvent(CCEvent::PERSISTENT, 1, m_sockets[0]);
    CCEvent& signalOnly = makeEvent(CCEvent::PERSISTENT, 2);
    // An idle socket with nothing to read must not count as ready.
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), EVENT_ERROR_WAIT_TIMEOUT);

    ASSERT_EQ(write(m_sockets[1], "a", 1), 1);
    ASSERT_EQ(signalOnly.SetEvent(true), 0);
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), 0);
    // Both kinds of readiness are served in one pass, in list order.
    EXPECT_EQ(m_dispatched, (std::vector<int>{1, 2}));

    // Data the callback did not consume keeps the socket ready for the next wait.
    m_dispatched.clear();
    // The signal-only event was drained by the previous wait, so only the socket is still ready.
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), 0);
    EXPECT_EQ(m_dispatched, std::vector<int>{1});
}

TEST_F(SocketEventTest, SameSocketDispatchesOnlyFirstWatcherPerPass)
{
    makeEvent(CCEvent::PERSISTENT, 1, m_sockets[0]);
    makeEvent(CCEvent::PERSISTENT, 2, m_sockets[0]);
    ASSERT_EQ(write(m_sockets[1], "a", 1), 1);
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), 0);
    // Data 2 is missing because the first watcher's dispatch uses up the descriptor's readiness
    // for this pass.
    EXPECT_EQ(m_dispatched, std::vector<int>{1});
}

TEST_F(SocketEventTest, WriteWatchSeesWritableSocket)
{
    // No write is needed beforehand: a freshly connected socket has buffer space and is writable
    // at once.
    makeEvent(CCEvent::PERSISTENT, 3, m_sockets[0], CCEvent::WRITE_HANDLE);
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), 0);
    EXPECT_EQ(m_dispatched, std::vector<int>{3});
}

TEST_F(EventListTest, DescriptorBeyondSelectSetIsRefusedByTheWait)
{
    vqc_test::LogCapture log;
    // makeEvent expects status 0, so construction accepts the high number and the list's wait has
    // to catch it.
    makeEvent(CCEvent::PERSISTENT, 1, FD_SETSIZE + 100);
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), EVENTLIST_ERROR_BAD_HANDLE);
    EXPECT_TRUE(m_dispatched.empty());
}

// Keeps the arguments of the latest call and a count, so a test can tell one delivery from
// several.
class CountingCallback : public IEventCB
{
public:
    void OnEventSignaled(void* userData, unsigned long eventData) override
    {
        m_userData = userData;
        m_eventData = eventData;
        ++m_calls;
    }
    void* m_userData = nullptr;
    unsigned long m_eventData = 0;
    int m_calls = 0;
};

TEST_F(EventListTest, CallbackObjectReceivesFullEventData)
{
    CountingCallback callback;
    long status = -1;
    int marker = 0;
    // 0x1'0000'0001 is 4294967297, one more than 2^32. Cut to 32 bits anywhere on the way it would
    // arrive as 1.
    CCEvent event(status, &m_list, CCEvent::PERSISTENT, &callback, &marker, 0x1'0000'0001UL, 0, CCEvent::READ_HANDLE,
                  "object");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(event.SetEvent(true), 0);
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), 0);
    EXPECT_EQ(callback.m_calls, 1);
    EXPECT_EQ(callback.m_userData, &marker);
    EXPECT_EQ(callback.m_eventData, 0x1'0000'0001UL);
}

TEST_F(EventListTest, CallbackMayDestroyALaterMember)
{
    long status = -1;
    // Declared before the killer, which is given its address as user data and is therefore
    // destroyed first.
    std::unique_ptr<CCEvent> victim;
    auto destroyVictim = [](void* userData, int) { static_cast<std::unique_ptr<CCEvent>*>(userData)->reset(); };
    // The unary plus turns the captureless lambda into a plain function pointer. The killer is
    // added before the victim so that it is dispatched first.
    CCEvent killer(status, &m_list, CCEvent::PERSISTENT, +destroyVictim, &victim, 0, 0, CCEvent::READ_HANDLE, "killer");
    ASSERT_EQ(status, 0);
    victim = std::make_unique<CCEvent>(status, &m_list, CCEvent::PERSISTENT, recordDispatch, &m_dispatched, 9, 0,
                                       CCEvent::READ_HANDLE, "victim");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(killer.SetEvent(true), 0);
    ASSERT_EQ(victim->SetEvent(true), 0);

    // Both events are signalled when the pass begins, so the list must notice that the victim
    // vanished during the killer's callback and skip it.
    EXPECT_EQ(m_list.WaitOnEvents(kPoll, false), 0);
    EXPECT_EQ(victim, nullptr);
    EXPECT_TRUE(m_dispatched.empty());
}

TEST(EventListLifetimeTest, DestroyedListReleasesItsMembers)
{
    vqc_test::LogCapture log;
    std::vector<int> dispatched;
    long status = -1;
    auto list = std::make_unique<CEventList>();
    CCEvent event(status, list.get(), CCEvent::PERSISTENT, recordDispatch, &dispatched, 0, 0, CCEvent::READ_HANDLE,
                  "survivor");
    ASSERT_EQ(status, 0);
    list.reset();
    EXPECT_EQ(log.count("Deletion of event list containing '1' events"), 1u);

    CEventList next;
    // Success proves that the destroyed list cut its link to the event, which would otherwise be
    // refused as already on a list.
    EXPECT_EQ(next.AddEvent(&event), 0);
}

} // namespace
