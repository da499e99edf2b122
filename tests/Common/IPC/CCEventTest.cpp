/*
 * Exercises CCEvent mostly on its own, with no list to dispatch it: setting, polling, resetting,
 * construction, descriptor checks and the pipe behind each event. The constructor reports its
 * result through the status reference, so the tests start that variable at -1 and expect 0 or an
 * error code to replace it. From there a typical test signals with SetEvent and polls with
 * WaitEvent, where 0 means a signal was consumed and EVENT_ERROR_WAIT_TIMEOUT means none was left.
 * The last two tests look at the process's descriptors themselves.
 */
#include "Common/Foundation/Events/CCEvent.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Foundation/Events/CEventList.h"
#include "EventTestSupport.h"
#include "LogCapture.h"

using namespace events_test;

namespace
{

// Reads the numbers of the open descriptors from /proc/self/fd. The directory stream needs a
// descriptor of its own, which appears in the listing, so it is taken out again to make two calls
// comparable.
std::set<int> openDescriptors()
{
    std::set<int> descriptors;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir))
    {
        // Skips "." and "..", which std::stoi could not convert; the other names are decimal
        // numbers.
        if (entry->d_name[0] != '.')
        {
            descriptors.insert(std::stoi(entry->d_name));
        }
    }
    // Fetched before closedir, after which the stream may no longer be used.
    const int own = dirfd(dir);
    closedir(dir);
    descriptors.erase(own);
    return descriptors;
}

TEST(CCEventTest, StandaloneWaitPollsThenSeesCoalescedSets)
{
    long status = -1;
    CCEvent event(status, 0, CCEvent::READ_HANDLE, "standalone");
    ASSERT_EQ(status, 0);

    EXPECT_EQ(event.WaitEvent(kPoll, false, false), EVENT_ERROR_WAIT_TIMEOUT);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(event.SetEvent(true), 0);
    }
    EXPECT_EQ(event.WaitEvent(kPoll, false, false), 0);
    // The three sets were drained together.
    EXPECT_EQ(event.WaitEvent(kPoll, false, false), EVENT_ERROR_WAIT_TIMEOUT);
    // A standalone event has no callback to invoke.
    EXPECT_EQ(event.Signal(), 2);
    // With the last argument true the wait fails at once for want of a callback, although an unset
    // event would otherwise time out.
    EXPECT_EQ(event.WaitEvent(kPoll, false, true), EVENT_ERROR_NO_CALLBACK);
}

TEST(CCEventTest, OneDispatchDrainsEverySetBeforeIt)
{
    // Around the drain's read size (16 bytes, eight 2-byte tokens): a drain that
    // stopped after one full read would leave a second dispatch behind.
    for (const int sets : {1, 7, 8, 9, 16, 17, 100})
    {
        SCOPED_TRACE(sets);
        long status = -1;
        CCEvent event(status, 0, CCEvent::READ_HANDLE, "standalone");
        ASSERT_EQ(status, 0);
        for (int i = 0; i < sets; ++i)
        {
            ASSERT_EQ(event.SetEvent(true), 0);
        }
        EXPECT_EQ(event.WaitEvent(kPoll, false, false), 0);
        EXPECT_EQ(event.WaitEvent(kPoll, false, false), EVENT_ERROR_WAIT_TIMEOUT);

        // The second round clears the same number of sets through ResetEvent instead of a wait, so
        // both ways of draining meet the same boundaries.
        for (int i = 0; i < sets; ++i)
        {
            ASSERT_EQ(event.SetEvent(true), 0);
        }
        EXPECT_EQ(event.ResetEvent(), 0);
        EXPECT_EQ(event.WaitEvent(kPoll, false, false), EVENT_ERROR_WAIT_TIMEOUT);
    }
}

TEST(CCEventTest, ResetDiscardsSignalAndPendingMark)
{
    std::vector<int> dispatched;
    long status = -1;
    CCEvent event(status, nullptr, CCEvent::OPERATION, recordDispatch, &dispatched, 5, 0, CCEvent::READ_HANDLE, "op");
    ASSERT_EQ(status, 0);
    event.SetOperationPending();
    ASSERT_EQ(event.SetEvent(false), 0);

    EXPECT_EQ(event.ResetEvent(), 0);
    EXPECT_FALSE(event.IsOperationPending());
    // The last argument would allow a dispatch here, so the empty vector shows that the reset left
    // nothing to run.
    EXPECT_EQ(event.WaitEvent(kPoll, false, true), EVENT_ERROR_WAIT_TIMEOUT);
    EXPECT_TRUE(dispatched.empty());
}

TEST(CCEventTest, ConstructionRefusals)
{
    CEventList list;
    std::vector<int> dispatched;
    struct Case
    {
        const char* name;
        CEventList* list;
        CCEvent::EVENT_TYPE type;
        CCEvent::EventCallback callback;
        long expected;
    };
    // A missing callback gives a different code depending on the list: EVENT_ERROR_BAD_PARAMETER
    // without one, EVENT_ERROR_NO_CALLBACK with one. A standalone event may carry a callback but
    // may not join a list.
    const Case cases[] = {
        {"type beyond operation", nullptr, static_cast<CCEvent::EVENT_TYPE>(3), recordDispatch,
         EVENT_ERROR_BAD_PARAMETER},
        {"standalone with a list", &list, CCEvent::STANDALONE, recordDispatch, EVENT_ERROR_BAD_PARAMETER},
        {"null callback without list", nullptr, CCEvent::PERSISTENT, nullptr, EVENT_ERROR_BAD_PARAMETER},
        {"null callback with list", &list, CCEvent::PERSISTENT, nullptr, EVENT_ERROR_NO_CALLBACK},
        {"standalone with a callback", nullptr, CCEvent::STANDALONE, recordDispatch, 0},
    };
    for (const Case& c : cases)
    {
        long status = -1;
        CCEvent event(status, c.list, c.type, c.callback, &dispatched, 0, 0, CCEvent::READ_HANDLE, c.name);
        EXPECT_EQ(status, c.expected) << c.name;
    }
    // None of the refused events stayed on the list.
    EXPECT_EQ(list.WaitOnEvents(kPoll, false), 0);
}

TEST(CCEventTest, SetDescriptorRefusesWhatSelectCannotWatch)
{
    long status = -1;
    CCEvent event(status, 0, CCEvent::READ_HANDLE, "standalone");
    ASSERT_EQ(status, 0);
    struct Case
    {
        int descriptor;
        CCEvent::EVENT_HANDLE_TYPE type;
        long expected;
    };
    // FD_SETSIZE is the first number an fd_set cannot hold: where it is 1024, 1023 passes and 1024
    // is refused. Zero is refused here although the constructor accepts it.
    const Case cases[] = {
        {0, CCEvent::READ_HANDLE, EVENT_ERROR_BAD_PARAMETER},
        {-1, CCEvent::READ_HANDLE, EVENT_ERROR_BAD_PARAMETER},
        {5, static_cast<CCEvent::EVENT_HANDLE_TYPE>(2), EVENT_ERROR_BAD_PARAMETER},
        {FD_SETSIZE, CCEvent::READ_HANDLE, EVENT_ERROR_BAD_PARAMETER},
        {FD_SETSIZE - 1, CCEvent::WRITE_HANDLE, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(event.SetDescriptor(c.descriptor, c.type), c.expected) << c.descriptor;
    }
}

TEST(CCEventTest, WaitRefusesConstructedDescriptorBeyondSelectSet)
{
    long status = -1;
    // The constructor takes the high number without complaint; the refusal comes only from the
    // wait.
    CCEvent event(status, FD_SETSIZE + 10, CCEvent::READ_HANDLE, "too high");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(event.WaitEvent(kPoll, false, false), EVENT_ERROR_BAD_HANDLE);
}

TEST(CCEventTest, PipeIsCloseOnExec)
{
    // Must be taken before the event exists, since whatever is new afterwards counts as the
    // event's pipe.
    const std::set<int> before = openDescriptors();
    long status = -1;
    CCEvent event(status, 0, CCEvent::READ_HANDLE, "cloexec");
    ASSERT_EQ(status, 0);

    std::vector<int> created;
    for (int descriptor : openDescriptors())
    {
        if (before.count(descriptor) == 0)
        {
            created.push_back(descriptor);
        }
    }
    ASSERT_EQ(created.size(), 2u);
    for (int descriptor : created)
    {
        // Close-on-exec is a descriptor flag and non-blocking a file status flag, hence the two
        // different fcntl commands.
        EXPECT_TRUE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC) << descriptor;
        EXPECT_TRUE(fcntl(descriptor, F_GETFL) & O_NONBLOCK) << descriptor;
    }
}

TEST(CCEventTest, PipeBeyondSelectSetFailsCreation)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Leaves room above FD_SETSIZE for the pipe; under a lower limit the pipe would fail for lack
    // of descriptors, not because of its numbers.
    if (limit.rlim_cur < FD_SETSIZE + 8)
    {
        GTEST_SKIP() << "descriptor limit too low to occupy the select range";
    }
    // Occupy every descriptor below FD_SETSIZE so the pipe lands above it.
    const int source = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    std::vector<int> fillers{source};
    // dup returns the lowest free number, so once FD_SETSIZE - 1 comes back every number below it
    // is taken too.
    while (fillers.back() < FD_SETSIZE - 1)
    {
        const int fd = dup(source);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
    }
    vqc_test::LogCapture log;
    long status = -1;
    {
        CCEvent event(status, 0, CCEvent::READ_HANDLE, "high pipe");
        EXPECT_EQ(event.WaitEvent(kPoll, false, false), EVENT_ERROR_NOT_INITIALIZED);
    }
    for (int fd : fillers)
    {
        close(fd);
    }
    // Checked only after the fillers are closed, so the low descriptors are free again whatever
    // the outcome.
    EXPECT_EQ(status, EVENT_ERROR_CREATE_FAILED);
}

} // namespace
