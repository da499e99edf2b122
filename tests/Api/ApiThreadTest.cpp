/*
 * Checks that ApiThread tells its own threads from others, and that JoinThread returns with a
 * warning when there is nothing it can join. FunctionRunnable turns a lambda into the body of such
 * a thread, so a test can query or join from inside it.
 */
#include "Common/Foundation/Utility/ApiThread.h"

#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Common/Foundation/Utility/ApiRunnable.h"
#include "LogCapture.h"

namespace
{

class FunctionRunnable : public ApiRunnable
{
public:
    explicit FunctionRunnable(std::function<void()> function) : m_function(std::move(function)) {}
    void run() override { m_function(); }

private:
    std::function<void()> m_function;
};

bool isApiThreadOnFreshThread()
{
    // Starts as true, the answer the test rejects, so the probe has to write false itself.
    bool result = true;
    std::thread probe([&result] { result = ApiThread::IsApiThread(); });
    probe.join();
    return result;
}

TEST(ApiThreadTest, TellsApiThreadsFromApplicationThreads)
{
    // run waits until StartThread has recorded the identifier.
    std::promise<void> started;
    std::shared_future<void> recorded = started.get_future().share();
    bool insideRun = false;
    FunctionRunnable runnable(
        [&]
        {
            recorded.wait();
            insideRun = ApiThread::IsApiThread();
        });

    EXPECT_FALSE(ApiThread::IsApiThread());
    ApiThread thread(&runnable);
    ASSERT_TRUE(thread.StartThread());
    EXPECT_TRUE(thread.IsRunning());
    // Released only after the IsRunning check, so run cannot have ended before it.
    started.set_value();
    thread.JoinThread();

    // Read after the join, so the thread's write to this plain bool is complete.
    EXPECT_TRUE(insideRun);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(ApiThread::IsApiThread());
    // The joined thread's identifier is commonly reused at once by the next thread.
    EXPECT_FALSE(isApiThreadOnFreshThread());
}

TEST(ApiThreadTest, JoinWithoutAThreadWarnsAndReturns)
{
    vqc_test::LogCapture log;
    FunctionRunnable idle([] {});
    ApiThread neverStarted(&idle);
    neverStarted.JoinThread();
    EXPECT_EQ(log.count("Join called on invalid thread id or thread handle."), 1u);

    ApiThread* self = nullptr;
    FunctionRunnable joinSelf([&self] { self->JoinThread(); });
    ApiThread thread(&joinSelf);
    // Set before StartThread, because the lambda reads self through a reference.
    self = &thread;
    ASSERT_TRUE(thread.StartThread());
    thread.JoinThread();
    // One more than before: the join from inside warns instead of waiting for itself, and the
    // outer join adds no warning.
    EXPECT_EQ(log.count("Join called on invalid thread id or thread handle."), 2u);
}

} // namespace
