/*
 * Checks the decisions of a lock with shared, exclusive, priority and fail-if-exclusive requests
 * in two ways. Tables of steps drive acquireLock and Unlock from one thread that poses as several,
 * which makes every grant, wait and refusal repeatable. Real threads then block in Lock, while a
 * replaced wait hook tells the test when they are waiting, so that the queue order does not depend
 * on timing. Both ways identify the caller through the thread-local tCurrentThread, which must be
 * set before the lock is called.
 */
#include "Api/Model/SharedAccessLock.h"

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "StatusCodes.h"

namespace
{

// The lock tells threads apart by this number; tests set it per thread, and a
// single-threaded test sets it before each step to act as several threads.
thread_local unsigned long tCurrentThread = 0;

// Handed to the lock as a function pointer, so the lock sees the number instead of the real thread
// id. A thread that has not set its number appears as 0.
unsigned long currentThread()
{
    return tCurrentThread;
}

using Type = CSharedAccessLock::LockRequestType;

// The constructor receives the pointer as an lvalue, so it takes it by reference. With the default
// null the lock is built without a hook from the test.
std::unique_ptr<CSharedAccessLock> makeLock(std::unique_ptr<CSharedAccessLock::CWaitNotify> waitNotify = nullptr)
{
    return std::make_unique<CSharedAccessLock>("Test Access", &currentThread, waitNotify);
}

// ---- The decision rules, driven step by step from one thread ----------------

constexpr long kGranted = 1;
// Stands for a false result with status 0, meaning that the request is queued. A refusal also
// returns false but carries a non-zero status.
constexpr long kWaits = 0;

enum class Op
{
    Acquire,
    Release
};

struct Step
{
    unsigned long thread;
    Op op;
    Type type;
    // The two constants are the test's own codes, not statuses: for a granted request the runner
    // expects a status of 0, not 1.
    long expected; // kGranted or kWaits for Acquire, a status for Release or a refusal
};

Step acquire(unsigned long thread, Type type, long expected)
{
    return {thread, Op::Acquire, type, expected};
}

Step release(unsigned long thread, long expected = 0)
{
    // Unlock takes no type, so SHARED is just a filler that the runner does not read for a
    // release.
    return {thread, Op::Release, CSharedAccessLock::SHARED, expected};
}

struct Script
{
    const char* name;
    std::vector<Step> steps;
};

// GoogleTest prints the parameter with this, so a failure shows the scenario's name instead of a
// dump of the struct.
std::ostream& operator<<(std::ostream& out, const Script& script)
{
    return out << script.name;
}

class SharedAccessLockRules : public testing::TestWithParam<Script>
{
};

// acquireLock decides without blocking. A thread that was told to wait is therefore listed again
// with the same request, which plays the part of a woken thread trying once more. One lock serves
// the whole script, so each step depends on the ones before it.
TEST_P(SharedAccessLockRules, EachStepGivesTheExpectedDecision)
{
    auto lock = makeLock();
    int index = 0;
    for (const Step& step : GetParam().steps)
    {
        SCOPED_TRACE("step " + std::to_string(index++) + ", thread " + std::to_string(step.thread));
        // Needed for Unlock, which learns the caller from currentThread; acquireLock gets the same
        // number as an argument.
        tCurrentThread = step.thread;
        if (step.op == Op::Release)
        {
            EXPECT_EQ(lock->Unlock(), step.expected);
            continue;
        }
        // Starts at a value that no step expects, so a decision that leaves the status unset is
        // noticed.
        long status = -1;
        const bool granted = lock->acquireLock(status, step.thread, step.type);
        if (step.expected == kGranted)
        {
            EXPECT_TRUE(granted);
            EXPECT_EQ(status, 0);
        }
        else
        {
            EXPECT_FALSE(granted);
            // Separates the two kinds of false: for kWaits the status must be 0, for a refusal it
            // must be the very error code in the step.
            EXPECT_EQ(status, step.expected == kWaits ? 0 : step.expected);
        }
    }
}

using L = CSharedAccessLock;

// The waiting requests form entries in order of arrival. In PriorityJoinsTheEarliestSharedEntry
// the queue behind holder 1 is: exclusive 2, shared 3, exclusive 4. Thread 5 joins the entry of 3,
// so it still waits after release(1), shares the lock with 3 once 2 has released, and 4 comes
// last. Holds are counted per thread: in ExclusiveOwnerTakesAnyTypeAgain thread 1 is granted three
// times, so thread 2 still waits after two releases and gets the lock after the third.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, SharedAccessLockRules,
    testing::Values(
        Script{"ExclusiveWaitsForSharedThenSharedEntryFollows",
               {acquire(1, L::SHARED, kGranted), acquire(2, L::SHARED, kGranted), acquire(3, L::EXCLUSIVE, kWaits),
                acquire(4, L::SHARED, kWaits), acquire(5, L::PRIORITY_SHARED, kGranted), release(1), release(2),
                // The woken shared request is not at the front: it keeps waiting.
                acquire(4, L::SHARED, kWaits), release(5), acquire(4, L::SHARED, kWaits),
                acquire(3, L::EXCLUSIVE, kGranted), acquire(4, L::SHARED, kWaits), release(3),
                acquire(4, L::SHARED, kGranted), release(4)}},
        Script{"ReentrantSharedWhileExclusiveWaitsNeedsTwoReleases",
               {acquire(1, L::SHARED, kGranted), acquire(2, L::EXCLUSIVE, kWaits), acquire(1, L::SHARED, kGranted),
                release(1), acquire(2, L::EXCLUSIVE, kWaits), release(1), acquire(2, L::EXCLUSIVE, kGranted)}},
        Script{"SharedHolderCannotUpgrade",
               {acquire(1, L::SHARED, kGranted), acquire(1, L::EXCLUSIVE, GLOBAL_ERROR_UNEXPECTED),
                acquire(1, L::EXCLUSIVE_FAIL_IF_EXCLUSIVE, GLOBAL_ERROR_UNEXPECTED), release(1),
                release(1, GLOBAL_ERROR_RESOURCE_NOT_ALLOCATED)}},
        Script{"ExclusiveOwnerTakesAnyTypeAgain",
               {acquire(1, L::EXCLUSIVE, kGranted), acquire(1, L::SHARED, kGranted),
                acquire(1, L::SHARED_FAIL_IF_EXCLUSIVE, kGranted), acquire(2, L::SHARED, kWaits), release(1),
                release(1), acquire(2, L::SHARED, kWaits), release(1), acquire(2, L::SHARED, kGranted)}},
        Script{"ExclusiveFailIfExclusive",
               {acquire(1, L::EXCLUSIVE, kGranted),
                acquire(2, L::EXCLUSIVE_FAIL_IF_EXCLUSIVE, GLOBAL_ERROR_RESOURCE_NOT_AVAILABLE), release(1),
                acquire(1, L::SHARED, kGranted), acquire(2, L::EXCLUSIVE, kWaits),
                acquire(3, L::EXCLUSIVE_FAIL_IF_EXCLUSIVE, GLOBAL_ERROR_RESOURCE_NOT_AVAILABLE), release(1),
                acquire(2, L::EXCLUSIVE, kGranted), release(2)}},
        Script{"ExclusiveFailIfExclusiveQueuesBehindSharedOnly",
               {acquire(1, L::SHARED, kGranted), acquire(2, L::EXCLUSIVE_FAIL_IF_EXCLUSIVE, kWaits), release(1),
                acquire(2, L::EXCLUSIVE_FAIL_IF_EXCLUSIVE, kGranted)}},
        Script{"SharedFailIfExclusiveNeverWaits",
               {acquire(1, L::SHARED_FAIL_IF_EXCLUSIVE, kGranted), release(1), acquire(1, L::EXCLUSIVE, kGranted),
                acquire(2, L::SHARED_FAIL_IF_EXCLUSIVE, GLOBAL_ERROR_RESOURCE_NOT_AVAILABLE),
                acquire(3, L::SHARED, kWaits), release(1),
                // Unlocked with only a shared entry pending: a newcomer shares at once.
                acquire(4, L::SHARED_FAIL_IF_EXCLUSIVE, kGranted),
                // Held shared with an entry pending: it would have to queue.
                acquire(5, L::SHARED_FAIL_IF_EXCLUSIVE, GLOBAL_ERROR_UNEXPECTED), acquire(3, L::SHARED, kGranted),
                acquire(6, L::EXCLUSIVE, kWaits),
                acquire(7, L::SHARED_FAIL_IF_EXCLUSIVE, GLOBAL_ERROR_RESOURCE_NOT_AVAILABLE)}},
        Script{"PriorityJoinsTheEarliestSharedEntry",
               {acquire(1, L::EXCLUSIVE, kGranted), acquire(2, L::EXCLUSIVE, kWaits), acquire(3, L::SHARED, kWaits),
                acquire(4, L::EXCLUSIVE, kWaits), acquire(5, L::PRIORITY_SHARED, kWaits), release(1),
                acquire(5, L::PRIORITY_SHARED, kWaits), acquire(2, L::EXCLUSIVE, kGranted), release(2),
                acquire(4, L::EXCLUSIVE, kWaits), acquire(5, L::PRIORITY_SHARED, kGranted),
                acquire(3, L::SHARED, kGranted), release(3), release(5), acquire(4, L::EXCLUSIVE, kGranted)}},
        Script{"ReleaseByNonHolderChangesNothing",
               {release(1, GLOBAL_ERROR_RESOURCE_NOT_ALLOCATED), acquire(1, L::EXCLUSIVE, kGranted),
                release(2, GLOBAL_ERROR_RESOURCE_NOT_ALLOCATED), acquire(1, L::SHARED, kGranted), release(1),
                release(1), release(1, GLOBAL_ERROR_RESOURCE_NOT_ALLOCATED)}}),
    [](const testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

TEST(SharedAccessLock, InvalidRequestTypeIsRefused)
{
    auto lock = makeLock();
    tCurrentThread = 1;
    // 5 and -1 lie directly outside the valid types 0 to 4. The request must be refused at once,
    // as a wait would hang this single-threaded test.
    EXPECT_EQ(lock->Lock(static_cast<Type>(5)), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(lock->Lock(static_cast<Type>(-1)), GLOBAL_ERROR_BAD_PARAMETER);
    // Shows that the refused requests left no hold behind for thread 1.
    EXPECT_EQ(lock->Unlock(), GLOBAL_ERROR_RESOURCE_NOT_ALLOCATED);
}

TEST(SharedAccessLock, TextsOfTypesAndStates)
{
    // Listed as numbers on purpose: the table fixes the value of each enumerator along with its
    // text, and 5, the first value past the end, must give UNKNOWN.
    const std::vector<std::pair<int, std::string>> types = {
        {0, "EXCLUSIVE"},
        {1, "SHARED"},
        {2, "PRIORITY_SHARED"},
        {3, "EXCLUSIVE_FAIL_IF_EXCLUSIVE"},
        {4, "SHARED_FAIL_IF_EXCLUSIVE"},
        {5, "UNKNOWN"},
    };
    for (const auto& [value, text] : types)
    {
        EXPECT_EQ(CSharedAccessLock::GetLockRequestTypeStr(static_cast<Type>(value)), text);
    }
    // Same scheme as for the types: 3 is the first value that is no state.
    const std::vector<std::pair<int, std::string>> states = {
        {0, "UNLOCKED"}, {1, "HELD_EXCLUSIVE"}, {2, "HELD_SHARED"}, {3, "UNKNOWN"}};
    for (const auto& [value, text] : states)
    {
        EXPECT_EQ(CSharedAccessLock::GetLockStateStr(static_cast<CSharedAccessLock::LockState>(value)), text);
    }
}

TEST(SharedAccessLock, GuardReleasesOnlyWhatItObtained)
{
    std::shared_ptr<CSharedAccessLock> lock = makeLock();
    tCurrentThread = 1;
    {
        // The guard works for whichever thread number is set, here 1, and its destructor must run
        // under the same number to release the hold.
        CAutoReleaseSharedAccessLock guard(lock);
        ASSERT_EQ(guard.Lock(CSharedAccessLock::EXCLUSIVE), 0);
        EXPECT_TRUE(guard.isLocked());
    }
    tCurrentThread = 2;
    long status = -1;
    // Would return false if the guard had not released at the end of its block, because thread 1
    // would still own the lock.
    ASSERT_TRUE(lock->acquireLock(status, 2, CSharedAccessLock::EXCLUSIVE));
    tCurrentThread = 1;
    {
        CAutoReleaseSharedAccessLock refused(lock);
        // A type that refuses instead of waiting is essential: a plain SHARED request would block
        // here, and nobody else could release the lock.
        EXPECT_EQ(refused.Lock(CSharedAccessLock::SHARED_FAIL_IF_EXCLUSIVE), GLOBAL_ERROR_RESOURCE_NOT_AVAILABLE);
        EXPECT_FALSE(refused.isLocked());
    }
    // The refused guard released nothing: thread 2 still owns the lock.
    tCurrentThread = 2;
    EXPECT_EQ(lock->Unlock(), 0);
    // The second failure shows that thread 2 had exactly one hold, so the first Unlock gave back
    // its own.
    EXPECT_EQ(lock->Unlock(), GLOBAL_ERROR_RESOURCE_NOT_ALLOCATED);
}

// ---- Real threads --------------------------------------------------------------

// Reports which threads are blocked inside the lock. A thread is recorded while
// it still holds the lock's internal mutex, so once the test sees it waiting no
// release can be missed by it.
class ObservedWaitNotify : public CSharedAccessLock::CWaitNotify
{
public:
    // Runs on the thread that waits, which is why setWaiting can use tCurrentThread. The thread is
    // taken off the list after the base wait has returned, so a woken thread that has to wait
    // again is entered anew.
    void wait(std::unique_lock<CSharedAccessLock::CLockableManualLock>& lock) override
    {
        setWaiting(true);
        CWaitNotify::wait(lock);
        setWaiting(false);
    }

    // Returns when all the given threads are listed at the same moment; further waiting threads do
    // not matter. There is no time limit, so a thread that is granted the lock instead of waiting
    // would hang the test.
    void waitUntilWaiting(const std::set<unsigned long>& threads)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait(guard,
                       [&]
                       {
                           for (unsigned long thread : threads)
                           {
                               if (m_waiting.count(thread) == 0)
                               {
                                   return false;
                               }
                           }
                           return true;
                       });
    }

private:
    void setWaiting(bool waiting)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (waiting)
            {
                m_waiting.insert(tCurrentThread);
            }
            else
            {
                m_waiting.erase(tCurrentThread);
            }
        }
        // Notifies after the inner block has released m_mutex, so the woken test thread does not
        // run straight into a held mutex.
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Numbers of the threads now inside wait; guarded by m_mutex.
    std::set<unsigned long> m_waiting;
};

// One thread that takes the lock, reports the grant and releases on request.
class Holder
{
public:
    // The thread keeps references to the lock, the list and its mutex, so these must outlive the
    // Holder. The tests declare them first for that reason.
    Holder(CSharedAccessLock& lock, unsigned long id, Type type, std::vector<unsigned long>& grants,
           std::mutex& grantsMutex)
    {
        m_thread = std::thread(
            [this, &lock, id, type, &grants, &grantsMutex]
            {
                // The number is thread-local, so it has to be set inside the new thread; the
                // creator's value does not carry over.
                tCurrentThread = id;
                const long status = lock.Lock(type);
                {
                    // The id is recorded before the promise is fulfilled. Once granted() has
                    // returned, the entry is therefore in the list, which lets a test fix the
                    // order by waiting for one grant before it allows the next.
                    std::lock_guard<std::mutex> guard(grantsMutex);
                    grants.push_back(id);
                }
                m_granted.set_value(status);
                // The lock stays held while the thread waits here. Unlock then runs on the same
                // thread, whose number the lock knows as the holder.
                m_release.get_future().wait();
                m_released.set_value(lock.Unlock());
            });
        // The thread may already have fulfilled the promise at this point; the value is kept in
        // the shared state and is not lost.
        m_grantedFuture = m_granted.get_future();
        m_releasedFuture = m_released.get_future();
    }
    ~Holder()
    {
        // A promise can be fulfilled just once, and a second set_value would throw, so the signal
        // is sent only if release() has not done it. The join afterwards is needed because
        // destroying a joinable std::thread ends the program.
        if (!m_releaseSent)
        {
            m_release.set_value();
        }
        if (m_thread.joinable())
        {
            m_thread.join();
        }
    }

    // Blocks until Lock has returned and gives its status. get() uses up the future, so call this
    // once per Holder, and isGranted() not after it.
    long granted() { return m_grantedFuture.get(); }
    // A wait of zero seconds merely polls, so the test can check that a thread is still blocked
    // without blocking itself.
    bool isGranted() const { return m_grantedFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // Call once, and after the grant: a thread still blocked in Lock would not see the signal. It
    // returns after Unlock has run, so the test can rely on the hold being gone.
    long release()
    {
        m_releaseSent = true;
        m_release.set_value();
        return m_releasedFuture.get();
    }

private:
    std::promise<long> m_granted;
    std::promise<void> m_release;
    bool m_releaseSent = false;
    std::promise<long> m_released;
    std::future<long> m_grantedFuture;
    std::future<long> m_releasedFuture;
    std::thread m_thread;
};

TEST(SharedAccessLockThreads, WaitersAreServedInOrderAndPriorityJoinsSharedHolders)
{
    auto observer = std::make_unique<ObservedWaitNotify>();
    // Ownership moves on to the lock below, so the test keeps a reference to go on watching the
    // waits; it is usable as long as the lock exists.
    ObservedWaitNotify& waits = *observer;
    std::unique_ptr<CSharedAccessLock::CWaitNotify> waitNotify = std::move(observer);
    auto lock = makeLock(std::move(waitNotify));
    std::vector<unsigned long> grants;
    std::mutex grantsMutex;

    Holder first(*lock, 1, CSharedAccessLock::SHARED, grants, grantsMutex);
    ASSERT_EQ(first.granted(), 0);
    Holder second(*lock, 2, CSharedAccessLock::SHARED, grants, grantsMutex);
    ASSERT_EQ(second.granted(), 0);

    Holder writer(*lock, 3, CSharedAccessLock::EXCLUSIVE, grants, grantsMutex);
    // The reader is not started until the writer is known to wait. Otherwise the reader could
    // arrive first and share the lock with threads 1 and 2.
    waits.waitUntilWaiting({3});
    Holder reader(*lock, 4, CSharedAccessLock::SHARED, grants, grantsMutex);
    waits.waitUntilWaiting({3, 4});
    Holder priority(*lock, 5, CSharedAccessLock::PRIORITY_SHARED, grants, grantsMutex);
    // Granted although 3 and 4 are queued: a priority request joins the current shared holders
    // instead of lining up behind the writer.
    ASSERT_EQ(priority.granted(), 0);

    EXPECT_EQ(first.release(), 0);
    EXPECT_EQ(second.release(), 0);
    // Thread 5 still holds the lock shared, so neither waiter can have it.
    EXPECT_FALSE(writer.isGranted());
    EXPECT_FALSE(reader.isGranted());

    EXPECT_EQ(priority.release(), 0);
    // With the last shared hold gone, the writer at the front of the queue gets the lock before
    // the reader.
    ASSERT_EQ(writer.granted(), 0);
    // Thread 4 is woken too but finds the writer ahead and waits again.
    waits.waitUntilWaiting({4});
    EXPECT_FALSE(reader.isGranted());

    EXPECT_EQ(writer.release(), 0);
    ASSERT_EQ(reader.granted(), 0);
    EXPECT_EQ(reader.release(), 0);

    std::lock_guard<std::mutex> guard(grantsMutex);
    // Thread 5 asked last but comes third because it joined the holders 1 and 2; 3 and 4 follow in
    // order of arrival.
    EXPECT_EQ(grants, (std::vector<unsigned long>{1, 2, 5, 3, 4}));
}

TEST(SharedAccessLockThreads, SharedEntryIsGrantedToAllItsThreadsTogether)
{
    auto observer = std::make_unique<ObservedWaitNotify>();
    ObservedWaitNotify& waits = *observer;
    std::unique_ptr<CSharedAccessLock::CWaitNotify> waitNotify = std::move(observer);
    auto lock = makeLock(std::move(waitNotify));
    std::vector<unsigned long> grants;
    std::mutex grantsMutex;

    Holder writer(*lock, 1, CSharedAccessLock::EXCLUSIVE, grants, grantsMutex);
    ASSERT_EQ(writer.granted(), 0);
    std::vector<std::unique_ptr<Holder>> readers;
    for (unsigned long id = 2; id <= 5; ++id)
    {
        // Holders are kept by pointer because the running thread has captured this: the object
        // must stay at its address while the vector grows.
        readers.push_back(std::make_unique<Holder>(*lock, id, CSharedAccessLock::SHARED, grants, grantsMutex));
    }
    // All four must be queued before the writer releases, so that they share one entry and one
    // release has to serve them all.
    waits.waitUntilWaiting({2, 3, 4, 5});
    EXPECT_EQ(writer.release(), 0);

    // All four hold the lock at the same time before any of them releases.
    for (auto& reader : readers)
    {
        // No reader has been told to release yet. If the lock were passed on to one reader at a
        // time, the second get() would block here, so getting through the loop proves that all
        // four hold it together.
        EXPECT_EQ(reader->granted(), 0);
    }
    for (auto& reader : readers)
    {
        EXPECT_EQ(reader->release(), 0);
    }
}

} // namespace
