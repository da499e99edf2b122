/*
 * Fills in an attempt's connection data and chooses the step that follows. initiateConnect calls
 * setConnectionData, which resets the data, loads the preferences and then sets protocol,
 * certificates, gateway address and init document; several of these use the converted host that
 * the first step yields. Results come back as StepOutcome values, and a nonzero set-up status ends
 * as failed. setNewTunnelGroup is a separate entry for an attempt already running: IPsec relays a
 * new document through the agent, SSL asks for a restart.
 */
#include "Api/ConnectMgr/Ssl/RequestSetup.h"

#include <atomic>
#include <memory>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Attempt/StepOutcome.h"
#include "Api/ConnectMgr/Events/AttemptTimers.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrClock.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/ConnectMgr/Transport/GroupSelection.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

namespace
{
// The wait before an attempt after a recent failure of the same host.
constexpr unsigned kConnectDelayMs = 2000;
} // namespace

RequestSetup::RequestSetup(AttemptContext& context, GroupSelection& groups, SsoSession& ssoSession,
                           AttemptCertificates& certificates, TokenPages& tokenPages, AgentReplies& replies,
                           AttemptTimers& timers)
    : m_context(context), m_groups(groups), m_ssoSession(ssoSession), m_certificates(certificates),
      m_tokenPages(tokenPages), m_replies(replies), m_timers(timers)
{
}

StepOutcome RequestSetup::initiateConnect(Attempt& attempt, const std::string& host, bool newRequest)
{
    // Serves only the comparison with the agent's last answer below. A continuing request uses the
    // recorded address; a new one, or one without a record, derives it from host.
    std::string fqdn = m_context.attempt().hosts().getConnectHostFqdn();
    if (newRequest || fqdn.empty())
    {
        fqdn = m_context.hostAddressOf(host);
    }
    if (const long status = setConnectionData(host); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::setConnectionData", status, nullptr, nullptr);
        return StepOutcome::failed(status);
    }
    {
        bool notify = newRequest;
        // A continuing request repeats the notice only when the agent's last valid answer was for
        // another address: an answer for gw1 with fqdn gw2 sets notify, while an invalid answer
        // leaves it false.
        if (!newRequest && attempt.history().agentNotifyResponse().valid &&
            attempt.history().agentNotifyResponse().hostAddress != fqdn)
        {
            VQC_LOG_DEBUG('I', "Will send connect notification to agent as the host has changed from %s to %s",
                          attempt.history().agentNotifyResponse().hostAddress.c_str(), fqdn.c_str());
            notify = true;
        }
        MsgWithArg contacting("Contacting %1$s.");
        contacting.addArgument(host);
        m_context.notice(contacting, MsgType_Info);
        if (connectNeedsDelay(host))
        {
            VQC_LOG_DEBUG('W', "Delaying the connection initiation due to a recent connect failure or certificate "
                               "connection just disconnected.");
            m_context.clock().sleepMs(kConnectDelayMs, attempt.request());
        }
        CAppLog::LogMessage(MID_QVXAPI_I_INITIATING_CONNECTION_TO_SG,
                            m_context.isOperatingMode(OM_MANAGEMENT_TUNNEL) ? "management " : "",
                            attempt.data().getURL().c_str());
        // setProtocolSettings has stored one of the two known protocols, so the default arm guards
        // against a value changed elsewhere. The 2 passed to connectSsl is the
        // aggregate-authentication version, the argument SslRoad::reconnect fills from
        // aggAuthVersion.
        switch (attempt.data().getProtocolType())
        {
        case PROTOCOL_TYPE_SSL:
            return StepOutcome::connectSsl(host, notify, 2);
        case PROTOCOL_TYPE_IPSEC:
            attempt.data().setDetermineProxy(true);
            return StepOutcome::connectIpsec(host, notify);
        default:
            VQC_LOG_DEBUG('E', "Unsupported protocol (%d) in initiateConnect",
                          static_cast<int>(attempt.data().getProtocolType()));
            return StepOutcome::failed();
        }
    }
}

// The converted host selects the preferences, the certificate registration and the gateway's
// profile entry, while host itself selects the protocol. When a preference failure returns, the
// old attempt data is already partly replaced and the reminder may have been shown, so the caller
// must not connect with what is there.
long RequestSetup::setConnectionData(const std::string& host)
{
    std::string converted;
    startAttemptData(host, converted);
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (preferences.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        m_context.notice("Failed to load preferences.", MsgType_Error);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    if (long status = preferences->loadPreferencesForHost(converted, m_context.getVpnTunnelScope()); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferencesForHost", status, nullptr, nullptr);
        m_context.notice("Failed to load preferences.", MsgType_Error);
        return status;
    }
    setProtocolSettings(host);
    // A connection that is not fresh skips this and keeps the client certificate it already has.
    if (m_context.attempt().isFreshConnection())
    {
        m_context.data().clearClientAuthCert();
        VQC_LOG_DEBUG('I', "Resetting client certificate list.");
        m_certificates.resetCertRegistration(converted);
    }
    setGatewayOfAttempt(host, converted);
    m_certificates.preselectClientCert();
    setInitDocument();
    return 0;
}

void RequestSetup::startAttemptData(const std::string& host, std::string& converted)
{
    // The attempt is new; a single-sign-on session of an earlier one (its logout
    // address, which the agent may hand over between attempts) does not go on.
    m_ssoSession.cleanupSsoData();
    m_context.data().setGUI(m_context.isOperatingMode(OM_GUI_CLIENT));
    // Must come before getConvertedHost, which takes the converted name from the URL of the host
    // stored here.
    m_context.data().setHost(host);
    m_groups.getConvertedHost(converted);
    showPreConnectMessage();
    // connectNeedsDelay and BrowserLogin::answerBySingleSignOn branch on this type; without the
    // reset, a single-sign-on type of an earlier attempt would carry over.
    m_context.attempt().setLastConnectType(ConnectPromptType_Credentials);
}

void RequestSetup::setGatewayOfAttempt(const std::string& host, std::string converted)
{
    m_context.setDefaultHost(converted);
    // Held to the end of the method, because profile is a raw pointer obtained from this manager.
    std::shared_ptr<ProfileMgr> profiles = m_context.getProfileMgr();
    HostProfile* profile = profiles != nullptr ? profiles->getHostProfile(converted) : nullptr;
    const std::string fqdn = m_context.attempt().hosts().getConnectHostFqdn();
    // The first match wins: a host with the token marker is stored as given, then the profile's
    // address serves a fresh connection or one without a recorded address, then the recorded
    // address. A continuing attempt recorded at gw2 thus stays at gw2 even if its profile names
    // gw1. With no match, the host from startAttemptData remains.
    if (host.find("#nimbreltoken=") != std::string::npos)
    {
        m_context.data().setHost(host);
    }
    else if ((m_context.attempt().isFreshConnection() || fqdn.empty()) && profile != nullptr)
    {
        m_context.data().setHost(profile->getHostAddress());
    }
    else if (!fqdn.empty())
    {
        m_context.data().setHost(fqdn);
    }
    m_context.data().setVpnTunnelScope(m_context.getVpnTunnelScope());
    if (profile != nullptr)
    {
        m_certificates.setConnectionDataCertificatePins(*profile);
        if (!profile->getUserGroup().empty())
        {
            m_context.data().setLocation(profile->getUserGroup());
        }
    }
}

void RequestSetup::setInitDocument()
{
    m_context.data().setAggAuthMarker("1");
    std::string groupSelect;
    std::string groupAccess;
    m_groups.getGroupInfo(groupSelect, groupAccess, false);
    // Groups and version must be set before the document is created from them, and
    // forgetConnectGroup has to wait until the group has been read, or this document would lose
    // it.
    m_context.aggAuth().SetInitXMLParameters(groupSelect, groupAccess);
    m_context.aggAuth().SetAggAuthVersion(AGGAUTH_VERSION_2);
    m_context.data().setAggAuthRequest(m_context.aggAuth().CreateInitXMLusingCachedAggAuthVersion());
    m_context.attempt().forgetConnectGroup();
    m_context.data().setStartBeforeLogon(m_context.isOperatingMode(OM_START_BEFORE_LOGON));
}

void RequestSetup::showPreConnectMessage()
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
    // The exchange runs only when the preference is enabled, so a disabled one does not use up the
    // single showing. If two threads both passed the earlier test of shown, just one gets false
    // here and goes on.
    if (value != PreferenceBase::PreferenceEnabled || shown.exchange(true))
    {
        return;
    }
    std::string reminder;
    MsgCatalog::getMessage("This is a pre-connect reminder message.", reminder);
    // The flag is already set, so a reminder that fails is logged and not shown again, and the
    // set-up continues.
    if (const long status = m_context.askPreConnectReminder(reminder); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::waitForUserResponse", status, nullptr, nullptr);
    }
}

void RequestSetup::setProtocolSettings(const std::string& host)
{
    std::shared_ptr<ProfileMgr> profiles = m_context.getProfileMgr();
    HostProfile* entry = profiles != nullptr ? profiles->getHostProfile(host) : nullptr;
    // A missing profile manager, a missing entry and any primary protocol other than IPsec all
    // lead to SSL.
    if (entry == nullptr || entry->getPrimaryProtocol() != HostProfile::ProtocolIPsec)
    {
        m_context.data().setProtocolType(PROTOCOL_TYPE_SSL);
        return;
    }
    m_context.data().setProtocolType(PROTOCOL_TYPE_IPSEC);
    const std::string method = entry->getAuthMethodDuringIKENegotiation();
    if (method == HostProfile::AuthMethodIKE_RSA)
    {
        m_context.data().setIkeAuthMethod(USER_AUTH_METHOD_IKE_RSA);
    }
    else if (method == HostProfile::AuthMethodIKE_ECDSA)
    {
        m_context.data().setIkeAuthMethod(USER_AUTH_METHOD_IKE_ECDSA);
    }
    else
    {
        // Any method other than the two above falls back to EAP, the only case in which the
        // entry's IKE identity is used.
        m_context.data().setIkeAuthMethod(USER_AUTH_METHOD_EAP_AGGREGATE);
        if (!entry->getIKEIdentity().empty())
        {
            m_context.data().setIkeIdentity(entry->getIKEIdentity());
        }
    }
}

bool RequestSetup::connectNeedsDelay(const std::string& host)
{
    const std::time_t now = m_context.clock().nowSeconds();
    if (m_context.attempt().history().failedRecently(host, now))
    {
        return true;
    }
    if (m_context.attempt().getLastConnectType() != ConnectPromptType_Credentials)
    {
        return false;
    }
    const long disconnectTime = m_context.getLastDisconnectTime();
    std::string reference;
    if (m_context.isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        reference = m_context.getMgmtTunnelHostname();
    }
    else if (std::shared_ptr<UserPreferences> user = m_context.getUserPreferences(); user != nullptr)
    {
        reference = user->getDefaultHostName();
    }
    // Zero means no disconnect is recorded. With now at 1000, a disconnect at 998 delays a connect
    // to the reference host and one at 997 does not. The time is then set back to 997, so the next
    // call finds a difference of at least 3.
    if (disconnectTime != 0 && now - disconnectTime <= 2 && host == reference)
    {
        // A second retry right after this one is not delayed again.
        m_context.resetLastDisconnectTime(static_cast<long>(now - 3));
        return true;
    }
    return false;
}

bool RequestSetup::takesTunnelGroupChange(Attempt& attempt)
{
    if (attempt.isAggAuthEnabled())
    {
        return true;
    }
    VQC_LOG_DEBUG('E', "ConnectPromptInfo::setTunnelGroup called when aggregate authentication is disabled");
    return false;
}

StepOutcome RequestSetup::setNewTunnelGroup(Attempt& attempt, const std::string& group)
{
    // Tested before anything is changed, so a refused group leaves the running poll timer and the
    // standalone flag alone.
    if (!takesTunnelGroupChange(attempt))
    {
        return StepOutcome::failed(CONNECTMGR_ERROR_UNEXPECTED);
    }
    // The poll belongs to the login under the previous group, so it stops on both roads before the
    // new group is taken up.
    m_timers.stopSsoAuthPollTimer();
    m_context.setStandaloneConnection(true);
    if (attempt.connectionType() == Attempt::kConnectionTypeIpsec)
    {
        const long status = restartIpsecAuthentication(attempt, group);
        return status == 0 ? StepOutcome::done() : StepOutcome::failed(status);
    }
    if (attempt.connectionType() == Attempt::kConnectionTypeSsl)
    {
        VQC_LOG_DEBUG('I', "New tunnel group requested: %s", group.c_str());
        if (m_context.isRequestOpen())
        {
            VQC_LOG_DEBUG('I', "ConnectPromptInfo::setTunnelGroup called while connect request was active.");
        }
        // Nothing is sent here: the outcome carries the recorded connect host and the new group to
        // the caller, even if a request is still open.
        return StepOutcome::restartForGroup(attempt.hosts().getConnectHost(), group);
    }
    VQC_LOG_DEBUG('E', "Invalid Connection type (%d)", attempt.connectionType());
    return StepOutcome::failed(CONNECTMGR_ERROR_UNKNOWN);
}

long RequestSetup::restartIpsecAuthentication(Attempt& attempt, const std::string& group)
{
    // The agent keeps its exchange with the gateway; the new group goes to the
    // gateway in a fresh init document relayed through the agent.
    m_context.clearPendingUserPreferences();
    // Token pages and single-sign-on data stem from the login under the previous group and must
    // not mix with the new one.
    m_tokenPages.reset();
    m_ssoSession.cleanupSsoData();
    // Only the group changes, with an empty group access; the version remains the one AggAuth has
    // cached.
    attempt.aggAuth().SetInitXMLParameters(group, "");
    std::string document = attempt.aggAuth().CreateInitXMLusingCachedAggAuthVersion();
    const long status = m_replies.sendAggAuthResponseToAgent(document, false, true, false);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAggAuthResponseToAgent", status, nullptr, nullptr);
    }
    return status;
}
