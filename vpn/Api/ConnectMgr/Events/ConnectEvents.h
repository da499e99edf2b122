#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "Api/Model/ConnectPromptInfo.h"
#include "Common/Foundation/Events/CCEvent.h"

class RequestCancel;

// The user's answer on its way to the manager's thread, carried by its event:
// the answered form (moved in, its password values wiped once it was used), or
// the yes/no answer to a banner, reminder or certificate question with the
// certificate-import choice.
struct UserAnswer
{
    std::unique_ptr<ConnectPromptInfo> prompt;
    // The answer to a question (banner, reminder, certificate, logout page).
    bool question = false;
    bool accepted = false;
    bool importChosen = false;
};

// The manager's event queue: the connect events other threads queue for the
// manager's thread, the loop event that wakes it, and the wait of a question
// put to the user, which ends with the answer's event, a cancel, a request's end,
// a tunnel group chosen, or a stop. Any thread; nothing is called under its lock.
class ConnectEvents
{
public:
    // Connect events; 8 is not produced. EVENT_TUNNEL_GROUP_CHOSEN: the user chose
    // a tunnel group for the request of its record, which the manager's thread
    // changes to (restarting the request with EVENT_TUNNEL_GROUP_CHANGED on the SSL
    // road).
    enum ConnectEventId : unsigned
    {
        EVENT_CONNECT = 0,
        EVENT_USER_RESPONSE = 1,
        EVENT_DISCONNECTED = 2,
        EVENT_STOP = 3,
        EVENT_IPC_MESSAGE = 4,
        EVENT_CERT_WARNING = 5,
        EVENT_CANCEL_AUTH = 6,
        EVENT_NEXT_IKEV2_BACKUP = 7,
        EVENT_TUNNEL_GROUP_CHANGED = 9,
        EVENT_TUNNEL_GROUP_CHOSEN = 10,
        EVENT_RESEND_AUTH_POLL = 11,
        EVENT_NONE = 12
    };

    // An event, with the answer it carries, and the record of the request it was
    // queued for (a connect, a tunnel-group change, a cancel, an end).
    struct Event
    {
        ConnectEventId id = EVENT_NONE;
        UserAnswer answer;
        std::shared_ptr<RequestCancel> request;
    };

    // How the wait for a question's answer ended: with the answer, a cancel or a
    // request's end queued (its request is stopped), a tunnel group chosen, or the
    // loop's stop.
    enum class AnswerWait
    {
        Answered,
        Cancelled,
        GroupChosen,
        Stopped
    };

    ConnectEvents() = default;
    ConnectEvents(const ConnectEvents&) = delete;
    ConnectEvents& operator=(const ConnectEvents&) = delete;

    // Makes the loop event (replacing one left); the events queue from then on.
    [[nodiscard]] long create();
    // Drops the loop event: nothing queues any more, and a question's wait ends.
    void destroy();
    // Queues the event (EVENT_STOP at the front) and wakes the manager's thread;
    // false without a loop event.
    bool push(ConnectEventId id, UserAnswer answer = {}, std::shared_ptr<RequestCancel> request = nullptr);
    // push without an answer, logged when the event cannot be queued (but for
    // EVENT_DISCONNECTED and EVENT_STOP, which may meet a stopped thread).
    bool activate(ConnectEventId id, std::shared_ptr<RequestCancel> request = nullptr);
    // Removes and returns the front event; nothing for an empty queue.
    std::optional<Event> pop();
    bool empty();
    // Whether the loop event exists (the manager's thread runs its loop).
    bool exists();
    // Waits up to limit for the loop event to be made (the manager's thread is
    // starting); whether it exists.
    bool waitUntilExists(std::chrono::milliseconds limit);
    // The manager's thread: waits up to waitMs for the loop event; EVENT_ERROR_WAIT_TIMEOUT
    // when nothing came.
    [[nodiscard]] long waitForEvents(unsigned waitMs);
    // The manager's thread, after a question of waiting's request was handed to the
    // application: waits, without a time limit, for the answer's event (taken from
    // the queue), or ends at a queued cancel, end or stop, or at a tunnel group
    // chosen for that request when groupChosenEnds (each left for the loop). The
    // events queued meanwhile stay queued in order, and the loop still finds them
    // signalled.
    AnswerWait waitForAnswer(UserAnswer& answer, const RequestCancel& waiting, bool groupChosenEnds);
    // Drops the queued answers to questions: a new question is about to be asked,
    // and an answer to an earlier one must not answer it.
    void dropQuestionAnswers();

private:
    // The first event that ends the wait for a question of waiting's request, or end().
    std::list<Event>::iterator findAnswerOrEnd(const RequestCancel& waiting, bool groupChosenEnds);

    // Guards the queue and the loop event: any thread queues, the manager's thread
    // takes; m_changed tells a waiter either changed.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::list<Event> m_events;
    // Shared so that a waiting thread keeps it while another drops it.
    std::shared_ptr<CCEvent> m_pLoopEvent;
};
