/*
 * Ends a VPN attempt that has no tunnel yet: it tells the agent, logs out of the gateway, clears
 * the attempt's objects and reports a failure. endAttempt is the full sequence: a logout under a
 * time limit, the single-sign-on logout, then resetConnection, which finishes in
 * resetBesideAttempt. The logout has to come first because it may travel over the conversation
 * that the reset drops. Nearly all state is reached through the shared AttemptContext, so a value
 * cleared by one step is gone for the next. Errors travel as status codes, where 0 also covers
 * "nothing had to be sent".
 */
#include "Api/ConnectMgr/Cancel/Teardown.h"

#include <memory>

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/RequestEndReport.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Api/ConnectMgr/Transport/IpsecRelay.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "StatusCodes.h"

// Only references are stored, so every collaborator passed in must outlive this object.
Teardown::Teardown(AttemptContext& context, IConnectMgrAgent& agent, AgentReplies& replies, TokenPages& tokenPages,
                   SsoSession& ssoSession, GatewayLink& link, IpsecRelay& relay)
    : m_context(context), m_agent(agent), m_replies(replies), m_tokenPages(tokenPages), m_ssoSession(ssoSession),
      m_link(link), m_relay(relay)
{
}

long Teardown::sendCancelNotice()
{
    // Only the generic reason selects the failure message; any other value goes out as a cancel.
    // The reason must therefore be read before resetConnectMgr or resetIpsecConnectionType forgets
    // it.
    const IPC_MESSAGE_ID id = m_context.agentFailureReason() == CONNECT_FAILURE_REASON_GENERIC
                                  ? IPC_MSG_NAPT_CONNECT_FAILURE
                                  : IPC_MSG_NAPT_CONNECT_CANCELED;
    long status = 0;
    // The constructor reports its failure through status, so the check below has to precede any
    // use of notice.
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
    if (status = m_agent.sendPreTunnelNotification(notice); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::sendPreTunnelNotification", status, nullptr, nullptr);
    }
    return status;
}

long Teardown::requestLogout(const std::string& reason)
{
    const NETENV_STATE netEnv = m_context.getCurrentNetEnvState();
    // Only these two states skip the logout. The 0 returned reads as success, so endAttempt logs
    // no warning and carries on with its reset.
    if (netEnv == NETENV_NO_CONNECTIVITY || netEnv == NETENV_NO_NETWORK_INTERFACE)
    {
        VQC_LOG_DEBUG('I', "No network connectivity, skipping logout request.");
        return 0;
    }
    if (!m_context.attempt().isAggAuthEnabled())
    {
        IConnectIfc* conversation = m_context.attempt().getConnectIfc();
        // A missing conversation is an error here, whereas the aggregate-authentication SSL path
        // further down returns 0 for it.
        const long status =
            conversation != nullptr ? conversation->requestLogout(m_context.data()) : CONNECTMGR_ERROR_NULL_POINTER;
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::requestLogout", status, nullptr, nullptr);
        }
        return status;
    }
    const SecureString<std::string> document(m_context.aggAuth().CreateLogoutXML(reason));
    // The route follows the protocol type in the attempt's data; sendAggAuthLogout chooses by the
    // attempt's connection type instead.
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
    // This test also guards the dereference below: past it, the conversation is known to be
    // non-null.
    if (m_context.data().getProtocolType() != PROTOCOL_TYPE_SSL || m_context.attempt().conversation() == nullptr)
    {
        // Without a conversation there is no session to end.
        return 0;
    }
    // send receives only the attempt's data, so the document has to be stored there first.
    m_context.data().setAggAuthRequest(document);
    const long status = m_context.attempt().conversation()->send(m_context.data());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::send", status, nullptr, nullptr);
    }
    return status;
}

// Unlike requestLogout, this neither checks network connectivity nor applies a time limit of its
// own.
long Teardown::sendAggAuthLogout(const std::string& reason)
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
    // kConnectionTypeNone ends up here too. After resetIpsecConnectionType has set it, a call
    // sends nothing and still returns 0, so a logout that must go out has to precede that reset.
    default:
        VQC_LOG_DEBUG('E', "Unknown Connection Type (%d)", m_context.attempt().connectionType());
        return 0;
    }
}

// The pending request goes out before the values are cleared, so anything it reads from them is
// still present.
void Teardown::cleanAfterConnect()
{
    m_context.sendPendingAgentConnectIfcRequest();
    m_context.data().clearAggAuthData();
}

void Teardown::resetConnection(bool clearSuppressPopups)
{
    // The conversation goes before the data it works on is reset.
    m_context.attempt().setConnectIfc(nullptr);
    m_context.attempt().connectPrompt().reset();
    m_context.data().reset();
    m_context.attempt().bannerText().clear();
    m_context.attempt().localRequest().reset();
    resetBesideAttempt(clearSuppressPopups);
}

void Teardown::resetBesideAttempt(bool clearSuppressPopups)
{
    m_tokenPages.renew();
    m_context.clearPendingUserPreferences();
    m_context.attempt().history().alternativeProfileName().clear();
    // False leaves the mode as it stands; it does not switch suppression on.
    if (clearSuppressPopups)
    {
        m_context.unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
}

long Teardown::resetConnectMgr()
{
    // The application's disconnect runs this on its own thread: the path is read
    // and set in the history, not through the attempt, which the manager's thread
    // may replace meanwhile.
    long status = 0;
    // The agent is asked only when the recorded type is IPsec, and only Failed counts as an error.
    if (m_context.history().connectionType() == Attempt::kConnectionTypeIpsec &&
        m_agent.disconnect() == AgentDisconnect::Failed)
    {
        status = CONNECTMGR_ERROR_UNKNOWN;
    }
    // Both values are cleared even if the disconnect failed. A first call may thus return
    // CONNECTMGR_ERROR_UNKNOWN, while a second finds no IPsec type, does not ask the agent again
    // and returns 0.
    m_context.history().setConnectionType(Attempt::kConnectionTypeNone);
    m_context.forgetAgentFailureReason();
    return status;
}

long Teardown::requestLogoutWithinTheBound(const std::string& reason)
{
    // The fresh token keeps an abort of the request from stopping its own logout. The deadline is
    // absolute: a call at 10.000 s on the steady clock must end by 10.750 s. The lambda holds
    // reason by reference, so it must not be kept beyond this call.
    return m_context.attempt().runEndLogout(std::make_shared<const CAbortToken>(),
                                            std::chrono::steady_clock::now() + kLogoutLimit,
                                            [this, &reason] { return requestLogout(reason); });
}

// A failed logout is only logged as a warning; the remaining steps run regardless. Passing false
// to the reset keeps pop-up suppression as it was.
void Teardown::endAttempt(const std::string& logoutReason)
{
    // The failure is reported once the logout returns: a silent gateway holds it
    // back by the bound at most.
    if (const long status = requestLogoutWithinTheBound(logoutReason); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::requestLogout", status, nullptr, nullptr);
    }
    m_ssoSession.handleSsoLogout();
    resetConnection(false);
}

// Does the same job as resetConnectMgr but through the attempt, so the attempt must stay in place
// meanwhile. A failed disconnect is logged, not returned.
void Teardown::resetIpsecConnectionType()
{
    if (m_context.attempt().connectionType() == Attempt::kConnectionTypeIpsec &&
        m_agent.disconnect() == AgentDisconnect::Failed)
    {
        VQC_LOG_DEBUG('W', "Unable to ask the agent to disconnect the IPsec tunnel.");
    }
    m_context.attempt().setConnectionType(Attempt::kConnectionTypeNone);
    m_context.forgetAgentFailureReason();
}

void Teardown::reportFailedAttempt(const std::string& host, const std::string& contactedUrl)
{
    VQC_LOG_DEBUG('E', "Connection failed.");
    // A failed attempt closes its request.
    m_context.attempt().history().recordFailedAttempt(host, m_context.clock().nowSeconds());
    m_context.closeRequest(m_context.attempt().request());
    // The host's address is looked up only when contactedUrl is empty.
    const std::string address = contactedUrl.empty() ? m_context.hostAddressOf(host) : contactedUrl;
    // A failure to tell the agent is logged only, so the notices and DISCONNECTED still follow.
    if (long status = m_link.HandleConnectFailures(address); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::HandleConnectFailures", status, nullptr, nullptr);
    }
    // At most one proxy notice is shown, the most definite first: a detected proxy, then a
    // required one, then a possible one. With both agent flags set, only the "not supported"
    // warning appears.
    if (m_context.isOperatingMode(OM_ALWAYS_ON) && m_context.getCurrentNetEnvState() == NETENV_AUTH_PROXY_DETECTED)
    {
        CAppLog::LogMessage(MID_QVXAPI_W_ALWAYS_ON_WITH_PROXY_DETECTED);
        m_context.notice("Connecting via a proxy is not supported with Always On.", MsgType_Info);
    }
    else if (m_context.attempt().history().agentNotifyResponse().hostRequiresProxyWithAlwaysOn)
    {
        CAppLog::LogMessage(MID_QVXAPI_W_ALWAYS_ON_WITH_PROXY_CONFIGURED);
        m_context.notice("Connecting via a proxy is not supported with Always On.", MsgType_Warn);
    }
    else if (m_context.attempt().history().agentNotifyResponse().hostMightRequireProxyWithAlwaysOn)
    {
        CAppLog::LogMessage(MID_QVXAPI_W_ALWAYS_ON_WITH_POSSIBLE_PROXY);
        m_context.notice("It may be necessary to connect via a proxy, which is not supported with Always On.",
                         MsgType_Warn);
    }
    {
        // The end the engine takes is this attempt's request's, whatever opened since.
        const RequestEndReport report(m_context.attempt().shareRequest(), RequestEndReport::Kind::Failure);
        // The braces keep report alive just for this call. ConnectMgr::requestThisDisconnectedEnds
        // looks for a current report and otherwise takes the request of the attempt in place,
        // which could be a newer one.
        m_context.setState(DISCONNECTED, false, false);
    }
    // Set in the history rather than on the attempt, and only after the failure has been reported.
    m_context.attempt().history().setUsePrimaryAddress(true);
}
