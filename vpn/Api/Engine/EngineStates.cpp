#include "Api/Engine/EngineStates.h"

#include <ctime>

#include "Api/AHS/CHeadendSelection.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/ConnectMgr/IConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/EnginePreferences.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/IEngineStatesReports.h"
#include "Api/Engine/NetworkStates.h"
#include "Api/Engine/StatePrompts.h"
#include "Api/Model/ConnectPromptInfoBase.h"
#include "Api/Model/StateTexts.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTestPoints.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

namespace
{
// The exit codes of a management tunnel's run.
constexpr int kManagementTunnelEstablished = 100006;
constexpr int kManagementTunnelTerminated = 100007;
} // namespace

EngineStates::EngineStates(IEngineStatesReports& reports, EnginePreferences& preferences, StatePrompts& statePrompts,
                           NetworkStates& networkStates, const std::unique_ptr<EventMgr>& eventMgr,
                           const std::unique_ptr<AgentIfc>& agentIfc, const std::unique_ptr<IConnectMgr>& connectMgr,
                           const bool& usingEventModel)
    : m_reports(reports), m_preferences(preferences), m_statePrompts(statePrompts), m_networkStates(networkStates),
      m_pEventMgr(eventMgr), m_pAgentIfc(agentIfc), m_pConnectMgr(connectMgr), m_bUsingEventModel(usingEventModel)
{
}

void EngineStates::setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                            bool onlyUpdateUI, bool initialState)
{
    const NETENV_STATE netEnv = m_reports.getCurrentNetEnvState();
    const std::string stateText =
        logState(state, previousState, subState, updateStateMessage, onlyUpdateUI, initialState, netEnv);
    if (m_reports.isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Received when API service not ready.");
        return;
    }
    if (state == UNKNOWN && initialState && !m_reports.isVPNServiceReady())
    {
        // The placeholder of a link that is still attaching: attach publishes it only
        // when the agent's own first state does not come.
        return;
    }
    if (state == DISCONNECTED && isLocalEnrollmentHoldingTheRequest())
    {
        // The tunnel was ended for the gateway's certificate authority: the attempt
        // goes on with the enrollment and ends with a state of its own.
        VQC_LOG_DEBUG('W', "Supressing disconnected state since we have a connect request active!");
        return;
    }
    std::unique_lock<std::recursive_mutex> disconnected(m_disconnectedLock, std::defer_lock);
    if (state == DISCONNECTED)
    {
        disconnected.lock();
    }
    CONNECT_FAILURE_REASON failure = CONNECT_FAILURE_REASON_NONE;
    if (state == DISCONNECTED && !onlyUpdateUI)
    {
        failure = m_pAgentIfc->GetConnectionFailure(true);
        if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 2); !c.empty())
        {
            VQC_LOG_VERBOSE_AS("setState", 'I', c, 2, "cfr=%i", failure);
        }
        if (movesToBackupHost(failure, netEnv))
        {
            return;
        }
    }
    // A cancelled request's end is the cancel's to publish, once the gateway and the
    // agent have heard of it (an application that ends on DISCONNECTED, as the
    // command-line client does, leaves only then), and only once. A refresh of the
    // application's view is no new end. Decided once the state is known to end the
    // request, before the end that it brings (a cancel of its own, at once without
    // the event model), so that a report is not taken for one after that cancel.
    const bool heldForCancel =
        state == DISCONNECTED && m_pConnectMgr != nullptr &&
        m_pConnectMgr->holdsDisconnectedForCancel(!onlyUpdateUI && m_pEventMgr->getState() == DISCONNECTED);
    if (heldForCancel)
    {
        VQC_LOG_DEBUG('I', "The disconnected state is the cancel's to report.");
    }
    // A login in an embedded browser that ended with DISCONNECTED is tried again:
    // neither the state nor its prompts reach the application meanwhile.
    const bool retry = state == DISCONNECTED && endsRequest(previousState, onlyUpdateUI, failure);
    if (state == DISCONNECTING && m_pEventMgr->getState() == DISCONNECTED)
    {
        return;
    }
    const bool heldBack = retry || heldForCancel;
    const bool published = publishState(state, previousState, subState, stateText, heldBack);
    if (state == DISCONNECTED && m_pConnectMgr != nullptr)
    {
        // Published or held back: a cancel's own report ends that cancel now, in the
        // same step; a cancel on another thread may be under way.
        m_pConnectMgr->disconnectedSettled();
        CTestPoints::reach("EngineStates.disconnectedSettled");
    }
    if (state == DISCONNECTED && (previousState == DISCONNECTING || previousState == UNKNOWN))
    {
        m_reports.setWMHint(WMHint_Disconnected, WMHintReason_Disconnected);
    }
    if (state == DISCONNECTED)
    {
        m_preferences.forgetLegacyScep();
    }
    if (published && !heldBack)
    {
        m_statePrompts.setCurrentStatePrompts(state, previousState, subState, updateStateMessage, initialState);
        m_statePrompts.setCurrentStateErrorMessage(state, failure);
    }
    afterStateChange(state, previousState, onlyUpdateUI);
    if (state == DISCONNECTED && !m_bUsingEventModel && m_pConnectMgr != nullptr)
    {
        // The end's clean-up may log the gateway out: outside this step's lock, on
        // this thread.
        disconnected.unlock();
        m_pConnectMgr->cleanUpEndedRequests();
    }
}

std::string EngineStates::logState(VPNState state, VPNState previousState, VPNSubState subState,
                                   bool updateStateMessage, bool onlyUpdateUI, bool initialState, NETENV_STATE netEnv)
{
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_STATE, 1); !c.empty())
    {
        VQC_LOG_VERBOSE_AS("setState", 'I', c, 1,
                           "setState state=%i previousState=%i subState=%i bUpdateStateMsg=%i "
                           "bOnlyUpdateUI=%i bProcessingInitialState=%i quarantineMode=%i "
                           "connectRequestActive=%i currentNES=%i usingEventModel=%i",
                           state, previousState, subState, updateStateMessage, onlyUpdateUI, initialState,
                           m_reports.isOperatingMode(OM_QUARANTINE),
                           m_pConnectMgr != nullptr && m_pConnectMgr->isConnectRequestActive(),
                           m_reports.getCurrentNetEnvState(), m_bUsingEventModel);
    }
    std::string stateText = state == CONNECTED && m_reports.isOperatingMode(OM_QUARANTINE)
                                ? StateTexts::getQuarantinedStatusText()
                                : StateTexts::getStateText(state, subState, netEnv, "");
    CAppLog::LogMessage(MID_QVXAPI_I_STATE, stateText.c_str(), StateTexts::getNetEnvText(netEnv, false).c_str(),
                        StateTexts::getNetCtrlText(m_reports.getCurrentNetCtrlState()).c_str(),
                        StateTexts::getNetTypeText(m_reports.getCurrentNetType()).c_str());
    return stateText;
}

bool EngineStates::movesToBackupHost(CONNECT_FAILURE_REASON failure, NETENV_STATE netEnv)
{
    // A failed IPsec connection goes on with the next backup host instead of
    // ending the request, unless the agent found the network restricted for a
    // reason other than name resolution, or the request was cancelled (the manager
    // then has none left). The move runs on the manager's thread: it waits for the
    // agent's answer about the backup host, which the thread that delivers this
    // state would have to read.
    if (failure != CONNECT_FAILURE_REASON_GENERIC || !m_bUsingEventModel || m_pConnectMgr == nullptr ||
        !m_pConnectMgr->hasIkev2BackupHosts() ||
        (m_reports.isOperatingMode(OM_RESTRICTED_NETWORK) && netEnv != NETENV_DNS_FAILURE))
    {
        return false;
    }
    if (long status = m_pConnectMgr->AttemptBackupServers(true); status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("setState", 'E', "ConnectMgr::AttemptBackupServers", status, nullptr, nullptr);
    }
    return true;
}

bool EngineStates::endsRequest(VPNState previousState, bool onlyUpdateUI, CONNECT_FAILURE_REASON failure)
{
    // A refresh of the application's view ends the request that was running only
    // on a restricted network.
    if (onlyUpdateUI && !m_reports.isOperatingMode(OM_RESTRICTED_NETWORK))
    {
        return false;
    }
    return endConnectRequest(previousState, failure);
}

bool EngineStates::publishState(VPNState state, VPNState previousState, VPNSubState subState,
                                const std::string& stateText, bool heldBack)
{
    // A DISCONNECTED the application already has is not given again while a
    // request is under way.
    const bool holdBack = state == DISCONNECTED &&
                          (heldBack || (m_pEventMgr->getState() == DISCONNECTED && m_reports.isConnectRequestActive()));
    if (holdBack)
    {
        return true;
    }
    bool published = true;
    long status = m_pEventMgr->setState(state == UNKNOWN ? DISCONNECTED : state, subState, stateText, true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("setState", status == EVENTMGR_ERROR_SSO_LOGOUT_PENDING ? 'I' : 'E',
                               "EventMgr::setState", status, nullptr, nullptr);
        published = false;
    }
    if (state == CONNECTED && previousState != CONNECTED)
    {
        m_lastDisconnectTime = 1;
        m_preferences.RefreshPreferences();
        m_statePrompts.processMinimize();
        m_reports.setLastVpnError(VPNError_None);
    }
    return published;
}

void EngineStates::afterStateChange(VPNState state, VPNState previousState, bool onlyUpdateUI)
{
    if (m_reports.isOperatingMode(OM_MANAGEMENT_TUNNEL) && !onlyUpdateUI)
    {
        if (state == DISCONNECTED && previousState != UNKNOWN)
        {
            m_reports.ExitNotice("The management tunnel has been terminated, exiting.", kManagementTunnelTerminated);
            return;
        }
        if (state == CONNECTED)
        {
            m_reports.ExitNotice("The management tunnel has been established, exiting.", kManagementTunnelEstablished);
            return;
        }
    }
    if ((state == DISCONNECTED || state == CONNECTED) && m_pConnectMgr != nullptr)
    {
        // Nothing is left to answer: the tunnel is up, or the attempt is over.
        m_pConnectMgr->cancelAuthIdleTimer();
    }
    if (state == DISCONNECTED && !onlyUpdateUI && m_reports.isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION))
    {
        // The agent's report of the same state asks for a selection too: the
        // selection's state decides whether either one probes.
        m_reports.startAHS(CHeadendSelection::REASON_DISCONNECT, ProxyIfc(PROXY_TYPE_BASIC, false));
    }
}

bool EngineStates::endConnectRequest(VPNState previousState, CONNECT_FAILURE_REASON failure)
{
    if (m_pConnectMgr == nullptr || (previousState == DISCONNECTED && !m_pConnectMgr->isConnectRequestActive()))
    {
        return false;
    }
    setLastDisconnectTime(static_cast<long>(std::time(nullptr)));
    m_pConnectMgr->SetConnectFailureReasonFromAgent(failure);
    m_pConnectMgr->setConnectRequestComplete(m_bUsingEventModel);
    const bool retry = previousState != UNKNOWN &&
                       m_pConnectMgr->isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser) &&
                       !m_pConnectMgr->isAuthCancelled();
    m_reports.unsetOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE);
    return retry;
}

bool EngineStates::isLocalEnrollmentHoldingTheRequest()
{
    return m_pConnectMgr != nullptr && m_pConnectMgr->isConnectRequestActive() &&
           m_pConnectMgr->isLocalEnrollmentPending();
}

void EngineStates::setLastDisconnectTime(long time)
{
    long current = m_lastDisconnectTime.load();
    while (current != 0 && !m_lastDisconnectTime.compare_exchange_weak(current, time))
    {
    }
}

void EngineStates::setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType,
                                    bool /*ignored*/, bool refreshState)
{
    m_networkStates.update(netEnvState, netCtrlState, netType);
    setNetworkModes(netEnvState, netType);
    if (!refreshState || m_reports.isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return;
    }
    // One reading: the state published again goes with its own sub-state.
    const AgentTunnelState reading = getCurrentStates();
    if (reading.state == STATE_AUTHENTICATING)
    {
        // The agent is authenticating (the IPsec exchange it runs): the application
        // is never told that state, which would show as Disconnected mid-attempt.
        return;
    }
    const VPNState current = AgentIfc::convertToVPNState(reading.state);
    m_reports.setState(current, current, AgentIfc::convertToVPNSubState(reading.subState), true, true, false);
}

void EngineStates::setNetworkModes(NETENV_STATE netEnvState, NETWORK_TYPE netType)
{
    switch (netEnvState)
    {
    case NETENV_NO_CONNECTIVITY:
    case NETENV_NO_NETWORK_INTERFACE:
    case NETENV_DNS_FAILURE:
    case NETENV_WEB_AUTH_REQUIRED:
        m_reports.setOperatingMode(OM_RESTRICTED_NETWORK);
        break;
    case NETENV_AUTH_PROXY_DETECTED:
    case NETENV_NETWORK_ACCESSIBLE:
    case NETENV_NETWORK_ACCESSIBLE_ALT:
        m_reports.unsetOperatingMode(OM_RESTRICTED_NETWORK);
        break;
    default:
        VQC_LOG_DEBUG_AS("setNetworkStates", 'E', "Unknown Network Environment state: %d",
                         static_cast<int>(netEnvState));
        break;
    }
    bool userMayDisconnect = true;
    if (m_reports.isOperatingMode(OM_ALWAYS_ON))
    {
        std::string trustedPolicy;
        std::string allowDisconnect;
        static_cast<void>(
            m_preferences.readPreference(TrustedNetworkPolicy, "TrustedNetworkPolicy", 'W', trustedPolicy));
        static_cast<void>(m_preferences.readPreference(AllowVPNDisconnect, "AllowVPNDisconnect", 'W', allowDisconnect));
        // On a trusted network that does not ask for the VPN the user may always disconnect.
        userMayDisconnect = (netType == NETWORK_TRUSTED && trustedPolicy != PreferenceBase::Connect) ||
                            allowDisconnect == PreferenceBase::PreferenceEnabled;
    }
    if (userMayDisconnect)
    {
        m_reports.setOperatingMode(OM_USER_MAY_DISCONNECT);
    }
    else
    {
        m_reports.unsetOperatingMode(OM_USER_MAY_DISCONNECT);
    }
    if (netType == NETWORK_TRUSTED)
    {
        m_reports.setOperatingMode(OM_TRUSTED_NETWORK);
    }
    else
    {
        m_reports.unsetOperatingMode(OM_TRUSTED_NETWORK);
    }
}

void EngineStates::refreshOperatingModeForCurrentNetStates()
{
    const NetworkStates::Reading states = m_networkStates.read();
    setNetworkStates(states.netEnv, states.netCtrl, states.netType, false, true);
}

AgentTunnelState EngineStates::getCurrentStates()
{
    if (m_reports.isEventShutdown() || m_pAgentIfc == nullptr)
    {
        return AgentTunnelState{};
    }
    return m_pAgentIfc->getCurrentStates();
}

VPNState EngineStates::getCurrentVPNState()
{
    if (m_reports.isEventShutdown() || m_pAgentIfc == nullptr)
    {
        VQC_LOG_DEBUG('W', "API service not ready");
        return UNKNOWN;
    }
    return AgentIfc::convertToVPNState(m_pAgentIfc->getCurrentState());
}

VPNSubState EngineStates::getCurrentVPNSubState()
{
    return AgentIfc::convertToVPNSubState(getCurrentStates().subState);
}

VPNSubState EngineStates::getPreviousVPNSubState()
{
    return AgentIfc::convertToVPNSubState(getCurrentStates().previousSubState);
}

STATE EngineStates::getCurrentState()
{
    return getCurrentStates().state;
}

bool EngineStates::CanRemediateCaptivePortal()
{
    return !m_reports.isOperatingMode(OM_ALWAYS_ON) || m_networkStates.read().netCtrl != NETCTRL_RESTRICTED;
}

bool EngineStates::policyAllowsCaptivePortalRemediation()
{
    if (!m_reports.isOperatingMode(OM_ALWAYS_ON))
    {
        return true;
    }
    std::string policy;
    if (!m_preferences.readPreference(ConnectFailurePolicy, "ConnectFailurePolicy", 'W', policy) ||
        policy != PreferenceBase::Closed)
    {
        return true;
    }
    std::string allowed;
    if (!m_preferences.readPreference(AllowCaptivePortalRemediation, "AllowCaptivePortalRemediation", 'E', allowed))
    {
        return true;
    }
    return allowed == PreferenceBase::PreferenceEnabled;
}
