/*
 * Turns VPN, network and captive portal states into the texts shown to the user. Plain lookups
 * pass their arguments unchanged to StateTexts or to the m_stateMessages member. The overloads
 * that need more add what this object knows: the current states, the host name from the session
 * statistics, or the operating mode, last connect result and preferences. Strings chosen here go
 * through translate before they are returned, so callers receive display text.
 */
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/ClientIfcInternal.h"
#include "Api/Engine/StateMessages.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Model/StateTexts.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"

// The texts of states, network states and captive portals that the engine
// shows, and the state messages of its notices.

std::string ClientIfcInternal::translate(const char* text)
{
    return StateMessages::translate(text);
}

std::string ClientIfcInternal::getStateText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                            const std::string& detail)
{
    return StateTexts::getStateText(state, subState, netEnvState, detail);
}

std::string ClientIfcInternal::getStateText()
{
    // During shutdown the current states are not queried at all; the caller gets the translated
    // "Unknown" instead of a text built from them.
    if (isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Called when API service not ready");
        return translate("Unknown");
    }
    return StateTexts::getStateText(getCurrentVPNState(), getCurrentVPNSubState(), getCurrentNetEnvState(), "");
}

MessageType ClientIfcInternal::getStateMessage(VPNState state, VPNState previousState, VPNSubState subState,
                                               NETENV_STATE netEnvState, MsgWithArg& message)
{
    // The host name is handed over as a callback, so the statistics are fetched only if the
    // message needs them. Without session information the callback yields an empty string.
    return m_stateMessages.getStateMessage(
        state, previousState, subState, netEnvState, message, m_bPrevNoticeWasStateMsg,
        [this]
        {
            VPNStats stats = getAgentIfc(false)->getStats();
            return stats.hasSessionInfo() ? stats.getStatValue(VPNStats::ServerHostName) : std::string();
        });
}

std::string ClientIfcInternal::getNetEnvText(NETENV_STATE netEnvState, bool shortForm)
{
    return StateTexts::getNetEnvText(netEnvState, shortForm);
}

std::string ClientIfcInternal::getNetCtrlText(NETCTRL_STATE netCtrlState)
{
    return StateTexts::getNetCtrlText(netCtrlState);
}

std::string ClientIfcInternal::getNetTypeText(NETWORK_TYPE netType)
{
    return StateTexts::getNetTypeText(netType);
}

std::string ClientIfcInternal::getQuarantinedStatusText()
{
    return StateTexts::getQuarantinedStatusText();
}

std::string ClientIfcInternal::getNetworkStatusSimpleText(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState)
{
    return StateTexts::getNetworkStatusSimpleText(netEnvState, netCtrlState);
}

std::string ClientIfcInternal::getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                                    NETCTRL_STATE netCtrlState)
{
    const bool networkAccessible =
        netEnvState == NETENV_NETWORK_ACCESSIBLE || netEnvState == NETENV_NETWORK_ACCESSIBLE_ALT;
    // A single failing condition is enough for the ordinary status text. The null test must stay
    // ahead of isConnectRequestFailed, which is called through the same pointer.
    if (state != DISCONNECTED || !networkAccessible || !isOperatingMode(OM_ALWAYS_ON) ||
        isOperatingMode(OM_USER_MAY_DISCONNECT) || m_pConnectMgr == nullptr || !m_pConnectMgr->isConnectRequestFailed())
    {
        return m_stateMessages.getNetworkStatusText(state, subState, netEnvState, netCtrlState);
    }
    // Always On, the user may not disconnect and the last connection failed: the
    // status says what the connect-failure policy leaves of the network.
    std::string policy;
    // The outcome of the read is dropped and only the text counts: a policy other than Closed ends
    // in "Trying to Reach VPN Server".
    static_cast<void>(readPreference(ConnectFailurePolicy, "ConnectFailurePolicy", 'W', policy));
    if (policy != PreferenceBase::Closed)
    {
        return translate("Trying to Reach VPN Server");
    }
    // Reached only with the Closed policy. With the rules preference equal to PreferenceEnabled
    // the text is "Limited Local Access"; with another value it is "Network Access: Denied".
    std::string lastRules;
    static_cast<void>(readPreference(ApplyLastVPNLocalResourceRules, "ApplyLastVPNLocalResourceRules", 'W', lastRules));
    return translate(lastRules == PreferenceBase::PreferenceEnabled ? "Limited Local Access"
                                                                    : "Network Access: Denied");
}

std::string ClientIfcInternal::getCaptivePortalDetectedMsg()
{
    return m_stateMessages.getCaptivePortalDetectedMsg();
}

void ClientIfcInternal::insertStateToConnectPrompt(ConnectPromptInfo& prompt)
{
    m_stateMessages.insertStateToConnectPrompt(prompt);
}
