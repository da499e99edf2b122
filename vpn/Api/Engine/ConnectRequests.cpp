/*
 * Decides whether a connect request may go ahead and hands it to the connection manager; it also
 * carries disconnect, cancel and the choice of tunnel group. A connect runs under the response
 * lock through three gates, which are permission, choice of host and hand-over, and the first
 * refusal stops the rest. The refusing step leaves m_bConnectRefusalKeepsState behind to tell
 * connect() whether the state may be reported as DISCONNECTED. Connect and group selection share
 * the capability and Always On checks, while disconnect and cancel check just that the service is
 * ready.
 */
#include "Api/Engine/ConnectRequests.h"

#include "Api/Config/ProfileMgr.h"
#include "Api/ConnectMgr/IConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/EngineNotices.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/HeadendSelector.h"
#include "Api/Engine/HostsService.h"
#include "Api/Engine/IConnectRequestsReports.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

namespace
{
constexpr const char* kNotReady = "Called when API service not ready.";

// Gives the closing words of the connection-requested log message. The literals are static, so the
// pointer stays valid, and an unlisted value still yields text and not null.
const char* initiatorText(unsigned int initiator)
{
    switch (initiator)
    {
    case ConnectInitiator_Agent:
        return "by the VPN agent";
    case ConnectInitiator_AutoConnect:
        return "because the auto connect on start preference is enabled";
    case ConnectInitiator_User:
        return "by the user";
    case ConnectInitiator_ManagementTunnel:
        return "to establish a management VPN tunnel";
    case ConnectInitiator_GroupList:
        return "to show the secure gateway's groups";
    default:
        return "for an unknown reason";
    }
}

const char* protocolText(ConnectProtocolType protocol)
{
    return protocol == PROTOCOL_TYPE_SSL ? "SSL" : protocol == PROTOCOL_TYPE_IPSEC ? "IPsec" : "Unknown";
}
} // namespace

// The unique_ptr parameters are bound as references, since they cannot be copied. The engine keeps
// ownership and may fill or reset them later, which is why the methods test them for null at the
// time of use. The owner must outlive this object.
ConnectRequests::ConnectRequests(IConnectRequestsReports& reports, EngineNotices& notices, HostsService& hosts,
                                 HeadendSelector& headendSelection, const std::unique_ptr<EventMgr>& eventMgr,
                                 const std::unique_ptr<AgentIfc>& agentIfc,
                                 const std::unique_ptr<IConnectMgr>& connectMgr, CManualLock& responseLock,
                                 const bool& usingEventModel)
    : m_reports(reports), m_notices(notices), m_hosts(hosts), m_headendSelection(headendSelection),
      m_pEventMgr(eventMgr), m_pAgentIfc(agentIfc), m_pConnectMgr(connectMgr), m_responseLock(responseLock),
      m_bUsingEventModel(usingEventModel)
{
}

// Takes host by value because the steps below trim it or replace it with the automatically
// selected one; the caller's string is not touched.
bool ConnectRequests::connect(std::string host, unsigned int initiator)
{
    // Held until return, so a connect and a tunnel group choice cannot interleave.
    CAutoLock guard(m_responseLock);
    // The last error and the popup suppression belong to the previous attempt and are cleared
    // before the new one can set its own.
    m_reports.setLastVpnError(VPNError_None);
    m_reports.unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    // Read before startConnect and passed down, so the whole attempt works from one answer even if
    // the agent's pending flag changes on the way.
    const bool requestedByAgent = m_pAgentIfc != nullptr && m_pAgentIfc->isConnectRequestPending();
    if (!startConnect(host, initiator, requestedByAgent))
    {
        // The two "please wait" refusals leave the state alone; every other refusal
        // ends the request the way a failed attempt does. A tunnel that is up stays
        // up: reporting DISCONNECTED would end the session as if the agent had.
        const bool tunnelUp = m_pAgentIfc != nullptr && m_pAgentIfc->isTunnelActive();
        if (!m_bConnectRefusalKeepsState && !tunnelUp)
        {
            // When the service is not ready the previous state is given as UNKNOWN and not asked
            // for.
            m_reports.setState(DISCONNECTED, m_reports.isVPNServiceReady() ? m_reports.getCurrentVPNState() : UNKNOWN,
                               VPNSS_NORMAL, false, false, false);
        }
        return false;
    }
    return true;
}

bool ConnectRequests::startConnect(std::string& host, unsigned int initiator, bool requestedByAgent)
{
    // Cleared first, or a "please wait" refusal from an earlier request would keep the state on a
    // later, unrelated failure.
    m_bConnectRefusalKeepsState = false;
    if (host.empty())
    {
        VQC_LOG_DEBUG('W', "Attempt to connect to empty host.");
        CUserNoticeData data(std::string("Please enter a secure gateway to connect to."), MsgType_Ephemeral_Alert,
                             false, true, true, false);
        m_reports.notice(data);
        return false;
    }
    // Trimming comes after the empty test, so a host of blanks alone passes that test and reaches
    // the gates as an empty string.
    host = CStringUtils::removeLeadingAndTrailingWhitespaces(host);
    // The order matters: && stops at the first false, so no host is chosen for a request that is
    // not permitted and nothing is handed over for a host that is not allowed.
    return mayConnect(initiator, requestedByAgent) && chooseHost(host) && handOver(host, initiator, requestedByAgent);
}

// Runs the checks from the most basic to the most specific: service, capability, connection
// manager, running request, agent link, agent request. The later ones use objects the earlier ones
// have vouched for.
bool ConnectRequests::mayConnect(unsigned int initiator, bool requestedByAgent)
{
    if (!m_reports.isVPNServiceReady())
    {
        VQC_LOG_DEBUG_AS("startConnect", 'W', "%s", kNotReady);
        return false;
    }
    if (!hasConnectCapabilities() || !m_pAgentIfc->isIpcConnected())
    {
        VQC_LOG_DEBUG_AS("startConnect", 'I', "Connect button - no connect");
        notifyNoConnect();
        return false;
    }
    if (m_pConnectMgr == nullptr)
    {
        VQC_LOG_RETURN_CODE_AS("startConnect", 'E', "ConnectMgr", CONNECTMGR_ERROR_NOT_INITIALIZED, nullptr, nullptr);
        return false;
    }
    if (m_pConnectMgr->isConnectRequestActive())
    {
        // The notice is for a person who pressed connect twice; a request from the agent gets the
        // log line alone.
        if (!requestedByAgent)
        {
            CUserNoticeData data(std::string("Connect already in progress. Please wait."), MsgType_Error, false, false,
                                 false, false);
            m_reports.notice(data);
        }
        VQC_LOG_DEBUG_AS("startConnect", 'W', "Another connection request is active.");
        // Points the event manager back at the host of the running request, since the refused one
        // must not appear as active.
        m_pEventMgr->setActiveHost(m_pConnectMgr->getConnectHost());
        m_bConnectRefusalKeepsState = true;
        return false;
    }
    // Both kinds of automatic start share this hint. It goes out before the last two checks, so it
    // may be sent for a request that is then refused.
    if (initiator == ConnectInitiator_Agent || initiator == ConnectInitiator_AutoConnect)
    {
        VQC_LOG_DEBUG_AS("startConnect", 'I', "Connection initiated by agent; sending SHOWCONNECTING hint to UI.");
        m_reports.setWMHint(WMHint_ShowConnecting, WMHintReason_Connection);
    }
    if (!m_pAgentIfc->isConnectedToAgent())
    {
        VQC_LOG_DEBUG_AS("startConnect", 'W',
                         "Connection attempt failed because the API is not connected to the VPN service.");
        CUserNoticeData data(std::string("VPN Service not available."), MsgType_Warn, false, false, false, false);
        m_reports.notice(data);
        return false;
    }
    if (m_pAgentIfc->isAgentRequestPending())
    {
        VQC_LOG_DEBUG_AS("startConnect", 'W', "Connect requested while agent is processing a connect request.");
        CUserNoticeData data(std::string("Agent is processing a connect request. Please wait."), MsgType_Info, false,
                             false, false, false);
        m_reports.notice(data);
        // The agent's own request is still running, and a DISCONNECTED report from connect() would
        // cut across it.
        m_bConnectRefusalKeepsState = true;
        return false;
    }
    return true;
}

// Under automatic selection the typed host is replaced. Returns false when the request cannot go
// on with a host right now.
bool ConnectRequests::chooseHost(std::string& host)
{
    if (m_reports.isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION))
    {
        // Selection is started and this request ends here. Once isAutoConnectPostAHS() is true the
        // branch is skipped, so the follow-up connect uses the selected host and does not start
        // selection again.
        if (m_headendSelection.IsAHSCachingRestricted() && !m_headendSelection.isAutoConnectPostAHS())
        {
            m_headendSelection.startAHS(0, ProxyIfc(PROXY_TYPE_BASIC, false));
            return false;
        }
        // Replaced before the Always On check below, so it is the selected host that is tested and
        // not the one typed.
        host = m_reports.getDefaultHostName();
    }
    return !m_reports.isOperatingMode(OM_ALWAYS_ON) || alwaysOnAllows(host);
}

bool ConnectRequests::handOver(const std::string& host, unsigned int initiator, bool requestedByAgent)
{
    // Connections the user did not start (the agent's, the automatic ones) keep
    // their errors quiet.
    m_bSuppressConnectErrors = requestedByAgent || m_headendSelection.isAutoConnect();
    std::shared_ptr<ProfileMgr> profiles = m_hosts.getProfileMgr();
    // SSL is assumed when no profile manager exists.
    const ConnectProtocolType protocol = profiles != nullptr ? profiles->getProtocolType(host) : PROTOCOL_TYPE_SSL;
    // The active host is announced before the request starts, so listeners know the host by the
    // time its first events arrive.
    m_reports.deliverActiveHost(host, protocol, false);
    CAppLog::LogMessage(MID_QVXAPI_I_CONNECTION_REQUESTED, protocolText(protocol), host.c_str(),
                        initiatorText(initiator));
    // Set on each request, true or false, so a group-list request does not leave its mark on the
    // next ordinary connect.
    m_pConnectMgr->setGroupListOnly(initiator == ConnectInitiator_GroupList);
    if (!m_pConnectMgr->connectRequest(host, m_bUsingEventModel, true))
    {
        VQC_LOG_DEBUG_AS("startConnect", 'E', "ConnectMgr::connectRequest failed");
        return false;
    }
    return true;
}

// Permits a host just when the profile lists it. With no profile manager the answer is no, so
// under Always On a missing profile blocks the connection.
bool ConnectRequests::alwaysOnAllows(const std::string& host)
{
    std::shared_ptr<ProfileMgr> profiles = m_hosts.getProfileMgr();
    URL url;
    // Text that does not parse as a URL is still looked up, with no protocol and the entire text
    // as the host. The failed parse is cleared first so that none of its parts take part in the
    // lookup.
    if (url.setURL(host) != 0)
    {
        VQC_LOG_DEBUG('E', "Failed to parse URL '%s'.", host.c_str());
        url.clear();
        url.setProtocol(URL::URL_PROTOCOL_NONE);
        url.setHost(host);
    }
    else if (host.find('/') != std::string::npos && (profiles == nullptr || !profiles->IsHostInProfile(url)))
    {
        // A host with a group path is tried as a plain host name too.
        url.clear();
        // For "gw/sales", the parsed URL is looked up first; if it is missing, setHost gets the
        // text "gw/sales" with the path still in it, and the test below decides.
        url.setProtocol(URL::URL_PROTOCOL_NONE);
        url.setHost(host);
    }
    if (profiles != nullptr && profiles->IsHostInProfile(url))
    {
        return true;
    }
    VQC_LOG_DEBUG('W', "Always On enabled: SG '%s' not found in the profile, connection not allowed.", host.c_str());
    CUserNoticeData data(std::string("Connections to this secure gateway are not permitted."), MsgType_Info, false,
                         false, false, false);
    m_reports.notice(data);
    return false;
}

// Picks one of three reasons, tested in order: the application did not ask for the capability,
// another application holds it, or the service cannot be reached. The log gets the short form and
// the user the advice as well, except in the last case, where both are the same.
void ConnectRequests::notifyNoConnect()
{
    std::string text;
    std::string logged;
    if (!m_bFullCapabilitiesRequested && !m_reports.isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        logged = "Connect capability is unavailable. The function was not requested by this application.";
        text = logged + " Contact your system administrator.";
    }
    else if (m_pAgentIfc != nullptr && m_pAgentIfc->isIpcConnected())
    {
        logged = "Connect capability is unavailable. Another Varek Qorvel Client application acquired it.";
        text = logged + " Terminating the other application and restarting this application may resolve this issue. "
                        "Otherwise, contact your system administrator.";
    }
    else
    {
        logged = "Connect capability is unavailable because the VPN service is unavailable.";
        text = logged;
    }
    VQC_LOG_DEBUG('W', "%s", logged.c_str());
    CUserNoticeData data(text, MsgType_Error, false, false, false, false);
    m_reports.notice(data);
}

// Does not take m_responseLock, unlike connect() and setNewTunnelGroup(), so it can run while one
// of them holds it.
void ConnectRequests::disconnect(VPNDisconnectReason reason)
{
    if (!m_reports.isVPNServiceReady())
    {
        VQC_LOG_DEBUG('W', "%s", kNotReady);
        return;
    }
    VQC_LOG_DEBUG('I', "Disconnect requested.");
    if (m_pConnectMgr != nullptr)
    {
        // The manager is told before the agent. A failure here is logged and no more, because the
        // tunnel must still be taken down below.
        if (long status = m_pConnectMgr->Disconnect(reason); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::Disconnect", status, nullptr, nullptr);
        }
    }
    m_notices.displayAgentAttachMessage();
    // Any answer but Failed counts as accepted.
    if (m_pAgentIfc->disconnect() != AgentDisconnect::Failed)
    {
        const VPNState current = m_reports.getCurrentVPNState();
        // An established session moves to DISCONNECTING until a later report completes it. If the
        // state is already DISCONNECTED it stays so, since no teardown would follow to end a
        // DISCONNECTING state.
        m_reports.setState(current == DISCONNECTED ? DISCONNECTED : DISCONNECTING, current, VPNSS_NORMAL, true, false,
                           false);
        return;
    }
    VQC_LOG_DEBUG('E', "VPN disconnect request failed.");
    CUserNoticeData data(std::string("VPN disconnect request failed."), MsgType_Error, false, false, false, false);
    m_reports.notice(data);
}

// Ends user authentication in the connection manager and leaves both the reported state and the
// agent alone; a failure is logged but not shown to the user.
void ConnectRequests::cancel()
{
    if (!m_reports.isVPNServiceReady())
    {
        VQC_LOG_DEBUG('W', "%s", kNotReady);
        return;
    }
    VQC_LOG_DEBUG('I', "Cancel requested.");
    if (m_pConnectMgr != nullptr)
    {
        if (long status = m_pConnectMgr->cancelUserAuth(m_bUsingEventModel); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
        }
    }
}

// Takes one of two paths. With aggregate authentication the connection manager applies the group,
// after the same capability and Always On checks as a connect; otherwise the group is written into
// the prompt that is waiting for an answer.
bool ConnectRequests::setNewTunnelGroup(const std::string& group)
{
    CAutoLock guard(m_responseLock);
    if (m_pConnectMgr != nullptr && m_pConnectMgr->isAggAuthEnabled())
    {
        if (!m_reports.isVPNServiceReady())
        {
            VQC_LOG_DEBUG('W', "called when API service not ready\n");
            return false;
        }
        if (!hasConnectCapabilities() || !m_pAgentIfc->isIpcConnected())
        {
            VQC_LOG_DEBUG('I', "Tunnel group selection - no connect");
            notifyNoConnect();
            return false;
        }
        // Tests the host of the current connection, because a group choice brings no host of its
        // own.
        if (m_reports.isOperatingMode(OM_ALWAYS_ON) && !alwaysOnAllows(m_pConnectMgr->getConnectHost()))
        {
            return false;
        }
        if (long status = m_pConnectMgr->setNewTunnelGroup(group); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::setNewTunnelGroup", status, nullptr, nullptr);
            return false;
        }
        return true;
    }
    // The event manager is not asked during shutdown; that case and a missing prompt both end in
    // the refusal below.
    ConnectPromptInfo* pending = m_reports.isEventShutdown() ? nullptr : m_pEventMgr->getPendingConnectPromptInfo();
    if (pending == nullptr)
    {
        VQC_LOG_DEBUG('E', "setNewTunnelGroup failed: NULL ConnectPromptInfo");
        return false;
    }
    // Works on a copy, so a group the prompt rejects leaves the pending prompt as it was. The
    // changed copy is submitted as the user's answer.
    ConnectPromptInfo copy(*pending);
    if (!copy.setTunnelGroup(group))
    {
        VQC_LOG_DEBUG('E', "ConnectPromptInfo::setTunnelGroup failed");
        return false;
    }
    m_reports.setUserPrompt(copy);
    return true;
}

bool ConnectRequests::consumeInterfaceToken()
{
    return m_notices.consumeInterfaceToken(m_reports.isStandaloneConnection());
}

// Unlike hasConnectCapabilities(), a management connection does not count here.
bool ConnectRequests::hasFullCapabilities()
{
    if (consumeInterfaceToken())
    {
        return true;
    }
    return m_pAgentIfc != nullptr && m_pAgentIfc->isFullAgentConnection();
}

bool ConnectRequests::hasConnectCapabilities()
{
    // A true token answers at once and the agent is not asked, so true from this method does not
    // prove that an agent object exists.
    if (consumeInterfaceToken())
    {
        return true;
    }
    return m_pAgentIfc != nullptr && (m_pAgentIfc->isFullAgentConnection() || m_pAgentIfc->isMgmtAgentConnection());
}

// Leaves the interface token out: just the agent's own management connection counts, and no agent
// means false.
bool ConnectRequests::hasMgmtCapabilities()
{
    return m_pAgentIfc != nullptr && m_pAgentIfc->isMgmtAgentConnection();
}
