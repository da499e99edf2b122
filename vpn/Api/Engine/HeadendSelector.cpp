/*
 * Decides whether a headend selection may run, runs it on its own thread and turns its result into
 * the active host, an automatic connection and an answer to the agent. A request passes
 * claimSelection, which marks the state running under the lock, then runSelection, which joins the
 * previous thread before starting the next. The result comes back through AHSSelectedHost and ends
 * in finishSelection, which marks the state done. The state and the host list share m_ahsLock; the
 * two connect flags are atomics outside it.
 */
#include "Api/Engine/HeadendSelector.h"

#include "Api/AHS/CHeadendSelection.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/EnginePreferences.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/HeadendSelectionClient.h"
#include "Api/Engine/HostsService.h"
#include "Api/Engine/IHeadendSelectorReports.h"
#include "Api/Engine/StateMessages.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/ApiRunnable.h"
#include "Common/Foundation/Utility/ApiThread.h"
#include "Common/Http/Loader/CHeadendSelectionFactory.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "Common/i18n/UITranslator.h"
#include "StatusCodes.h"

namespace
{
constexpr const char* kAutomaticSelection = "Automatic Selection";
constexpr const char* kNotReady = "Called when API service not ready.";

// Whether the network lets a selection probe: reachable, or behind a proxy.
bool isNetworkReachable(NETENV_STATE state)
{
    return state == NETENV_AUTH_PROXY_DETECTED || state == NETENV_NETWORK_ACCESSIBLE ||
           state == NETENV_NETWORK_ACCESSIBLE_ALT;
}

std::string translate(const char* text)
{
    return StateMessages::translate(text);
}
} // namespace

HeadendSelector::HeadendSelector(IHeadendSelectorReports& reports, IHeadendSelectionCB& ahsClient, HostsService& hosts,
                                 EnginePreferences& preferences, const std::unique_ptr<EventMgr>& eventMgr,
                                 const std::unique_ptr<AgentIfc>& agentIfc)
    : m_reports(reports), m_ahsClient(ahsClient), m_hosts(hosts), m_preferences(preferences), m_pEventMgr(eventMgr),
      m_pAgentIfc(agentIfc)
{
}

HeadendSelector::~HeadendSelector()
{
    // The selection outlives its thread.
    if (m_pAhsThread != nullptr && m_pAhsThread->IsJoinable())
    {
        // The thread works on the runnable through a plain pointer, so it has to end before the
        // members holding either of them are destroyed.
        m_pAhsThread->JoinThread();
    }
}

// Acts only when the preference and the current mode differ, so a repeated call with an unchanged
// preference does nothing. A preference that cannot be read leaves the mode as it is.
void HeadendSelector::handleAHSPreferences(unsigned int trigger)
{
    std::string enabled;
    if (!m_preferences.readPreference(EnableAutomaticServerSelection, "EnableAutomaticServerSelection", 'E', enabled))
    {
        return;
    }
    const bool wanted = enabled == PreferenceBase::PreferenceEnabled;
    const bool on = m_reports.isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION);
    if (!wanted && on)
    {
        VQC_LOG_DEBUG('I', "OGS is disabled");
        m_reports.unsetOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION);
        // The mode is unset before the default host is asked for, so the answer is given with
        // selection already off.
        m_reports.deliverActiveHost(m_reports.getDefaultHostName(), PROTOCOL_TYPE_UNKNOWN, false);
        CAutoLock guard(m_ahsLock);
        m_ahsHostList.clear();
    }
    else if (wanted && !on)
    {
        VQC_LOG_DEBUG('I', "OGS is enabled");
        m_reports.setOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION);
        // The mode stays on even when one of these conditions fails, for example while a tunnel is
        // up; a later startAHS then finds it set and can start the selection.
        if (m_pEventMgr != nullptr && m_pEventMgr->isAttached() && m_reports.getCurrentVPNState() == DISCONNECTED &&
            isNetworkReachable(m_reports.getCurrentNetEnvState()))
        {
            startAHS(trigger, ProxyIfc(PROXY_TYPE_BASIC, false));
        }
    }
}

// After a successful claim the state already says running, so runSelection must either start a
// thread or set the state back to idle; otherwise claimSelection would refuse every later request.
void HeadendSelector::startAHS(unsigned int requestType, const ProxyIfc& proxy)
{
    if (claimSelection(requestType))
    {
        runSelection(requestType, proxy);
    }
}

// A refusal can still change things: profiles without hosts turn the mode off, and a disconnect
// under restricted caching forgets a finished selection.
bool HeadendSelector::claimSelection(unsigned int requestType)
{
    if (m_reports.isEventShutdown())
    {
        VQC_LOG_DEBUG_AS("startAHS", 'W', "OGS startAHS received when API service not ready.");
        return false;
    }
    if (!m_reports.isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION))
    {
        return false;
    }
    std::shared_ptr<ProfileMgr> profiles = m_hosts.getProfileMgr();
    // Profiles that cannot be obtained count the same as profiles without hosts.
    if (profiles == nullptr || profiles->getHostIndex().empty())
    {
        m_reports.unsetOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION);
        VQC_LOG_DEBUG_AS("startAHS", 'E',
                         "There are no secure gateways configured in the profile(s). OGS will be disabled.");
        return false;
    }
    std::string autoConnectValue;
    // An unreadable value refuses the selection here, whereas autoConnectIfEnabled takes it as
    // enabled.
    if (!m_preferences.readPreference(AutoConnectOnStart, "AutoConnectOnStart", 'E', autoConnectValue))
    {
        return false;
    }
    const bool autoConnect = autoConnectValue == PreferenceBase::PreferenceEnabled;
    const bool restricted = IsAHSCachingRestricted();
    const bool userOrLaunch =
        requestType == CHeadendSelection::REASON_CONNECTION || requestType == CHeadendSelection::REASON_PROCESS_LAUNCH;
    const bool disconnect = requestType == CHeadendSelection::REASON_DISCONNECT;
    // Under restricted caching a selection at launch waits until a connection is asked for, unless
    // AutoConnectOnStart is enabled.
    if (requestType == CHeadendSelection::REASON_PROCESS_LAUNCH && restricted && !autoConnect)
    {
        return false;
    }
    {
        // The state is checked and changed under one lock, so when two threads ask at once only
        // one of them claims the selection.
        CAutoLock guard(m_ahsLock);
        // A finished selection serves later connection and launch requests, and a disconnect too
        // while caching is unrestricted. Example: in state done, REASON_DISCONNECT returns here
        // and keeps the hosts if unrestricted; if restricted it goes on, empties the list and ends
        // idle below. Other request types select anew.
        if (m_ahsState == AHS_DONE && (userOrLaunch || (disconnect && !restricted)))
        {
            VQC_LOG_DEBUG_AS("startAHS", 'I', "OGS was already performed, previous selection will be used.");
            return false;
        }
        // An idle selector has no outcome to forget, so a restricted disconnect has nothing to do.
        if (m_ahsState == AHS_RUNNING || (m_ahsState == AHS_IDLE && disconnect && restricted))
        {
            return false;
        }
        m_ahsState = AHS_RUNNING;
        m_ahsHostList.clear();
    }
    if (restricted)
    {
        if (userOrLaunch)
        {
            // The connection follows the selection: finishSelection reads this flag and connects
            // if a host was found, even with AutoConnectOnStart disabled.
            setAutoConnectPostAHS(true);
        }
        else if (disconnect)
        {
            setAutoConnectPostAHS(false);
            // Takes back the claim made above, which served only to empty the list. No thread
            // starts, and the next connection request selects anew.
            setAHSState(AHS_IDLE);
            return false;
        }
    }
    return true;
}

void HeadendSelector::runSelection(unsigned int requestType, const ProxyIfc& proxy)
{
    // Has to come before the new objects are stored: replacing m_pAhsSelection while the old
    // thread still ran would free the runnable under it.
    if (!joinHeadendSelection())
    {
        // Asked from the result of the last selection, whose thread is still ending.
        VQC_LOG_DEBUG_AS("startAHS", 'W', "OGS is still ending; no new selection started.");
        setAHSState(AHS_IDLE);
        return;
    }
    long status = 0;
    std::unique_ptr<ApiRunnable> selection =
        CHeadendSelectionFactory::Create(status, &m_ahsClient, m_reports.getDefaultHostName(), requestType, proxy);
    // The thread gets a plain pointer while the local keeps ownership. Moving the owner into the
    // member later does not move the object, so the pointer stays valid.
    auto thread = selection != nullptr ? std::make_unique<ApiThread>(selection.get()) : nullptr;
    if (thread == nullptr || !thread->StartThread())
    {
        // A status of 0 would read as success in the log, so a thread that fails to start without
        // an error code is logged as GLOBAL_ERROR_UNEXPECTED.
        VQC_LOG_RETURN_CODE_AS("startAHS", 'E', "CHeadendSelection", status != 0 ? status : GLOBAL_ERROR_UNEXPECTED,
                               nullptr, nullptr);
        // A failed start turns the mode off; handleAHSPreferences turns it on again at its next
        // call if the preference is still enabled.
        m_reports.unsetOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION);
        setAHSState(AHS_IDLE);
        return;
    }
    // Released once its thread was joined.
    m_pAhsSelection = std::move(selection);
    m_pAhsThread = std::move(thread);
    // Stands as the active host until displayAHSPrompt(true) delivers the chosen one.
    m_reports.deliverActiveHost(kAutomaticSelection, PROTOCOL_TYPE_UNKNOWN, false);
    displayAHSPrompt(false);
}

// The state stays running until finishSelection sets it to done, so requests made while a result
// is handled are refused. A result that finds another state is dropped.
void HeadendSelector::AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                                      const std::string& text)
{
    if (getAHSState() != AHS_RUNNING)
    {
        VQC_LOG_DEBUG('W', "Received when OGS is not running.");
        return;
    }
    if (status == HEADENDSELECTION_ERROR_AUTH_PROXY_DETECTED)
    {
        // Idle before the prompt goes out, so that the user's answer can start the next selection.
        setAHSState(AHS_IDLE);
        ProxyIfc proxy(PROXY_TYPE_BASIC, false);
        // With this status, text carries the proxy's realm.
        proxy.m_tstrProxyRealm = text;
        m_reports.setProxyAuthPrompts(&proxy, proxy.m_tstrPromptMessage);
        return;
    }
    std::shared_ptr<ProfileMgr> profiles = m_hosts.getProfileMgr();
    const std::vector<std::string> names = keepSelectedHosts(profiles.get(), hosts);
    if (names.empty())
    {
        VQC_LOG_DEBUG('E', "OGS SelectedHostCB, nothing selected");
    }
    else
    {
        VQC_LOG_DEBUG('I', "OGS selected host '%s'", names.front().c_str());
    }
    if (status == HEADENDSELECTION_ERROR_ADDED_TO_CACHE)
    {
        VQC_LOG_DEBUG('I', "OGS saving cache to preferences.");
        // A failed save is ignored, as the hosts found are used all the same.
        static_cast<void>(m_pAgentIfc->saveGlobalPreferences());
    }
    displayAHSPrompt(true);
    std::string address;
    if (!names.empty() && profiles != nullptr)
    {
        // The address stays empty when nothing was selected or no profile entry matches, and
        // finishSelection then hands the agent that empty answer.
        if (const HostProfile* entry = profiles->getHostProfile(names.front()); entry != nullptr)
        {
            address = entry->getHostAddress();
        }
    }
    finishSelection(requestType, names, address);
}

std::vector<std::string> HeadendSelector::keepSelectedHosts(ProfileMgr* profiles, const std::vector<std::string>& hosts)
{
    std::vector<std::string> names;
    for (const std::string& host : hosts)
    {
        // Empty entries are dropped and the order is kept: {"gw1", "", "gw2"} gives two names,
        // gw1's first. Without profiles the host text itself serves as the name.
        if (!host.empty())
        {
            names.push_back(profiles != nullptr ? profiles->GetHostNameFromAddress(host, PROTOCOL_TYPE_UNKNOWN) : host);
        }
    }
    CAutoLock guard(m_ahsLock);
    // Appending is enough, because claimSelection emptied the list when it claimed this selection.
    m_ahsHostList.insert(m_ahsHostList.end(), names.begin(), names.end());
    return names;
}

void HeadendSelector::finishSelection(unsigned int requestType, const std::vector<std::string>& names,
                                      const std::string& address)
{
    const bool ownTrigger = requestType == CHeadendSelection::REASON_CONNECTION ||
                            requestType == CHeadendSelection::REASON_PROCESS_LAUNCH ||
                            requestType == CHeadendSelection::REASON_DISCONNECT;
    if (ownTrigger)
    {
        // The wish to connect survives only if a host was found. Without it, AutoConnectOnStart
        // still decides in the call below, since false is passed for suppressAutoConnect.
        setAutoConnectPostAHS(isAutoConnectPostAHS() && !names.empty());
        if (!autoConnectIfEnabled(false))
        {
            VQC_LOG_DEBUG_AS("AHSSelectedHost", 'E', "OGS autoConnectIfEnabled() failed");
        }
        // Cleared whatever the outcome, so that one request leads to one connection at most.
        setAutoConnectPostAHS(false);
    }
    // Done before the agent's request is looked at: a request that comes later finds
    // no selection running and starts its own, one that came before is answered
    // here, once.
    setAHSState(AHS_DONE);
    // A selection the agent did not ask for answers its request only when one came
    // while it ran.
    if (!ownTrigger || m_pAgentIfc->isHostSelectionRequestPending())
    {
        m_pAgentIfc->setHostSelection(address);
    }
}

void HeadendSelector::displayAHSPrompt(bool selectionDone)
{
    ConnectPromptInfo prompt(UITranslator::Translate(UITranslator::Connect));
    prompt.addPromptEntry(new PromptEntry("AHSStatus", "", Prompt_Header, "", {}));
    if (selectionDone)
    {
        CUserNoticeData data(translate("Automatically selected server: ") + m_reports.getDefaultHostName(),
                             MsgType_Info, false, false, false, false);
        m_reports.notice(data);
        prompt.setMessage(translate(m_reports.getCurrentNetType() == NETWORK_TRUSTED ? "On a trusted network."
                                                                                     : "Ready to connect."));
        prompt.setRequestContext(1);
        // Relies on keepSelectedHosts having run before; an empty selection delivers an empty host
        // name.
        std::vector<std::string> chosen = getAHSHostList();
        m_reports.deliverActiveHost(chosen.empty() ? std::string() : chosen.front(), PROTOCOL_TYPE_UNKNOWN, false);
    }
    else
    {
        prompt.setMessage(translate("Searching for optimal server. Please wait..."));
        prompt.setRequestContext(2);
    }
    prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
    m_reports.setUserPrompt(prompt);
}

// True does not mean that a connection was made: a pending termination, a service that is not
// ready, a state other than DISCONNECTED and a disabled preference all return true.
bool HeadendSelector::autoConnectIfEnabled(bool suppressAutoConnect)
{
    if (m_pAgentIfc->isTerminateRequestPending())
    {
        return true;
    }
    const bool agentAsked = m_pAgentIfc->isConnectRequestPending();
    m_bAutoConnect = false;
    const bool management = m_reports.isOperatingMode(OM_MANAGEMENT_TUNNEL);
    // Each of these reasons overrides suppressAutoConnect and the preference, but not the state
    // check. Example: with an agent's request and suppressAutoConnect true, DISCONNECTED goes on
    // to connect, while any other state returns and leaves the request pending.
    const bool forced = agentAsked || management || isAutoConnectPostAHS();
    if (!m_reports.isVPNServiceReady())
    {
        VQC_LOG_DEBUG('W', "%s", kNotReady);
        return true;
    }
    if ((!forced && suppressAutoConnect) || m_reports.getCurrentVPNState() != DISCONNECTED)
    {
        return true;
    }
    if (!forced)
    {
        std::string onStart;
        // A value that cannot be read counts as enabled.
        if (m_preferences.readPreference(AutoConnectOnStart, "AutoConnectOnStart", 'W', onStart) &&
            onStart != PreferenceBase::PreferenceEnabled)
        {
            return true;
        }
    }
    // Set around the connect call, so that isAutoConnect answers true to code reached from it.
    m_bAutoConnect = true;
    const std::string host = m_reports.getDefaultHostName();
    if (PreferenceMgr* manager = m_preferences.manager(); manager != nullptr)
    {
        const long status =
            manager->loadPreferencesForHost(host, management ? VPN_TUNNEL_SCOPE_MANAGEMENT : VPN_TUNNEL_SCOPE_USER);
        // Only logged: the connection is tried even if the host's preferences could not be loaded.
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "Preferencemgr::loadPreferencesForHost", status, nullptr, nullptr);
        }
    }
    // When several reasons hold, the agent's comes first. An agent's request in management mode is
    // thus reported as ConnectInitiator_Agent, though its preferences were loaded in the
    // management scope.
    const ConnectInitiator initiator = agentAsked   ? ConnectInitiator_Agent
                                       : management ? ConnectInitiator_ManagementTunnel
                                                    : ConnectInitiator_AutoConnect;
    const bool connected = m_reports.connect(host, initiator);
    // One attempt uses up the agent's request, even if it fails.
    m_pAgentIfc->setConnectRequestPending(false);
    m_bAutoConnect = false;
    if (!connected)
    {
        VQC_LOG_DEBUG('E', "Connection attempt failed.");
        return false;
    }
    return true;
}

// Returns a copy made under the lock, as another thread may change the list once it is released.
std::vector<std::string> HeadendSelector::getAHSHostList()
{
    CAutoLock guard(m_ahsLock);
    return m_ahsHostList;
}

int HeadendSelector::getAHSState()
{
    CAutoLock guard(m_ahsLock);
    return m_ahsState;
}

void HeadendSelector::setAHSState(int state)
{
    CAutoLock guard(m_ahsLock);
    m_ahsState = state;
}

bool HeadendSelector::isAHSHasRun()
{
    return getAHSState() == AHS_DONE;
}

bool HeadendSelector::isAutoConnectPostAHS()
{
    return m_bAutoConnectPostAHS;
}

void HeadendSelector::setAutoConnectPostAHS(bool autoConnect)
{
    m_bAutoConnectPostAHS = autoConnect;
}

// A policy that cannot be read, or a missing manager, counts as unrestricted.
bool HeadendSelector::IsAHSCachingRestricted()
{
    PreferenceMgr* manager = m_preferences.manager();
    if (manager == nullptr)
    {
        return false;
    }
    LocalKLPolicyInfo policy;
    if (long status = manager->getLocalPolicyInfo(policy); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
        return false;
    }
    const std::vector<bool> restricted = policy.RestrictPrefCaching();
    // The option's value is the index into the policy's list; an option beyond the end of a
    // shorter list counts as not set.
    const auto isSet = [&](RestrictPrefCachingOption option)
    { return static_cast<std::size_t>(option) < restricted.size() && restricted[option]; };
    return isSet(RESTRICT_PREF_CACHING_AUTOMATIC_SERVER_SELECTION) || isSet(RESTRICT_PREF_CACHING_ALL);
}

bool HeadendSelector::joinHeadendSelection()
{
    if (m_pAhsThread == nullptr)
    {
        return true;
    }
    // Checked before the join, since waiting here from within a delivery would never end.
    if (HeadendSelectionClient::IsDeliveringResult())
    {
        return false;
    }
    if (m_pAhsThread->IsJoinable())
    {
        m_pAhsThread->JoinThread();
    }
    // The thread goes before the runnable it points to.
    m_pAhsThread.reset();
    m_pAhsSelection.reset();
    return true;
}
