#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Attempt/IAttemptCoordinator.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Ipsec/AgentReplies.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Api/ConnectMgr/Transport/IpsecRelay.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "StatusCodes.h"

CancelAndLogout::CancelAndLogout(AttemptContext& context, AgentReplies& replies, TokenPages& tokenPages,
                                 SsoSession& ssoSession, GatewayLink& link, IpsecRelay& relay)
    : m_context(context), m_replies(replies), m_tokenPages(tokenPages), m_ssoSession(ssoSession), m_link(link),
      m_relay(relay)
{
}

long CancelAndLogout::cancelUserAuth(bool defer)
{
    if (!m_context.request().markAuthCancelled())
    {
        return 0;
    }
    if (defer)
    {
        // The attempt's data is the manager's thread's: the cancel event empties
        // its single-sign-on values there, not on the thread that cancels.
        if (!m_context.coordinator().queueCancel())
        {
            cleanupSsoDataOfUnauthenticated();
            VQC_LOG_DEBUG('E', "Failed to activate connect event");
            return CONNECTMGR_ERROR_UNEXPECTED;
        }
        return 0;
    }
    cleanupSsoDataOfUnauthenticated();
    m_context.request().setConnectRequestActive(false);
    if (m_context.attempt().isAggAuthEnabled() && m_context.data().getProtocolType() == PROTOCOL_TYPE_SSL)
    {
        m_context.data().clearNimbrelData();
        if (long status = requestLogout("User canceled authentication."); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::requestLogout", status, nullptr, nullptr);
        }
    }
    if (!m_context.agent().disconnect())
    {
        VQC_LOG_DEBUG('W', "AgentIfc::disconnect failed");
    }
    VQC_LOG_DEBUG('I', "Authentication cancelled");
    const bool updateMessage = m_context.host().getConnectPromptInfo().isCanceled() ||
                               !m_context.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    m_context.host().setState(DISCONNECTED, m_context.host().getCurrentVPNState(), VPNSS_NORMAL, updateMessage, false);
    m_context.attempt().setUsePrimaryAddress(true);
    const long status = sendCancelNotice();
    if (status == 0)
    {
        m_context.aggAuth().Clear();
        m_context.data().clearAuthCookie();
    }
    return status;
}

void CancelAndLogout::cleanupSsoDataOfUnauthenticated()
{
    if (!m_context.data().hasAuthCookie())
    {
        m_ssoSession.cleanupSsoData();
    }
}

void CancelAndLogout::handleDeferredCancel()
{
    cleanupSsoDataOfUnauthenticated();
    VQC_LOG_DEBUG('I', "Authentication cancelled");
    bool expired = false;
    if (m_context.request().isLastConnectType(ConnectPromptType_SsoExternalBrowser) &&
        m_context.request().isConnectRequestActive())
    {
        expired = m_context.data().isSsoAuthPollTimeExpired();
    }
    m_context.coordinator().stopSsoAuthPollTimer();
    m_context.request().setConnectRequestActive(false);
    if (m_context.attempt().isAggAuthEnabled())
    {
        m_context.data().clearNimbrelData();
        if (long status = requestLogout("User canceled authentication."); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::requestLogout", status, nullptr, nullptr);
        }
    }
    if (!m_context.agent().disconnect())
    {
        VQC_LOG_DEBUG('W', "AgentIfc::disconnect failed");
    }
    // The agent hears of the cancel before the application sees its end: an
    // application that ends on the DISCONNECTED state detaches from the agent.
    if (long status = sendCancelNotice(); status == 0)
    {
        m_context.aggAuth().Clear();
        m_context.data().clearAuthCookie();
        m_context.coordinator().cancelAuthIdleTimer();
    }
    else
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendCancelNotice", status, nullptr, nullptr);
    }
    const bool updateMessage =
        m_context.host().getConnectPromptInfo().isCanceled() || (m_context.request().isAuthCancelled() && !expired);
    m_context.host().setState(DISCONNECTED, m_context.host().getCurrentVPNState(), VPNSS_NORMAL, updateMessage, false);
    m_context.attempt().setUsePrimaryAddress(true);
}

long CancelAndLogout::sendCancelNotice()
{
    const IPC_MESSAGE_ID id = m_context.request().getConnectFailureReason() == CONNECT_FAILURE_REASON_GENERIC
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
    if (status = m_context.agent().sendPreTunnelNotification(notice); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::sendPreTunnelNotification", status, nullptr, nullptr);
    }
    return status;
}

long CancelAndLogout::requestLogout(const std::string& reason)
{
    const NETENV_STATE netEnv = m_context.host().getCurrentNetEnvState();
    if (netEnv == NETENV_NO_CONNECTIVITY || netEnv == NETENV_NO_NETWORK_INTERFACE)
    {
        VQC_LOG_DEBUG('I', "No network connectivity, skipping logout request.");
        return 0;
    }
    if (!m_context.attempt().isAggAuthEnabled())
    {
        IConnectIfc* conversation = m_context.attempt().getConnectIfc();
        const long status =
            conversation != nullptr ? conversation->requestLogout(m_context.data()) : CONNECTMGR_ERROR_NULL_POINTER;
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::requestLogout", status, nullptr, nullptr);
        }
        return status;
    }
    const SecureString<std::string> document(m_context.aggAuth().CreateLogoutXML(reason));
    if (m_context.data().getProtocolType() == PROTOCOL_TYPE_IPSEC)
    {
        // The agent relays the document to the gateway in its reply to the
        // pending request.
        const long status = m_replies.sendAggAuthResponseToAgent(document, false, true, false);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAggAuthResponseToAgent", status, nullptr, nullptr);
        }
        return status;
    }
    if (m_context.data().getProtocolType() != PROTOCOL_TYPE_SSL || m_context.attempt().conversation() == nullptr)
    {
        // Without a conversation there is no session to end.
        return 0;
    }
    m_context.data().setAggAuthRequest(document);
    const long status = m_context.attempt().conversation()->send(m_context.data());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::send", status, nullptr, nullptr);
    }
    return status;
}

long CancelAndLogout::sendAggAuthLogout(const std::string& reason)
{
    const SecureString<std::string> document(m_context.aggAuth().CreateLogoutXML(reason));
    m_context.data().setAggAuthRequest(document);
    switch (m_context.attempt().connectionType())
    {
    case Attempt::kConnectionTypeSsl:
        if (const long status = m_link.doConnectIfcConnect(true); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::doConnectIfcConnect", status, nullptr, nullptr);
            return status;
        }
        return 0;
    case Attempt::kConnectionTypeIpsec:
        return m_relay.sendAggAuthLogoutIkev2(document);
    default:
        VQC_LOG_DEBUG('E', "Unknown Connection Type (%d)", m_context.attempt().connectionType());
        return 0;
    }
}

void CancelAndLogout::resetConnection(bool clearSuppressPopups)
{
    m_context.attempt().setConnectIfc(nullptr);
    m_context.attempt().connectPrompt().reset();
    m_tokenPages.renew();
    m_context.clearPendingUserPreferences();
    m_context.data().reset();
    m_context.attempt().bannerText().clear();
    m_context.attempt().localRequest().reset();
    m_context.attempt().alternativeProfileName().clear();
    if (clearSuppressPopups)
    {
        m_context.unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
}

long CancelAndLogout::resetConnectMgr()
{
    long status = 0;
    if (m_context.attempt().connectionType() == Attempt::kConnectionTypeIpsec && !m_context.agent().disconnect())
    {
        status = CONNECTMGR_ERROR_UNKNOWN;
    }
    m_context.attempt().setConnectionType(Attempt::kConnectionTypeNone);
    m_context.request().SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON_NONE);
    return status;
}

void CancelAndLogout::endAttempt(const std::string& logoutReason)
{
    if (const long status = requestLogout(logoutReason); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::requestLogout", status, nullptr, nullptr);
    }
    m_ssoSession.handleSsoLogout();
    resetConnection(false);
}
