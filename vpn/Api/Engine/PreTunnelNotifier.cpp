/*
 * Stamps pre-tunnel notifications and passes them on to the IPC endpoint, and provides two static
 * helpers for the request and its answer: one readies a reusable event, the other logs the message
 * id.
 */
#include "Api/Engine/PreTunnelNotifier.h"

#include "Api/Engine/ApiIpc.h"
#include "Api/Engine/IEngineService.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"

long PreTunnelNotifier::sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification)
{
    CAutoLock guard(m_lock);
    // The mode is asked for at each call, so the stamp follows the mode at the time of sending.
    const VPN_TUNNEL_SCOPE scope =
        m_service.isOperatingMode(OM_MANAGEMENT_TUNNEL) ? VPN_TUNNEL_SCOPE_MANAGEMENT : VPN_TUNNEL_SCOPE_USER;
    long status = notification.SetVpnTunnelScope(scope);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::SetVpnTunnelScope", status, nullptr, nullptr);
        return status;
    }
    status = m_endpoint.sendPreTunnelNotification(notification);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ApiIpc::sendPreTunnelNotification", status, nullptr, nullptr);
    }
    return status;
}

long PreTunnelNotifier::readyAnswerEvent(std::unique_ptr<CCEvent>& slot, CCEvent*& event)
{
    if (slot == nullptr)
    {
        long status = 0;
        // The constructor reports failure through status, so the new event stays local until that
        // is zero. After a failure the next call finds the slot still empty and tries again.
        auto made = std::make_unique<CCEvent>(status, -1, CCEvent::READ_HANDLE, nullptr);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", status, nullptr, nullptr);
            return status;
        }
        slot = std::move(made);
    }
    event = slot.get();
    // The slot keeps ownership; the caller gets a borrowed pointer that is good while the slot
    // holds the event.
    static_cast<void>(event->ResetEvent());
    return 0;
}

void PreTunnelNotifier::logRequestId(IPC_MESSAGE_ID id)
{
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 3); !c.empty())
    {
        VQC_LOG_VERBOSE_AS("sendPreTunnelNotification", 'I', c, 3, "CNotifyAgentPreTunnelTlv request message ID '%s'",
                           CStringUtils::IpcMessageIdToString(id, true).c_str());
    }
}
