/*
 * Starts an IKEv2 tunnel through the agent and decides what follows when the agent refuses.
 * connectIkev2 first settles the agent's answer about the host; sendStartParams then resets the
 * attempt's state, reads the host's profile entry and hands the parameters over. A refusal goes to
 * handleRefusal instead. A restart or a move to a backup host is returned as a StepOutcome for the
 * caller to run, not called from here. connectToNextIkev2BackupHost re-enters connectIkev2 with
 * the next host, and endFailedBackupHost closes an attempt whose backup host failed.
 */
#include "Api/ConnectMgr/Ipsec/IpsecRoad.h"

#include <memory>

#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Attempt/StepOutcome.h"
#include "Api/ConnectMgr/Forms/CertificateSteps.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/RequestEndReport.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/StartParams.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Api/ConnectMgr/Transport/GroupSelection.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

IpsecRoad::IpsecRoad(AttemptContext& context, IConnectMgrAgent& agent, GatewayLink& link, GroupSelection& groups,
                     TokenPages& tokenPages, CertificateSteps& certSteps)
    : m_context(context), m_agent(agent), m_link(link), m_groups(groups), m_tokenPages(tokenPages),
      m_certSteps(certSteps)
{
}

// The match is exact and case-sensitive, so an empty or misspelled text also gives
// USER_AUTH_METHOD_EAP_AGGREGATE and is not reported as an error.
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

StepOutcome IpsecRoad::connectIkev2(Attempt& attempt, const std::string& host, bool backupHost, bool notifyAgent)
{
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 2); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 2, "Connecting to host '%s', Notify Agent '%s'", host.c_str(),
                        notifyAgent ? "YES" : "NO");
    }
    long status = 0;
    // Both branches leave the agent's answer in status. In the second a denial is not logged as an
    // error, because handleRefusal deals with it below.
    if (notifyAgent)
    {
        status = m_link.NotifyAgentOfConnectHostCB(m_context.hostAddressOf(host), true);
    }
    else if (status = m_link.processNotifyAgentConnectResponse(false);
             status != 0 && status != CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processNotifyAgentConnectResponse", status, nullptr, nullptr);
    }
    if (status == CTRANSPORT_ERROR_USER_CANCELED)
    {
        // The request's cancel ended the exchange: the agent is handed no tunnel.
        return StepOutcome::failed(status);
    }
    // No answer is handled like a denial; handleRefusal tells the cases apart by the stop reason
    // kept in the history.
    if (status == CONNECTMGR_ERROR_NO_RESPONSE_FROM_AGENT || status == CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
    {
        return handleRefusal(attempt, host, status);
    }
    status = sendStartParams(attempt, host, backupHost);
    // needsMore leaves the attempt open for the agent's requests; a status of 0 does not mean that
    // the tunnel is up.
    return status == 0 ? StepOutcome::needsMore() : StepOutcome::failed(status);
}

StepOutcome IpsecRoad::handleRefusal(Attempt& attempt, const std::string& host, long status)
{
    const CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON reason =
        attempt.history().agentNotifyResponse().connectStopReason;
    const bool backupLeft = attempt.hosts().hasBackupHosts();
    // Tested before the backup hosts: this refusal is temporary, so the connect host is tried
    // again after the delay even when backups are left.
    if (reason == CNotifyAgentPreTunnelTlv::CONNECT_STOP_AGENT_REFUSED)
    {
        VQC_LOG_DEBUG('I', "Delaying the IKEv2 VPN connection as the management tunnel is terminating");
        m_context.clock().sleepMs(GatewayLink::kMgmtTunnelTerminatingDelayMs, attempt.request());
        return StepOutcome::restartAt(attempt.hosts().getConnectHost(), true);
    }
    // With CONNECT_STOP_SERVER_UNREACHABLE the failure is shown even if backups are left; for the
    // remaining reasons it is shown only when there are none.
    if (reason != CNotifyAgentPreTunnelTlv::CONNECT_STOP_SERVER_UNREACHABLE && backupLeft)
    {
        return StepOutcome::next(StepId::NextIkev2Backup);
    }
    attempt.history().setConnectFailureKind(1);
    MsgWithArg message("Unable to contact %1$s.");
    message.addArgument(host);
    m_context.notice(message, MsgType_Warn);
    VQC_LOG_DEBUG('E', "Unable to contact %s\n%s", host.c_str(), attempt.data().getLastErrorText().c_str());
    m_link.showConnectError(attempt.data().getLastErrorText(), false);
    return StepOutcome::failed(status);
}

long IpsecRoad::sendStartParams(Attempt& attempt, const std::string& host, bool backupHost)
{
    long status = 0;
    StartParams params;
    // These settings change before the checks below, so a return with an error leaves the attempt
    // already marked as IPsec, with its token pages reset and its aggregate-authentication marker
    // cleared.
    m_context.setStandaloneConnection(true);
    attempt.setConnectionType(Attempt::kConnectionTypeIpsec);
    m_certSteps.setMultiCertReplySent(false);
    m_tokenPages.reset();
    attempt.aggAuth().clearAggAuthMarker();
    static_cast<void>(attempt.data().setOpcode(ConnectIfcData::OP_POST));
    const std::string preferenceHost = backupHost ? attempt.hosts().getConnectHost() : host;

    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (preferences.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    if (status = preferences->loadPreferencesForHost(preferenceHost, m_context.getVpnTunnelScope()); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferencesForHost", status, nullptr, nullptr);
        return status;
    }
    // Fetched after loadPreferencesForHost and held for as long as entry is used, because entry is
    // a plain pointer that does not own the profile.
    std::shared_ptr<ProfileMgr> profiles = m_context.getProfileMgr();
    const HostProfile* entry = profiles != nullptr ? profiles->getHostProfile(preferenceHost) : nullptr;
    if (entry == nullptr || entry->getPrimaryProtocol() != HostProfile::ProtocolIPsec)
    {
        VQC_LOG_DEBUG('E', "Protocol not IPsec in connectIkev2");
        return GLOBAL_ERROR_UNKNOWN;
    }
    params.userAuthMethod = userAuthMethodFor(entry->getAuthMethodDuringIKENegotiation());
    // Only the EAP methods, aggregate authentication included, take the entry's IKE identity; for
    // the two IKE methods the field stays as constructed.
    if (params.userAuthMethod != USER_AUTH_METHOD_IKE_RSA && params.userAuthMethod != USER_AUTH_METHOD_IKE_ECDSA)
    {
        params.ikeIdentity = entry->getIKEIdentity();
    }
    params.friendlyHostName = attempt.hosts().getConnectHost();
    // A backup attempt takes its settings from the connect host's entry but has to contact the
    // backup itself, so host replaces the entry's address here.
    params.gatewayUrl = backupHost ? host : entry->getHostAddress();
    // Set before the two addresses are fetched below; endFailedBackupHost later reads the same URL
    // back to report the failure.
    attempt.data().setURL(params.gatewayUrl);
    const CIPAddr& primary = attempt.data().getPrimaryHostAddr();
    const CIPAddr& secondary = attempt.data().getSecondaryHostAddr();
    params.primaryAddress = primary.isZero() ? "" : primary.getIPAddrStr();
    params.secondaryAddress = secondary.isZero() ? "" : secondary.getIPAddrStr();
    params.invokedByCode = m_context.getInvokedByCode();
    params.profileName = preferences->getCurrentProfile();
    params.vpnType = PROTOCOL_TYPE_IPSEC;
    // The parameters go only to an agent that the request's cancel has not reached;
    // a cancel after them takes the tunnel down.
    if (!attempt.request().handOverTunnel([&] { return m_agent.SendStartParams(params); }, status))
    {
        VQC_LOG_DEBUG('I', "The attempt was cancelled; the start parameters are not sent.");
        // A cancel is not reported as an error: with 0, connectIkev2 returns needsMore and not a
        // failure.
        return 0;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::SendStartParams", status, nullptr, nullptr);
    }
    return status;
}

StepOutcome IpsecRoad::connectToNextIkev2BackupHost(Attempt& attempt)
{
    const std::string next = attempt.hosts().getNextBackupServer();
    // The message names the host being left, so it is shown before setHost replaces that host with
    // next.
    m_link.showBackupServerAttemptMsg(attempt.data().getHost(), next);
    attempt.data().setHost(next);
    attempt.hosts().setConnectHostCurrent(next);
    std::string groupSelect;
    std::string groupAccess;
    m_groups.getGroupInfo(groupSelect, groupAccess, false);
    if (!groupAccess.empty())
    {
        attempt.aggAuth().SetInitXMLParameters(groupSelect, groupAccess);
    }
    return connectIkev2(attempt, next, true, true);
}

void IpsecRoad::endFailedBackupHost(Attempt& attempt, long status)
{
    VQC_LOG_RETURN_CODE('E', "ConnectMgr::connectIkev2", status, nullptr, nullptr);
    // The result is only logged: the attempt has already failed and must still reach DISCONNECTED
    // below.
    if (const long reported = m_link.HandleConnectFailures(attempt.data().getURL()); reported != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::HandleConnectFailures", reported, nullptr, nullptr);
    }
    // The end of this attempt's request, whatever request is open when the engine
    // takes it.
    const RequestEndReport report(attempt.shareRequest(), RequestEndReport::Kind::Failure);
    // report is still alive during this call and is destroyed after it, so the state change
    // happens within its lifetime.
    m_context.setState(DISCONNECTED, false, false);
}

// The connection type is tested first, so for an SSL attempt the condition stops there and no
// attempt is shared.
bool IpsecRoad::hasIkev2BackupHosts()
{
    // The engine asks on its own thread: the attempt it reads stays alive meanwhile.
    return m_context.history().connectionType() == Attempt::kConnectionTypeIpsec &&
           m_context.shareAttempt()->hosts().hasBackupHosts();
}
