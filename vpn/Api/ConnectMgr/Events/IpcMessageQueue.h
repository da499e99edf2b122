#pragma once

#include <mutex>
#include <queue>

#include "Common/IPC/IpcMessagePtr.h"

// The agent's messages held for the manager's thread: copies taken on the API IPC
// thread, each matched by one EVENT_IPC_MESSAGE, and handled in order. Any thread.
class IpcMessageQueue
{
public:
    IpcMessageQueue() = default;
    IpcMessageQueue(const IpcMessageQueue&) = delete;
    IpcMessageQueue& operator=(const IpcMessageQueue&) = delete;

    // Queues a copy of message; the copy's status when it cannot be made (logged).
    [[nodiscard]] long add(const CIpcMessage& message);
    // The oldest copy; null for an empty queue.
    IpcMessagePtr take();
    bool empty();

private:
    // Guards the queue: the API IPC thread adds, the manager's thread takes.
    std::mutex m_lock;
    std::queue<IpcMessagePtr> m_messages;
};
