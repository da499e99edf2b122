#include <algorithm>
#include <chrono>
#include <thread>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/Ipsec/AgentReplies.h"
#include "Api/ConnectMgr/Ipsec/AgentRequests.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/CApiCommandTlv.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "Common/TLV/CRedirectTlv.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "CommonCrypt/CDataCrypt.h"
#include "StatusCodes.h"

// The agent's messages for the connection manager on the IPsec path: how they
// enter and are queued, the dispatch of the user-authentication requests, the
// certificate requests, the redirect, and the replies, each bound to the request
// it answers. Every value of a user-authentication message travels enciphered.

namespace
{
// The wait for the manager's thread to create its loop event.
constexpr unsigned kThreadStartGraceMs = 500;
} // namespace

long ConnectMgr::SetInboundIpcMessage(const CIpcMessage* message, bool useEventModel)
{
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "ConnectMgr SetInboundIpcMessage: pIpcMessage set to NULL");
        return GLOBAL_ERROR_NULL_POINTER;
    }
    if (useEventModel && !AgentRequests::shouldSendToThread(*message))
    {
        // While a downloader runs, the view taken as it started answers at once (the
        // manager's thread waits for that downloader); at other times the attempt
        // may be changing on that thread, and the request waits for it.
        if (long status = 0; m_posture.dnldrArgs().answerFromView(*message, status))
        {
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::processDnldrArgsRequest", status, nullptr, nullptr);
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::processIpcMessage", status, nullptr, nullptr);
            }
            return status;
        }
    }
    if (useEventModel)
    {
        if (const long status = addIpcMessage(*message); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::addIpcMessage", status, nullptr, nullptr);
            return status;
        }
        if (!m_events.exists())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(kThreadStartGraceMs));
        }
        static_cast<void>(activateConnectEvent(EVENT_IPC_MESSAGE));
        return 0;
    }
    const long status = m_agentRequests.processIpcMessage(*message);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processIpcMessage", status, nullptr, nullptr);
    }
    return status;
}

long ConnectMgr::addIpcMessage(const CIpcMessage& message)
{
    CAutoLock guard(m_lock);
    CIpcMessage* copy = nullptr;
    if (const long status = message.copyIpcMessage(copy); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIpcMessage::copyIpcMessage", status, nullptr, nullptr);
        return status;
    }
    if (!m_ipcMessages.empty())
    {
        VQC_LOG_DEBUG('I', "adding IPC message to queue that already has %u element(s)",
                      static_cast<unsigned>(m_ipcMessages.size()));
    }
    m_ipcMessages.push(copy);
    return 0;
}

long ConnectMgr::getAndClearIpcMessage(CIpcMessage*& message)
{
    CAutoLock guard(m_lock);
    message = nullptr;
    if (!m_ipcMessages.empty())
    {
        message = m_ipcMessages.front();
        m_ipcMessages.pop();
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Certificate requests

// ---------------------------------------------------------------------------
// Redirect
