#include <unistd.h>

#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Sso/SingleSignOn.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

// The SSL path of an attempt up to the gateway: the connect-host notice, the end
// of a request, the report of a failed attempt to the agent, and the small
// request flags. The agent's answer, the gateway requests and the examination of
// the gateway's replies are in ConnectMgrGateway.cpp.

bool ConnectMgr::connect(const std::string& host, bool notifyAgent, int aggAuthVersion)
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
        std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
        status = NotifyAgentOfConnectHostCB(profiles != nullptr ? profiles->GetHostAddressFromName(host) : host, true);
    }
    else
    {
        status = processNotifyAgentConnectResponse(true);
    }
    if (status != 0 && status != CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processNotifyAgentConnectResponse", status, nullptr, nullptr);
    }
    if (status == CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT &&
        m_agentNotifyResponse.connectStopReason == CNotifyAgentPreTunnelTlv::CONNECT_STOP_AGENT_REFUSED)
    {
        VQC_LOG_DEBUG('I', "Delaying the SSL VPN connection as the management tunnel is terminating");
        clock().sleepMs(kMgmtTunnelTerminatingDelayMs);
        setConnectRequestActive(false);
        return connectRequest(getConnectHost(), m_context.isUsingEventModel(), true);
    }
    if (status != CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT && status != CONNECTMGR_ERROR_NO_RESPONSE_FROM_AGENT)
    {
        m_clientIfc.setStandaloneConnection(true);
        m_attempt.setConnectionType(kConnectionTypeSsl);
        static_cast<void>(m_connectIfcData.setOpcode(ConnectIfcData::OP_GET));
        m_connectIfcData.setUsePrimaryAddress(m_attempt.usePrimaryAddress());
        if (m_connectIfcData.getProtocolType() == PROTOCOL_TYPE_IPSEC)
        {
            m_attempt.setAgentConnectIfcRequestPending(true);
        }
        if (status = doConnectIfcConnect(false); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::doConnectIfcConnect", status, nullptr, nullptr);
            return false;
        }
    }
    if (!m_replyLoop.processIfcData())
    {
        VQC_LOG_DEBUG('E', "ConnectMgr::processIfcData failed");
        return false;
    }
    if (!m_connectIfcData.getReconnect())
    {
        return true;
    }
    // A new connection with changed data: another address, another host, another
    // document. Each one is bounded where it is asked for, so this ends.
    setConnectIfc(nullptr);
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    long urlStatus = 0;
    const URL oldUrl(urlStatus, profiles != nullptr ? profiles->GetHostAddressFromName(host) : host);
    std::string oldHost = oldUrl.getHostFragment();
    const URL& url = m_connectIfcData.getURLObject();
    std::string newHost = url.getHostFragment();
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
    if (notify && !url.getPort().empty())
    {
        newHost += ":" + url.getPort();
    }
    m_context.unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    return connect(newHost, notify, aggAuthVersion);
}

long ConnectMgr::NotifyAgentOfConnectHostCB(const std::string& host, bool determineProxy)
{
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 2); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 2, "Notifying Agent of connect host '%s'", host.c_str());
    }
    const std::string protocol = m_connectIfcData.getProtocolType() == PROTOCOL_TYPE_IPSEC ? HostProfile::ProtocolIPsec
                                                                                           : HostProfile::ProtocolSSL;
    if (long status = m_agentIfc.notifyAgentOfConnectHost(host, getActiveProfile(), protocol, determineProxy);
        status != 0)
    {
        CAppLog::LogMessage(MID_QVXAPI_E_NO_CONNECT_NOTIFY_RESPONSE, host.c_str());
        m_agentNotifyResponse.valid = false;
    }
    else
    {
        m_agentNotifyResponse = m_agentIfc.getConnectNotifyResponse();
    }
    const long result = processNotifyAgentConnectResponse(determineProxy);
    if (result == 0)
    {
        m_connectIfcData.setAggAuthRequest(m_aggAuth.CreateInitXMLusingCachedAggAuthVersion());
        m_connectIfcData.setUsePrimaryAddress(true);
        SetConnectHostFqdn(host);
        // A host other than the current one's address is a redirect's new gateway:
        // the notices from here on name it.
        std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
        const std::string current = GetConnectHostCurrent();
        if (CStringUtils::toLower(host) !=
            CStringUtils::toLower(profiles != nullptr ? profiles->GetHostAddressFromName(current) : current))
        {
            setConnectHostCurrent(host);
        }
    }
    else if (result != CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processNotifyAgentConnectResponse", result, nullptr, nullptr);
        if (result != CONNECTMGR_ERROR_NO_RESPONSE_FROM_AGENT)
        {
            SetConnectHostFqdn(host);
        }
    }
    return result;
}

long ConnectMgr::HandleConnectFailures(const std::string& hostAddress)
{
    const int kind = m_attempt.takeConnectFailureKind();
    if (kind == 1)
    {
        m_request.setConnectRequestFailed(true);
    }
    const long status = notifyAgentConnectFailed(hostAddress, kind != 1);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::notifyAgentConnectFailed", status, nullptr, nullptr);
    }
    return status;
}

long ConnectMgr::notifyAgentConnectFailed(const std::string& hostAddress, bool cancelled)
{
    const IPC_MESSAGE_ID id = cancelled ? IPC_MSG_NAPT_CONNECT_CANCELED : IPC_MSG_NAPT_CONNECT_FAILURE;
    long status = 0;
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
    if (status = notice.SetProfileName(getActiveProfile()); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::SetProfileName", status, nullptr, nullptr);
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

void ConnectMgr::setConnectRequestComplete(bool useEventModel)
{
    CAutoLock guard(m_lock);
    m_request.setConnectRequestCleanup(true);
    VQC_LOG_DEBUG('I', "Connect request complete. Proceeding to cleanup.");
    if (useEventModel)
    {
        if (!activateConnectEvent(EVENT_DISCONNECTED))
        {
            m_request.setConnectRequestCleanup(false);
        }
    }
    else
    {
        m_attempt.setAgentConnectIfcRequestPending(false);
        m_connectIfcData.clearAggAuthData();
        m_sso.handleSsoLogout();
        if (long status = cancelUserAuth(false); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
        }
        m_posture.freeNimbrelApi("DISCONNECTED state received");
        m_request.setConnectRequestCleanup(false);
    }
    m_clientIfc.setStandaloneConnection(false);
    m_request.setConnectRequestActive(false);
}

bool ConnectMgr::isConnectRequestCleanup()
{
    return m_request.isConnectRequestCleanup();
}

void ConnectMgr::setConnectRequestCleanup(bool cleanup)
{
    m_request.setConnectRequestCleanup(cleanup);
}

bool ConnectMgr::isConnectRequestFailed()
{
    return m_request.isConnectRequestFailed();
}

void ConnectMgr::setConnectRequestFailed(bool failed)
{
    m_request.setConnectRequestFailed(failed);
}

bool ConnectMgr::isAuthCancelled()
{
    return m_request.isAuthCancelled();
}

void ConnectMgr::setAuthCancelled(bool cancelled)
{
    m_request.setAuthCancelled(cancelled);
}

bool ConnectMgr::isLastConnectType(ConnectPromptType type)
{
    return m_request.isLastConnectType(type);
}

void ConnectMgr::setLastConnectType(ConnectPromptType type)
{
    m_request.setLastConnectType(type);
}

void ConnectMgr::cleanAfterConnect()
{
    m_attempt.setAgentConnectIfcRequestPending(false);
    m_connectIfcData.clearAggAuthData();
}

void ConnectMgr::userResponse(bool useEventModel)
{
    VQC_LOG_DEBUG('I', "Processing user response.");
    if (useEventModel)
    {
        if (!activateConnectEvent(EVENT_USER_RESPONSE))
        {
            VQC_LOG_DEBUG('E', "Failed to activate connect event");
        }
        return;
    }
    ConnectPromptInfo answers = m_clientIfc.getConnectPromptInfo();
    m_clientIfc.resetConnectPromptPasswordData();
    m_answers.sendResponse(answers);
}

void ConnectMgr::errorNotice(const std::string& text, bool asWarning, const std::string& detail)
{
    if (!detail.empty())
    {
        m_clientIfc.notice(detail, MsgType_Info);
    }
    if (!asWarning)
    {
        m_clientIfc.notice(text, MsgType_Error);
        return;
    }
    if (m_clientIfc.suppressConnectionErrorPopups())
    {
        m_context.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
    m_clientIfc.notice(text, MsgType_Warn);
}

std::string ConnectMgr::getNextBackupServer()
{
    return m_request.getNextBackupServer();
}

void ConnectMgr::showBackupServerAttemptMsg(const std::string& failedHost, const std::string& backupHost)
{
    VQC_LOG_DEBUG('W', "Failed to contact %s.  Attempting to contact %s", failedHost.c_str(), backupHost.c_str());
    MsgWithArg message("Failed contacting %1$s.  Trying backup %2$s");
    message.addArgument(failedHost);
    message.addArgument(backupHost);
    m_clientIfc.notice(message, MsgType_Warn);
}

bool ConnectMgr::isAggAuthEnabled()
{
    return m_aggAuth.isAggAuthInUse();
}

void ConnectMgr::ShowUserLinuxCertWarning(bool useEventModel)
{
    if (!useEventModel)
    {
        m_clientIfc.linuxCertImportWarnUserResponse(showLinuxCertWarning());
        return;
    }
    // The warning waits for the user on the manager's thread, not on the caller's.
    m_linuxCertWarningPending = true;
    if (!activateConnectEvent(EVENT_CERT_WARNING))
    {
        m_linuxCertWarningPending = false;
        m_clientIfc.linuxCertImportWarnUserResponse(false);
    }
}
