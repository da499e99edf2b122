#include "Api/ConnectMgr/Ipsec/IpsecRoad.h"

#include <memory>

#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Attempt/IAttemptCoordinator.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/Forms/CertificateSteps.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/StartParams.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Api/ConnectMgr/Transport/GroupSelection.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

IpsecRoad::IpsecRoad(AttemptContext& context, GatewayLink& link, GroupSelection& groups, TokenPages& tokenPages,
                     CertificateSteps& certSteps, AgentReplies& replies, SsoSession& ssoSession, Teardown& teardown)
    : m_context(context), m_link(link), m_groups(groups), m_tokenPages(tokenPages), m_certSteps(certSteps),
      m_replies(replies), m_ssoSession(ssoSession), m_teardown(teardown)
{
}

USER_AUTH_METHOD IpsecRoad::userAuthMethodFor(const std::string& methodText)
{
    if (methodText == HostProfile::AuthMethodIKE_RSA)
    {
        return USER_AUTH_METHOD_IKE_RSA;
    }
    if (methodText == HostProfile::AuthMethodIKE_ECDSA)
    {
        return USER_AUTH_METHOD_IKE_ECDSA;
    }
    if (methodText == HostProfile::AuthMethodEAP_MD5)
    {
        return USER_AUTH_METHOD_EAP_MD5;
    }
    if (methodText == HostProfile::AuthMethodEAP_MSCHAPv2)
    {
        return USER_AUTH_METHOD_EAP_MSCHAPV2;
    }
    if (methodText == HostProfile::AuthMethodEAP_GTC)
    {
        return USER_AUTH_METHOD_EAP_GTC;
    }
    return USER_AUTH_METHOD_EAP_AGGREGATE;
}

long IpsecRoad::connectIkev2(const std::string& host, bool backupHost, bool notifyAgent)
{
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 2); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 2, "Connecting to host '%s', Notify Agent '%s'", host.c_str(),
                        notifyAgent ? "YES" : "NO");
    }
    long status = 0;
    if (notifyAgent)
    {
        std::shared_ptr<ProfileMgr> profiles = m_context.getProfileMgr();
        status = m_link.NotifyAgentOfConnectHostCB(profiles != nullptr ? profiles->GetHostAddressFromName(host) : host,
                                                   true);
    }
    else if (status = m_link.processNotifyAgentConnectResponse(false);
             status != 0 && status != CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processNotifyAgentConnectResponse", status, nullptr, nullptr);
    }
    if (status == CONNECTMGR_ERROR_NO_RESPONSE_FROM_AGENT || status == CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
    {
        return handleRefusal(host, status);
    }
    return sendStartParams(host, backupHost);
}

long IpsecRoad::handleRefusal(const std::string& host, long status)
{
    const CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON reason =
        m_context.attempt().agentNotifyResponse().connectStopReason;
    const bool backupLeft = m_context.request().hasBackupHosts();
    if (reason == CNotifyAgentPreTunnelTlv::CONNECT_STOP_AGENT_REFUSED)
    {
        VQC_LOG_DEBUG('I', "Delaying the IKEv2 VPN connection as the management tunnel is terminating");
        m_context.clock().sleepMs(GatewayLink::kMgmtTunnelTerminatingDelayMs);
        m_context.request().setConnectRequestActive(false);
        return m_context.coordinator().connectRequest(m_context.request().getConnectHost(),
                                                      m_context.isUsingEventModel(), true)
                   ? 0
                   : CONNECTMGR_ERROR_UNKNOWN;
    }
    if (reason != CNotifyAgentPreTunnelTlv::CONNECT_STOP_SERVER_UNREACHABLE && backupLeft)
    {
        if (m_context.isUsingEventModel())
        {
            return m_context.coordinator().queueNextIkev2Backup() ? 0 : CONNECTMGR_ERROR_UNKNOWN;
        }
        const long next = connectToNextIkev2BackupHost();
        if (next != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::connectToNextIkev2BackupHost", next, nullptr, nullptr);
        }
        return next;
    }
    m_context.attempt().setConnectFailureKind(1);
    MsgWithArg message("Unable to contact %1$s.");
    message.addArgument(host);
    m_context.notice(message, MsgType_Warn);
    VQC_LOG_DEBUG('E', "Unable to contact %s\n%s", host.c_str(), m_context.data().getLastErrorText().c_str());
    m_link.showConnectError(m_context.data().getLastErrorText(), false);
    return status;
}

long IpsecRoad::sendStartParams(const std::string& host, bool backupHost)
{
    long status = 0;
    StartParams params;
    m_context.host().setStandaloneConnection(true);
    m_context.attempt().setConnectionType(Attempt::kConnectionTypeIpsec);
    m_certSteps.setMultiCertReplySent(false);
    m_tokenPages.reset();
    m_context.aggAuth().clearAggAuthMarker();
    static_cast<void>(m_context.data().setOpcode(ConnectIfcData::OP_POST));
    const std::string preferenceHost = backupHost ? m_context.request().getConnectHost() : host;

    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (preferences.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    if (status = preferences->loadPreferencesForHost(preferenceHost, m_context.host().getVpnTunnelScope()); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferencesForHost", status, nullptr, nullptr);
        return status;
    }
    std::shared_ptr<ProfileMgr> profiles = m_context.getProfileMgr();
    const HostProfile* entry = profiles != nullptr ? profiles->getHostProfile(preferenceHost) : nullptr;
    if (entry == nullptr || entry->getPrimaryProtocol() != HostProfile::ProtocolIPsec)
    {
        VQC_LOG_DEBUG('E', "Protocol not IPsec in connectIkev2");
        return GLOBAL_ERROR_UNKNOWN;
    }
    params.userAuthMethod = userAuthMethodFor(entry->getAuthMethodDuringIKENegotiation());
    if (params.userAuthMethod != USER_AUTH_METHOD_IKE_RSA && params.userAuthMethod != USER_AUTH_METHOD_IKE_ECDSA)
    {
        params.ikeIdentity = entry->getIKEIdentity();
    }
    params.friendlyHostName = m_context.request().getConnectHost();
    params.gatewayUrl = backupHost ? host : entry->getHostAddress();
    m_context.data().setURL(params.gatewayUrl);
    const CIPAddr& primary = m_context.data().getPrimaryHostAddr();
    const CIPAddr& secondary = m_context.data().getSecondaryHostAddr();
    params.primaryAddress = primary.isZero() ? "" : primary.getIPAddrStr();
    params.secondaryAddress = secondary.isZero() ? "" : secondary.getIPAddrStr();
    params.invokedByCode = m_context.getInvokedByCode();
    params.profileName = preferences->getCurrentProfile();
    params.vpnType = PROTOCOL_TYPE_IPSEC;
    if (status = m_context.agent().SendStartParams(params); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::SendStartParams", status, nullptr, nullptr);
    }
    return status;
}

long IpsecRoad::connectToNextIkev2BackupHost()
{
    const std::string next = m_context.request().getNextBackupServer();
    m_link.showBackupServerAttemptMsg(m_context.data().getHost(), next);
    m_context.data().setHost(next);
    m_context.request().setConnectHostCurrent(next);
    std::string groupSelect;
    std::string groupAccess;
    m_groups.getGroupInfo(groupSelect, groupAccess, false);
    if (!groupAccess.empty())
    {
        m_context.aggAuth().SetInitXMLParameters(groupSelect, groupAccess);
    }
    const long status = connectIkev2(next, true, true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::connectIkev2", status, nullptr, nullptr);
        if (const long reported = m_link.HandleConnectFailures(m_context.data().getURL()); reported != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::HandleConnectFailures", reported, nullptr, nullptr);
        }
        m_context.host().setState(DISCONNECTED, m_context.host().getCurrentVPNState(), VPNSS_NORMAL, false, false);
    }
    return status;
}

bool IpsecRoad::hasIkev2BackupHosts()
{
    return m_context.attempt().connectionType() == Attempt::kConnectionTypeIpsec &&
           m_context.request().hasBackupHosts();
}

long IpsecRoad::AttemptBackupServers(bool queue)
{
    if (!m_context.request().hasBackupHosts())
    {
        return CONNECTMGR_ERROR_NO_BACKUP_HOSTS;
    }
    if (queue)
    {
        return m_context.coordinator().queueNextIkev2Backup() ? 0 : CONNECTMGR_ERROR_UNKNOWN;
    }
    const long status = connectToNextIkev2BackupHost();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::connectToNextIkev2BackupHost", status, nullptr, nullptr);
    }
    return status;
}

long IpsecRoad::restartIpsecAuthentication(const std::string& group)
{
    // The agent keeps its exchange with the gateway; the new group goes to the
    // gateway in a fresh init document relayed through the agent.
    m_context.clearPendingUserPreferences();
    m_tokenPages.reset();
    m_ssoSession.cleanupSsoData();
    m_context.aggAuth().SetInitXMLParameters(group, "");
    std::string document = m_context.aggAuth().CreateInitXMLusingCachedAggAuthVersion();
    const long status = m_replies.sendAggAuthResponseToAgent(document, false, true, false);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAggAuthResponseToAgent", status, nullptr, nullptr);
    }
    return status;
}
