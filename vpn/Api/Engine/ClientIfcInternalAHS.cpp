/*
 * Chooses a secure gateway automatically and carries the choice into the active host, the prompt
 * and, where wanted, a connection. startAHS launches a selection on its own thread;
 * AHSSelectedHost takes the result, stores the names, refreshes the prompt, may connect and
 * answers the agent. Progress is held in m_ahsState (0 idle, 1 running, 2 done), which shares
 * m_ahsLock with the host list and the connect-afterwards flag. A former selection thread has to
 * be joined before its successor starts. deliverActiveHost is the common path by which a host
 * reaches the event manager and, with a tunnel up, the connection manager and the stored default.
 */
#include "Api/AHS/CHeadendSelection.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/ClientIfcInternal.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/HeadendSelectionClient.h"
#include "Api/Engine/ScriptingNotifier.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/ApiRunnable.h"
#include "Common/Foundation/Utility/ApiThread.h"
#include "Common/Http/Loader/CHeadendSelectionFactory.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "Common/i18n/MsgWithArg.h"
#include "Common/i18n/UITranslator.h"
#include "StatusCodes.h"

// Headend selection ("optimal gateway selection", OGS in the log) as the engine
// runs it, automatic connection, and the active host as the application sees it.

namespace
{
constexpr const char* kAutomaticSelection = "Automatic Selection";

// Whether the network lets a selection probe: reachable, or behind a proxy.
bool isNetworkReachable(NETENV_STATE state)
{
    // States not listed count as unreachable, so a new NETENV_STATE value holds back the immediate
    // start until it is added here.
    return state == NETENV_AUTH_PROXY_DETECTED || state == NETENV_NETWORK_ACCESSIBLE ||
           state == NETENV_NETWORK_ACCESSIBLE_ALT;
}
} // namespace

// Acts only where the stored preference and the operating mode disagree, so repeated calls with an
// unchanged preference do nothing. A preference that cannot be read leaves the mode as it is.
void ClientIfcInternal::handleAHSPreferences(unsigned int trigger)
{
    std::string enabled;
    if (!readPreference(EnableAutomaticServerSelection, "EnableAutomaticServerSelection", 'E', enabled))
    {
        return;
    }
    const bool wanted = enabled == PreferenceBase::PreferenceEnabled;
    const bool on = isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION);
    if (!wanted && on)
    {
        VQC_LOG_DEBUG('I', "Optimal gateway selection (OGS) is disabled");
        unsetOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION);
        // m_ahsLock is taken only after this call, for the list alone, so it is not held while the
        // event and connection managers are called.
        deliverActiveHost(getDefaultHostName(), PROTOCOL_TYPE_UNKNOWN, false);
        CAutoLock guard(m_ahsLock);
        m_ahsHostList.clear();
    }
    else if (wanted && !on)
    {
        VQC_LOG_DEBUG('I', "Optimal gateway selection (OGS) is enabled");
        setOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION);
        // Without an attached application, in any state but DISCONNECTED or on an unreachable
        // network only the mode is set; the selection then waits for another call of startAHS.
        if (m_pEventMgr != nullptr && m_pEventMgr->isAttached() && getCurrentVPNState() == DISCONNECTED &&
            isNetworkReachable(getCurrentNetEnvState()))
        {
            startAHS(trigger, ProxyIfc(PROXY_TYPE_BASIC, false));
        }
    }
}

// Refusals come first and change at most the mode. Once m_ahsState is 1, each early return has to
// put it back to 0, or later calls would take a selection for running and return at once.
void ClientIfcInternal::startAHS(unsigned int requestType, const ProxyIfc& proxy)
{
    if (isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Optimal gateway selection (OGS) start received when API service not ready.");
        return;
    }
    if (!isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION))
    {
        return;
    }
    std::shared_ptr<ProfileMgr> profiles = m_hosts.getProfileMgr();
    if (profiles == nullptr || profiles->getHostIndex().empty())
    {
        // With no hosts to choose from the mode itself goes off, so further calls stop at the mode
        // check until handleAHSPreferences sets it again.
        unsetOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION);
        VQC_LOG_DEBUG('E', "There are no secure gateways configured in the profile(s). Optimal gateway selection "
                           "(OGS) will be disabled.");
        return;
    }
    std::string autoConnectValue;
    if (!readPreference(AutoConnectOnStart, "AutoConnectOnStart", 'E', autoConnectValue))
    {
        return;
    }
    const bool autoConnect = autoConnectValue == PreferenceBase::PreferenceEnabled;
    const bool restricted = IsAHSCachingRestricted();
    const bool userOrLaunch =
        requestType == CHeadendSelection::REASON_CONNECTION || requestType == CHeadendSelection::REASON_PROCESS_LAUNCH;
    const bool disconnect = requestType == CHeadendSelection::REASON_DISCONNECT;
    // With caching restricted, a launch leads to a selection only if it is also to connect;
    // otherwise startConnect asks for one when a connection is requested.
    if (requestType == CHeadendSelection::REASON_PROCESS_LAUNCH && restricted && !autoConnect)
    {
        return;
    }
    {
        // Testing and changing the state under one lock keeps two callers from both finding it
        // idle and each launching a selection.
        CAutoLock guard(m_ahsLock);
        // A finished choice is reused for a connection, a launch or an unrestricted disconnect.
        // With state 2, a disconnect and restricted caching, neither this test nor the next one
        // matches: the state becomes 1, the list is emptied, and the branch below sets 0 without a
        // launch, which drops the old choice. A proxy answer in state 2 also passes and selects
        // again.
        if (m_ahsState == 2 && (userOrLaunch || (disconnect && !restricted)))
        {
            VQC_LOG_DEBUG('I', "Optimal gateway selection (OGS) was already performed, previous selection will be "
                               "used.");
            return;
        }
        if (m_ahsState == 1 || (m_ahsState == 0 && disconnect && restricted))
        {
            return;
        }
        m_ahsState = 1;
        m_ahsHostList.clear();
    }
    if (restricted)
    {
        // With caching restricted, startConnect gives up its request after asking for a selection.
        // This flag lets the result bring about the connection instead.
        if (userOrLaunch)
        {
            setAutoConnectPostAHS(true);
        }
        else if (disconnect)
        {
            setAutoConnectPostAHS(false);
            setAHSState(0);
            return;
        }
    }

    if (!joinHeadendSelection())
    {
        // Asked from the result of the last selection, whose thread is still ending.
        VQC_LOG_DEBUG('W', "Optimal gateway selection (OGS) is still ending; no new selection started.");
        setAHSState(0);
        return;
    }
    if (m_pAhsClient == nullptr)
    {
        // The client is kept for later selections. A selection gets only its raw pointer, so the
        // client has to outlive the selection thread.
        m_pAhsClient = std::make_unique<HeadendSelectionClient>(m_gate);
    }
    long status = 0;
    std::unique_ptr<ApiRunnable> selection =
        CHeadendSelectionFactory::Create(status, m_pAhsClient.get(), getDefaultHostName(), requestType, proxy);
    // Until the thread runs, the selection still belongs to the unique_ptr, so a failed start
    // frees it here. After a start it has to be released, or it would be deleted twice.
    auto thread = selection != nullptr ? std::make_unique<ApiThread>(selection.get()) : nullptr;
    if (thread == nullptr || !thread->StartThread())
    {
        VQC_LOG_RETURN_CODE('E', "CHeadendSelection", status != 0 ? status : GLOBAL_ERROR_UNEXPECTED, nullptr, nullptr);
        unsetOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION);
        setAHSState(0);
        return;
    }
    // The running selection deletes itself at its end.
    static_cast<void>(selection.release());
    m_pAhsThread = std::move(thread);
    // The label stands as active host until displayAHSPrompt(true) delivers the chosen one.
    deliverActiveHost(kAutomaticSelection, PROTOCOL_TYPE_UNKNOWN, false);
    displayAHSPrompt(false);
}

// Accepts a result only in state 1. State 2 is set at the very end, after the prompt, the
// connection attempt and the reply to the agent, so a startAHS call made from within these steps
// finds state 1 and starts nothing.
void ClientIfcInternal::AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                                        const std::string& text)
{
    if (getAHSState() != 1)
    {
        VQC_LOG_DEBUG('W', "Received when optimal gateway selection (OGS) is not running.");
        return;
    }
    if (status == HEADENDSELECTION_ERROR_AUTH_PROXY_DETECTED)
    {
        // Idle before the prompt goes out, so that the user's answer can start the next selection.
        setAHSState(0);
        // For this status the text carries the proxy realm. The host list was emptied at the start
        // and is still empty, by which UserSubmit recognises the answer as meant for the selection
        // and runs it again with the credentials.
        ProxyIfc proxy(PROXY_TYPE_BASIC, false);
        proxy.m_tstrProxyRealm = text;
        setProxyAuthPrompts(&proxy, proxy.m_tstrPromptMessage);
        return;
    }
    std::shared_ptr<ProfileMgr> profiles = m_hosts.getProfileMgr();
    std::vector<std::string> names;
    for (const std::string& host : hosts)
    {
        if (!host.empty())
        {
            // Results are addresses, while the list, the prompt and the profile lookup below work
            // with host names. Without a profile manager the address itself is kept.
            names.push_back(profiles != nullptr ? profiles->GetHostNameFromAddress(host, PROTOCOL_TYPE_UNKNOWN) : host);
        }
    }
    {
        CAutoLock guard(m_ahsLock);
        m_ahsHostList.insert(m_ahsHostList.end(), names.begin(), names.end());
    }
    if (names.empty())
    {
        VQC_LOG_DEBUG('E', "Optimal gateway selection (OGS) SelectedHostCB, nothing selected");
    }
    else
    {
        VQC_LOG_DEBUG('I', "Optimal gateway selection (OGS) selected host '%s'", names.front().c_str());
    }
    // This status is no failure: the preferences are saved and the result is then handled like any
    // other.
    if (status == HEADENDSELECTION_ERROR_ADDED_TO_CACHE)
    {
        VQC_LOG_DEBUG('I', "Optimal gateway selection (OGS) saving cache to preferences.");
        static_cast<void>(m_pAgentIfc->saveGlobalPreferences());
    }
    // Has to follow the filling of the list, because the prompt code reads the first name from it
    // and delivers that as active host.
    displayAHSPrompt(true);
    std::string address;
    if (!names.empty() && profiles != nullptr)
    {
        if (const HostProfile* entry = profiles->getHostProfile(names.front()); entry != nullptr)
        {
            address = entry->getHostAddress();
        }
    }
    if (requestType == CHeadendSelection::REASON_CONNECTION ||
        requestType == CHeadendSelection::REASON_PROCESS_LAUNCH || requestType == CHeadendSelection::REASON_DISCONNECT)
    {
        // The flag survives only together with a chosen host. If it was set and nothing was
        // selected it becomes false, and autoConnectIfEnabled decides by its other rules. It is
        // cleared again after the attempt so that it serves one result only.
        setAutoConnectPostAHS(isAutoConnectPostAHS() && !names.empty());
        if (!autoConnectIfEnabled(false))
        {
            VQC_LOG_DEBUG('E', "Optimal gateway selection (OGS) autoConnectIfEnabled() failed");
        }
        setAutoConnectPostAHS(false);
        // The agent's request that came while this selection ran gets its choice.
        if (m_pAgentIfc->isHostSelectionRequestPending())
        {
            m_pAgentIfc->setHostSelection(address);
        }
    }
    else
    {
        m_pAgentIfc->setHostSelection(address);
    }
    setAHSState(2);
}

// Shows a selection as a state-and-host prompt, the one type for which setUserPrompt does not ask
// the application to show itself. A finished selection also raises a notice and delivers the first
// chosen host, or an empty one if the list is empty.
void ClientIfcInternal::displayAHSPrompt(bool selectionDone)
{
    ConnectPromptInfo prompt(UITranslator::Translate(UITranslator::Connect));
    prompt.addPromptEntry(new PromptEntry("AHSStatus", "", Prompt_Header, "", {}));
    if (selectionDone)
    {
        CUserNoticeData data(translate("Automatically selected server: ") + getDefaultHostName(), MsgType_Info, false,
                             false, false, false);
        notice(data);
        prompt.setMessage(translate(getCurrentNetType() == 0 ? "On a trusted network." : "Ready to connect."));
        prompt.setRequestContext(1);
        std::vector<std::string> chosen = getAHSHostList();
        deliverActiveHost(chosen.empty() ? std::string() : chosen.front(), PROTOCOL_TYPE_UNKNOWN, false);
    }
    else
    {
        prompt.setMessage(translate("Searching for optimal server. Please wait..."));
        prompt.setRequestContext(2);
    }
    prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
    setUserPrompt(prompt);
}

void ClientIfcInternal::setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text)
{
    if (proxy == nullptr)
    {
        return;
    }
    // UserSubmit takes the same lock, so an answer from another thread waits until the prompt has
    // been handed over completely.
    CAutoLock guard(m_responseLock);
    ConnectPromptInfo prompt(translate("Connect"));
    // A text given by the caller wins; an empty one falls back to the message in the proxy record.
    prompt.setMessage(text.empty() ? proxy->m_tstrPromptMessage : text);
    prompt.setRequestContext(1);
    proxy->setConnectPromptInfo(prompt);
    setUserPrompt(prompt);
}

// Returns false only if a connection was tried and failed; deciding not to connect counts as
// success. A pending agent request, the management tunnel mode or the flag left by a selection
// forces the attempt past both suppressAutoConnect and the start preference, but not past a
// service that is not ready or a state other than DISCONNECTED.
bool ClientIfcInternal::autoConnectIfEnabled(bool suppressAutoConnect)
{
    if (m_pAgentIfc->isTerminateRequestPending())
    {
        return true;
    }
    const bool agentAsked = m_pAgentIfc->isConnectRequestPending();
    m_bAutoConnect = false;
    const bool management = isOperatingMode(OM_MANAGEMENT_TUNNEL);
    const bool forced = agentAsked || management || isAutoConnectPostAHS();
    if (!isVPNServiceReady())
    {
        VQC_LOG_DEBUG('W', "%s", sm_notReady);
        return true;
    }
    if ((!forced && suppressAutoConnect) || getCurrentVPNState() != DISCONNECTED)
    {
        return true;
    }
    if (!forced)
    {
        std::string onStart;
        // A value that cannot be read counts as enabled.
        if (readPreference(AutoConnectOnStart, "AutoConnectOnStart", 'W', onStart) &&
            onStart != PreferenceBase::PreferenceEnabled)
        {
            return true;
        }
    }
    // startConnect reads this member to keep the errors of an automatic connection quiet, so it
    // has to be set before connect and reset after either outcome.
    m_bAutoConnect = true;
    const std::string host = getDefaultHostName();
    if (m_pPreferenceMgr != nullptr)
    {
        // The host's preferences are loaded before the attempt. A failure is only logged and does
        // not stop the connection.
        const long status = m_pPreferenceMgr->loadPreferencesForHost(host, management ? VPN_TUNNEL_SCOPE_MANAGEMENT
                                                                                      : VPN_TUNNEL_SCOPE_USER);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "Preferencemgr::loadPreferencesForHost", status, nullptr, nullptr);
        }
    }
    // An agent request gives initiator 0 even in management mode, which otherwise gives 3; the
    // rest give 1. The pending request is cleared only afterwards, because connect still reads it
    // to learn whether the agent asked.
    const bool connected = connect(host, agentAsked ? 0 : management ? 3 : 1);
    m_pAgentIfc->setConnectRequestPending(false);
    m_bAutoConnect = false;
    if (!connected)
    {
        VQC_LOG_DEBUG('E', "Connection attempt failed.");
        return false;
    }
    return true;
}

// Returns a copy made under the lock, so a caller can walk it while a new selection empties the
// member.
std::vector<std::string> ClientIfcInternal::getAHSHostList()
{
    CAutoLock guard(m_ahsLock);
    return m_ahsHostList;
}

int ClientIfcInternal::getAHSState()
{
    CAutoLock guard(m_ahsLock);
    return m_ahsState;
}

void ClientIfcInternal::setAHSState(int state)
{
    CAutoLock guard(m_ahsLock);
    m_ahsState = state;
}

bool ClientIfcInternal::isAHSHasRun()
{
    return getAHSState() == 2;
}

bool ClientIfcInternal::isAutoConnectPostAHS()
{
    CAutoLock guard(m_ahsLock);
    return m_bAutoConnectPostAHS;
}

void ClientIfcInternal::setAutoConnectPostAHS(bool autoConnect)
{
    CAutoLock guard(m_ahsLock);
    m_bAutoConnectPostAHS = autoConnect;
}

// Restricted means that the local policy names either automatic server selection or all
// preferences. A missing preference manager or an unreadable policy counts as not restricted.
bool ClientIfcInternal::IsAHSCachingRestricted()
{
    if (m_pPreferenceMgr == nullptr)
    {
        return false;
    }
    LocalKLPolicyInfo policy;
    if (long status = m_pPreferenceMgr->getLocalPolicyInfo(policy); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
        return false;
    }
    const std::vector<bool> restricted = policy.RestrictPrefCaching();
    // The option serves as index into the policy's flags. A list shorter than the option's value
    // gives false instead of a read past the end: with 3 flags, option 3 is not set.
    const auto isSet = [&](RestrictPrefCachingOption option)
    { return static_cast<std::size_t>(option) < restricted.size() && restricted[option]; };
    return isSet(RESTRICT_PREF_CACHING_AUTOMATIC_SERVER_SELECTION) || isSet(RESTRICT_PREF_CACHING_ALL);
}

// Returns false only when called while a result is being delivered: the selection thread is then
// still at work, and waiting for it from its own delivery would not end. Otherwise it waits for
// the thread and drops it, which frees m_pAhsThread for the next one.
bool ClientIfcInternal::joinHeadendSelection()
{
    if (m_pAhsThread == nullptr)
    {
        return true;
    }
    if (HeadendSelectionClient::IsDeliveringResult())
    {
        return false;
    }
    if (m_pAhsThread->IsJoinable())
    {
        m_pAhsThread->JoinThread();
    }
    m_pAhsThread.reset();
    return true;
}

// Works in two stages. The event manager learns the host in any case once events are up; the
// connection manager, the stored default, the state notice and the host's preferences follow only
// while a tunnel is active. With isHostName false the host is first looked up as an address for
// the given protocol.
void ClientIfcInternal::deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool isHostName)
{
    if (isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Received when API service not ready.");
        return;
    }
    const bool management = isOperatingMode(OM_MANAGEMENT_TUNNEL);
    // The stored default is read before setDefaultHost below can change it, as the comparison
    // needs the old value.
    std::shared_ptr<UserPreferences> user = m_hosts.getUserPreferences();
    const std::string storedDefault = management        ? getMgmtTunnelHostname()
                                      : user != nullptr ? user->getDefaultHostName()
                                                        : std::string();
    std::shared_ptr<ProfileMgr> profiles = m_hosts.getProfileMgr();
    const std::string active =
        isHostName || profiles == nullptr ? host : profiles->GetHostNameFromAddress(host, protocol);
    m_pEventMgr->setActiveHost(active);
    if (m_pAgentIfc != nullptr && (m_pAgentIfc->isFullAgentConnection() || m_pAgentIfc->isMgmtAgentConnection()))
    {
        ScriptingNotifier::activeHostDelivered();
    }
    displayAgentAttachMessage();
    if (m_pAgentIfc == nullptr || !m_pAgentIfc->isTunnelActive())
    {
        return;
    }
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->SetConnectHost(active);
    }
    // A standalone connection stops here, so its host does not become the stored default.
    if (isStandaloneConnection())
    {
        return;
    }
    if (active != storedDefault)
    {
        std::string newDefault = active;
        setDefaultHost(newDefault);
        if (hasConnectCapabilities() && user != nullptr && !user->storeAutomaticPreferences())
        {
            VQC_LOG_DEBUG('W', "UserPreferences::storeAutomaticPreferences failed");
        }
    }
    MsgWithArg message;
    const MessageType type =
        getStateMessage(getCurrentVPNState(), UNKNOWN, VPNSS_NORMAL, getCurrentNetEnvState(), message);
    CUserNoticeData data(&message, type, false, false, true, false);
    notice(data);
    // Loading comes before setNetworkStates, which has to work with the preferences of the new
    // host.
    if (m_pPreferenceMgr != nullptr)
    {
        const long status = m_pPreferenceMgr->loadPreferencesForHost(host, management ? VPN_TUNNEL_SCOPE_MANAGEMENT
                                                                                      : VPN_TUNNEL_SCOPE_USER);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferencesForHost", status, nullptr, nullptr);
        }
    }
    if (hasConnectCapabilities())
    {
        // The host's preferences may change the modes the network states give; the
        // state itself is not published again (the application has it already).
        setNetworkStates(getCurrentNetEnvState(), getCurrentNetCtrlState(), getCurrentNetType(), false, false);
    }
}
