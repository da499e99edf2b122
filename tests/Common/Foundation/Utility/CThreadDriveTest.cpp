// Which thread drives what threads share: work left by a thread that gave up
// waiting runs on the driving thread as that one gives the drive up.

#include "Common/Foundation/Utility/CThreadDrive.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace
{
// A deadline that has passed: a hold made with it does not wait.
std::chrono::steady_clock::time_point now()
{
    return std::chrono::steady_clock::now();
}

TEST(CThreadDrive, WorkLeftRunsOnTheDriverAsItGivesTheDriveUp)
{
    CThreadDrive drive;
    std::promise<void> driving;
    std::promise<void> release;
    std::thread::id ranOn;
    bool heldByAnotherMeanwhile = true;
    std::thread driver(
        [&]
        {
            const CThreadDrive::Hold outer(drive);
            {
                const CThreadDrive::Hold inner(drive);
                driving.set_value();
                release.get_future().wait();
            }
            // An inner hold's end runs nothing.
            EXPECT_EQ(ranOn, std::thread::id());
        });
    driving.get_future().wait();
    {
        const CThreadDrive::Hold left(
            drive,
            [&]
            {
                ranOn = std::this_thread::get_id();
                // Still the driver's: nobody else drives meanwhile.
                heldByAnotherMeanwhile =
                    std::async(std::launch::async, [&] { return CThreadDrive::Hold(drive, now()).held(); }).get();
            });
        EXPECT_FALSE(left.held());
    }
    const std::thread::id driverId = driver.get_id();
    release.set_value();
    driver.join();

    EXPECT_EQ(ranOn, driverId);
    EXPECT_FALSE(heldByAnotherMeanwhile);
    EXPECT_TRUE(CThreadDrive::Hold(drive, now()).held()) << "free once the work is done";
}

} // namespace
