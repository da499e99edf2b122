/*
 * Hands copies of IPC messages from one thread to another in first-in, first-out order under a
 * single mutex. The queue owns each copy until take passes it to the caller.
 */
#include "Api/ConnectMgr/Events/IpcMessageQueue.h"

#include <utility>

#include "Common/Foundation/Logging/LogMacros.h"

long IpcMessageQueue::add(const CIpcMessage& message)
{
    CIpcMessage* raw = nullptr;
    // Copying happens before the lock is taken, so a slow copy does not hold up the taking thread
    // and a failed one leaves the queue unchanged.
    if (const long status = message.copyIpcMessage(raw); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIpcMessage::copyIpcMessage", status, nullptr, nullptr);
        return status;
    }
    IpcMessagePtr copy(raw);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_messages.empty())
    {
        VQC_LOG_DEBUG('I', "adding IPC message to queue that already has %u element(s)",
                      static_cast<unsigned>(m_messages.size()));
    }
    m_messages.push(std::move(copy));
    return 0;
}

IpcMessagePtr IpcMessageQueue::take()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_messages.empty())
    {
        return nullptr;
    }
    IpcMessagePtr message = std::move(m_messages.front());
    m_messages.pop();
    return message;
}

bool IpcMessageQueue::empty()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages.empty();
}
