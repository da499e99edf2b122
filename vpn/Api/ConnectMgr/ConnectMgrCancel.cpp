#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "StatusCodes.h"

// Cancel of a running authentication (immediate and deferred), logout, the reset
// of the attempt's objects and the disconnect request with its reason.

long ConnectMgr::cancelUserAuth(bool defer)
{
    if (!m_request.markAuthCancelled())
    {
        return 0;
    }
    if (defer)
    {
        // The attempt's data is the manager's thread's: the cancel event empties
        // its single-sign-on values there, not on the thread that cancels.
        if (!activateConnectEvent(EVENT_CANCEL_AUTH))
        {
            cleanupSsoDataOfUnauthenticated();
            VQC_LOG_DEBUG('E', "Failed to activate connect event");
            return CONNECTMGR_ERROR_UNEXPECTED;
        }
        return 0;
    }
    cleanupSsoDataOfUnauthenticated();
    setConnectRequestActive(false);
    if (isAggAuthEnabled() && m_connectIfcData.getProtocolType() == PROTOCOL_TYPE_SSL)
    {
        m_connectIfcData.clearNimbrelData();
        if (long status = requestLogout("User canceled authentication."); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::requestLogout", status, nullptr, nullptr);
        }
    }
    if (!m_agentIfc.disconnect())
    {
        VQC_LOG_DEBUG('W', "AgentIfc::disconnect failed");
    }
    VQC_LOG_DEBUG('I', "Authentication cancelled");
    const bool updateMessage = m_clientIfc.getConnectPromptInfo().isCanceled() ||
                               !m_context.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    m_clientIfc.setState(DISCONNECTED, m_clientIfc.getCurrentVPNState(), VPNSS_NORMAL, updateMessage, false);
    m_attempt.setUsePrimaryAddress(true);
    const long status = sendCancelNotice();
    if (status == 0)
    {
        m_aggAuth.Clear();
        m_connectIfcData.clearAuthCookie();
    }
    return status;
}

void ConnectMgr::cleanupSsoDataOfUnauthenticated()
{
    if (!m_connectIfcData.hasAuthCookie())
    {
        cleanupSsoData();
    }
}

void ConnectMgr::handleDeferredCancel()
{
    cleanupSsoDataOfUnauthenticated();
    VQC_LOG_DEBUG('I', "Authentication cancelled");
    bool expired = false;
    if (isLastConnectType(ConnectPromptType_SsoExternalBrowser) && isConnectRequestActive())
    {
        expired = m_connectIfcData.isSsoAuthPollTimeExpired();
    }
    stopSsoAuthPollTimer();
    setConnectRequestActive(false);
    if (isAggAuthEnabled())
    {
        m_connectIfcData.clearNimbrelData();
        if (long status = requestLogout("User canceled authentication."); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::requestLogout", status, nullptr, nullptr);
        }
    }
    if (!m_agentIfc.disconnect())
    {
        VQC_LOG_DEBUG('W', "AgentIfc::disconnect failed");
    }
    // The agent hears of the cancel before the application sees its end: an
    // application that ends on the DISCONNECTED state detaches from the agent.
    if (long status = sendCancelNotice(); status == 0)
    {
        m_aggAuth.Clear();
        m_connectIfcData.clearAuthCookie();
        cancelAuthIdleTimer();
    }
    else
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendCancelNotice", status, nullptr, nullptr);
    }
    const bool updateMessage = m_clientIfc.getConnectPromptInfo().isCanceled() || (isAuthCancelled() && !expired);
    m_clientIfc.setState(DISCONNECTED, m_clientIfc.getCurrentVPNState(), VPNSS_NORMAL, updateMessage, false);
    m_attempt.setUsePrimaryAddress(true);
}

long ConnectMgr::sendCancelNotice()
{
    const IPC_MESSAGE_ID id = m_request.getConnectFailureReason() == CONNECT_FAILURE_REASON_GENERIC
                                  ? IPC_MSG_NAPT_CONNECT_FAILURE
                                  : IPC_MSG_NAPT_CONNECT_CANCELED;
    long status = 0;
    CNotifyAgentPreTunnelTlv notice(status, id);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv", status, nullptr, nullptr);
        return status;
    }
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 3); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 3, "CNotifyAgentPreTunnelTlv request message ID '%s'",
                        CStringUtils::IpcMessageIdToString(id, true).c_str());
    }
    if (status = m_agentIfc.sendPreTunnelNotification(notice); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::sendPreTunnelNotification", status, nullptr, nullptr);
    }
    return status;
}

long ConnectMgr::requestLogout(const std::string& reason)
{
    const NETENV_STATE netEnv = m_clientIfc.getCurrentNetEnvState();
    if (netEnv == static_cast<NETENV_STATE>(1) || netEnv == static_cast<NETENV_STATE>(2))
    {
        VQC_LOG_DEBUG('I', "No network connectivity, skipping logout request.");
        return 0;
    }
    if (!isAggAuthEnabled())
    {
        IConnectIfc* conversation = getConnectIfc();
        const long status =
            conversation != nullptr ? conversation->requestLogout(m_connectIfcData) : CONNECTMGR_ERROR_NULL_POINTER;
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::requestLogout", status, nullptr, nullptr);
        }
        return status;
    }
    const SecureString<std::string> document(m_aggAuth.CreateLogoutXML(reason));
    if (m_connectIfcData.getProtocolType() == PROTOCOL_TYPE_IPSEC)
    {
        // The agent relays the document to the gateway in its reply to the
        // pending request.
        const long status = sendAggAuthResponseToAgent(document, false, true, false);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAggAuthResponseToAgent", status, nullptr, nullptr);
        }
        return status;
    }
    if (m_connectIfcData.getProtocolType() != PROTOCOL_TYPE_SSL || m_attempt.conversation() == nullptr)
    {
        // Without a conversation there is no session to end.
        return 0;
    }
    m_connectIfcData.setAggAuthRequest(document);
    const long status = m_attempt.conversation()->send(m_connectIfcData);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::send", status, nullptr, nullptr);
    }
    return status;
}

void ConnectMgr::resetConnection(bool clearSuppressPopups)
{
    setConnectIfc(nullptr);
    m_connectPrompt.reset();
    m_pSDIMgr = std::make_unique<SDIMgr>(m_clientIfc);
    clearPendingUserPreferences();
    m_connectIfcData.reset();
    m_bannerText.clear();
    m_pLocalRequest.reset();
    m_alternativeProfileName.clear();
    if (clearSuppressPopups)
    {
        m_context.unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
}

long ConnectMgr::Disconnect(VPNDisconnectReason reason)
{
    setVpnDisconnectReason(reason);
    return resetConnectMgr();
}

long ConnectMgr::resetConnectMgr()
{
    long status = 0;
    if (m_attempt.connectionType() == kConnectionTypeIpsec && !m_agentIfc.disconnect())
    {
        status = CONNECTMGR_ERROR_UNKNOWN;
    }
    m_attempt.setConnectionType(kConnectionTypeNone);
    m_request.SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON_NONE);
    return status;
}

void ConnectMgr::setVpnDisconnectReason(VPNDisconnectReason reason)
{
    m_request.setVpnDisconnectReason(reason);
}

VPNDisconnectReason ConnectMgr::getVpnDisconnectReason()
{
    return m_request.getVpnDisconnectReason();
}

void ConnectMgr::SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON reason)
{
    m_request.SetConnectFailureReasonFromAgent(reason);
}

std::string ConnectMgr::GetCaptivePortalDetectedMsg()
{
    return m_clientIfc.getCaptivePortalDetectedMsg();
}

void ConnectMgr::setQuarantinedReconnect(bool reconnect)
{
    m_request.setQuarantinedReconnect(reconnect);
}
