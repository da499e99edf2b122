/*
 * Keeps a list of events under one mutex, together with the loop event whose existence decides
 * whether anything may be queued. push adds to the list and signals twice: the condition variable
 * for a thread in waitForAnswer or waitUntilExists, and the loop event for the one in
 * waitForEvents. The loop takes events with pop, while waitForAnswer searches the same list and
 * removes just the answer it was waiting for. create has to succeed before push accepts anything.
 */
#include "Api/ConnectMgr/Events/ConnectEvents.h"

#include <utility>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

long ConnectEvents::create()
{
    long status = 0;
    auto event = std::make_shared<CCEvent>(status, -1, CCEvent::READ_HANDLE, nullptr);
    std::lock_guard<std::mutex> guard(m_lock);
    // The old loop event goes even when the new one failed, so after a failure exists() is false
    // and push refuses.
    m_pLoopEvent.reset();
    if (status != 0)
    {
        return status;
    }
    m_pLoopEvent = std::move(event);
    m_changed.notify_all();
    return 0;
}

void ConnectEvents::destroy()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Events already queued stay in the list, and pop still returns them; push refuses new
        // ones from here on.
        m_pLoopEvent.reset();
    }
    m_changed.notify_all();
}

bool ConnectEvents::push(ConnectEventId id, UserAnswer answer, std::shared_ptr<RequestCancel> request)
{
    std::shared_ptr<CCEvent> loopEvent;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_pLoopEvent == nullptr)
        {
            return false;
        }
        // A stop overtakes what is waiting: with a connect and a user response queued, the next
        // pop gives the stop, then the connect, then the response.
        if (id == EVENT_STOP)
        {
            m_events.push_front(Event{id, std::move(answer), std::move(request)});
        }
        else
        {
            m_events.push_back(Event{id, std::move(answer), std::move(request)});
        }
        // This copy keeps the loop event alive for the signal below, which is sent after the lock
        // is released and may race with destroy dropping the member.
        loopEvent = m_pLoopEvent;
    }
    m_changed.notify_all();
    // The loop also wakes on its own within its longest wait: a lost signal only delays.
    static_cast<void>(loopEvent->SetEvent(false));
    return true;
}

bool ConnectEvents::activate(ConnectEventId id, std::shared_ptr<RequestCancel> request)
{
    if (push(id, {}, std::move(request)))
    {
        return true;
    }
    if (id != EVENT_DISCONNECTED && id != EVENT_STOP)
    {
        VQC_LOG_DEBUG('E', "NULL object. Cannot establish a connection at this time. Event ID '%u'.",
                      static_cast<unsigned>(id));
    }
    return false;
}

std::optional<ConnectEvents::Event> ConnectEvents::pop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_events.empty())
    {
        return std::nullopt;
    }
    Event event = std::move(m_events.front());
    m_events.pop_front();
    return event;
}

bool ConnectEvents::empty()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events.empty();
}

bool ConnectEvents::exists()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pLoopEvent != nullptr;
}

bool ConnectEvents::waitUntilExists(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The result is the condition's value at the end of the wait, so it is false when the limit
    // passes without a loop event.
    return m_changed.wait_for(guard, limit, [this] { return m_pLoopEvent != nullptr; });
}

long ConnectEvents::waitForEvents(unsigned waitMs)
{
    std::shared_ptr<CCEvent> loopEvent;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Waiting on a copy lets the lock go first; holding it through the wait would block every
        // push for up to waitMs.
        loopEvent = m_pLoopEvent;
    }
    if (loopEvent == nullptr)
    {
        return CONNECTMGR_ERROR_BAD_HANDLE;
    }
    return loopEvent->WaitEvent(waitMs, false, false);
}

std::list<ConnectEvents::Event>::iterator ConnectEvents::findAnswerOrEnd(const RequestCancel& waiting,
                                                                         bool groupChosenEnds)
{
    // The caller must hold m_lock, as the iterator is good only while no other thread can change
    // the list. The search runs in queue order, so the earliest match decides: an answer queued
    // ahead of a cancel still counts as the answer, and the cancel stays for the loop.
    for (auto it = m_events.begin(); it != m_events.end(); ++it)
    {
        // A form's answers wait for the loop, and so does a tunnel group chosen for
        // another request.
        const bool groupChosen =
            it->id == EVENT_TUNNEL_GROUP_CHOSEN && groupChosenEnds && it->request.get() == &waiting;
        if ((it->id == EVENT_USER_RESPONSE && it->answer.question) || it->id == EVENT_CANCEL_AUTH ||
            it->id == EVENT_DISCONNECTED || groupChosen || it->id == EVENT_STOP)
        {
            return it;
        }
    }
    return m_events.end();
}

ConnectEvents::AnswerWait ConnectEvents::waitForAnswer(UserAnswer& answer, const RequestCancel& waiting,
                                                       bool groupChosenEnds)
{
    std::unique_lock<std::mutex> guard(m_lock);
    auto found = m_events.end();
    // Each wake searches again from the front, and the lock is held from the last search to the
    // erase, so found stays valid. Waiting on the condition variable leaves the loop event's
    // signal unconsumed.
    m_changed.wait(guard,
                   [&]
                   {
                       found = findAnswerOrEnd(waiting, groupChosenEnds);
                       return found != m_events.end() || m_pLoopEvent == nullptr;
                   });
    // No match means the loop event was dropped. A match already queued at that moment is still
    // honoured.
    if (found == m_events.end() || found->id == EVENT_STOP)
    {
        return AnswerWait::Stopped;
    }
    if (found->id == EVENT_CANCEL_AUTH || found->id == EVENT_DISCONNECTED)
    {
        return AnswerWait::Cancelled;
    }
    if (found->id == EVENT_TUNNEL_GROUP_CHOSEN)
    {
        return AnswerWait::GroupChosen;
    }
    answer = std::move(found->answer);
    m_events.erase(found);
    return AnswerWait::Answered;
}

void ConnectEvents::dropQuestionAnswers()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Answered forms stay queued, since their question flag is false. The call has to come before
    // the new question is handed out, or a quick answer to it would be dropped as well.
    m_events.remove_if([](const Event& event) { return event.id == EVENT_USER_RESPONSE && event.answer.question; });
}
