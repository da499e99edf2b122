/*
 * Makes a gateway the engine's active host and, if the agent has a live tunnel, carries the change
 * on in a fixed order: connection manager, stored default, state notice, host preferences, then
 * scripting and network states. The event manager gets the new name even without a tunnel; the
 * early returns cut off the later steps one group at a time. The slots for the managers are
 * references to unique_ptr, read on each delivery, so this object can be built before they are
 * filled.
 */
#include "Api/Engine/ActiveHost.h"

#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/IConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/ConnectRequests.h"
#include "Api/Engine/EngineNotices.h"
#include "Api/Engine/EnginePreferences.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/HostsService.h"
#include "Api/Engine/IActiveHostReports.h"
#include "Api/Engine/ScriptingNotifier.h"
#include "Api/Engine/StateMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/i18n/MsgWithArg.h"

ActiveHost::ActiveHost(IActiveHostReports& reports, EngineNotices& notices, HostsService& hosts,
                       EnginePreferences& preferences, StateMessages& stateMessages, ConnectRequests& connectRequests,
                       const std::unique_ptr<EventMgr>& eventMgr, const std::unique_ptr<AgentIfc>& agentIfc,
                       const std::unique_ptr<IConnectMgr>& connectMgr)
    : m_reports(reports), m_notices(notices), m_hosts(hosts), m_preferences(preferences),
      m_stateMessages(stateMessages), m_connectRequests(connectRequests), m_pEventMgr(eventMgr), m_pAgentIfc(agentIfc),
      m_pConnectMgr(connectMgr)
{
}

void ActiveHost::deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool isHostName)
{
    if (m_reports.isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Received when API service not ready.");
        return;
    }
    const bool management = m_reports.isOperatingMode(OM_MANAGEMENT_TUNNEL);
    std::shared_ptr<UserPreferences> user = m_hosts.getUserPreferences();
    // Without user preferences the stored default is empty, so a non-empty active name counts as
    // changed in the comparison further down.
    const std::string storedDefault = management        ? m_hosts.getMgmtTunnelHostname()
                                      : user != nullptr ? user->getDefaultHostName()
                                                        : std::string();
    std::shared_ptr<ProfileMgr> profiles = m_hosts.getProfileMgr();
    // An address needs the profiles to become a name; with no profile manager the address itself
    // is used as the active host.
    const std::string active =
        isHostName || profiles == nullptr ? host : profiles->GetHostNameFromAddress(host, protocol);
    m_pEventMgr->setActiveHost(active);
    m_notices.displayAgentAttachMessage();
    if (m_pAgentIfc == nullptr || !m_pAgentIfc->isTunnelActive())
    {
        return;
    }
    if (m_pConnectMgr != nullptr)
    {
        // This comes before the standalone return, so a standalone connection still updates the
        // manager's host but leaves the default host and preferences alone.
        m_pConnectMgr->SetConnectHost(active);
    }
    if (m_reports.isStandaloneConnection())
    {
        return;
    }
    if (active != storedDefault)
    {
        std::string newDefault = active;
        m_reports.setDefaultHost(newDefault);
        // The new default is stored just when this client may connect and user preferences exist.
        // A failed store is logged and the delivery goes on.
        if (m_connectRequests.hasConnectCapabilities() && user != nullptr && !user->storeAutomaticPreferences())
        {
            VQC_LOG_DEBUG('W', "UserPreferences::storeAutomaticPreferences failed");
        }
    }
    MsgWithArg message;
    const MessageType type = m_stateMessages.getStateMessage(m_reports.getCurrentVPNState(), UNKNOWN, VPNSS_NORMAL,
                                                             m_reports.getCurrentNetEnvState(), message);
    CUserNoticeData data(&message, type, false, false, true, false);
    m_reports.notice(data);
    if (PreferenceMgr* manager = m_preferences.manager(); manager != nullptr)
    {
        // The lookup gets host as it was delivered, not the name resolved from it. A failure is
        // logged and does not hold back the refresh below.
        const long status =
            manager->loadPreferencesForHost(host, management ? VPN_TUNNEL_SCOPE_MANAGEMENT : VPN_TUNNEL_SCOPE_USER);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferencesForHost", status, nullptr, nullptr);
        }
    }
    if (m_connectRequests.hasConnectCapabilities())
    {
        ScriptingNotifier::activeHostDelivered();
        // The host's preferences may change the modes the network states give, and
        // with them the state's prompts: the state is refreshed.
        m_reports.setNetworkStates(m_reports.getCurrentNetEnvState(), m_reports.getCurrentNetCtrlState(),
                                   m_reports.getCurrentNetType(), false, true);
    }
}
