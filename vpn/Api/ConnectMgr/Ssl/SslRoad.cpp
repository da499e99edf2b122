/*
 * Carries an SSL attempt from the agent's consent to the first gateway request, and prepares
 * further rounds. connect settles the exchange with the agent first, and the status of that
 * exchange decides whether it fails, restarts, sends the request or goes straight to examining the
 * reply. reconnect sends nothing: it drops the old connection object and returns an outcome with
 * the host and notify flag for the next round.
 */
#include "Api/ConnectMgr/Ssl/SslRoad.h"

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Attempt/StepOutcome.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

SslRoad::SslRoad(AttemptContext& context, GatewayLink& link, TokenPages& tokenPages)
    : m_context(context), m_link(link), m_tokenPages(tokenPages)
{
}

StepOutcome SslRoad::connect(Attempt& attempt, const std::string& host, bool notifyAgent)
{
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 2); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 2, "Connecting to host '%s', Notify Agent '%s'", host.c_str(),
                        notifyAgent ? "YES" : "NO");
    }
    m_tokenPages.reset();
    long status = 0;
    if (notifyAgent)
    {
        status = m_link.NotifyAgentOfConnectHostCB(m_context.hostAddressOf(host), true);
    }
    else
    {
        status = m_link.processNotifyAgentConnectResponse(true);
    }
    if (status == CTRANSPORT_ERROR_USER_CANCELED)
    {
        // The request's cancel ended the exchange: nothing goes to the gateway.
        return StepOutcome::failed(status);
    }
    // Logging does not end the attempt: apart from a missing answer, these errors still let the
    // request below go out.
    if (status != 0 && status != CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processNotifyAgentConnectResponse", status, nullptr, nullptr);
    }
    // Only this reason leads to a wait and a restart. A denial for another reason skips the
    // request and goes on to ExamineReply, as does a missing answer.
    if (status == CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT &&
        attempt.history().agentNotifyResponse().connectStopReason ==
            CNotifyAgentPreTunnelTlv::CONNECT_STOP_AGENT_REFUSED)
    {
        VQC_LOG_DEBUG('I', "Delaying the SSL VPN connection as the management tunnel is terminating");
        m_context.clock().sleepMs(GatewayLink::kMgmtTunnelTerminatingDelayMs, attempt.request());
        return StepOutcome::restartAt(m_context.attempt().hosts().getConnectHost(), true);
    }
    if (status != CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT && status != CONNECTMGR_ERROR_NO_RESPONSE_FROM_AGENT)
    {
        m_context.setStandaloneConnection(true);
        attempt.setConnectionType(Attempt::kConnectionTypeSsl);
        static_cast<void>(attempt.data().setOpcode(ConnectIfcData::OP_GET));
        attempt.data().setUsePrimaryAddress(attempt.history().usePrimaryAddress());
        // Set before the connect call, so the mark is in place while that call runs.
        if (attempt.data().getProtocolType() == PROTOCOL_TYPE_IPSEC)
        {
            attempt.setAgentConnectIfcRequestPending(true);
        }
        if (status = m_link.doConnectIfcConnect(false); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::doConnectIfcConnect", status, nullptr, nullptr);
            return StepOutcome::failed();
        }
    }
    return StepOutcome::next(StepId::ExamineReply);
}

StepOutcome SslRoad::reconnect(Attempt& attempt, const std::string& host, int aggAuthVersion)
{
    // A new connection with changed data: another address, another host, another
    // document. Each one is bounded where it is asked for, so this ends.
    attempt.setConnectIfc(nullptr);
    long urlStatus = 0;
    const URL oldUrl(urlStatus, m_context.hostAddressOf(host));
    std::string oldHost = oldUrl.getHostFragment();
    const URL& url = attempt.data().getURLObject();
    std::string newHost = url.getHostFragment();
    // The old host loses its port for the comparison: "gw:8443" becomes "gw", and "[::1]:8443"
    // becomes "[::1]", as erasing from at + 1 keeps the bracket. Brackets are tested first because
    // a plain search for a colon would stop inside an IPv6 address.
    if (!url.getPort().empty())
    {
        if (oldHost.starts_with("["))
        {
            if (const std::string::size_type at = oldHost.find("]:"); at != std::string::npos)
            {
                oldHost.erase(at + 1);
            }
        }
        else if (const std::string::size_type at = oldHost.find(':'); at != std::string::npos)
        {
            oldHost.erase(at);
        }
    }
    const bool notify = oldHost != newHost;
    // The port is appended only after the comparison; added earlier, it would make an unchanged
    // host look different.
    if (notify && !url.getPort().empty())
    {
        newHost += ":" + url.getPort();
    }
    m_context.unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    return StepOutcome::connectSsl(newHost, notify, aggAuthVersion);
}
