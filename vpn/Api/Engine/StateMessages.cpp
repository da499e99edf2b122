/*
 * Chooses the wording for the engine's states from the tunnel state, the network environment, the
 * operating mode and the preferences. The methods read the engine through m_reports when called
 * and keep no copy, so a text reflects the moment of the call. State notices leave as an
 * untranslated MsgWithArg for the caller to translate, while the status lines and the
 * captive-portal text are returned as translated strings. In the longer choices the order of the
 * tests is the priority of the texts.
 */
#include "Api/Engine/StateMessages.h"

#include "Api/Config/PreferenceBase.h"
#include "Api/ConnectMgr/IConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/EngineNotices.h"
#include "Api/Engine/EnginePreferences.h"
#include "Api/Engine/IStateMessagesReports.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Model/StateTexts.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"

// The references are to the owning slots, not to the objects in them, so this object may be built
// while the slots are still empty and sees what is put there later. The slots and the other
// collaborators must outlive it.
StateMessages::StateMessages(IStateMessagesReports& reports, EngineNotices& notices, EnginePreferences& preferences,
                             const std::unique_ptr<AgentIfc>& agentIfc, const std::unique_ptr<IConnectMgr>& connectMgr)
    : m_reports(reports), m_notices(notices), m_preferences(preferences), m_pAgentIfc(agentIfc),
      m_pConnectMgr(connectMgr)
{
}

std::string StateMessages::translate(const char* text)
{
    std::string out;
    MsgCatalog::getMessage(text, out);
    return out;
}

std::string StateMessages::getStateText()
{
    // Tested before anything else, so no tunnel or network state is read once shutdown has begun.
    if (m_reports.isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Called when API service not ready");
        return translate("Unknown");
    }
    // One reading supplies both the state and the substate, so the two belong together.
    const AgentTunnelState reading = m_reports.getCurrentStates();
    return StateTexts::getStateText(StateTexts::convertToVPNState(reading.state),
                                    StateTexts::convertToVPNSubState(reading.subState),
                                    m_reports.getCurrentNetEnvState(), "");
}

// Used for the CONNECTED notice when the connect host is unknown. The agent slot must be filled by
// then, since it is used directly. Without session information the result is empty, and the caller
// picks a text that names no host.
std::string StateMessages::getSessionHost()
{
    m_notices.displayAgentAttachMessage();
    VPNStats stats = m_pAgentIfc->getStats();
    return stats.hasSessionInfo() ? stats.getStatValue(VPNStats::ServerHostName) : std::string();
}

// May leave message untouched, as for a state not listed, so the caller should pass in an empty
// one. The type is MsgType_Info except for a captive portal that the policy lets the user clear,
// which gives MsgType_Warn.
MessageType StateMessages::getStateMessage(VPNState state, VPNState previousState, VPNSubState subState,
                                           NETENV_STATE netEnvState, MsgWithArg& message)
{
    std::string host = m_reports.getConnectHost();
    switch (state)
    {
    case CONNECTING:
        message = MsgWithArg("Establishing VPN session...");
        break;
    case CONNECTED:
        // The agent is asked only when the engine knows no connect host. A host from either source
        // gives "Connected to %1$s." with the host as its argument; with none from both, the text
        // without a placeholder is used.
        if (host.empty())
        {
            host = getSessionHost();
        }
        if (host.empty())
        {
            message = MsgWithArg("Connected to secure gateway.");
        }
        else
        {
            message = MsgWithArg("Connected to %1$s.");
            message.addArgument(host);
        }
        break;
    case RECONNECTING:
        // The substate is tested before the host is used, because these two cases describe what
        // the reconnect is waiting for or doing, not where it is going.
        if (subState == VPNSS_MTU_ADJUSTMENT_PENDING)
        {
            message = MsgWithArg("Optimizing connection...");
        }
        else if (subState == VPNSS_INDEFINITE_DELAY)
        {
            // An indefinite delay with some other network environment sets no text.
            if (netEnvState == NETENV_NO_NETWORK_INTERFACE)
            {
                message = MsgWithArg("Reconnecting, waiting for a usable network interface...");
            }
            else if (netEnvState == NETENV_NO_CONNECTIVITY)
            {
                message = MsgWithArg("Reconnecting, waiting for network connectivity...");
            }
        }
        else
        {
            message = MsgWithArg("Reconnecting to %1$s...");
            message.addArgument(host);
        }
        break;
    case DISCONNECTING:
        VQC_LOG_DEBUG('I', "Disconnect in progress.");
        message = MsgWithArg("Disconnect in progress, please wait...");
        break;
    case DISCONNECTED:
        // Returned directly, as this is the one state whose message can have a type other than
        // information.
        return getDisconnectedMessage(previousState, netEnvState, message);
    case PAUSING:
        message = MsgWithArg("Pausing VPN session...");
        break;
    case PAUSED:
        message =
            MsgWithArg(m_reports.getCurrentNetType() == NETWORK_TRUSTED ? "On a trusted network - VPN session paused."
                                                                        : "VPN session paused.");
        break;
    default:
        break;
    }
    return MsgType_Info;
}

// Goes from the most specific cause to the least: a network fault hides the end of a session, and
// the end of a session hides the idle text. A drop from CONNECTED to DISCONNECTED on a working
// network, with the service ready and errors not suppressed, gives "VPN session ended."; coming
// from DISCONNECTING instead, it gives "Ready to connect." or the trusted-network text.
MessageType StateMessages::getDisconnectedMessage(VPNState previousState, NETENV_STATE netEnvState, MsgWithArg& message)
{
    if (netEnvState == NETENV_NO_CONNECTIVITY || netEnvState == NETENV_NO_NETWORK_INTERFACE)
    {
        message = MsgWithArg("Verify your network connection.");
    }
    else if (netEnvState == NETENV_DNS_FAILURE)
    {
        message = MsgWithArg("Network error. Unable to lookup host names.");
    }
    else if (netEnvState == NETENV_WEB_AUTH_REQUIRED)
    {
        // The advice to open a browser is given only where the policy lets the user act on it;
        // otherwise the text says that access is restricted.
        if (m_reports.policyAllowsCaptivePortalRemediation())
        {
            message = MsgWithArg("Use a browser to gain access.");
            return MsgType_Warn;
        }
        message = MsgWithArg("Access restricted by Kestrelink protection settings.");
    }
    else if (m_reports.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS) && !m_notices.prevNoticeWasStateMsg())
    {
        // Errors are suppressed and the last notice was no state message: the
        // message stays as it is.
    }
    else if (m_reports.isVPNServiceReady() && previousState != UNKNOWN && previousState != DISCONNECTING &&
             previousState != DISCONNECTED)
    {
        // Logged under the name of the public method, since this one is a part of it.
        VQC_LOG_DEBUG_AS("getStateMessage", 'I', "VPN session ended.");
        message = MsgWithArg("VPN session ended.");
    }
    else
    {
        message = MsgWithArg(m_reports.getCurrentNetType() == NETWORK_TRUSTED ? "On a trusted network."
                                                                              : "Ready to connect.");
    }
    return MsgType_Info;
}

// The first two tests cover special cases of Always On and quarantine and must come before the
// general state text, which would otherwise answer for them. What passes the third test is a
// DISCONNECTED state in a restricting mode, where the line describes the network instead of the
// tunnel.
std::string StateMessages::getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                                NETCTRL_STATE netCtrlState)
{
    const bool networkAccessible =
        netEnvState == NETENV_NETWORK_ACCESSIBLE || netEnvState == NETENV_NETWORK_ACCESSIBLE_ALT;
    // All the conditions must hold: the network works, the user may not disconnect, and the last
    // connect request failed. The slot is tested for null before use because a status line can be
    // asked for without a connect manager.
    if (state == DISCONNECTED && networkAccessible && m_reports.isOperatingMode(OM_ALWAYS_ON) &&
        !m_reports.isOperatingMode(OM_USER_MAY_DISCONNECT) && m_pConnectMgr != nullptr &&
        m_pConnectMgr->isConnectRequestFailed())
    {
        return getConnectFailurePolicyText();
    }
    if (state == CONNECTED && m_reports.isOperatingMode(OM_QUARANTINE))
    {
        // The three parts are looked up separately, the separator included, and then joined.
        return translate("Quarantined") + translate(" - ") + StateTexts::getQuarantinedStatusText();
    }
    if (state != DISCONNECTED ||
        !m_reports.isOperatingMode(static_cast<OperatingMode>(OM_RESTRICTED_NETWORK | OM_ALWAYS_ON)))
    {
        return StateTexts::getStateText(state, subState, netEnvState, "");
    }
    if ((netEnvState == NETENV_NETWORK_ACCESSIBLE || netEnvState == NETENV_NETWORK_ACCESSIBLE_ALT) &&
        m_reports.isOperatingMode(OM_ALWAYS_ON))
    {
        // The network is usable and only the VPN policy holds the traffic back.
        return m_reports.getCurrentNetCtrlState() == NETCTRL_RESTRICTED ? translate("VPN Connection Required")
                                                                        : StateTexts::getNetCtrlText(netCtrlState);
    }
    // A captive portal on a trusted network gets a text of its own; on another network the general
    // environment text below describes it.
    if (netEnvState == NETENV_WEB_AUTH_REQUIRED && m_reports.getCurrentNetType() == NETWORK_TRUSTED)
    {
        return translate("Network Access: Blocked");
    }
    return StateTexts::getNetEnvText(netEnvState, false);
}

// Joins two sentences that are chosen independently: the first by the network's trust, the second
// by whether the policy lets the user deal with the portal. That makes four possible messages.
std::string StateMessages::getCaptivePortalDetectedMsg()
{
    // The trailing space belongs to the catalogue key as well as to the layout: dropping it would
    // change the lookup and run the two sentences together.
    std::string text =
        translate(m_reports.getCurrentNetType() == NETWORK_TRUSTED
                      ? "The service provider in your current location is restricting access to the secure gateway. "
                      : "The service provider in your current location is restricting access to the Internet. ");
    if (m_reports.policyAllowsCaptivePortalRemediation())
    {
        text += translate("You need to log on with the service provider before you can establish a VPN session. You "
                          "can try this by visiting any website with your browser.");
    }
    else
    {
        text += translate("The Varek Qorvel Client protection settings must be lowered for you to log on with the "
                          "service provider. Your current enterprise security policy does not allow this.");
    }
    return text;
}

// The status line is asked of the engine's interface instead of this class's own method, so the
// prompt shows whatever the engine answers.
void StateMessages::insertStateToConnectPrompt(ConnectPromptInfo& prompt)
{
    const AgentTunnelState reading = m_reports.getCurrentStates();
    prompt.insertPromptEntry(new PromptEntry(
        PromptEntry::NetAccess,
        m_reports.getNetworkStatusText(StateTexts::convertToVPNState(reading.state),
                                       StateTexts::convertToVPNSubState(reading.subState),
                                       m_reports.getCurrentNetEnvState(), m_reports.getCurrentNetCtrlState()),
        Prompt_Header, "", {}));
}

// A policy other than Closed gives "Trying to Reach VPN Server" and leaves the second preference
// unread. With Closed, enabled local resource rules give "Limited Local Access", and another value
// gives "Network Access: Denied".
std::string StateMessages::getConnectFailurePolicyText()
{
    std::string policy;
    // The result is not needed: a policy left empty by a failed read does not match Closed and
    // takes the milder text.
    static_cast<void>(m_preferences.readPreference(ConnectFailurePolicy, "ConnectFailurePolicy", 'W', policy));
    if (policy != PreferenceBase::Closed)
    {
        return translate("Trying to Reach VPN Server");
    }
    std::string lastRules;
    static_cast<void>(
        m_preferences.readPreference(ApplyLastVPNLocalResourceRules, "ApplyLastVPNLocalResourceRules", 'W', lastRules));
    return translate(lastRules == PreferenceBase::PreferenceEnabled ? "Limited Local Access"
                                                                    : "Network Access: Denied");
}
