#pragma once

#include <deque>
#include <memory>

#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/IPC/IpcMessagePtr.h"

class CEventList;

// The agent-bound frames that any thread hands to the IPC thread, in order. The
// queue owns each frame until the IPC thread takes it; its send event wakes the
// IPC thread, which takes the frames one at a time. Frames still queued at
// destruction are released.
class AgentSendQueue
{
public:
    AgentSendQueue() = default;
    AgentSendQueue(const AgentSendQueue&) = delete;
    AgentSendQueue& operator=(const AgentSendQueue&) = delete;

    // Makes the send event on the IPC thread's event list; callback(user, context)
    // runs there when frames wait. The status of the event's construction.
    [[nodiscard]] long open(CEventList* events, CCEvent::EventCallback callback, void* user, int context);

    // Queues the frame and signals the event; false when there is no event (the
    // frame is released) or the event could not be signalled.
    bool push(IpcMessagePtr message);
    // The oldest frame, or null when none waits; re-arms the event when more wait.
    IpcMessagePtr pop();

private:
    std::unique_ptr<CCEvent> m_pSendEvent;
    std::deque<IpcMessagePtr> m_messages;
    // Guards the queue and its event: any thread pushes, the IPC thread pops.
    CManualLock m_lock{500};
};
