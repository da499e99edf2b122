#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/ClientIfcInternal.h"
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
    std::string out;
    MsgCatalog::getMessage(text, out);
    return out;
}

std::string ClientIfcInternal::getStateText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                            const std::string& detail)
{
    return StateTexts::getStateText(state, subState, netEnvState, detail);
}

std::string ClientIfcInternal::getStateText()
{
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
    std::string host = getConnectHost();
    switch (state)
    {
    case CONNECTING:
        message = MsgWithArg("Establishing VPN session...");
        break;
    case CONNECTED:
        if (host.empty())
        {
            VPNStats stats = getAgentIfc(false)->getStats();
            if (stats.hasSessionInfo())
            {
                host = stats.getStatValue(VPNStats::ServerHostName);
            }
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
        if (subState == VPNSS_MTU_ADJUSTMENT_PENDING)
        {
            message = MsgWithArg("Optimizing connection...");
        }
        else if (subState == VPNSS_INDEFINITE_DELAY)
        {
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
            if (policyAllowsCaptivePortalRemediation())
            {
                message = MsgWithArg("Use a browser to gain access.");
                return MsgType_Warn;
            }
            message = MsgWithArg("Access restricted by Kestrelink protection settings.");
        }
        else if (isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS) && !m_bPrevNoticeWasStateMsg)
        {
        }
        else if (isVPNServiceReady() && previousState != UNKNOWN && previousState != DISCONNECTING &&
                 previousState != DISCONNECTED)
        {
            VQC_LOG_DEBUG('I', "VPN session ended.");
            message = MsgWithArg("VPN session ended.");
        }
        else
        {
            message =
                MsgWithArg(getCurrentNetType() == NETWORK_TRUSTED ? "On a trusted network." : "Ready to connect.");
        }
        break;
    case PAUSING:
        message = MsgWithArg("Pausing VPN session...");
        break;
    case PAUSED:
        message = MsgWithArg(getCurrentNetType() == NETWORK_TRUSTED ? "On a trusted network - VPN session paused."
                                                                    : "VPN session paused.");
        break;
    default:
        break;
    }
    return MsgType_Info;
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
    if (state == CONNECTED && isOperatingMode(OM_QUARANTINE))
    {
        return translate("Quarantined") + translate(" - ") + StateTexts::getQuarantinedStatusText();
    }
    if (state == DISCONNECTED && isOperatingMode(static_cast<OperatingMode>(OM_RESTRICTED_NETWORK | OM_ALWAYS_ON)))
    {
        if (netEnvState == NETENV_WEB_AUTH_REQUIRED && getCurrentNetType() == NETWORK_TRUSTED)
        {
            return translate("Network Access: Blocked");
        }
        if ((netEnvState == NETENV_NETWORK_ACCESSIBLE || netEnvState == NETENV_NETWORK_ACCESSIBLE_ALT) &&
            isOperatingMode(OM_ALWAYS_ON))
        {
            return getCurrentNetCtrlState() == NETCTRL_RESTRICTED ? translate("VPN Connection Required")
                                                                  : StateTexts::getNetCtrlText(netCtrlState);
        }
        return isOperatingMode(OM_RESTRICTED_NETWORK) ? StateTexts::getNetEnvText(netEnvState, false)
                                                      : StateTexts::getNetCtrlText(netCtrlState);
    }
    return StateTexts::getStateText(state, subState, netEnvState, "");
}

std::string ClientIfcInternal::getCaptivePortalDetectedMsg()
{
    CAutoLock guard(m_responseLock);
    std::string text =
        translate(getCurrentNetType() == NETWORK_TRUSTED
                      ? "The service provider in your current location is restricting access to the secure gateway. "
                      : "The service provider in your current location is restricting access to the Internet. ");
    if (policyAllowsCaptivePortalRemediation())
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

void ClientIfcInternal::insertStateToConnectPrompt(ConnectPromptInfo& prompt)
{
    VPNState state = getCurrentVPNState();
    prompt.insertPromptEntry(new PromptEntry(
        PromptEntry::NetAccess,
        getNetworkStatusText(state, getCurrentVPNSubState(), getCurrentNetEnvState(), getCurrentNetCtrlState()),
        Prompt_Header, "", {}));
}
