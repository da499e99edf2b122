/*
 * Checks a recursive lock that belongs to a thread, its scoped guard, and the thread ids. Lock and
 * Unlock return the number of holds after the call, so each Lock needs its own Unlock before
 * another thread can get in. Work on other threads goes through std::async or std::thread, because
 * the holding thread can take the lock again at will.
 */
#include "Common/Foundation/Utility/CManualLock.h"

#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Common/Foundation/Utility/CThread.h"

namespace
{

TEST(CManualLockTest, CountsRecursiveHolds)
{
    CManualLock lock(500);
    EXPECT_EQ(lock.Unlock(), 0) << "unlocking a free lock does nothing";
    EXPECT_EQ(lock.Lock(), 1);
    EXPECT_EQ(lock.Lock(), 2);
    // A try by the holding thread succeeds and adds a third hold, so the unlocks below count 2, 1,
    // 0.
    EXPECT_TRUE(lock.TryLock());
    EXPECT_EQ(lock.Unlock(), 2);
    EXPECT_EQ(lock.Unlock(), 1);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.Unlock(), 0);
}

TEST(CManualLockTest, TryLockFailsWhileAnotherThreadHolds)
{
    CManualLock lock;
    lock.Lock();
    EXPECT_FALSE(std::async(std::launch::async, [&lock] { return lock.TryLock(); }).get());
    lock.Unlock();
    EXPECT_TRUE(std::async(std::launch::async,
                           [&lock]
                           {
                               const bool taken = lock.TryLock();
                               if (taken)
                               {
                                   // The thread that took the lock must also release it, so this
                                   // happens before the task ends.
                                   lock.Unlock();
                               }
                               return taken;
                           })
                    .get());
}

TEST(CManualLockTest, GuardsSharedDataAcrossThreads)
{
    CManualLock lock;
    long counter = 0;
    auto work = [&]
    {
        for (int i = 0; i < 10000; ++i)
        {
            CAutoLock outer(lock);
            // The second guard on the same thread would deadlock on a lock that is not recursive.
            CAutoLock inner(lock);
            ++counter;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    EXPECT_EQ(lock.Unlock(), 0);
}

TEST(CManualLockTest, DestroyingAHeldLockReleasesEveryHold)
{
    auto lock = std::make_unique<CManualLock>();
    lock->Lock();
    lock->Lock();
    lock.reset(); // must neither hang nor leak the held mutex
    SUCCEED();
}

TEST(CThreadTest, ThreadIdentityIsStablePerThreadAndDistinctAcrossThreads)
{
    const unsigned long mine = CThread::GetCurrentThreadID();
    EXPECT_EQ(CThread::GetCurrentThreadID(), mine);
    // The calling thread is still alive, so its id cannot have been reused for the new one.
    const unsigned long other = std::async(std::launch::async, [] { return CThread::GetCurrentThreadID(); }).get();
    EXPECT_NE(other, mine);
}

} // namespace
