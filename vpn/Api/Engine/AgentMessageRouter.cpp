/*
 * Sorts the messages passed on by the agent link by their id and gives each to one of three
 * receivers: the connection manager, certificate enrollment or the application object. Failures
 * are logged here and reach the caller at most as false. The "disconnected" notification is built
 * locally instead of being parsed from a message, but it ends in the same host callback as the
 * agent's own notifications.
 */
#include "Api/Engine/AgentMessageRouter.h"

#include <memory>

#include "Api/ConnectMgr/IConnectMgr.h"
#include "Api/Engine/IEngineHost.h"
#include "Api/Engine/IEngineService.h"
#include "Api/Engine/SCEPIfc.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/CEventNotificationTlv.h"
#include "StatusCodes.h"

// Both slots are bound by reference, so a manager created after this constructor is still seen.
// The slots must outlive this object, and each use checks them for null again.
AgentMessageRouter::AgentMessageRouter(IEngineService& service, IEngineHost& host,
                                       const std::unique_ptr<IConnectMgr>& connectMgr,
                                       const std::unique_ptr<SCEPIfc>& scepIfc)
    : m_service(service), m_host(host), m_pConnectMgr(connectMgr), m_pScepIfc(scepIfc)
{
}

bool AgentMessageRouter::handleIpcMessage(CIpcMessage* message)
{
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL IPC Message");
        return false;
    }
    const IPC_MESSAGE_ID id = message->getMessageId();
    switch (id)
    {
    case IPC_MSG_USER_AUTHENTICATION:
    case IPC_MSG_REQUEST_DNLDR_ARGS:
    case IPC_MSG_REDIRECT:
    case IPC_MSG_API_CMD_WARN_CERT_EXPIRY:
    case IPC_MSG_REQUEST_DNLDR_ARGS_MGMT:
        return holdForConnectMgr(*message);
    case IPC_MSG_SCEP:
        return processSCEPIpcMessage(message);
    case IPC_MSG_EVENT_NOTIFICATION:
        processEventNotification(message);
        // True says that the id belongs here; a notification that cannot be parsed is logged by
        // the callee and still counts as taken.
        return true;
    default:
        VQC_LOG_DEBUG('E', "Unknown IPC message ID '%s'", CStringUtils::IpcMessageIdToString(id, true).c_str());
        return false;
    }
}

bool AgentMessageRouter::holdForConnectMgr(const CIpcMessage& message)
{
    // The connection manager copies what its thread handles later: the agent link
    // reuses its frame once this returns.
    const long status = m_pConnectMgr == nullptr
                            ? GLOBAL_ERROR_NULL_POINTER
                            : m_pConnectMgr->SetInboundIpcMessage(&message, m_service.isUsingEventModel());
    // An empty slot yields GLOBAL_ERROR_NULL_POINTER above, so a missing manager and a refused
    // message share this one failure path.
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("handleIpcMessage", 'E', "ConnectMgr::SetInboundIpcMessage", status, nullptr, nullptr);
        return false;
    }
    return true;
}

bool AgentMessageRouter::processSCEPIpcMessage(CIpcMessage* message)
{
    const long status = m_pScepIfc == nullptr ? GLOBAL_ERROR_NULL_POINTER : m_pScepIfc->ProcessIpcMessage(message);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPIfc::processIpcMessage", status, nullptr, nullptr);
        return false;
    }
    return true;
}

void AgentMessageRouter::processEventNotification(CIpcMessage* message)
{
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL IPC Message");
        return;
    }
    long status = 0;
    // The constructor reports failure through status, so the object may be used only when that is
    // still 0. Shared ownership lets the receiver keep it beyond this call.
    auto notification = std::make_shared<CEventNotificationTlv>(status, *message);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CEventNotificationTlv::CEventNotificationTlv", status, nullptr, nullptr);
        return;
    }
    m_host.EventNotificationInternalCB(notification);
}

void AgentMessageRouter::signalDisconnectedToEventNtfctnThread()
{
    long status = 0;
    auto notification = std::make_shared<CEventNotificationTlv>(status);
    if (status == 0)
    {
        status = notification->SetEventCode(CEventNotificationTlv::EVENT_TUNNEL_DISCONNECTED);
    }
    // Covers both steps: the event code is set only after a successful construction, so status
    // holds the first failure.
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CEventNotificationTlv::CEventNotificationTlv", status, nullptr, nullptr);
        return;
    }
    m_host.EventNotificationInternalCB(notification);
}
