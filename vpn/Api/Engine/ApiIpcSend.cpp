// ApiIpc outbound path: the send queue drained on the IPC thread, and the
// requests and session commands that the client sends to the agent.

#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/ApiIpc.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/CIpcTransport.h"
#include "Common/TLV/CSessionCommandTlv.h"
#include "Common/TLV/CSessionInfoTlv.h"
#include "Common/TLV/CStateTlv.h"
#include "StatusCodes.h"

namespace
{

const char* yesNo(bool value)
{
    return value ? "YES" : "NO";
}

// Builds a typed message, frames it and hands the frame to the endpoint.
template <class Message> bool queueMessage(ApiIpc& ipc, Message& typed, const char* failureText)
{
    // The frame passes to sendIpcMessage whether that call succeeds or not, so no path here
    // releases it afterwards.
    CIpcMessage* message = nullptr;
    long result = typed.getIpcMessage(message);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPCTLV::getIpcMessage", result, nullptr, nullptr);
        return false;
    }
    if (!ipc.sendIpcMessage(message))
    {
        VQC_LOG_DEBUG('E', "%s", failureText);
        return false;
    }
    return true;
}
} // namespace

// Takes over the message whatever it returns. Without a send event the message is destroyed; if
// only the signalling fails, it stays in the queue although false is returned. A caller must
// therefore not free or reuse it after a failure.
bool ApiIpc::sendIpcMessage(CIpcMessage* message)
{
    {
        CAutoLock guard(m_lock);
        if (m_pSendEvent == nullptr)
        {
            VQC_LOG_DEBUG('E', "Null send event pointer");
            message->destroyIpcMessage();
            return false;
        }
        m_sendQueue.push_back(message);
    }
    // Signalled after the lock is released, as the handler it wakes takes the same lock.
    long result = m_pSendEvent->SetEvent(false);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", result, nullptr, "SendIpc");
        return false;
    }
    return true;
}

// Sends one message per call, oldest first. With three queued, the first and second calls re-arm
// the event and the third has nothing left to re-arm for. A message that fails to be written is
// not put back in the queue.
void ApiIpc::sendIpcCallbackHandler()
{
    CIpcMessage* message = nullptr;
    bool more = false;
    {
        CAutoLock guard(m_lock);
        // Senders and this handler both set the event, so a wake-up can find the queue already
        // empty.
        if (m_sendQueue.empty())
        {
            return;
        }
        message = m_sendQueue.front();
        m_sendQueue.pop_front();
        // Read under the lock together with the removal; the write below runs without the lock, so
        // a slow transport doesn't hold up senders.
        more = !m_sendQueue.empty();
    }
    if (more)
    {
        // Re-arming the send event is a wake-up only; the queue is drained again on the next send.
        static_cast<void>(m_pSendEvent->SetEvent(false));
    }
    if (m_pTransport != nullptr)
    {
        long result = m_pTransport->writeIpc(*message, nullptr);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CIpcTransport::writeIpc", result, nullptr, nullptr);
            result = startInitIpcTimer(false);
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ApiIpc::startInitIpcTimer", result, nullptr, nullptr);
            }
        }
    }
    else
    {
        // A message is logged as a request only if it is not itself a response and carries a
        // response handle.
        bool response = message->isResponse();
        VQC_LOG_DEBUG('W',
                      "Agent IPC connection is down. Dropping Agent bound message. ID '%s', Type '%d', Request '%s', "
                      "Response '%s'.",
                      CStringUtils::IpcMessageIdToString(message->getMessageId(), true).c_str(),
                      static_cast<int>(message->getMessageType()),
                      yesNo(!response && message->getResponseHandle() != 0), yesNo(response));
    }
    // The handler owns the message once it is off the queue, so it is destroyed after a write, a
    // failed write and a drop alike.
    message->destroyIpcMessage();
}

// True means that the request was queued, not that the agent received or answered it.
bool ApiIpc::requestCurrentState()
{
    if (!m_bConnected)
    {
        VQC_LOG_DEBUG('E', "Not connected to Agent.");
        return false;
    }
    long result = 0;
    CStateTlv request(result, CIpcResponseInfo::GenericResponseCB());
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CStateTlv::CStateTlv", result, nullptr, nullptr);
        return false;
    }
    return queueMessage(*this, request, "ApiIpc::sendIpcMessage failed, unable to request current state");
}

bool ApiIpc::requestSessionInfo()
{
    if (!m_bConnected)
    {
        VQC_LOG_DEBUG('E', "Not connected to Agent.");
        return false;
    }
    long result = 0;
    CSessionInfoTlv request(result, CIpcResponseInfo::GenericResponseCB());
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSessionInfoTlv::CSessionInfoTlv", result, nullptr, nullptr);
        return false;
    }
    // Remembers whether the request was queued. The early returns above leave the previous value
    // in place.
    m_bSessionInfoRequested =
        queueMessage(*this, request, "ApiIpc::sendIpcMessage failed, unable to request session info");
    return m_bSessionInfoRequested;
}

// Unlike the two requests above, the command is built without a response callback.
bool ApiIpc::sendCommand(IPC_MESSAGE_ID id)
{
    if (!m_bConnected)
    {
        VQC_LOG_DEBUG('E', "Not connected to Agent.");
        return false;
    }
    long result = 0;
    CSessionCommandTlv command(result, id);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSessionCommandTlv::CSessionCommandTlv", result, nullptr, nullptr);
        return false;
    }
    return queueMessage(*this, command, "ApiIpc::sendIpcMessage failed, unable to send command");
}

// The caller keeps its message; a copy is queued because the send handler destroys what it takes
// off the queue. There is no connection check here, so without a transport the copy is queued and
// then dropped by the handler.
long ApiIpc::SendIpcMessageToAgent(const CIpcMessage& message)
{
    CIpcMessage* copy = nullptr;
    long result = message.copyIpcMessage(copy);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIpcMessage::copyIpcMessage", result, nullptr, nullptr);
        return result;
    }
    if (!sendIpcMessage(copy))
    {
        VQC_LOG_DEBUG('E', "ApiIpc::sendIpcMessage failed, unable to send message to Agent");
        return APIIPC_ERROR_UNKNOWN;
    }
    return 0;
}
