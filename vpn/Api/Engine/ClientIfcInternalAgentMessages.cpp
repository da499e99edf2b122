/*
 * Sorts the agent's messages by ID to the connection manager, the SCEP interface or the host's
 * event callback, and passes statistics between the agent link and the event manager. A disconnect
 * raised locally is built as the same kind of event and takes the same callback as the agent's
 * own. The statistics calls share one readiness gate, statsReady, which has to succeed before they
 * touch the agent link.
 */
#include <memory>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/ClientIfcInternal.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/IEngineHost.h"
#include "Api/Engine/SCEPIfc.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/CEventNotificationTlv.h"
#include "StatusCodes.h"

// The agent messages the agent link hands to the engine, the statistics the
// application asks for, and the locally raised "disconnected" notification.

bool ClientIfcInternal::handleIpcMessage(CIpcMessage* message)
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
        // These five messages are work for the connection manager. The result tells the agent link
        // whether it took the message.
        return holdForConnectMgr(*message);
    case IPC_MSG_SCEP:
        return processSCEPIpcMessage(message);
    case IPC_MSG_EVENT_NOTIFICATION:
        processEventNotification(message);
        // An event counts as handled even if it cannot be parsed; processEventNotification logs
        // that itself.
        return true;
    default:
        VQC_LOG_DEBUG('E', "Unknown IPC message ID '%s'", CStringUtils::IpcMessageIdToString(id, true).c_str());
        return false;
    }
}

bool ClientIfcInternal::holdForConnectMgr(const CIpcMessage& message)
{
    // The connection manager copies what its thread handles later: the agent link
    // reuses its frame once this returns.
    const long status = m_pConnectMgr == nullptr ? GLOBAL_ERROR_NULL_POINTER
                                                 : m_pConnectMgr->SetInboundIpcMessage(&message, isUsingEventModel());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("handleIpcMessage", 'E', "ConnectMgr::SetInboundIpcMessage", status, nullptr, nullptr);
        return false;
    }
    return true;
}

// False means only that there is no SCEP interface. An error while processing is logged, and the
// message still counts as handled.
bool ClientIfcInternal::processSCEPIpcMessage(CIpcMessage* message)
{
    if (m_pScepIfc == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPIfc::processIpcMessage", GLOBAL_ERROR_NULL_POINTER, nullptr, nullptr);
        return false;
    }
    if (long status = m_pScepIfc->ProcessIpcMessage(message); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPIfc::ProcessIpcMessage", status, nullptr, nullptr);
    }
    return true;
}

void ClientIfcInternal::processEventNotification(CIpcMessage* message)
{
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL IPC Message");
        return;
    }
    long status = 0;
    // The constructor reports parse errors through status, so the notification must not be used
    // before that check.
    auto notification = std::make_shared<CEventNotificationTlv>(status, *message);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CEventNotificationTlv::CEventNotificationTlv", status, nullptr, nullptr);
        return;
    }
    m_pHost->EventNotificationInternalCB(notification);
}

// Creating the event and setting its code share one status: the code is set only if creation
// worked, and a single check then covers both steps. Nothing is sent to the agent.
void ClientIfcInternal::signalDisconnectedToEventNtfctnThread()
{
    long status = 0;
    auto notification = std::make_shared<CEventNotificationTlv>(status);
    if (status == 0)
    {
        status = notification->SetEventCode(CEventNotificationTlv::EVENT_TUNNEL_DISCONNECTED);
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CEventNotificationTlv::CEventNotificationTlv", status, nullptr, nullptr);
        return;
    }
    m_pHost->EventNotificationInternalCB(notification);
}

bool ClientIfcInternal::requestImportLocalization(std::string /*name*/, const std::vector<unsigned char>& /*data*/)
{
    VQC_LOG_DEBUG('I', "Import API not supported");
    return false;
}

// The caller's name is passed in so that the log shows the statistics method and not this helper.
// Callers use m_pAgentIfc without a test after true, so a ready service has to imply an agent
// link.
bool ClientIfcInternal::statsReady(const char* function)
{
    if (!isVPNServiceReady())
    {
        VQC_LOG_DEBUG_AS(function, 'W', "%s", sm_notReady);
        return false;
    }
    displayAgentAttachMessage();
    return true;
}

void ClientIfcInternal::startStats()
{
    if (statsReady(__func__))
    {
        m_pAgentIfc->setDeliverStats(true);
    }
}

void ClientIfcInternal::stopStats()
{
    if (statsReady(__func__))
    {
        m_pAgentIfc->setDeliverStats(false);
    }
}

void ClientIfcInternal::resetStats()
{
    if (statsReady(__func__))
    {
        m_pAgentIfc->resetStats();
    }
}

void ClientIfcInternal::getStats()
{
    if (statsReady(__func__))
    {
        // The figures are not returned to the caller; they go to the application through the event
        // manager.
        VPNStats stats = m_pAgentIfc->getStats();
        setStats(stats);
    }
}

void ClientIfcInternal::setStats(VPNStats& stats)
{
    if (isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "%s", sm_notReady);
        return;
    }
    // The event manager gets a pointer to the caller's object, in getStats a local variable, so
    // the pointer holds good only during this call.
    m_pEventMgr->setStats(&stats);
}

void ClientIfcInternal::exportStats(const std::string& path)
{
    // Asks only for an agent link, not for a ready service as the other statistics calls do.
    if (m_pAgentIfc == nullptr)
    {
        VQC_LOG_DEBUG('W', "%s", sm_notReady);
        return;
    }
    static_cast<void>(getAgentIfc(false)->exportStats(path));
}

bool ClientIfcInternal::IsNimbrelTokenVerified() const
{
    return m_pConnectMgr != nullptr && m_pConnectMgr->getConnectIfcData().isNimbrelTokenVerified();
}
