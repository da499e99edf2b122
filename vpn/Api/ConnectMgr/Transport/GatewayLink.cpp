/*
 * Tells the agent which gateway is contacted, sends the requests to that gateway and reports how
 * they failed. NotifyAgentOfConnectHostCB stores the agent's answer in the attempt's history, and
 * processNotifyAgentConnectResponse reads it from there and hands it to the conversation. Once
 * that has succeeded, the init document is in the attempt's data and doConnectIfcConnect can send
 * it. Failures go back to the agent through HandleConnectFailures and to the user through the
 * notices. The pop-up suppression is an operating mode of the context; a flag here remembers
 * whether a status poll set it.
 */
#include "Api/ConnectMgr/Transport/GatewayLink.h"

#include <memory>

#include "Api/Config/HostProfile.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

GatewayLink::GatewayLink(AttemptContext& context, IConnectMgrAgent& agent) : m_context(context), m_agent(agent) {}

// Runs in a fixed order: notify, check for a cancel, store the answer, process it, then prepare
// the first request. Host names and the init document change only after the step before them has
// given its result.
long GatewayLink::NotifyAgentOfConnectHostCB(const std::string& host, bool determineProxy)
{
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 2); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 2, "Notifying Agent of connect host '%s'", host.c_str());
    }
    // A protocol type other than IPsec is reported to the agent as SSL.
    const std::string protocol = m_context.data().getProtocolType() == PROTOCOL_TYPE_IPSEC ? HostProfile::ProtocolIPsec
                                                                                           : HostProfile::ProtocolSSL;
    // The wait for the agent's answer asks the request's token: a cancel before it
    // sends no notice, one during it ends it at once.
    const long notified = m_agent.notifyAgentOfConnectHost(host, m_context.getActiveProfile(), protocol, determineProxy,
                                                           m_context.attempt().request().shareAbortToken());
    // Checked before the status is looked at, so that a wait ended by the cancel is not logged as
    // an agent that failed to answer, and the history keeps its earlier answer.
    if (m_context.attempt().isStopped())
    {
        // The cancel's to end, whatever the agent answered.
        return CTRANSPORT_ERROR_USER_CANCELED;
    }
    if (notified != 0)
    {
        CAppLog::LogMessage(MID_QVXAPI_E_NO_CONNECT_NOTIFY_RESPONSE, host.c_str());
        // Only the flag is cleared; the other fields may still hold an earlier answer, so valid
        // must be checked before they are read. The processing below turns the cleared flag into
        // CONNECTMGR_ERROR_NO_RESPONSE_FROM_AGENT.
        m_context.attempt().history().agentNotifyResponse().valid = false;
    }
    else
    {
        m_context.attempt().history().agentNotifyResponse() = m_agent.getConnectNotifyResponse();
    }
    const long result = processNotifyAgentConnectResponse(determineProxy);
    if (result == 0)
    {
        // Made only now because processing the answer has just set the device identity parameters
        // on the same aggregate-authentication object.
        m_context.data().setAggAuthRequest(m_context.aggAuth().CreateInitXMLusingCachedAggAuthVersion());
        m_context.data().setUsePrimaryAddress(true);
        m_context.attempt().hosts().SetConnectHostFqdn(host);
        // A host other than the current one's address is a redirect's new gateway:
        // the notices from here on name it.
        if (CStringUtils::toLower(host) !=
            CStringUtils::toLower(m_context.hostAddressOf(m_context.attempt().hosts().GetConnectHostCurrent())))
        {
            // The comparison ignores case: if the current host's address is "GW1", a notify for
            // "gw1" leaves the current host alone, while "gw2" replaces it.
            m_context.attempt().hosts().setConnectHostCurrent(host);
        }
    }
    else if (result != CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processNotifyAgentConnectResponse", result, nullptr, nullptr);
        // The host name is still recorded when the agent answered but the answer could not be
        // processed. Without an answer it stays as it was, and so it does after a denial, which
        // skips this whole branch and is not logged as an error.
        if (result != CONNECTMGR_ERROR_NO_RESPONSE_FROM_AGENT)
        {
            m_context.attempt().hosts().SetConnectHostFqdn(host);
        }
    }
    return result;
}

long GatewayLink::processNotifyAgentConnectResponse(bool determineProxy)
{
    if (!m_context.attempt().history().agentNotifyResponse().valid)
    {
        VQC_LOG_DEBUG('E', "Invalid agent response");
        // The response type is set along with the returned status, so code that goes by the
        // attempt's data sees the missing answer too.
        m_context.data().setResponseType(ConnectIfcData::RT_NO_AGENT_RESPONSE);
        return CONNECTMGR_ERROR_NO_RESPONSE_FROM_AGENT;
    }
    // A reference into the history, not a copy: the stored answer must not be replaced while this
    // method still reads it.
    const AgentNotifyConnectResponse& answer = m_context.attempt().history().agentNotifyResponse();
    m_context.aggAuth().SetKLIdexParameters({{"platform-version", answer.platformVersion},
                                             {"device-type", answer.deviceType},
                                             {"unique-id", answer.deviceUniqueId},
                                             {"unique-id-global", answer.deviceGlobalUniqueId},
                                             {"computer-name", answer.deviceName}},
                                            answer.macAddresses);
    // The conversation builds the public-proxy list of the first request from the
    // answer's proxy list.
    IConnectIfc* conversation = m_context.attempt().getConnectIfc();
    // The device identity is already set at this point. The missing conversation is not logged
    // here; NotifyAgentOfConnectHostCB logs the returned status.
    if (conversation == nullptr)
    {
        return CONNECTMGR_ERROR_NULL_POINTER;
    }
    const long result = conversation->processNotifyAgentConnectResponse(
        answer.connectContinue, answer.connectStopReason, answer.primaryHostIPAddress, answer.secondaryHostIPAddress,
        answer.proxyString, answer.strapPublicKey, answer.strapDHPublicKey, answer.hostRequiresProxyWithAlwaysOn,
        answer.hostMightRequireProxyWithAlwaysOn, determineProxy, m_context.data());
    // A denial is the agent's decision and not a processing error, so it is returned without an
    // error line.
    if (result != 0 && result != CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::processNotifyAgentConnectResponse", result, nullptr, nullptr);
    }
    return result;
}

long GatewayLink::doConnectIfcConnect(bool send)
{
    // Nothing may be sent while the agent's own request is pending; the caller gets a status of
    // its own for this case and the conversation is not touched.
    if (m_context.attempt().isAgentConnectIfcRequestPending())
    {
        return CONNECTMGR_ERROR_NOT_IMPLEMENTED;
    }
    IConnectIfc* conversation = m_context.attempt().getConnectIfc();
    if (conversation == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::getConnectIfc", CONNECTMGR_ERROR_NULL_POINTER, nullptr, nullptr);
        m_context.notice("Failed to initialize connection subsystem.", MsgType_Error);
        return CONNECTMGR_ERROR_NULL_POINTER;
    }
    // The outcome lives in the attempt's classification, which processIfcData reads.
    if (send)
    {
        // A failed send or connect is logged and the method still returns 0. A caller must
        // therefore not take 0 as a sign that the gateway answered.
        if (const long status = conversation->send(m_context.data()); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::send", status, nullptr, nullptr);
        }
    }
    else if (const long status = conversation->connect(m_context.data()); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::connect", status, nullptr, nullptr);
    }
    return 0;
}

long GatewayLink::HandleConnectFailures(const std::string& hostAddress)
{
    const int kind = m_context.attempt().history().takeConnectFailureKind();
    // Kind 1 is the only one reported as a failure. It marks the request failed and passes
    // cancelled as false, which selects IPC_MSG_NAPT_CONNECT_FAILURE; another kind, such as 0 or
    // 2, gives IPC_MSG_NAPT_CONNECT_CANCELED and leaves the mark alone.
    if (kind == 1)
    {
        m_context.attempt().setConnectRequestFailed(true);
    }
    const long status = notifyAgentConnectFailed(hostAddress, kind != 1);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::notifyAgentConnectFailed", status, nullptr, nullptr);
    }
    return status;
}

long GatewayLink::notifyAgentConnectFailed(const std::string& hostAddress, bool cancelled)
{
    const IPC_MESSAGE_ID id = cancelled ? IPC_MSG_NAPT_CONNECT_CANCELED : IPC_MSG_NAPT_CONNECT_FAILURE;
    long status = 0;
    // The constructor reports its outcome through status, so the notice may be filled only after
    // the check below. Each later step also returns at its first failure, and a notice that lacks
    // its host or profile is not sent.
    CNotifyAgentPreTunnelTlv notice(status, id);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv", status, nullptr, nullptr);
        return status;
    }
    if (status = notice.SetHostAddress(hostAddress); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::SetHostAddress", status, nullptr, nullptr);
        return status;
    }
    if (status = notice.SetProfileName(m_context.getActiveProfile()); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::SetProfileName", status, nullptr, nullptr);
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

void GatewayLink::showBackupServerAttemptMsg(const std::string& failedHost, const std::string& backupHost)
{
    VQC_LOG_DEBUG('W', "Failed to contact %s.  Attempting to contact %s", failedHost.c_str(), backupHost.c_str());
    // The placeholders are numbered by argument, so the failed host must be added first and the
    // backup second, whatever order a translated text puts them in.
    MsgWithArg message("Failed contacting %1$s.  Trying backup %2$s");
    message.addArgument(failedHost);
    message.addArgument(backupHost);
    m_context.notice(message, MsgType_Warn);
}

void GatewayLink::showConnectError(const std::string& text, bool captivePortal)
{
    // Works in two steps: a restricted network may replace the text, type and portal flag, then
    // the pop-up setting may lower the type. In a restricted network with another state than those
    // tested, the caller's text stays.
    std::string message = text;
    MessageType type = captivePortal ? MsgType_Critical : MsgType_Error;
    if (m_context.isOperatingMode(OM_RESTRICTED_NETWORK))
    {
        VQC_LOG_DEBUG('W', "Attempt to connect failed when Agent detected a network issue.");
        const NETENV_STATE state = m_context.getCurrentNetEnvState();
        if (state == NETENV_WEB_AUTH_REQUIRED)
        {
            message = m_context.getCaptivePortalDetectedMsg();
            type = MsgType_Critical;
            captivePortal = true;
        }
        else if (state == NETENV_NO_CONNECTIVITY || state == NETENV_NO_NETWORK_INTERFACE)
        {
            message = "Could not connect to server.  Please verify Internet connectivity and server address.";
            type = MsgType_Error;
            // The flag follows the network state and not the caller. A call with captivePortal
            // true but no connectivity starts as critical, becomes an error here, and can then be
            // lowered to a warning below.
            captivePortal = false;
        }
    }
    // Must come after the network state was applied, since that can change the flag. A captive
    // portal notice keeps its critical type even when pop-ups are suppressed, because the user has
    // to act on it.
    if (!captivePortal && m_context.suppressConnectionErrorPopups())
    {
        m_context.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        type = MsgType_Warn;
    }
    m_context.notice(message, type);
}

void GatewayLink::suppressPopupsForSsoPoll()
{
    m_context.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    // Remembers that the mode was set for the poll, so that ending the poll does not lift a
    // suppression set elsewhere, as showConnectError does.
    m_ssoPollSuppressesPopups = true;
}

void GatewayLink::endSsoPollPopupSuppression()
{
    // Without the flag this does nothing, so it may be called at the end of a login that never
    // polled, or twice in a row.
    if (m_ssoPollSuppressesPopups)
    {
        m_context.unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        m_ssoPollSuppressesPopups = false;
    }
}

void GatewayLink::forgetSsoPollPopupSuppression()
{
    // Drops only the flag and leaves the operating mode as it is; a later
    // endSsoPollPopupSuppression then changes nothing.
    m_ssoPollSuppressesPopups = false;
}
