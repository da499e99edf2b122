/*
 * Posts events into an EventMgr and checks what it hands to a recording application, in which
 * order and on which thread. The first fixture posts and delivers on the test's thread. The second
 * attaches before each test and uses an application whose hooks run inside callbacks, so tests can
 * post, answer, shut down or deliver while a delivery is under way. An event travels from a setter
 * into the queue, is announced once the manager is attached, and reaches the application through
 * ProcessEvents. The application's recorded strings are then compared with the expected sequence.
 */
#include "Api/Engine/EventMgr.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Api/Engine/CUserNoticeData.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "FakeEngine.h"
#include "RecordingApp.h"
#include "StatusCodes.h"

namespace
{
// Leaves attaching to each test, so that a test can also look at what happens to events posted
// before it.
class EventMgrTest : public ::testing::Test
{
protected:
    // The script is one object for the whole process, so a test would otherwise start with what
    // the last one left in it.
    void SetUp() override { fakeEngine().reset(); }

    void notice(const std::string& text)
    {
        CUserNoticeData data(text, MsgType_Info, false, false, false, false);
        m_mgr.addMessage(data);
    }

    // Returns the manager's own result: 0 when the prompt was taken,
    // EVENTMGR_ERROR_SSO_LOGOUT_PENDING while a logout prompt stands in the way.
    long prompt(const std::string& message, ConnectPromptType type = ConnectPromptType_Credentials)
    {
        ConnectPromptInfo info("Connect");
        info.setMessage(message);
        info.setConnectPromptType(type);
        return m_mgr.setConnectPromptInfo(info);
    }

    RecordingApp m_app;
    // Declared after m_app because it is built on its address, and members are destroyed in
    // reverse order: the manager goes first and its pointer stays valid until then.
    EventMgr m_mgr{&m_app};
};

TEST_F(EventMgrTest, DeliversInPriorityOrderAfterAttach)
{
    // The events are posted in exactly the reverse of the delivery order expected below. A manager
    // that delivered in posting order would give the list upside down, so the match can only come
    // from priorities.
    VPNStats stats;
    m_mgr.setCertBlocked("blocked-server");
    m_mgr.setCertWarning("warned-server", {"untrusted", "expired"}, true);
    m_mgr.setPreConnectReminder("remember");
    m_mgr.setBanner("welcome");
    m_mgr.setActiveHost("gw");
    m_mgr.setStats(&stats);
    m_mgr.setServiceReady();
    prompt("credentials please");
    notice("hello");
    EXPECT_EQ(0, m_mgr.setState(CONNECTING, VPNSS_NORMAL, "Connecting", false));
    m_mgr.setWMHint(WMHint_Show, WMHintReason_Connection);
    m_mgr.setExitNotice("bye", 3);
    EXPECT_EQ(m_app.eventAvailableCalls(), 0) << "nothing is announced before attach";

    // Twelve events are waiting by now, yet attaching announces them with a single call.
    m_mgr.setAttached();
    EXPECT_EQ(m_app.eventAvailableCalls(), 1);
    m_mgr.ProcessEvents();

    // The numbers come from the posted arguments: the warning had two reasons and allowed the
    // import, hence "2 1", and the exit notice carries its code 3.
    const std::vector<std::string> expected{"exit 3 bye",
                                            "hint 1 5",
                                            "state 0 Connecting",
                                            "notice hello",
                                            "prompt credentials please",
                                            "ready",
                                            "stats",
                                            "host gw",
                                            "banner welcome",
                                            "reminder remember",
                                            "warning warned-server 2 1",
                                            "blocked blocked-server"};
    EXPECT_EQ(m_app.events(), expected);
    EXPECT_FALSE(m_mgr.isEventAvailable());
}

TEST_F(EventMgrTest, CallbacksRunOnTheThreadThatProcessesEvents)
{
    m_mgr.setAttached();
    // The poster is joined before anything is delivered, so both events are already queued and the
    // recorded thread ids can only come from the ProcessEvents call below.
    std::thread poster(
        [this]
        {
            EXPECT_EQ(0, m_mgr.setState(CONNECTED, VPNSS_NORMAL, "Connected", false));
            notice("from an API thread");
        });
    poster.join();
    EXPECT_EQ(m_app.eventAvailableCalls(), 1) << "only the event landing in an empty queue announces";
    m_mgr.ProcessEvents();
    // The count is asserted first because the loop would pass without checking anything if no
    // callback had been recorded.
    ASSERT_EQ(m_app.threads().size(), 2U);
    for (const std::thread::id& id : m_app.threads())
    {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST_F(EventMgrTest, DisconnectedStateWaitsBehindPendingPrompt)
{
    m_mgr.setAttached();
    prompt("answer me");
    // The call succeeds although the state is held back. States otherwise go ahead of prompts, but
    // this one must not overtake a prompt the user has yet to answer.
    EXPECT_EQ(0, m_mgr.setState(DISCONNECTED, VPNSS_NORMAL, "Disconnected", false));
    notice("n1");
    m_mgr.ProcessEvents();
    const std::vector<std::string> expected{"notice n1", "prompt answer me", "state 4 Disconnected"};
    EXPECT_EQ(m_app.events(), expected);
}

TEST_F(EventMgrTest, LaterStateReleasesHeldStatesBeforePrompt)
{
    m_mgr.setAttached();
    prompt("answer me");
    EXPECT_EQ(0, m_mgr.setState(DISCONNECTED, VPNSS_NORMAL, "Disconnected", false));
    // The new state frees the held DISCONNECTED, and the two go out in the order they were posted.
    // The prompt then falls back to its usual place behind states.
    EXPECT_EQ(0, m_mgr.setState(CONNECTING, VPNSS_NORMAL, "Connecting", false));
    m_mgr.ProcessEvents();
    const std::vector<std::string> expected{"state 4 Disconnected", "state 0 Connecting", "prompt answer me"};
    EXPECT_EQ(m_app.events(), expected);
}

TEST_F(EventMgrTest, SsoLogoutPromptBlocksDisconnectedStateAndNewPrompts)
{
    m_mgr.setAttached();
    // Gives getState a known value, so that the check after the refused DISCONNECTED shows the
    // refusal left the state untouched.
    EXPECT_EQ(0, m_mgr.setState(CONNECTED, VPNSS_NORMAL, "Connected", false));
    ASSERT_EQ(prompt("logout", ConnectPromptType_SsoLogout), 0);
    EXPECT_EQ(m_mgr.setState(DISCONNECTED, VPNSS_NORMAL, "Disconnected", false), EVENTMGR_ERROR_SSO_LOGOUT_PENDING);
    EXPECT_EQ(prompt("other"), EVENTMGR_ERROR_SSO_LOGOUT_PENDING);
    EXPECT_EQ(m_mgr.getState(), CONNECTED);

    m_mgr.ProcessEvents(); // hands the logout prompt to the application
    EXPECT_EQ(m_mgr.setState(DISCONNECTED, VPNSS_NORMAL, "Disconnected", false), EVENTMGR_ERROR_SSO_LOGOUT_PENDING)
        << "a handed logout prompt still blocks until it is cleared";
    // Clearing is what lifts the block: the same two calls that were refused above now both return
    // 0.
    m_mgr.clearPendingConnectPromptInfo();
    EXPECT_EQ(m_mgr.setState(DISCONNECTED, VPNSS_NORMAL, "Disconnected", false), 0);
    EXPECT_EQ(prompt("other"), 0);
    EXPECT_EQ(m_mgr.getState(), DISCONNECTED);
}

TEST_F(EventMgrTest, UnchangedStateQueuesOnlyWhenForcedOrRenotified)
{
    m_mgr.setAttached();
    EXPECT_EQ(0, m_mgr.setState(CONNECTED, VPNSS_NORMAL, "Connected", false));
    // Same state and same text without the force flag: accepted with 0, but nothing is queued. The
    // four calls of this test therefore give three events.
    EXPECT_EQ(0, m_mgr.setState(CONNECTED, VPNSS_NORMAL, "Connected", false));
    EXPECT_EQ(0, m_mgr.setState(CONNECTED, VPNSS_NORMAL, "Connected again", true));
    // Repeats the current state with its latest text, which is why "Connected again" appears
    // twice.
    m_mgr.notifyState();
    m_mgr.ProcessEvents();
    const std::vector<std::string> expected{"state 1 Connected", "state 1 Connected again", "state 1 Connected again"};
    EXPECT_EQ(m_app.events(), expected);
}

TEST_F(EventMgrTest, SingleSlotsKeepTheNewestValueAndQueuesKeepAll)
{
    m_mgr.setAttached();
    m_mgr.setBanner("first");
    m_mgr.setBanner("second");
    // Both hints are delivered, in posting order, while the second banner replaces the first one
    // that was still waiting.
    m_mgr.setWMHint(WMHint_Show, WMHintReason_Connection);
    m_mgr.setWMHint(WMHint_Minimize, WMHintReason_Connection);
    m_mgr.setExitNotice("", 1);
    m_mgr.ProcessEvents();
    const std::vector<std::string> expected{"hint 1 5", "hint 0 5", "banner second"};
    EXPECT_EQ(m_app.events(), expected) << "an empty exit notice is never delivered";
}

TEST_F(EventMgrTest, CertificateWarningAndBlockedKeepTheirOwnTexts)
{
    // Both texts are waiting at the same time here, so a slot shared by the two kinds would show
    // up as a wrong server name.
    m_mgr.setAttached();
    m_mgr.setCertWarning("warned-server", {"untrusted"}, false);
    m_mgr.setCertBlocked("blocked-server");
    m_mgr.ProcessEvents();
    const std::vector<std::string> expected{"warning warned-server 1 0", "blocked blocked-server"};
    EXPECT_EQ(m_app.events(), expected);
}

TEST_F(EventMgrTest, NothingIsAnnouncedOrDeliveredAfterShutdown)
{
    // Attaching first makes sure that the silence below comes from the shutdown and not from a
    // manager that was never attached.
    m_mgr.setAttached();
    m_mgr.setShutdown();
    m_mgr.setBanner("late");
    m_mgr.ProcessEvents();
    EXPECT_EQ(m_app.eventAvailableCalls(), 0);
    EXPECT_TRUE(m_app.events().empty());
    EXPECT_TRUE(m_mgr.isEventAvailable()) << "posting still queues";
}

TEST_F(EventMgrTest, PostingIntoAQueueThatIsNotEmptyDoesNotAnnounceAgain)
{
    m_mgr.setAttached();
    notice("one");
    notice("two");
    EXPECT_EQ(m_app.eventAvailableCalls(), 1);
    // Emptying the queue arms the announcement again: "one" announced, "two" did not, and "three"
    // is the second call.
    m_mgr.ProcessEvents();
    notice("three");
    EXPECT_EQ(m_app.eventAvailableCalls(), 2);
}

// An application whose callbacks run a hook after recording, as an application
// that answers inside its callbacks does.
class AnsweringApp : public RecordingApp
{
public:
    // Records before running the hook, so the event list keeps the delivery order even when the
    // hook causes further events.
    void UserPromptCB(ConnectPromptInfo& prompt) override
    {
        RecordingApp::UserPromptCB(prompt);
        m_onPrompt(prompt);
    }
    void NoticeCB(const std::string& text, MessageType type, bool sensitive) override
    {
        RecordingApp::NoticeCB(text, type, sensitive);
        m_onNotice(text);
    }

    // Answers true whatever the hook does; the hook only marks the moment at which the manager
    // asks.
    bool connectRequestActive() override
    {
        m_onRequestQuery();
        return true;
    }
    // Without the event model the announcement delivers at once, on the posting thread.
    void EventAvailable() override
    {
        // With no manager set the announcement does nothing and the test calls ProcessEvents
        // itself. The base class is not called, so this application does not count announcements.
        if (m_pDeliverAtOnce != nullptr)
        {
            m_pDeliverAtOnce->ProcessEvents();
        }
    }

    // The hooks start as empty lambdas because calling an empty std::function throws. A test
    // replaces only the ones it needs.
    std::function<void(ConnectPromptInfo&)> m_onPrompt = [](ConnectPromptInfo&) {};
    std::function<void(const std::string&)> m_onNotice = [](const std::string&) {};
    std::function<void()> m_onRequestQuery = [] {};
    EventMgr* m_pDeliverAtOnce = nullptr;
};

// Attaches up front, so every post of a derived test into an empty queue announces at once.
class EventMgrDeliveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fakeEngine().reset();
        m_mgr.setAttached();
    }

    // Destroying a thread that is still joinable ends the program, so the join must also happen
    // when an assertion leaves the test early.
    void TearDown() override { joinPoster(); }

    void notice(const std::string& text)
    {
        CUserNoticeData data(text, MsgType_Info, false, false, false, false);
        m_mgr.addMessage(data);
    }

    // Runs post on another thread, as an engine thread posts while a callback runs,
    // and waits for it to return: false when it is still blocked after 10 s. The
    // limit only ends the test when the callback's thread blocks the poster.
    bool postFromAnotherThread(const std::function<void()>& post)
    {
        // Use this once per test: assigning over a joinable thread ends the program, and m_posted
        // is not set back, so a second wait would return at once.
        m_poster = std::thread(
            [this, post]
            {
                post();
                // Taken only after post has returned, so the posting itself runs without this
                // mutex and m_posted truly means that the post is over.
                std::lock_guard lock(m_posterMutex);
                m_posted = true;
                m_posterDone.notify_all();
            });
        std::unique_lock lock(m_posterMutex);
        // The predicate is checked before waiting, so a poster that finished earlier is not
        // missed.
        return m_posterDone.wait_for(lock, std::chrono::seconds(10), [this] { return m_posted; });
    }
    void joinPoster()
    {
        if (m_poster.joinable())
        {
            m_poster.join();
        }
    }

    AnsweringApp m_app;
    EventMgr m_mgr{&m_app};
    std::thread m_poster;
    std::mutex m_posterMutex;
    std::condition_variable m_posterDone;
    bool m_posted = false;
};

// Delivery by ProcessEvents (false) and, without the event model, at once from
// the announcement (true).
class EventMgrAnswerTest : public EventMgrDeliveryTest, public ::testing::WithParamInterface<bool>
{
protected:
    // The base set-up attaches first, with the queue still empty. The parameter then decides
    // whether announcements deliver at once.
    void SetUp() override
    {
        EventMgrDeliveryTest::SetUp();
        if (GetParam())
        {
            m_app.m_pDeliverAtOnce = &m_mgr;
        }
    }
};

// The engine's connect and proxy-prompt paths post while holding its response
// lock; an application answering a prompt inside UserPromptCB takes that lock.
// Delivery must not hold the queue lock, or the two orders deadlock; nor may the
// announcement that delivers at once without the event model.
TEST_P(EventMgrAnswerTest, AnsweringInsidePromptCallbackDoesNotBlockPostersHoldingTheResponseLock)
{
    CManualLock responseLock;
    // Runs inside ProcessEvents below, or already inside setConnectPromptInfo when the
    // announcement delivers. It captures locals by reference, so the poster has to be joined
    // before the test ends.
    m_app.m_onPrompt = [&](ConnectPromptInfo& prompt)
    {
        const bool unblocked = postFromAnotherThread(
            [&]
            {
                CAutoLock guard(responseLock);
                m_mgr.setBanner("posted under the response lock");
            });
        EXPECT_TRUE(unblocked) << "the poster waited for the delivery to finish";
        if (!unblocked)
        {
            return; // taking the response lock now would deadlock
        }
        // The answer, as UserSubmit gives it: under the response lock, and it
        // withdraws the handed prompt while the application still holds it.
        CAutoLock guard(responseLock);
        // The prompt reference is read after this call on purpose: the object must outlive its
        // withdrawal for as long as the callback runs.
        m_mgr.clearPendingConnectPromptInfo();
        EXPECT_EQ(prompt.getMessage(), "answer me");
    };
    ConnectPromptInfo info("Connect");
    info.setMessage("answer me");
    ASSERT_EQ(m_mgr.setConnectPromptInfo(info), 0);

    // In the at-once run the prompt has already been delivered by now, and this call must not
    // deliver it a second time.
    m_mgr.ProcessEvents();
    joinPoster();

    const std::vector<std::string> expected{"prompt answer me", "banner posted under the response lock"};
    EXPECT_EQ(m_app.events(), expected) << "an event posted during a callback is delivered in the same run";
    EXPECT_EQ(m_mgr.getPendingConnectPromptInfo(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Delivery, EventMgrAnswerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "AtOnce" : "ByProcessEvents"; });

// Without the event model the agent link's thread and the application's thread
// post and deliver at the same time: nothing is lost or delivered twice, and each
// thread's events keep their order.
TEST_F(EventMgrDeliveryTest, PostersDeliveringAtOnceFromTwoThreadsLoseNothing)
{
    m_app.m_pDeliverAtOnce = &m_mgr;
    constexpr int kEach = 3000;
    // Each post may deliver on its own thread, so events of both prefixes can be recorded by
    // either thread.
    const auto post = [this](const std::string& prefix)
    {
        for (int i = 0; i < kEach; ++i)
        {
            notice(prefix + std::to_string(i));
        }
    };
    std::thread other(post, "b");
    post("a");
    other.join();
    // Takes whatever is still queued after both posters are done, so that the counts below are
    // final.
    m_mgr.ProcessEvents();

    std::vector<int> next{0, 0};
    for (const std::string& event : m_app.events())
    {
        ASSERT_EQ(event.rfind("notice ", 0), 0U) << event;
        // For "notice a12", index 7 holds the poster's letter and the text from index 8 is its
        // number, here 12. The number must equal the count of events already seen from that
        // poster.
        const int poster = event[7] == 'a' ? 0 : 1;
        EXPECT_EQ(event.substr(8), std::to_string(next[poster]++)) << "out of order: " << event;
    }
    // Both counters must reach 3000. A lost event leaves a counter short or breaks the sequence,
    // and a duplicate breaks the sequence.
    EXPECT_EQ(next, (std::vector<int>{kEach, kEach}));
}

// The connection manager posts while holding its lock, which the question whether
// a connect request is active takes: delivery asks it without the queue lock.
TEST_F(EventMgrDeliveryTest, AskingWhetherAConnectRequestIsActiveDoesNotBlockPosters)
{
    m_app.m_onRequestQuery = [&]
    {
        // The question may be asked more than once during the run; only the first time posts,
        // since m_poster can hold one thread.
        if (m_poster.joinable())
        {
            return;
        }
        EXPECT_TRUE(postFromAnotherThread([&] { m_mgr.setBanner("posted while the question was asked"); }))
            << "the poster waited for the queue lock";
    };
    ConnectPromptInfo info("Connect");
    info.setMessage("during a connect request");
    ASSERT_EQ(m_mgr.setConnectPromptInfo(info), 0);

    m_mgr.ProcessEvents();
    joinPoster();

    const std::vector<std::string> expected{"prompt during a connect request",
                                            "banner posted while the question was asked"};
    EXPECT_EQ(m_app.events(), expected);
    // Nothing answered the prompt, so it stays pending after its delivery, unlike in the answering
    // test above.
    ASSERT_NE(m_mgr.getPendingConnectPromptInfo(), nullptr);
    EXPECT_EQ(m_mgr.getPendingConnectPromptInfo()->getRequestContext(), 2);
}

TEST_F(EventMgrDeliveryTest, EventsPostedByACallbackKeepTheirPriority)
{
    m_app.m_onNotice = [this](const std::string& text)
    {
        // Only the first notice posts, at a moment when "second" is still queued. The hint then
        // goes ahead of "second" and the banner behind it, as if all had been posted together.
        if (text == "first")
        {
            m_mgr.setBanner("from the callback");
            m_mgr.setWMHint(WMHint_Show, WMHintReason_Connection);
        }
    };
    notice("first");
    notice("second");
    m_mgr.ProcessEvents();
    const std::vector<std::string> expected{"notice first", "hint 1 5", "notice second", "banner from the callback"};
    EXPECT_EQ(m_app.events(), expected);
}

// An application may be destroyed once its detach returned, so the shut-down
// waits for a callback that another thread is still making; one that the
// shutting-down thread makes itself (a callback that detaches) does not hold it.
TEST_F(EventMgrDeliveryTest, ShutdownReturnsOnceTheCallbacksOfOtherThreadsEnded)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<bool> shutdownReturned{false};
    // Starts as true so that the final check fails if the callback never got as far as storing the
    // real value.
    bool returnedDuringTheCallback = true;
    m_app.m_onNotice = [&](const std::string&)
    {
        // The wait gives the mutex back while it blocks, which lets the test's thread see entered
        // and later set released.
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        returnedDuringTheCallback = shutdownReturned;
    };
    notice("under way");
    std::thread delivering([this] { m_mgr.ProcessEvents(); });
    {
        // Without this wait the shutdown could come before the delivery started, and there would
        // be no callback to wait for.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    std::thread detaching(
        [&]
        {
            m_mgr.setShutdown();
            shutdownReturned = true;
        });
    // The shut-down is marked before the wait for the callback.
    while (!m_mgr.isShutdown())
    {
        // The callback is released only after the shutdown has begun. Released earlier, it could
        // end first and the test would show nothing.
        std::this_thread::yield();
    }
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    delivering.join();
    detaching.join();
    EXPECT_FALSE(returnedDuringTheCallback);
    EXPECT_TRUE(shutdownReturned);
}

TEST_F(EventMgrDeliveryTest, ACallbackThatShutsDownIsNotWaitedFor)
{
    // Runs on the delivering thread. A shutdown that waited for this callback would wait for
    // itself, and the test would hang.
    m_app.m_onNotice = [this](const std::string&) { m_mgr.setShutdown(); };
    notice("detach now");
    notice("never delivered");
    m_mgr.ProcessEvents();
    // The second notice was queued before the shutdown, so the running delivery has to stop once
    // the callback has returned.
    const std::vector<std::string> expected{"notice detach now"};
    EXPECT_EQ(m_app.events(), expected);
}

TEST_F(EventMgrDeliveryTest, ACallerFromAnotherThreadLeavesTheEventsToTheDeliveringThread)
{
    m_app.m_onNotice = [this](const std::string& text)
    {
        if (text == "first")
        {
            std::thread other(
                [this]
                {
                    m_mgr.setBanner("from another thread");
                    // Must return without delivering and without waiting. The callback joins this
                    // thread, so waiting for the delivery to end would block both.
                    m_mgr.ProcessEvents();
                });
            other.join();
        }
    };
    notice("first");
    notice("second");
    m_mgr.ProcessEvents();
    // The banner posted by the other thread is picked up by the run already under way, behind
    // "second" because of its lower priority.
    const std::vector<std::string> expected{"notice first", "notice second", "banner from another thread"};
    EXPECT_EQ(m_app.events(), expected);
    for (const std::thread::id& id : m_app.threads())
    {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}
} // namespace
