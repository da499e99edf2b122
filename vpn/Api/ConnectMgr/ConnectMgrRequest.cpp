#include <atomic>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Ipsec/AgentReplies.h"
#include "Api/ConnectMgr/Sso/SingleSignOn.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

// The connect request and the set-up of an attempt: whether a request may start,
// its host and backup hosts, the attempt's data from the profile and the
// preferences, the delay rule, and the hand-over to the SSL path.

namespace
{
// Headend selection adds at most this many hosts after the chosen one.
constexpr std::size_t kMaxSelectionBackupHosts = 4;
} // namespace

bool ConnectMgr::canConnect()
{
    if (isConnectRequestActive())
    {
        VQC_LOG_DEBUG('W', "Connection already in progress");
        return false;
    }
    const STATE state = m_agentIfc.getCurrentState();
    if (state == STATE_DISCONNECTED)
    {
        return true;
    }
    VQC_LOG_DEBUG(
        'W', "Current state: %s. A new connection will not be initiated",
        m_agentIfc.getStateText(state, m_agentIfc.getCurrentSubState(), m_clientIfc.getCurrentNetEnvState()).c_str());
    return false;
}

bool ConnectMgr::isConnectRequestActive()
{
    return m_request.isConnectRequestActive();
}

void ConnectMgr::setConnectRequestActive(bool active)
{
    m_request.setConnectRequestActive(active);
}

bool ConnectMgr::connectRequest(std::string host, bool useEventModel, bool newRequest)
{
    if (!canConnect())
    {
        return false;
    }
    setConnectRequestActive(true);
    if (m_attempt.connectionType() == kConnectionTypeIpsec && !m_agentIfc.disconnect())
    {
        VQC_LOG_DEBUG('W', "AgentIfc::disconnect failed");
    }
    m_attempt.setConnectionType(kConnectionTypeNone);
    m_request.SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON_NONE);
    SetConnectHost(host);
    setBackupHostList(host);
    if (useEventModel)
    {
        if (!activateConnectEvent(newRequest ? EVENT_CONNECT : EVENT_TUNNEL_GROUP_CHANGED))
        {
            // Nothing will run this request: it must not stay open, or every later
            // request would be refused as already in progress.
            VQC_LOG_DEBUG('E', "Failed to activate connect event");
            setConnectRequestActive(false);
            return false;
        }
        return true;
    }
    m_posture.freeNimbrelApi("Connection attempt started");
    if (long status = initiateConnect(host, newRequest); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::initiateConnect", status, nullptr, nullptr);
        return false;
    }
    return true;
}

void ConnectMgr::setGroupListOnly(bool groupListOnly)
{
    m_request.setGroupListOnly(groupListOnly);
}

void ConnectMgr::SetConnectHost(const std::string& host)
{
    m_request.SetConnectHost(host);
}

std::string ConnectMgr::getConnectHost()
{
    return m_request.getConnectHost();
}

void ConnectMgr::setConnectHostCurrent(const std::string& host)
{
    m_request.setConnectHostCurrent(host);
}

std::string ConnectMgr::GetConnectHostCurrent()
{
    return m_request.GetConnectHostCurrent();
}

void ConnectMgr::SetConnectHostFqdn(const std::string& host)
{
    m_request.SetConnectHostFqdn(host);
}

std::string ConnectMgr::getConnectHostFqdn()
{
    return m_request.getConnectHostFqdn();
}

void ConnectMgr::setConnectGroup(const std::string& group)
{
    m_request.setConnectGroup(group);
}

std::string ConnectMgr::getConnectGroup()
{
    return m_request.getConnectGroup();
}

void ConnectMgr::setBackupHostList(std::string& host)
{
    std::list<std::string> hosts;
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    if (profiles != nullptr)
    {
        if (HostProfile* entry = profiles->getHostProfile(host);
            entry != nullptr && !entry->getBackupServerList().empty())
        {
            hosts = entry->getBackupServerList();
        }
        else if (HostInitSettings* settings = profiles->getHostInitSettings(host, false); settings != nullptr)
        {
            hosts = settings->getBackupServerList();
        }
        const std::vector<std::string> selection = m_clientIfc.getAHSHostList();
        for (std::size_t i = 1; selection.size() >= 2 && i < selection.size() && i <= kMaxSelectionBackupHosts; ++i)
        {
            if (HostProfile* entry = profiles->getHostProfile(selection[i]); entry != nullptr)
            {
                hosts.push_back(entry->getHostAddress());
            }
        }
    }
    m_request.setBackupHosts(std::move(hosts));
}

long ConnectMgr::initiateConnect(const std::string& host, bool newRequest)
{
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    const std::string hostAddress = profiles != nullptr ? profiles->GetHostAddressFromName(host) : host;
    std::string fqdn = getConnectHostFqdn();
    if (newRequest || fqdn.empty())
    {
        fqdn = hostAddress;
    }
    long status = setConnectionData(host);
    bool ok = false;
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::setConnectionData", status, nullptr, nullptr);
    }
    else
    {
        bool notify = newRequest;
        if (!newRequest && m_agentNotifyResponse.valid && m_agentNotifyResponse.hostAddress != fqdn)
        {
            VQC_LOG_DEBUG('I', "Will send connect notification to agent as the host has changed from %s to %s",
                          m_agentNotifyResponse.hostAddress.c_str(), fqdn.c_str());
            notify = true;
        }
        MsgWithArg contacting("Contacting %1$s.");
        contacting.addArgument(host);
        m_clientIfc.notice(contacting, MsgType_Info);
        if (connectNeedsDelay(host))
        {
            VQC_LOG_DEBUG('W', "Delaying the connection initiation due to a recent connect failure or certificate "
                               "connection just disconnected.");
            clock().sleepMs(kConnectDelayMs);
        }
        CAppLog::LogMessage(MID_QVXAPI_I_INITIATING_CONNECTION_TO_SG,
                            m_context.isOperatingMode(OM_MANAGEMENT_TUNNEL) ? "management " : "",
                            m_connectIfcData.getURL().c_str());
        switch (m_connectIfcData.getProtocolType())
        {
        case PROTOCOL_TYPE_SSL:
            ok = connect(host, notify, 2);
            break;
        case PROTOCOL_TYPE_IPSEC:
            m_connectIfcData.setDetermineProxy(true);
            if (const long status = connectIkev2(host, false, notify); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::connectIkev2", status, nullptr, nullptr);
            }
            else
            {
                ok = true;
            }
            break;
        default:
            VQC_LOG_DEBUG('E', "Unsupported protocol (%d) in initiateConnect",
                          static_cast<int>(m_connectIfcData.getProtocolType()));
            break;
        }
    }
    if (ok)
    {
        return 0;
    }
    reportFailedAttempt(host);
    return CONNECTMGR_ERROR_UNEXPECTED;
}

void ConnectMgr::reportFailedAttempt(const std::string& host)
{
    VQC_LOG_DEBUG('E', "Connection failed.");
    m_request.recordFailedAttempt(host, clock().nowSeconds());
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    if (long status = HandleConnectFailures(profiles != nullptr ? profiles->GetHostAddressFromName(host) : host);
        status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::HandleConnectFailures", status, nullptr, nullptr);
    }
    if (m_context.isOperatingMode(OM_ALWAYS_ON) && m_clientIfc.getCurrentNetEnvState() == static_cast<NETENV_STATE>(16))
    {
        CAppLog::LogMessage(MID_QVXAPI_W_ALWAYS_ON_WITH_PROXY_DETECTED);
        m_clientIfc.notice("Connecting via a proxy is not supported with Always On.", MsgType_Info);
    }
    else if (m_agentNotifyResponse.hostRequiresProxyWithAlwaysOn)
    {
        CAppLog::LogMessage(MID_QVXAPI_W_ALWAYS_ON_WITH_PROXY_CONFIGURED);
        m_clientIfc.notice("Connecting via a proxy is not supported with Always On.", MsgType_Warn);
    }
    else if (m_agentNotifyResponse.hostMightRequireProxyWithAlwaysOn)
    {
        CAppLog::LogMessage(MID_QVXAPI_W_ALWAYS_ON_WITH_POSSIBLE_PROXY);
        m_clientIfc.notice("It may be necessary to connect via a proxy, which is not supported with Always On.",
                           MsgType_Warn);
    }
    m_clientIfc.setState(DISCONNECTED, m_clientIfc.getCurrentVPNState(), VPNSS_NORMAL, false, false);
    m_attempt.setUsePrimaryAddress(true);
}

long ConnectMgr::setConnectionData(const std::string& host)
{
    // Every attempt starts from fresh data: the gateway conversation that would
    // otherwise reset it comes with the next task's classes.
    m_connectIfcData.reset();
    // Nor does a single-sign-on session of an earlier attempt (its logout address).
    m_sso.cleanupSsoData();
    m_attempt.resetReplyRetries();
    if (m_request.isFreshConnection())
    {
        m_connectIfcData.clearServerCertHash();
        m_connectIfcData.clearMultiClientCertRequestInfo();
    }
    m_connectIfcData.clearClientAuthCertAccepted();
    m_connectIfcData.setMultiCertAuthFailed(false);
    m_connectIfcData.setGUI(m_context.isOperatingMode(OM_GUI_CLIENT));
    m_connectIfcData.setHost(host);
    std::string converted;
    getConvertedHost(converted);
    showPreConnectMessage();
    setLastConnectType(ConnectPromptType_Credentials);
    m_connectPrompt.reset();

    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (preferences.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        m_clientIfc.notice("Failed to load preferences.", MsgType_Error);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    if (long status = preferences->loadPreferencesForHost(converted, m_clientIfc.getVpnTunnelScope()); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferencesForHost", status, nullptr, nullptr);
        m_clientIfc.notice("Failed to load preferences.", MsgType_Error);
        return status;
    }
    setProtocolSettings(host);
    if (m_attempt.conversation() != nullptr)
    {
        // Every attempt starts a conversation of its own.
        m_connectIfcData.clearAggAuthData();
        m_cancel.resetConnection(true);
    }
    if (m_request.isFreshConnection())
    {
        m_connectIfcData.clearClientAuthCert();
        VQC_LOG_DEBUG('I', "Resetting client certificate list.");
        m_certificates.resetCertRegistration(converted);
    }
    m_clientIfc.setDefaultHost(converted);
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    HostProfile* profile = profiles != nullptr ? profiles->getHostProfile(converted) : nullptr;
    const std::string fqdn = getConnectHostFqdn();
    if (host.find("#nimbreltoken=") != std::string::npos)
    {
        m_connectIfcData.setHost(host);
    }
    else if ((m_request.isFreshConnection() || fqdn.empty()) && profile != nullptr)
    {
        m_connectIfcData.setHost(profile->getHostAddress());
    }
    else if (!fqdn.empty())
    {
        m_connectIfcData.setHost(fqdn);
    }
    m_connectIfcData.setVpnTunnelScope(m_clientIfc.getVpnTunnelScope());
    if (profile != nullptr)
    {
        m_certificates.setConnectionDataCertificatePins(*profile);
        if (!profile->getUserGroup().empty())
        {
            m_connectIfcData.setLocation(profile->getUserGroup());
        }
    }
    m_certificates.preselectClientCert();
    m_connectIfcData.setAggAuthMarker("1");
    std::string groupSelect;
    std::string groupAccess;
    getGroupInfo(groupSelect, groupAccess, false);
    m_aggAuth.SetInitXMLParameters(groupSelect, groupAccess);
    m_aggAuth.SetAggAuthVersion(AGGAUTH_VERSION_2);
    m_connectIfcData.setAggAuthRequest(m_aggAuth.CreateInitXMLusingCachedAggAuthVersion());
    m_request.setFreshConnection(true);
    setConnectGroup("");
    m_connectIfcData.setStartBeforeLogon(m_context.isOperatingMode(OM_START_BEFORE_LOGON));
    return 0;
}

void ConnectMgr::showPreConnectMessage()
{
    // Shown at most once in the life of the process.
    static std::atomic<bool> shown{false};
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (preferences.get() == nullptr || shown)
    {
        return;
    }
    std::string value;
    if (const long status = preferences->getPreferenceValue(ShowPreConnectMessage, value); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getPreferenceValue", status, nullptr, "ShowPreConnectMessage");
        return;
    }
    if (value != PreferenceBase::PreferenceEnabled || shown.exchange(true))
    {
        return;
    }
    std::string reminder;
    MsgCatalog::getMessage("This is a pre-connect reminder message.", reminder);
    m_clientIfc.setPreConnectReminder(reminder);
    if (const long status = waitForUserResponse(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::waitForUserResponse", status, nullptr, nullptr);
    }
}

void ConnectMgr::setProtocolSettings(const std::string& host)
{
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    HostProfile* entry = profiles != nullptr ? profiles->getHostProfile(host) : nullptr;
    if (entry == nullptr || entry->getPrimaryProtocol() != HostProfile::ProtocolIPsec)
    {
        m_connectIfcData.setProtocolType(PROTOCOL_TYPE_SSL);
        return;
    }
    m_connectIfcData.setProtocolType(PROTOCOL_TYPE_IPSEC);
    const std::string method = entry->getAuthMethodDuringIKENegotiation();
    if (method == HostProfile::AuthMethodIKE_RSA)
    {
        m_connectIfcData.setIkeAuthMethod(USER_AUTH_METHOD_IKE_RSA);
    }
    else if (method == HostProfile::AuthMethodIKE_ECDSA)
    {
        m_connectIfcData.setIkeAuthMethod(USER_AUTH_METHOD_IKE_ECDSA);
    }
    else
    {
        m_connectIfcData.setIkeAuthMethod(USER_AUTH_METHOD_EAP_AGGREGATE);
        if (!entry->getIKEIdentity().empty())
        {
            m_connectIfcData.setIkeIdentity(entry->getIKEIdentity());
        }
    }
}

void ConnectMgr::getConvertedHost(std::string& out)
{
    const URL& url = m_connectIfcData.getURLObject();
    out = url.getHostFragment();
    if (!url.getPort().empty())
    {
        out += ":" + url.getPort();
    }
    if (url.getPath() != "/")
    {
        out += url.getPath();
    }
}

bool ConnectMgr::connectNeedsDelay(const std::string& host)
{
    const std::time_t now = clock().nowSeconds();
    if (m_request.failedRecently(host, now))
    {
        return true;
    }
    if (m_request.getLastConnectType() != ConnectPromptType_Credentials)
    {
        return false;
    }
    const long disconnectTime = m_clientIfc.getLastDisconnectTime();
    std::string reference;
    if (m_context.isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        reference = m_clientIfc.getMgmtTunnelHostname();
    }
    else if (std::shared_ptr<UserPreferences> user = getUserPreferences(); user != nullptr)
    {
        reference = user->getDefaultHostName();
    }
    if (disconnectTime != 0 && now - disconnectTime <= 2 && host == reference)
    {
        // A second retry right after this one is not delayed again.
        m_clientIfc.resetLastDisconnectTime(static_cast<long>(now - 3));
        return true;
    }
    return false;
}

bool ConnectMgr::isConnectHostAGroupURL()
{
    return m_context.isConnectHostAGroupURL();
}

long ConnectMgr::setNewTunnelGroup(const std::string& group)
{
    if (!isAggAuthEnabled())
    {
        VQC_LOG_DEBUG('E', "ConnectPromptInfo::setTunnelGroup called when aggregate authentication is disabled");
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    stopSsoAuthPollTimer();
    m_clientIfc.setStandaloneConnection(true);
    if (m_attempt.connectionType() == kConnectionTypeIpsec)
    {
        return restartIpsecAuthentication(group);
    }
    if (m_attempt.connectionType() == kConnectionTypeSsl)
    {
        m_request.setFreshConnection(false);
        VQC_LOG_DEBUG('I', "New tunnel group requested: %s", group.c_str());
        if (isConnectRequestActive())
        {
            VQC_LOG_DEBUG('I', "ConnectPromptInfo::setTunnelGroup called while connect request was active.");
            setConnectRequestActive(false);
        }
        if (!group.empty())
        {
            setConnectGroup(group);
        }
        return connectRequest(getConnectHost(), m_context.isUsingEventModel(), false) ? 0 : CONNECTMGR_ERROR_UNKNOWN;
    }
    VQC_LOG_DEBUG('E', "Invalid Connection type (%d)", m_attempt.connectionType());
    m_request.setFreshConnection(true);
    return CONNECTMGR_ERROR_UNKNOWN;
}

long ConnectMgr::restartIpsecAuthentication(const std::string& group)
{
    // The agent keeps its exchange with the gateway; the new group goes to the
    // gateway in a fresh init document relayed through the agent.
    clearPendingUserPreferences();
    m_tokenPages.reset();
    m_sso.cleanupSsoData();
    m_aggAuth.SetInitXMLParameters(group, "");
    std::string document = m_aggAuth.CreateInitXMLusingCachedAggAuthVersion();
    const long status = m_agentReplies.sendAggAuthResponseToAgent(document, false, true, false);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAggAuthResponseToAgent", status, nullptr, nullptr);
    }
    return status;
}

std::shared_ptr<UserPreferences> ConnectMgr::getUserPreferences()
{
    return m_context.getUserPreferences();
}

void ConnectMgr::clearPendingUserPreferences()
{
    m_context.clearPendingUserPreferences();
}

std::shared_ptr<ProfileMgr> ConnectMgr::getProfileMgr()
{
    return m_context.getProfileMgr();
}

std::string ConnectMgr::getActiveProfile()
{
    return m_context.getActiveProfile();
}

void ConnectMgr::setAggAuthCachedConnectGroup(const std::string& group)
{
    m_request.setAggAuthCachedConnectGroup(group);
}
