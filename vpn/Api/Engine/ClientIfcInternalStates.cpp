/*
 * Turns the agent's reports into what the application sees. A VPN state enters through setState,
 * which decides whether the attempt is really over, hands the state to the event manager and then
 * builds prompts, notices and error text. A network report enters through setNetworkStates, which
 * stores it, derives operating modes from it and may call setState again to refresh the view. Both
 * paths share the operating modes, the stored network states and a flag telling whether the last
 * notice was a state message. During event shutdown, notices, hints and states are logged and
 * dropped.
 */
#include "Api/AHS/CHeadendSelection.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/ClientIfcInternal.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Model/StateTexts.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "Common/i18n/UITranslator.h"
#include "StatusCodes.h"

// The engine's notices and window hints, the VPN states it passes to the
// application and the network states the agent reports.

// ---------------------------------------------------------------------------
// Notices, exit notices and window hints

std::string ClientIfcInternal::getNoticeTypeText(MessageType type)
{
    // Indexed by the enum value, so the order must follow MessageType from MsgType_Error to
    // MsgType_Critical. The range check keeps other values from indexing the array.
    static const char* const names[] = {"error",     "alert",        "warning",         "information", "status",
                                        "url_error", "announcement", "ephemeral_alert", "critical"};
    return type >= MsgType_Error && type <= MsgType_Critical ? names[type] : "unknown";
}

// Resolves the text, adapts type and display to the suppression mode and passes the data to the
// event manager. The type may be changed in the caller's own object, not in a copy.
void ClientIfcInternal::notice(CUserNoticeData& data)
{
    std::string text = data.m_text;
    if (data.m_pMsgWithArg != nullptr)
    {
        MsgCatalog::getMessage(*data.m_pMsgWithArg, text, true);
    }
    bool empty = text.empty();
    // Sensitive text is masked once here and the log calls below use this copy. The event manager
    // still receives the unmasked data.
    const std::string logged = data.m_bSensitive ? "****" : text;
    auto flag = [](bool value) { return value ? "TRUE" : "FALSE"; };
    if (isEventShutdown())
    {
        VQC_LOG_DEBUG('W',
                      "Notice received while API service not ready, message '%s', type '%s', Clear last "
                      "msg '%s', Force '%s', State msg '%s', Sensitive msg '%s'",
                      logged.c_str(), StateTexts::getNoticeTypeText(data.m_type).c_str(),
                      flag(data.m_bClearLastMessage), flag(data.m_bForce), flag(data.m_bStateMessage),
                      flag(data.m_bSensitive));
        return;
    }
    CAppLog::LogMessage(MID_QVXAPI_I_NOTICE, StateTexts::getNoticeTypeText(data.m_type).c_str(), logged.c_str());
    bool display = true;
    bool suppressed = isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    // With popups suppressed, errors and non-sensitive alerts become warnings, and warnings and
    // critical messages are still displayed. What remains needs m_bForce, or must be a state
    // message that follows another state message. An unforced MsgType_Info state message is
    // therefore shown after a state message but dropped after an ordinary notice. A sensitive
    // alert keeps its type and falls under this second test.
    if (suppressed)
    {
        if (data.m_type == MsgType_Error ||
            (!data.m_bSensitive && (data.m_type == MsgType_Alert || data.m_type == MsgType_Ephemeral_Alert)))
        {
            data.m_type = MsgType_Warn;
        }
        if (!data.m_bForce && data.m_type != MsgType_Warn && data.m_type != MsgType_Critical)
        {
            display = m_bPrevNoticeWasStateMsg && data.m_bStateMessage;
        }
    }
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 3); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 3,
                        "Notice: message '%s', type '%s', Clear last msg '%s', Force '%s', State msg '%s', "
                        "Sensitive msg '%s', Error suppressed mode '%s', Previous msg a state msg '%s', "
                        "Permit display of msg '%s'",
                        logged.c_str(), StateTexts::getNoticeTypeText(data.m_type).c_str(),
                        flag(data.m_bClearLastMessage), flag(data.m_bForce), flag(data.m_bStateMessage),
                        flag(data.m_bSensitive), flag(suppressed), flag(m_bPrevNoticeWasStateMsg), flag(display));
    }
    if (!display)
    {
        return;
    }
    // Clearing has to come before adding, or the new message would be the one removed.
    if (data.m_bClearLastMessage)
    {
        m_pEventMgr->clearMessage();
    }
    m_pEventMgr->addMessage(data);
    // An empty text leaves the flag alone, as does a notice dropped above, so a message the user
    // never saw does not influence the next display decision.
    if (!empty)
    {
        m_bPrevNoticeWasStateMsg = data.m_bStateMessage;
    }
}

void ClientIfcInternal::ExitNotice(const std::string& text, int exitCode)
{
    // The text is stored before the shutdown test, so m_exitNoticeText is filled even when the
    // notice is not delivered. The process is not ended in this method; ExitNoticeCB does that.
    MsgCatalog::getMessage(text.c_str(), m_exitNoticeText);
    VQC_LOG_DEBUG('I', "%s", m_exitNoticeText.c_str());
    if (isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Exit notice received when API service not ready.\n%s", m_exitNoticeText.c_str());
        return;
    }
    m_pEventMgr->setExitNotice(m_exitNoticeText, exitCode);
}

void ClientIfcInternal::ExitNoticeCB(const std::string& /*text*/, int exitCode)
{
    VQC_LOG_DEBUG('I', "Exiting application");
    // std::exit runs static destructors and atexit handlers but does not unwind the calling stack,
    // so destructors of local objects in the callers do not run.
    std::exit(exitCode);
}

void ClientIfcInternal::setWMHint(WMHint hint, WMHintReason reason)
{
    if (isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Received when API service not ready.");
        return;
    }
    m_pEventMgr->setWMHint(hint, reason);
}

// ---------------------------------------------------------------------------
// VPN states, state prompts and network states

void ClientIfcInternal::setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                                 bool onlyUpdateUI, bool initialState)
{
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_STATE, 1); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 1,
                        "setState state=%i previousState=%i subState=%i bUpdateStateMsg=%i "
                        "bOnlyUpdateUI=%i bProcessingInitialState=%i quarantineMode=%i "
                        "connectRequestActive=%i currentNES=%i usingEventModel=%i",
                        state, previousState, subState, updateStateMessage, onlyUpdateUI, initialState,
                        isOperatingMode(OM_QUARANTINE),
                        m_pConnectMgr != nullptr && m_pConnectMgr->isConnectRequestActive(), getCurrentNetEnvState(),
                        m_bUsingEventModel);
    }
    // Read once, so the state text, the log entry and the backup host decision in this method
    // agree even if another network report arrives in between.
    NETENV_STATE netEnv = getCurrentNetEnvState();
    std::string stateText = state == CONNECTED && isOperatingMode(OM_QUARANTINE)
                                ? StateTexts::getQuarantinedStatusText()
                                : StateTexts::getStateText(state, subState, netEnv, "");
    CAppLog::LogMessage(MID_QVXAPI_I_STATE, stateText.c_str(), StateTexts::getNetEnvText(netEnv, false).c_str(),
                        StateTexts::getNetCtrlText(getCurrentNetCtrlState()).c_str(),
                        StateTexts::getNetTypeText(getCurrentNetType()).c_str());
    if (isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Received when API service not ready.");
        return;
    }
    if (state == UNKNOWN && initialState && !isVPNServiceReady())
    {
        // The placeholder of a link that is still attaching: attach publishes it only
        // when the agent's own first state does not come.
        return;
    }
    // This test has to stand before endConnectRequest can run, otherwise the request that the
    // enrollment continues would be ended here.
    if (state == DISCONNECTED && isLocalEnrollmentHoldingTheRequest())
    {
        // The tunnel was ended for the gateway's certificate authority: the attempt
        // goes on with the enrollment and ends with a state of its own.
        VQC_LOG_DEBUG('W', "Supressing disconnected state since we have a connect request active!");
        return;
    }
    CONNECT_FAILURE_REASON failure = CONNECT_FAILURE_REASON_NONE;
    // A login in an embedded browser that ended with DISCONNECTED is tried again:
    // neither the state nor its prompts reach the application meanwhile.
    bool retry = false;
    // The refresh in setNetworkStates arrives this way, with equal states. If the network
    // interface is lost during an attempt, NETENV_NO_NETWORK_INTERFACE sets the restricted mode
    // and the refresh that follows ends the request.
    if (state == DISCONNECTED && onlyUpdateUI)
    {
        // A restricted network ends the request that was running; otherwise only
        // the application's view is refreshed.
        if (isOperatingMode(OM_RESTRICTED_NETWORK))
        {
            retry = endConnectRequest(previousState, failure);
        }
    }
    else if (state == DISCONNECTED)
    {
        failure = m_pAgentIfc->GetConnectionFailure(true);
        if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 2); !c.empty())
        {
            VQC_LOG_VERBOSE('I', c, 2, "cfr=%i", failure);
        }
        // A failed IPsec connection goes on with the next backup host instead of
        // ending the request, unless the agent found the network restricted for a
        // reason other than name resolution. The move runs on the manager's thread:
        // it waits for the agent's answer about the backup host, which the thread
        // that delivers this state would have to read.
        if (failure == CONNECT_FAILURE_REASON_GENERIC && m_bUsingEventModel && m_pConnectMgr != nullptr &&
            m_pConnectMgr->hasIkev2BackupHosts() &&
            !(isOperatingMode(OM_RESTRICTED_NETWORK) && netEnv != NETENV_DNS_FAILURE))
        {
            if (long status = m_pConnectMgr->AttemptBackupServers(true); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::AttemptBackupServers", status, nullptr, nullptr);
            }
            return;
        }
        retry = endConnectRequest(previousState, failure);
    }
    else if (state == DISCONNECTING && m_pEventMgr->getState() == DISCONNECTED)
    {
        return;
    }

    bool skipPrompts = false;
    // A DISCONNECTED the application already has is not given again while a
    // request is under way.
    const bool holdBack =
        state == DISCONNECTED && (retry || (m_pEventMgr->getState() == DISCONNECTED && isConnectRequestActive()));
    if (!holdBack)
    {
        // UNKNOWN is published as DISCONNECTED, but stateText was built above from the original
        // state.
        long status = m_pEventMgr->setState(state == UNKNOWN ? DISCONNECTED : state, subState, stateText, true);
        // When the event manager refuses the state, the prompts and error text are skipped too, so
        // the application gets no prompt for a state it was not given. A pending SSO logout is
        // logged as information, other refusals as errors.
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE(status == EVENTMGR_ERROR_SSO_LOGOUT_PENDING ? 'I' : 'E', "EventMgr::setState", status,
                                nullptr, nullptr);
            skipPrompts = true;
        }
        // Runs on the change into CONNECTED only, not on a refresh where both states are
        // CONNECTED. The stored 1 matters because setLastDisconnectTime replaces only a non-zero
        // value: it lets the next disconnect time be recorded.
        if (state == CONNECTED && previousState != CONNECTED)
        {
            m_lastDisconnectTime = 1;
            RefreshPreferences();
            processMinimize();
            m_responses.setLastVpnError(VPNError_None);
        }
    }
    // An attempt that falls from CONNECTING straight to DISCONNECTED raises no hint here; the end
    // of a teardown and the first known state do.
    if (state == DISCONNECTED && (previousState == DISCONNECTING || previousState == UNKNOWN))
    {
        setWMHint(WMHint_Disconnected, WMHintReason_Disconnected);
    }
    if (state == DISCONNECTED)
    {
        // Lets the next tunnel inform the agent again. informAgentOfLegacyScep tests and sets the
        // flag under this lock.
        CAutoLock guard(m_scepLock);
        m_bLegacyScepInformed = false;
    }
    if (!skipPrompts && !retry)
    {
        setCurrentStatePrompts(state, previousState, subState, updateStateMessage, initialState);
        setCurrentStateErrorMessage(state, failure);
    }
    // DISCONNECTED reached from UNKNOWN is the starting point rather than the end of a tunnel, so
    // it must not request an exit before a connection has been made. Both exit branches return,
    // which leaves the idle timer and the host selection below untouched.
    if (isOperatingMode(OM_MANAGEMENT_TUNNEL) && !onlyUpdateUI)
    {
        if (state == DISCONNECTED && previousState != UNKNOWN)
        {
            ExitNotice("The management tunnel has been terminated, exiting.", 100007);
            return;
        }
        if (state == CONNECTED)
        {
            ExitNotice("The management tunnel has been established, exiting.", 100006);
            return;
        }
    }
    if ((state == DISCONNECTED || state == CONNECTED) && m_pConnectMgr != nullptr)
    {
        // Nothing is left to answer: the tunnel is up, or the attempt is over.
        m_pConnectMgr->cancelAuthIdleTimer();
    }
    if (state == DISCONNECTED && !onlyUpdateUI && isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION))
    {
        // The agent's report of the same state asks for a selection too: the
        // selection's state decides whether either one probes.
        startAHS(CHeadendSelection::REASON_DISCONNECT, ProxyIfc(PROXY_TYPE_BASIC, false));
    }
}

// Both conditions are needed: an enrollment still pending without an active request does not hold
// back DISCONNECTED.
bool ClientIfcInternal::isLocalEnrollmentHoldingTheRequest()
{
    return m_pConnectMgr != nullptr && m_pConnectMgr->isConnectRequestActive() &&
           m_pConnectMgr->isLocalEnrollmentPending();
}

// Answers a state with a status prompt when showStatus is set and otherwise, if it is worth one,
// with a notice. A separate security notice can follow. setState calls this after the event
// manager has accepted the state, or when a repeated DISCONNECTED was held back.
void ClientIfcInternal::setCurrentStatePrompts(VPNState state, VPNState previousState, VPNSubState subState,
                                               bool updateStateMessage, bool initialState)
{
    bool noticeWorthy = true;
    // A repeated state is worth a notice only if something else changed. CONNECTED after CONNECTED
    // in the same network environment is not, RECONNECTING with a new sub-state is, and so is any
    // state when the environment differs from the previous one or the initial state is being
    // processed.
    if (!initialState && previousState == state && getCurrentNetEnvState() == getPreviousNetEnvState())
    {
        noticeWorthy = state == RECONNECTING && getPreviousVPNSubState() != subState;
    }
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_STATE, 3); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 3, "VPNstate new[%d] previous[%d] netEnvState new[%d] previous[%d] notice worthy '%s'",
                        state, previousState, getCurrentNetEnvState(), getPreviousNetEnvState(),
                        noticeWorthy ? "YES" : "NO");
    }
    MsgWithArg message;
    ConnectPromptInfo statePrompt(translate("Connect"));
    bool showStatus = false;
    bool showSecurityNotice = false;
    std::string securityText;
    if (state == DISCONNECTED)
    {
        // With always-on the status stays away while a connect request runs, but a restricted
        // network shows it even then.
        showStatus =
            isOperatingMode(OM_RESTRICTED_NETWORK) || (isOperatingMode(OM_ALWAYS_ON) && !isConnectRequestActive());
        if (isOperatingMode(OM_ALWAYS_ON) && isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION))
        {
            deliverActiveHost("Automatic Selection", PROTOCOL_TYPE_UNKNOWN, false);
        }
    }
    else if (state == CONNECTED)
    {
        VPNStats stats = getAgentIfc(false)->getStats();
        // Replaces the verdict reached above: for CONNECTED, what counts is whether the statistics
        // already carry session information.
        noticeWorthy = stats.hasSessionInfo();
        const std::string dap = stats.getStatValue(VPNStats::DAPMessage);
        // A missing message is recognised by the translated not-available text, so the comparison
        // has to use the translation and not test for an empty string.
        bool hasDap = dap != UITranslator::Translate(UITranslator::NotAvailable);
        // Has to be cleared before the quarantine branch, since addQuarantinePrompt may set it
        // again.
        m_bMinimizeSuppressed = false;
        if (!isOperatingMode(OM_QUARANTINE))
        {
            // Limited to a fresh connection, so a reconnect or a refresh does not repeat the
            // message.
            showSecurityNotice = previousState == CONNECTING && hasDap;
            securityText = translate("Security policies were applied to your session, access to some resources may "
                                     "be blocked. Your system administrator provided the following information to "
                                     "help you understand and remedy the security conditions:") +
                           "\n\n" + dap;
        }
        else
        {
            addQuarantinePrompt(statePrompt, message, dap, hasDap, previousState);
            showStatus = true;
        }
        // The lock lives only to the end of this branch and is released before setUserPrompt and
        // notice are called below.
        CAutoLock guard(m_promptLock);
        m_pConnectPrompt->reset();
    }
    // In quarantine the message has already been filled and must not be replaced by the state
    // text. It then keeps MsgType_Info and does not count as a state message.
    bool stateMessage = message.isMessageEmpty() && updateStateMessage && noticeWorthy;
    MessageType type = MsgType_Info;
    if (stateMessage)
    {
        type = getStateMessage(state, previousState, subState, getCurrentNetEnvState(), message);
    }
    if (showStatus)
    {
        statePrompt.insertPromptEntry(
            new PromptEntry(PromptEntry::NetAccess,
                            getNetworkStatusText(state, subState, getCurrentNetEnvState(), getCurrentNetCtrlState()),
                            Prompt_Header, "", {}));
        std::string text;
        MsgCatalog::getMessage(message, text, true);
        statePrompt.setMessage(text);
        statePrompt.setConnectPromptType(ConnectPromptType_StateAndHost);
        setUserPrompt(statePrompt);
        // The status prompt bypasses notice, so the flag that notice reads is updated here, by the
        // same rule that an empty message leaves it unchanged.
        if (!message.isMessageEmpty())
        {
            m_bPrevNoticeWasStateMsg = stateMessage;
        }
    }
    else if (noticeWorthy && updateStateMessage && !(state == DISCONNECTED && isConnectRequestActive()))
    {
        CUserNoticeData data(&message, type, false, false, stateMessage, false);
        notice(data);
    }
    if (showSecurityNotice)
    {
        // While popups are suppressed, notice would turn this non-sensitive alert into a warning.
        // The mode is lifted for this one call and restored only if it was set before.
        bool wasSuppressed = isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        CUserNoticeData data(securityText, MsgType_Alert, false, false, false, false);
        notice(data);
        if (wasSuppressed)
        {
            setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        }
    }
}

// Fills the prompt and the message for a quarantined session. The message is non-empty on return
// in both branches, which is what makes the caller leave out the ordinary state text.
void ClientIfcInternal::addQuarantinePrompt(ConnectPromptInfo& prompt, MsgWithArg& message, const std::string& dap,
                                            bool hasDap, VPNState previousState)
{
    // True only for a new connection that brought remediation text; a refresh of the same session
    // sets it to false.
    m_bMinimizeSuppressed = previousState == CONNECTING && hasDap;
    if (hasDap)
    {
        prompt.addPromptEntry(
            new PromptEntry(PromptEntry::Banner, translate("Quarantine Remediation Messages"), Prompt_Banner, dap, {}));
    }
    // The message under always-on names the button, so the two texts have to be changed together.
    if (isOperatingMode(OM_ALWAYS_ON))
    {
        prompt.setSubmitButtonName(translate("Reconnect"));
        message.setMessage("To attempt a normal connection, select Reconnect.");
    }
    else
    {
        prompt.setSubmitButtonName(translate("Disconnect"));
        message.setMessage("To attempt a normal connection please reconnect.");
    }
}

// Produces at most one error notice. A generic connection failure starts with the text below,
// which the captive portal message can replace. RECONNECTING starts with no text and so reports
// nothing but a portal.
void ClientIfcInternal::setCurrentStateErrorMessage(VPNState state, CONNECT_FAILURE_REASON failure)
{
    std::string text;
    if (state == DISCONNECTED && failure == CONNECT_FAILURE_REASON_GENERIC)
    {
        text = "Could not connect to server.  Please verify Internet connectivity and server address.";
    }
    else if (state != RECONNECTING)
    {
        // States other than RECONNECTING, including a DISCONNECTED without a generic failure, end
        // here and allow the portal message to be shown again at the next detection.
        m_bCaptivePortalErrorShown = false;
        return;
    }
    MessageType type = MsgType_Error;
    if (getCurrentNetEnvState() != NETENV_WEB_AUTH_REQUIRED)
    {
        m_bCaptivePortalErrorShown = false;
    }
    else if (!m_bCaptivePortalErrorShown.exchange(true) || m_bSuppressConnectErrors)
    {
        setWMHint(WMHint_Show, WMHintReason_Connection);
        text = getCaptivePortalDetectedMsg();
        type = MsgType_Critical;
    }
    if (text.empty())
    {
        return;
    }
    bool wasSuppressed = isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    // With the mode set, notice lowers an error to a warning. The portal message is critical and
    // passes unchanged, so it stands out even when connection errors are suppressed.
    if (!wasSuppressed && m_bSuppressConnectErrors)
    {
        setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
    CUserNoticeData data(text, type, false, false, true, false);
    notice(data);
    // The mode is left as it was found: unset again if it was not set on entry, and untouched
    // otherwise.
    if (!wasSuppressed)
    {
        unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
}

void ClientIfcInternal::setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType,
                                         bool /*ignored*/, bool refreshState)
{
    // Has to come first, because setState and the prompts read the current and previous network
    // states from m_networkStates and not from these parameters.
    m_networkStates.update(netEnvState, netCtrlState, netType);
    // A detected authenticating proxy counts as an accessible network. An unknown value is logged
    // and leaves the restricted mode as it was.
    switch (netEnvState)
    {
    case NETENV_NO_CONNECTIVITY:
    case NETENV_NO_NETWORK_INTERFACE:
    case NETENV_DNS_FAILURE:
    case NETENV_WEB_AUTH_REQUIRED:
        setOperatingMode(OM_RESTRICTED_NETWORK);
        break;
    case NETENV_AUTH_PROXY_DETECTED:
    case NETENV_NETWORK_ACCESSIBLE:
    case NETENV_NETWORK_ACCESSIBLE_ALT:
        unsetOperatingMode(OM_RESTRICTED_NETWORK);
        break;
    default:
        VQC_LOG_DEBUG('E', "Unknown Network Environment state: %d", static_cast<int>(netEnvState));
        break;
    }
    if (isOperatingMode(OM_ALWAYS_ON))
    {
        std::string trustedPolicy;
        std::string allowDisconnect;
        static_cast<void>(readPreference(TrustedNetworkPolicy, "TrustedNetworkPolicy", 'W', trustedPolicy));
        static_cast<void>(readPreference(AllowVPNDisconnect, "AllowVPNDisconnect", 'W', allowDisconnect));
        // On a trusted network that does not ask for the VPN the user may always disconnect.
        if ((netType == NETWORK_TRUSTED && trustedPolicy != PreferenceBase::Connect) ||
            allowDisconnect == PreferenceBase::PreferenceEnabled)
        {
            setOperatingMode(OM_USER_MAY_DISCONNECT);
        }
        else
        {
            unsetOperatingMode(OM_USER_MAY_DISCONNECT);
        }
    }
    else
    {
        // Without always-on, disconnecting is not restricted, so a value left from an earlier
        // always-on period is overwritten.
        setOperatingMode(OM_USER_MAY_DISCONNECT);
    }
    if (netType == NETWORK_TRUSTED)
    {
        setOperatingMode(OM_TRUSTED_NETWORK);
    }
    else
    {
        unsetOperatingMode(OM_TRUSTED_NETWORK);
    }
    // The modes above are brought up to date even when no refresh is wanted; only the call to
    // setState is left out.
    if (!refreshState || isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return;
    }
    if (getCurrentState() == STATE_AUTHENTICATING)
    {
        // The agent is authenticating (the IPsec exchange it runs): the application
        // is never told that state, which would show as Disconnected mid-attempt.
        return;
    }
    VPNState current = getCurrentVPNState();
    // Passing the current state as its own predecessor, with onlyUpdateUI set, keeps setState from
    // treating the refresh as a transition: the work done on connecting is not repeated and the
    // agent is not asked for a failure reason. A changed network environment can still produce a
    // notice.
    setState(current, current, getCurrentVPNSubState(), true, true, false);
}

void ClientIfcInternal::refreshOperatingModeForCurrentNetStates()
{
    // Derives the modes again from the stored network states, for use when something other than
    // the network changed, such as always-on. The false is ignored by setNetworkStates and the
    // true asks for the refresh.
    setNetworkStates(getCurrentNetEnvState(), getCurrentNetCtrlState(), getCurrentNetType(), false, true);
}

// UNKNOWN also stands for a missing agent interface or a shutdown, so a caller cannot take it as a
// report from the agent.
VPNState ClientIfcInternal::getCurrentVPNState()
{
    if (isEventShutdown() || m_pAgentIfc == nullptr)
    {
        VQC_LOG_DEBUG('W', "API service not ready");
        return UNKNOWN;
    }
    return AgentIfc::convertToVPNState(m_pAgentIfc->getCurrentState());
}

VPNSubState ClientIfcInternal::getCurrentVPNSubState()
{
    if (isEventShutdown() || m_pAgentIfc == nullptr)
    {
        return VPNSS_NORMAL;
    }
    return AgentIfc::convertToVPNSubState(m_pAgentIfc->getCurrentSubState());
}

VPNSubState ClientIfcInternal::getPreviousVPNSubState()
{
    // The same fallback as for the current sub-state: with no agent to ask, both are VPNSS_NORMAL
    // and compare as unchanged.
    if (isEventShutdown() || m_pAgentIfc == nullptr)
    {
        return VPNSS_NORMAL;
    }
    return AgentIfc::convertToVPNSubState(m_pAgentIfc->getPreviousSubState());
}

// Gives the agent's state unconverted. setNetworkStates needs it to recognise
// STATE_AUTHENTICATING, which has to be told apart from a real disconnect.
STATE ClientIfcInternal::getCurrentState()
{
    if (isEventShutdown() || m_pAgentIfc == nullptr)
    {
        return STATE_UNDEFINED;
    }
    return m_pAgentIfc->getCurrentState();
}

// Returns nothing to the caller: the answer is the notification that the event manager sends for
// the state it holds.
void ClientIfcInternal::getState()
{
    if (isVPNServiceReady())
    {
        m_pEventMgr->notifyState();
    }
    else
    {
        VQC_LOG_DEBUG('W', "API service not ready.");
    }
}

NETENV_STATE ClientIfcInternal::getCurrentNetEnvState()
{
    return m_networkStates.getNetEnvState();
}

NETENV_STATE ClientIfcInternal::getPreviousNetEnvState()
{
    return m_networkStates.getPreviousNetEnvState();
}

NETCTRL_STATE ClientIfcInternal::getCurrentNetCtrlState()
{
    return m_networkStates.getNetCtrlState();
}

NETWORK_TYPE ClientIfcInternal::getCurrentNetType()
{
    return m_networkStates.getNetType();
}

// Replaces the stored time only while it is non-zero. A stored 1 becomes 5000 when 5000 is passed,
// but a stored 0 stays 0 until resetLastDisconnectTime or a new connection writes another value.
void ClientIfcInternal::setLastDisconnectTime(long time)
{
    long current = m_lastDisconnectTime.load();
    // A failed exchange reloads current, so a 0 written by another thread meanwhile ends the loop
    // without being overwritten. The weak form may also fail without a change, which the loop
    // absorbs.
    while (current != 0 && !m_lastDisconnectTime.compare_exchange_weak(current, time))
    {
    }
}

void ClientIfcInternal::resetLastDisconnectTime(long time)
{
    // Writes unconditionally, so passing 0 here stops setLastDisconnectTime from recording.
    m_lastDisconnectTime = time;
}

long ClientIfcInternal::getLastDisconnectTime()
{
    return m_lastDisconnectTime;
}

bool ClientIfcInternal::CanRemediateCaptivePortal()
{
    // Only the combination of always-on and NETCTRL_RESTRICTED rules remediation out. This looks
    // at the access in force now, while policyAllowsCaptivePortalRemediation looks at the
    // configured preferences.
    return !isOperatingMode(OM_ALWAYS_ON) || getCurrentNetCtrlState() != NETCTRL_RESTRICTED;
}

bool ClientIfcInternal::isKLBrowserForCPRemediation()
{
    return m_bKLBrowserForCPRemediation;
}

// Answers false in one case only: always-on is set, the connect failure policy is Closed, and
// AllowCaptivePortalRemediation was read with a value other than enabled.
bool ClientIfcInternal::policyAllowsCaptivePortalRemediation()
{
    if (!isOperatingMode(OM_ALWAYS_ON))
    {
        return true;
    }
    std::string policy;
    // The remediation preference matters only under a Closed policy, so another policy, or one
    // that cannot be read, settles the answer before it is looked up.
    if (!readPreference(ConnectFailurePolicy, "ConnectFailurePolicy", 'W', policy) || policy != PreferenceBase::Closed)
    {
        return true;
    }
    std::string allowed;
    if (!readPreference(AllowCaptivePortalRemediation, "AllowCaptivePortalRemediation", 'E', allowed))
    {
        return true;
    }
    return allowed == PreferenceBase::PreferenceEnabled;
}
