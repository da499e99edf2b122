/*
 * Passes agent-bound frames from any thread to the IPC thread through a locked queue and one
 * persistent event. open must run first, since push refuses frames while there is no event. push
 * queues a frame and signals; pop takes one frame and signals again while others wait.
 */
#include "Api/Engine/AgentSendQueue.h"

#include "Common/Foundation/Logging/LogMacros.h"

long AgentSendQueue::open(CEventList* events, CCEvent::EventCallback callback, void* user, int context)
{
    long result = 0;
    auto event = std::make_unique<CCEvent>(result, events, CCEvent::PERSISTENT, callback, user, context, -1,
                                           CCEvent::READ_HANDLE, "Send IPC Event");
    CAutoLock guard(m_lock);
    m_pSendEvent = std::move(event);
    return result;
}

bool AgentSendQueue::push(IpcMessagePtr message)
{
    CCEvent* event = nullptr;
    {
        CAutoLock guard(m_lock);
        if (m_pSendEvent == nullptr)
        {
            VQC_LOG_DEBUG('E', "Null send event pointer");
            return false;
        }
        m_messages.push_back(std::move(message));
        event = m_pSendEvent.get();
    }
    // Signalled after the lock is released, so the woken thread need not wait for it. If
    // signalling fails the frame stays queued, and a later pop can still take it.
    long result = event->SetEvent(false);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", result, nullptr, "SendIpc");
        return false;
    }
    return true;
}

IpcMessagePtr AgentSendQueue::pop()
{
    IpcMessagePtr message;
    bool more = false;
    {
        CAutoLock guard(m_lock);
        if (m_messages.empty())
        {
            return nullptr;
        }
        message = std::move(m_messages.front());
        m_messages.pop_front();
        more = !m_messages.empty();
    }
    if (more)
    {
        // Re-arming the send event is a wake-up only; the queue is drained again on the next send.
        static_cast<void>(m_pSendEvent->SetEvent(false));
    }
    return message;
}
