// The manager's event queue and the wait for a question's answer: what ends the
// wait, what the wait takes from the queue and what it leaves for the loop.

#include "Api/ConnectMgr/Events/ConnectEvents.h"

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"

namespace
{
// Marks the answer as one to a question and leaves its prompt unset. That mark is what lets the
// wait and dropQuestionAnswers tell it from a form's answer, which both leave in the queue.
UserAnswer questionAnswer(bool accepted, bool importChosen = false)
{
    UserAnswer answer;
    answer.question = true;
    answer.accepted = accepted;
    answer.importChosen = importChosen;
    return answer;
}

// The counterpart of questionAnswer: it carries a prompt and does not set the question mark. After
// a pop the tests recognise it by its non-null prompt.
UserAnswer formAnswer()
{
    UserAnswer answer;
    answer.prompt = std::make_unique<ConnectPromptInfo>("Connect");
    return answer;
}

class ConnectEventsTest : public testing::Test
{
protected:
    // The queue has to be created before a push: without it push returns false, as the test that
    // destroys it shows.
    void SetUp() override { ASSERT_EQ(m_events.create(), 0); }

    // The wait for a question of the request open now, which a tunnel group chosen
    // for it ends.
    ConnectEvents::AnswerWait waitForAnswer(ConnectEvents& events, UserAnswer& answer)
    {
        return events.waitForAnswer(answer, *m_waiting, true);
    }

    ConnectEvents m_events;
    ConnectRequest m_requests;
    // Must stay declared after m_requests: members are initialised in the order of declaration,
    // and this one calls open() on that object.
    std::shared_ptr<RequestCancel> m_waiting = m_requests.open();
};

// The queue holds an IPC message, a form's answer and a question's answer, in that order. The wait
// has to reach past the first two to take the third, and the pops then find the first two in their
// old order and nothing after them.
TEST_F(ConnectEventsTest, TheAnswerIsTakenAndTheOtherEventsStayInOrder)
{
    ASSERT_TRUE(m_events.push(ConnectEvents::EVENT_IPC_MESSAGE));
    ASSERT_TRUE(m_events.push(ConnectEvents::EVENT_USER_RESPONSE, formAnswer()));
    ASSERT_TRUE(m_events.push(ConnectEvents::EVENT_USER_RESPONSE, questionAnswer(true, true)));

    UserAnswer answer;
    EXPECT_EQ(waitForAnswer(m_events, answer), ConnectEvents::AnswerWait::Answered);
    EXPECT_TRUE(answer.accepted);
    EXPECT_TRUE(answer.importChosen);

    EXPECT_EQ(m_events.pop()->id, ConnectEvents::EVENT_IPC_MESSAGE);
    const std::optional<ConnectEvents::Event> form = m_events.pop();
    ASSERT_TRUE(form.has_value());
    EXPECT_NE(form->answer.prompt, nullptr);
    EXPECT_TRUE(m_events.empty());
}

// The event is queued before the wait begins, so the wait ends on what it finds there. The pop
// afterwards proves that it only looked at the event: the loop still has to act on it.
TEST_F(ConnectEventsTest, ACancelOrAStopEndsTheWaitAndStaysForTheLoop)
{
    struct Case
    {
        const char* name;
        ConnectEvents::ConnectEventId id;
        ConnectEvents::AnswerWait end;
    };
    for (const Case& c : {Case{"Cancel", ConnectEvents::EVENT_CANCEL_AUTH, ConnectEvents::AnswerWait::Cancelled},
                          Case{"Stop", ConnectEvents::EVENT_STOP, ConnectEvents::AnswerWait::Stopped}})
    {
        // Each row has a queue of its own, so nothing left over from one row can end the next
        // row's wait.
        ConnectEvents events;
        ASSERT_EQ(events.create(), 0);
        ASSERT_TRUE(events.push(c.id));
        UserAnswer answer;
        EXPECT_EQ(waitForAnswer(events, answer), c.end) << c.name;
        EXPECT_EQ(events.pop()->id, c.id) << c.name;
    }
}

// A tunnel group ends the wait only when it was chosen for the waiting request,
// and not once the gateway authenticated it (the waiter says so); otherwise it
// waits for the loop behind the answer.
TEST_F(ConnectEventsTest, ATunnelGroupEndsTheWaitOnlyForItsOwnRequestBeforeTheSession)
{
    struct Case
    {
        const char* name;
        bool chosenForTheWaitingRequest;
        bool groupChosenEnds;
        ConnectEvents::AnswerWait end;
    };
    for (const Case& c : {Case{"ForThisRequest", true, true, ConnectEvents::AnswerWait::GroupChosen},
                          Case{"ForAnotherRequest", false, true, ConnectEvents::AnswerWait::Answered},
                          Case{"OnceAuthenticated", true, false, ConnectEvents::AnswerWait::Answered}})
    {
        ConnectEvents events;
        ASSERT_EQ(events.create(), 0);
        ConnectRequest requests;
        const std::shared_ptr<RequestCancel> other = requests.open();
        // The first request is closed before the second is opened, so the group chosen for it
        // belongs to a request that is over, while the waiting one is open.
        requests.close(*other);
        const std::shared_ptr<RequestCancel> waiting = requests.open();
        // The group is queued ahead of the answer. A wait that ends as Answered has therefore
        // passed the group over, and in each row the first pop finds the group, whether or not it
        // ended the wait.
        ASSERT_TRUE(
            events.push(ConnectEvents::EVENT_TUNNEL_GROUP_CHOSEN, {}, c.chosenForTheWaitingRequest ? waiting : other));
        // Gives the wait something to end on in the two rows where the group does not; without it
        // those rows would block.
        ASSERT_TRUE(events.push(ConnectEvents::EVENT_USER_RESPONSE, questionAnswer(true)));
        UserAnswer answer;
        EXPECT_EQ(events.waitForAnswer(answer, *waiting, c.groupChosenEnds), c.end) << c.name;
        EXPECT_EQ(events.pop()->id, ConnectEvents::EVENT_TUNNEL_GROUP_CHOSEN) << c.name << ": left for the loop";
    }
}

TEST_F(ConnectEventsTest, AnAnswerPushedWhileWaitingEndsTheWait)
{
    UserAnswer answer;
    // The push may come before the wait begins or during it, and the result must be the same: an
    // answer already queued is found, a later one wakes the waiter.
    std::thread application([this] { m_events.push(ConnectEvents::EVENT_USER_RESPONSE, questionAnswer(false)); });
    // An EXPECT, not an ASSERT: a failure must not leave the test before the join, because
    // destroying a thread that is still joinable terminates the process.
    EXPECT_EQ(waitForAnswer(m_events, answer), ConnectEvents::AnswerWait::Answered);
    application.join();
    EXPECT_FALSE(answer.accepted);
}

// Of the two queued answers only the question's is dropped. An old yes left in the queue would
// otherwise answer the next question at once, while the form's answer still has to reach the loop.
TEST_F(ConnectEventsTest, AnswersToEarlierQuestionsAreDroppedBeforeANewOne)
{
    ASSERT_TRUE(m_events.push(ConnectEvents::EVENT_USER_RESPONSE, questionAnswer(true)));
    ASSERT_TRUE(m_events.push(ConnectEvents::EVENT_USER_RESPONSE, formAnswer()));

    m_events.dropQuestionAnswers();

    const std::optional<ConnectEvents::Event> left = m_events.pop();
    ASSERT_TRUE(left.has_value());
    EXPECT_NE(left->answer.prompt, nullptr);
    EXPECT_TRUE(m_events.empty());
}

// With the queue destroyed no answer can arrive, so the wait must report Stopped instead of
// blocking, and push must tell its caller that the event was not taken.
TEST_F(ConnectEventsTest, WithoutTheLoopNothingQueuesAndTheWaitEnds)
{
    m_events.destroy();
    EXPECT_FALSE(m_events.push(ConnectEvents::EVENT_USER_RESPONSE, questionAnswer(true)));
    UserAnswer answer;
    EXPECT_EQ(waitForAnswer(m_events, answer), ConnectEvents::AnswerWait::Stopped);
}

TEST_F(ConnectEventsTest, AWaitForTheLoopEndsWhenTheStartingThreadMakesIt)
{
    m_events.destroy();
    // A limit of zero only asks whether the queue exists now, and after destroy() it does not.
    EXPECT_FALSE(m_events.waitUntilExists(std::chrono::milliseconds(0)));

    // The limit is out of reach: only the loop event being made ends this wait.
    std::thread manager([this] { ASSERT_EQ(m_events.create(), 0); });
    // Holds whichever thread is first: create() may have run already, or it ends the wait. As an
    // EXPECT it also lets a failing test reach the join.
    EXPECT_TRUE(m_events.waitUntilExists(std::chrono::hours(1)));
    manager.join();
}
} // namespace
