/*
 * Checks a counted single instance through a small derived class whose destructor bumps a global
 * counter, so a test can see exactly when an object dies. Creating registers the object and gives
 * the creator the first acquisition, acquiring adds one more, and the release that ends the last
 * one deletes the object and empties the slot. The counter is reset before each test, but the
 * registration is static state of the class, so a test must release what it created or the next
 * creation returns null.
 */
#include "Common/Foundation/Utility/CAcquiredInstance.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{

int g_destroyed = 0;

class Counted : public CAcquiredInstance<Counted>
{
public:
    static Counted* create()
    {
        // The check and the registration happen under one lock, so two threads cannot both find
        // the place free.
        CAutoLock guard(instanceLock());
        if (hasInstance())
        {
            return nullptr;
        }
        auto* created = new Counted();
        registerInstance(created);
        return created;
    }
    // A second object, never registered.
    static Counted* makePrivate() { return new Counted(); }
    // A creation that fails after registering: the object is deleted outright.
    static void createAndFail()
    {
        CAutoLock guard(instanceLock());
        auto* created = new Counted();
        registerInstance(created);
        // This thread still holds the instance lock here, so any locking done while the object
        // unregisters itself has to be recursive.
        delete created;
    }

private:
    // The destructor is private, so the base can delete the object only as a friend.
    friend class CAcquiredInstance<Counted>;
    Counted() = default;
    ~Counted() { ++g_destroyed; }
};

class CAcquiredInstanceTest : public testing::Test
{
protected:
    void SetUp() override { g_destroyed = 0; }
};

TEST_F(CAcquiredInstanceTest, TheLastReleaseDeletesAndUnregisters)
{
    Counted* created = Counted::create();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(Counted::create(), nullptr) << "one instance at a time";
    Counted* acquired = Counted::acquireInstance();
    EXPECT_EQ(acquired, created);
    EXPECT_EQ(Counted::GetAcquisitionCount(), 2u);

    acquired->releaseInstance();
    EXPECT_EQ(g_destroyed, 0);
    created->releaseInstance();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(Counted::acquireInstance(), nullptr);
    EXPECT_EQ(Counted::GetAcquisitionCount(), 0u);
}

TEST_F(CAcquiredInstanceTest, AnUnregisteredObjectIsDeletedByItsReleaseAndLeavesTheInstanceAlone)
{
    Counted* created = Counted::create();
    Counted::makePrivate()->releaseInstance();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(Counted::GetAcquisitionCount(), 1u);
    EXPECT_EQ(Counted::acquireInstance(), created);
    created->releaseInstance();
    // Two releases match the creation and the acquisition just above: the count goes 1, 2, 1, 0,
    // and the second destruction follows the private object's.
    created->releaseInstance();
    EXPECT_EQ(g_destroyed, 2);
}

TEST_F(CAcquiredInstanceTest, AnInstanceDeletedWithoutReleaseIsUnregistered)
{
    Counted::createAndFail();
    EXPECT_EQ(Counted::acquireInstance(), nullptr);
    Counted* created = Counted::create();
    ASSERT_NE(created, nullptr);
    created->releaseInstance();
}

TEST_F(CAcquiredInstanceTest, AcquisitionsOnManyThreadsBalance)
{
    Counted* created = Counted::create();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            []
            {
                for (int i = 0; i < 1000; ++i)
                {
                    // The creator's own acquisition lasts until after the joins, so this acquire
                    // cannot return null.
                    Counted::acquireInstance()->releaseInstance();
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(Counted::GetAcquisitionCount(), 1u);
    EXPECT_EQ(g_destroyed, 0);
    created->releaseInstance();
    EXPECT_EQ(g_destroyed, 1);
}

} // namespace
