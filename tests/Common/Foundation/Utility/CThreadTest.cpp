/*
 * Exercises a thread object that runs either its own overridden Run or that of a runnable given to
 * its constructor. The normal cycle is Start followed by WaitForCompletion, which collects the
 * exit code and makes the object startable again; calls outside that order are refused with a
 * status. FireAndForget takes another path and runs a clone that destroys itself. Log captures
 * count the lines expected from failures and forced ends.
 */
#include "Common/Foundation/Utility/CThread.h"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "Common/Foundation/Events/CCEvent.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{

constexpr unsigned int kInfinite = 0xFFFFFFFF;

// Runs a function as its Run.
template <class F> class FunctionRunnable : public CThread
{
public:
    explicit FunctionRunnable(F function) : m_function(function) {}
    long Run() override { return m_function(); }

private:
    // A lambda that captures by reference keeps using the test's locals, so the test must wait for
    // the thread before they go out of scope.
    F m_function;
};

TEST(CThreadTest, RunResultBecomesExitCodeAndObjectIsReusable)
{
    vqc_test::LogCapture log;
    FunctionRunnable runnable([] { return 7L; });
    CThread thread(runnable);
    ASSERT_EQ(thread.Start(), 0);
    // Refused even if Run has already returned, because the first run has not been collected by a
    // wait yet.
    EXPECT_EQ(thread.Start(), THREAD_ERROR_INVALID_STATE);

    unsigned int exitCode = 0;
    ASSERT_EQ(thread.WaitForCompletion(exitCode, kInfinite), 0);
    EXPECT_EQ(exitCode, 7u);
    EXPECT_EQ(log.count("IRunnable::Run"), 1u);
    // The successful wait used up the finished thread, so there is nothing left to wait for until
    // the next Start.
    EXPECT_EQ(thread.WaitForCompletion(exitCode, kInfinite), THREAD_ERROR_INVALID_STATE);

    ASSERT_EQ(thread.Start(), 0);
    EXPECT_EQ(thread.WaitForCompletion(exitCode, kInfinite), 0);
}

TEST(CThreadTest, WaitRefusesTimeoutAndSelfJoin)
{
    vqc_test::LogCapture log;
    // Holds Run open until the main thread has tried its timed wait, so that wait meets a running
    // thread.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<long> selfWait = 0;
    CThread* self = nullptr;
    FunctionRunnable runnable(
        [&]
        {
            unsigned int code = 0;
            selfWait = self->WaitForCompletion(code, kInfinite);
            released.wait();
            return 0L;
        });
    CThread thread(runnable);
    // The runnable has to exist before the thread that takes it, so the pointer is filled in
    // afterwards. This must happen before Start, as the new thread reads it at once.
    self = &thread;
    ASSERT_EQ(thread.Start(), 0);

    unsigned int exitCode = 0;
    // Only an infinite wait is accepted. The refusal leaves the thread untouched, so the infinite
    // wait below can still collect it.
    EXPECT_EQ(thread.WaitForCompletion(exitCode, 5000), THREAD_ERROR_BAD_PARAMETER);
    release.set_value();
    ASSERT_EQ(thread.WaitForCompletion(exitCode, kInfinite), 0);
    EXPECT_EQ(selfWait, THREAD_ERROR_INVALID_CALLER);
    EXPECT_EQ(log.count("Thread attempting to wait for completion of itself"), 1u);
}

TEST(CThreadTest, TerminateSelfEndsOnlyItsOwnThread)
{
    CThread* self = nullptr;
    FunctionRunnable ownRun(
        [&]
        {
            EXPECT_EQ(0, self->TerminateSelf(9));
            return 1L;
        });
    self = &ownRun;
    // Called from the test's thread and not from the one the object runs, so it is refused and the
    // test goes on.
    EXPECT_EQ(ownRun.TerminateSelf(9), THREAD_ERROR_INVALID_CALLER);
    ASSERT_EQ(ownRun.Start(), 0);
    unsigned int exitCode = 0;
    ASSERT_EQ(ownRun.WaitForCompletion(exitCode, kInfinite), 0);
    // The 9 given to TerminateSelf counts, not the 1 at the end of the function.
    EXPECT_EQ(exitCode, 9u);
}

TEST(CThreadTest, ConstructionAndStartRefusals)
{
    vqc_test::LogCapture log;
    long status = -1;
    CThread nullRunnable(status, nullptr);
    EXPECT_EQ(status, THREAD_ERROR_BAD_PARAMETER);
    EXPECT_EQ(log.count("IRunnable is NULL"), 1u);

    // The constructor takes a stack size of 1 without a report; only Start refuses it. No thread
    // exists after that, so waiting is an invalid state.
    CThread tinyStack(1);
    EXPECT_EQ(tinyStack.Start(), THREAD_ERROR_INVALID_STACK_SIZE);
    unsigned int exitCode = 0;
    EXPECT_EQ(tinyStack.WaitForCompletion(exitCode, kInfinite), THREAD_ERROR_INVALID_STATE);

    // Without a Clone and Destroy of its own, a CThread cannot be run detached.
    CThread plain;
    EXPECT_EQ(plain.FireAndForget(), THREAD_ERROR_NOT_IMPLEMENTED);
}

// A fire-and-forget worker: its clone runs detached and deletes itself.
class Detached : public CThread
{
public:
    explicit Detached(std::promise<int>* done) : m_done(done) {}
    // Hands on the promise but not m_ranOnClone, which starts as false in the clone.
    Detached(Detached& other) : CThread(other), m_done(other.m_done) {}
    long Run() override
    {
        m_ranOnClone = true;
        return 0;
    }
    CThread* Clone() override { return new Detached(*this); }
    void Destroy() override
    {
        // The members are copied to locals because they are gone after "delete this". The promise
        // is set last, so the waiting test continues only once the clone has been deleted. A value
        // of 1 shows that Run and Destroy worked on the same object.
        std::promise<int>* done = m_done;
        const bool ran = m_ranOnClone;
        delete this;
        done->set_value(ran ? 1 : 0);
    }

private:
    std::promise<int>* m_done;
    bool m_ranOnClone = false;
};

TEST(CThreadTest, FireAndForgetRunsAndDestroysAClone)
{
    std::promise<int> done;
    std::future<int> result = done.get_future();
    Detached original(&done);
    ASSERT_EQ(original.FireAndForget(), 0);
    EXPECT_EQ(result.get(), 1);
    // The original never had a thread of its own.
    unsigned int exitCode = 0;
    EXPECT_EQ(original.WaitForCompletion(exitCode, kInfinite), THREAD_ERROR_INVALID_STATE);
}

TEST(CThreadTest, DestroyingAnUnjoinedThreadCancelsItWithOneWarning)
{
    vqc_test::LogCapture log;
    // Outlives the cancelled thread, which may still be unwinding after the test.
    static long gateStatus = 0;
    static CCEvent* gate = new CCEvent(gateStatus, 0, CCEvent::READ_HANDLE, "never set");
    static auto* blocker = new FunctionRunnable([] { return gate->WaitEvent(kInfinite, false, false); });
    {
        CThread joined(*blocker);
        // Lets the joined thread's wait return. The unjoined thread gets no signal of its own and
        // is meant to be still blocked when its object goes out of scope.
        ASSERT_EQ(gate->SetEvent(true), 0);
        ASSERT_EQ(joined.Start(), 0);
        unsigned int exitCode = 0;
        ASSERT_EQ(joined.WaitForCompletion(exitCode, kInfinite), 0);
    }
    EXPECT_EQ(log.count("Terminated unexpectedly running thread"), 0u);
    {
        CThread unjoined(*blocker);
        ASSERT_EQ(unjoined.Start(), 0);
    }
    // The destructor of the unjoined object ended its thread and logged this once; the joined one
    // before left no such line.
    EXPECT_EQ(log.count("Terminated unexpectedly running thread"), 1u);
}

} // namespace
