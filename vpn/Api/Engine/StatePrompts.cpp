/*
 * Decides what the user sees when the tunnel or network state changes: a status prompt, a notice,
 * a security alert, or nothing. setCurrentStatePrompts first judges whether the change deserves a
 * notice, lets a connected session add its own material, and then shows either the prompt or the
 * notice, with the security alert last. setCurrentStateErrorMessage handles failures separately
 * and remembers whether the captive-portal error was shown. Connecting also sets
 * m_bMinimizeSuppressed, which processMinimize reads, so the prompts for a new connection must be
 * set before it runs.
 */
#include "Api/Engine/StatePrompts.h"

#include "Api/Config/PreferenceBase.h"
#include "Api/ConnectMgr/IConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/EngineNotices.h"
#include "Api/Engine/EnginePreferences.h"
#include "Api/Engine/IStatePromptsReports.h"
#include "Api/Engine/NetworkStates.h"
#include "Api/Engine/StateMessages.h"
#include "Api/Engine/UserPrompts.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "Common/i18n/UITranslator.h"

namespace
{
// Gives the prompts here the same catalogue lookup as the state messages.
std::string translate(const char* text)
{
    return StateMessages::translate(text);
}
} // namespace

// As the agent and connect manager slots are held by reference, a change of their contents is seen
// here without further wiring.
StatePrompts::StatePrompts(IStatePromptsReports& reports, EngineNotices& notices, EnginePreferences& preferences,
                           StateMessages& stateMessages, UserPrompts& prompts, NetworkStates& networkStates,
                           const std::unique_ptr<AgentIfc>& agentIfc, const std::unique_ptr<IConnectMgr>& connectMgr)
    : m_reports(reports), m_notices(notices), m_preferences(preferences), m_stateMessages(stateMessages),
      m_prompts(prompts), m_networkStates(networkStates), m_pAgentIfc(agentIfc), m_pConnectMgr(connectMgr)
{
}

// A notice is due for the initial state, a changed state, a cancelled authentication or a changed
// network environment. Failing these, the one remaining reason is a new substate while
// reconnecting. So RECONNECTING twice with the same network counts if the substate went from
// normal to MTU adjustment, while a repeated DISCONNECTED does not count.
bool StatePrompts::isNoticeWorthy(VPNState state, VPNState previousState, VPNSubState subState, bool initialState)
{
    // One reading, so the two are of the same update.
    const NetworkStates::Reading states = m_networkStates.read();
    const NETENV_STATE netEnv = states.netEnv;
    const NETENV_STATE previousNetEnv = states.previousNetEnv;
    const bool authCancelled = m_pConnectMgr != nullptr && m_pConnectMgr->isAuthCancelled();
    bool noticeWorthy = true;
    if (!initialState && previousState == state && !authCancelled && netEnv == previousNetEnv)
    {
        // With the service shut down or no agent there is no previous substate to ask for, and the
        // normal one stands in.
        const VPNSubState previousSubState =
            m_reports.isEventShutdown() || m_pAgentIfc == nullptr
                ? VPNSS_NORMAL
                : AgentIfc::convertToVPNSubState(m_pAgentIfc->getCurrentStates().previousSubState);
        noticeWorthy = state == RECONNECTING && previousSubState != subState;
    }
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_STATE, 3); !c.empty())
    {
        VQC_LOG_VERBOSE_AS("setCurrentStatePrompts", 'I', c, 3,
                           "VPNstate new[%d] previous[%d] netEnvState new[%d] previous[%d] notice worthy '%s'", state,
                           previousState, netEnv, previousNetEnv, noticeWorthy ? "YES" : "NO");
    }
    return noticeWorthy;
}

void StatePrompts::setCurrentStatePrompts(VPNState state, VPNState previousState, VPNSubState subState,
                                          bool updateStateMessage, bool initialState)
{
    // This verdict is provisional: for CONNECTED it is replaced below.
    bool noticeWorthy = isNoticeWorthy(state, previousState, subState, initialState);
    MsgWithArg message;
    ConnectPromptInfo statePrompt(translate("Connect"));
    bool showStatus = false;
    // The security notice's text; empty when there is none to show.
    std::string securityText;
    if (state == DISCONNECTED)
    {
        // Under Always On alone the status prompt is held back while a connect request is active;
        // a restricted network shows it regardless.
        showStatus = m_reports.isOperatingMode(OM_RESTRICTED_NETWORK) ||
                     (m_reports.isOperatingMode(OM_ALWAYS_ON) && !m_reports.isConnectRequestActive());
        // With automatic selection under Always On, the fixed text takes the place of a host name
        // while disconnected.
        if (m_reports.isOperatingMode(OM_ALWAYS_ON) && m_reports.isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION))
        {
            m_reports.deliverActiveHost("Automatic Selection", PROTOCOL_TYPE_UNKNOWN, false);
        }
    }
    else if (state == CONNECTED)
    {
        // For CONNECTED the presence of session information decides instead of the change of
        // state. A repeated CONNECTED can therefore still give a notice, and a first one without
        // session information gives none.
        noticeWorthy = prepareConnectedPrompt(statePrompt, message, previousState, showStatus, securityText);
    }
    // A message already set by the quarantine prompt takes precedence over the general state text.
    // The flag also records which kind was used, for the notice history.
    const bool stateMessage = message.isMessageEmpty() && updateStateMessage && noticeWorthy;
    MessageType type = MsgType_Info;
    if (stateMessage)
    {
        type =
            m_stateMessages.getStateMessage(state, previousState, subState, m_reports.getCurrentNetEnvState(), message);
    }
    if (showStatus)
    {
        // The prompt carries the message itself, so the separate notice below is skipped.
        showStatusPrompt(statePrompt, message, state, subState, stateMessage);
    }
    else if (noticeWorthy && updateStateMessage && !(state == DISCONNECTED && m_reports.isConnectRequestActive()))
    {
        // Not reached for DISCONNECTED during an active connect request, so an idle text does not
        // appear in the middle of an attempt. The type stays at information unless a state message
        // was chosen above.
        CUserNoticeData data(&message, type, false, false, stateMessage, false);
        m_reports.notice(data);
    }
    // Shown after the state's own prompt or notice, so the alert follows the news of the
    // connection.
    if (!securityText.empty())
    {
        showSecurityNotice(securityText);
    }
}

// Returns whether the agent has session information, which the caller takes as its verdict on the
// notice. Outside quarantine it may fill securityText; in quarantine it fills the prompt and
// message and asks for the status prompt. The agent slot must be filled.
bool StatePrompts::prepareConnectedPrompt(ConnectPromptInfo& statePrompt, MsgWithArg& message, VPNState previousState,
                                          bool& showStatus, std::string& securityText)
{
    m_notices.displayAgentAttachMessage();
    VPNStats stats = m_pAgentIfc->getStats();
    const std::string dap = stats.getStatValue(VPNStats::DAPMessage);
    // A missing value comes back as a translated text and not as an empty string, so it has to be
    // compared with the translation.
    bool hasDap = dap != UITranslator::Translate(UITranslator::NotAvailable);
    // Cleared for each connected update, so a quarantine seen earlier does not keep holding back
    // the minimize; addQuarantinePrompt may set it again.
    m_bMinimizeSuppressed = false;
    if (!m_reports.isOperatingMode(OM_QUARANTINE))
    {
        // Limited to the step from CONNECTING, so returning from RECONNECTING does not repeat the
        // alert.
        if (previousState == CONNECTING && hasDap)
        {
            securityText = translate("Security policies were applied to your session, access to some resources may "
                                     "be blocked. Your system administrator provided the following information to "
                                     "help you understand and remedy the security conditions:") +
                           "\n\n" + dap;
        }
    }
    else
    {
        addQuarantinePrompt(statePrompt, message, dap, hasDap, previousState);
        showStatus = true;
    }
    // The session is up, so the connect prompt left from the attempt is discarded.
    m_prompts.resetConnectPrompt();
    return stats.hasSessionInfo();
}

// Builds the prompt from the network status line and the message, which may be empty, and hands it
// to the engine.
void StatePrompts::showStatusPrompt(ConnectPromptInfo& statePrompt, MsgWithArg& message, VPNState state,
                                    VPNSubState subState, bool stateMessage)
{
    statePrompt.insertPromptEntry(
        new PromptEntry(PromptEntry::NetAccess,
                        m_reports.getNetworkStatusText(state, subState, m_reports.getCurrentNetEnvState(),
                                                       m_reports.getCurrentNetCtrlState()),
                        Prompt_Header, "", {}));
    std::string text;
    MsgCatalog::getMessage(message, text, true);
    statePrompt.setMessage(text);
    statePrompt.setConnectPromptType(ConnectPromptType_StateAndHost);
    m_reports.setUserPrompt(statePrompt);
    // An empty message tells the user nothing new, so the record of the previous notice stays.
    // getDisconnectedMessage consults that record when error popups are suppressed.
    if (!message.isMessageEmpty())
    {
        m_notices.setPrevNoticeWasStateMsg(stateMessage);
    }
}

// Lifts the popup suppression for the length of this one notice, since the alert has to get
// through even in that mode.
void StatePrompts::showSecurityNotice(const std::string& text)
{
    // Remembered before the mode is cleared, as it could not be told afterwards whether it had
    // been set.
    bool wasSuppressed = m_reports.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    m_reports.unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    CUserNoticeData data(text, MsgType_Alert, false, false, false, false);
    m_reports.notice(data);
    if (wasSuppressed)
    {
        m_reports.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
}

// The message set here is what keeps setCurrentStatePrompts from choosing the ordinary "Connected
// to" text.
void StatePrompts::addQuarantinePrompt(ConnectPromptInfo& prompt, MsgWithArg& message, const std::string& dap,
                                       bool hasDap, VPNState previousState)
{
    // A fresh connection with remediation text keeps the window open so that the text can be read.
    // Coming from RECONNECTING, or without such text, minimizing stays possible.
    m_bMinimizeSuppressed = previousState == CONNECTING && hasDap;
    if (hasDap)
    {
        prompt.addPromptEntry(
            new PromptEntry(PromptEntry::Banner, translate("Quarantine Remediation Messages"), Prompt_Banner, dap, {}));
    }
    // Under Always On the button offers a reconnect in place of a disconnect, and the connect
    // manager is told that the reconnect starts from quarantine.
    if (m_reports.isOperatingMode(OM_ALWAYS_ON))
    {
        prompt.setSubmitButtonName(translate("Reconnect"));
        message.setMessage("To attempt a normal connection, select Reconnect.");
        if (m_pConnectMgr != nullptr)
        {
            m_pConnectMgr->SetQuarantinedReconnect(true);
        }
    }
    else
    {
        prompt.setSubmitButtonName(translate("Disconnect"));
        message.setMessage("To attempt a normal connection please reconnect.");
    }
}

// Two cases can produce an error: a generic failure while DISCONNECTED, which starts with a
// default text, and RECONNECTING, which starts with none and speaks up only for a captive portal.
// Other combinations return early and re-arm the captive-portal error for the next time.
void StatePrompts::setCurrentStateErrorMessage(VPNState state, CONNECT_FAILURE_REASON failure)
{
    std::string text;
    if (state == DISCONNECTED && failure == CONNECT_FAILURE_REASON_GENERIC)
    {
        text = "Could not connect to server.  Please verify Internet connectivity and server address.";
    }
    else if (state != RECONNECTING)
    {
        m_bCaptivePortalErrorShown = false;
        return;
    }
    const bool suppressConnectErrors = m_reports.suppressConnectionErrorPopups();
    MessageType type = MsgType_Error;
    if (m_reports.getCurrentNetEnvState() != NETENV_WEB_AUTH_REQUIRED)
    {
        // Leaving the portal re-arms its error, so meeting another one later is reported again.
        m_bCaptivePortalErrorShown = false;
    }
    else if (!m_bCaptivePortalErrorShown.exchange(true) || suppressConnectErrors)
    {
        // The exchange marks the error as shown and yields the old value in one step, so a portal
        // is reported once while the state repeats. With connection errors suppressed it is
        // reported on each call. The portal text replaces the default one, and the hint to show
        // the window is set before the notice goes out.
        m_reports.setWMHint(WMHint_Show, WMHintReason_Connection);
        text = m_reports.getCaptivePortalDetectedMsg();
        type = MsgType_Critical;
    }
    if (text.empty())
    {
        // The usual way out for RECONNECTING without a portal, or with one already reported.
        return;
    }
    // Two different sources are compared: the mode in force now and the setting read above. The
    // mode is switched on for this notice if the setting asks for it and it was off.
    bool wasSuppressed = m_reports.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    if (!wasSuppressed && suppressConnectErrors)
    {
        m_reports.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
    CUserNoticeData data(text, type, false, false, true, false);
    m_reports.notice(data);
    // Puts the mode back as it was: one that was on before the call stays on, and one that was off
    // ends up off.
    if (!wasSuppressed)
    {
        m_reports.unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
}

// Three things must hold: the preference was read, it is enabled, and no fresh quarantine text is
// waiting to be read. A failed read therefore leaves the window as it is.
void StatePrompts::processMinimize()
{
    std::string minimize;
    if (m_preferences.readPreference(MinimizeOnConnect, "MinimizeOnConnect", 'W', minimize) &&
        minimize == PreferenceBase::PreferenceEnabled && !m_bMinimizeSuppressed)
    {
        m_reports.setWMHint(WMHint_Minimize, WMHintReason_Connection);
    }
}
