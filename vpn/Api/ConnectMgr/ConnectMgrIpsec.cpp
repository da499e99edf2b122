#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/StartParams.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

// The IPsec (IKEv2) attempt: the agent runs the exchange with the gateway; the
// client tells it the host, hands it the start parameters, and moves on to the
// backup hosts when the agent refuses the host or reports the connection failed.

USER_AUTH_METHOD ConnectMgr::userAuthMethodFor(const std::string& methodText)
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

long ConnectMgr::connectIkev2(const std::string& host, bool backupHost, bool notifyAgent)
{
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 2); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 2, "Connecting to host '%s', Notify Agent '%s'", host.c_str(),
                        notifyAgent ? "YES" : "NO");
    }
    long status = 0;
    if (notifyAgent)
    {
        std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
        status = NotifyAgentOfConnectHostCB(profiles != nullptr ? profiles->GetHostAddressFromName(host) : host, true);
    }
    else if (status = m_sslRoad.processNotifyAgentConnectResponse(false);
             status != 0 && status != CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processNotifyAgentConnectResponse", status, nullptr, nullptr);
    }
    if (status == CONNECTMGR_ERROR_NO_RESPONSE_FROM_AGENT || status == CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
    {
        const CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON reason = m_agentNotifyResponse.connectStopReason;
        const bool backupLeft = m_request.hasBackupHosts();
        if (reason == CNotifyAgentPreTunnelTlv::CONNECT_STOP_AGENT_REFUSED)
        {
            VQC_LOG_DEBUG('I', "Delaying the IKEv2 VPN connection as the management tunnel is terminating");
            clock().sleepMs(kMgmtTunnelTerminatingDelayMs);
            setConnectRequestActive(false);
            return connectRequest(getConnectHost(), m_context.isUsingEventModel(), true) ? 0 : CONNECTMGR_ERROR_UNKNOWN;
        }
        if (reason != CNotifyAgentPreTunnelTlv::CONNECT_STOP_SERVER_UNREACHABLE && backupLeft)
        {
            if (m_context.isUsingEventModel())
            {
                return activateConnectEvent(EVENT_NEXT_IKEV2_BACKUP) ? 0 : CONNECTMGR_ERROR_UNKNOWN;
            }
            const long next = connectToNextIkev2BackupHost();
            if (next != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::connectToNextIkev2BackupHost", next, nullptr, nullptr);
            }
            return next;
        }
        {
            CAutoLock guard(m_lock);
            m_attempt.setConnectFailureKind(1);
        }
        MsgWithArg message("Unable to contact %1$s.");
        message.addArgument(host);
        m_clientIfc.notice(message, MsgType_Warn);
        VQC_LOG_DEBUG('E', "Unable to contact %s\n%s", host.c_str(), m_connectIfcData.getLastErrorText().c_str());
        m_replyLoop.showConnectError(m_connectIfcData.getLastErrorText(), false);
        return status;
    }

    StartParams params;
    m_clientIfc.setStandaloneConnection(true);
    m_attempt.setConnectionType(kConnectionTypeIpsec);
    setMultiCertReplySent(false);
    m_tokenPages.reset();
    m_aggAuth.clearAggAuthMarker();
    static_cast<void>(m_connectIfcData.setOpcode(ConnectIfcData::OP_POST));
    const std::string preferenceHost = backupHost ? getConnectHost() : host;

    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (preferences.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    if (status = preferences->loadPreferencesForHost(preferenceHost, m_clientIfc.getVpnTunnelScope()); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferencesForHost", status, nullptr, nullptr);
        return status;
    }
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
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
    params.friendlyHostName = getConnectHost();
    params.gatewayUrl = backupHost ? host : entry->getHostAddress();
    m_connectIfcData.setURL(params.gatewayUrl);
    const CIPAddr& primary = m_connectIfcData.getPrimaryHostAddr();
    const CIPAddr& secondary = m_connectIfcData.getSecondaryHostAddr();
    params.primaryAddress = primary.isZero() ? "" : primary.getIPAddrStr();
    params.secondaryAddress = secondary.isZero() ? "" : secondary.getIPAddrStr();
    params.invokedByCode = getInvokedByCode();
    params.profileName = preferences->getCurrentProfile();
    params.vpnType = PROTOCOL_TYPE_IPSEC;
    if (status = m_agentIfc.SendStartParams(params); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::SendStartParams", status, nullptr, nullptr);
    }
    return status;
}

long ConnectMgr::connectToNextIkev2BackupHost()
{
    const std::string next = getNextBackupServer();
    m_sslRoad.showBackupServerAttemptMsg(m_connectIfcData.getHost(), next);
    m_connectIfcData.setHost(next);
    setConnectHostCurrent(next);
    std::string groupSelect;
    std::string groupAccess;
    m_requestSetup.getGroupInfo(groupSelect, groupAccess, false);
    if (!groupAccess.empty())
    {
        m_aggAuth.SetInitXMLParameters(groupSelect, groupAccess);
    }
    const long status = connectIkev2(next, true, true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::connectIkev2", status, nullptr, nullptr);
        if (const long reported = m_sslRoad.HandleConnectFailures(m_connectIfcData.getURL()); reported != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::HandleConnectFailures", reported, nullptr, nullptr);
        }
        m_clientIfc.setState(DISCONNECTED, m_clientIfc.getCurrentVPNState(), VPNSS_NORMAL, false, false);
    }
    return status;
}

bool ConnectMgr::hasIkev2BackupHosts()
{
    return m_attempt.connectionType() == kConnectionTypeIpsec && m_request.hasBackupHosts();
}

long ConnectMgr::AttemptBackupServers(bool queue)
{
    if (!m_request.hasBackupHosts())
    {
        return CONNECTMGR_ERROR_NO_BACKUP_HOSTS;
    }
    if (queue)
    {
        return activateConnectEvent(EVENT_NEXT_IKEV2_BACKUP) ? 0 : CONNECTMGR_ERROR_UNKNOWN;
    }
    const long status = connectToNextIkev2BackupHost();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::connectToNextIkev2BackupHost", status, nullptr, nullptr);
    }
    return status;
}

bool ConnectMgr::isQuarantinedReconnect()
{
    return m_request.isQuarantinedReconnect();
}
