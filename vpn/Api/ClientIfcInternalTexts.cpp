/*
 * Maps connection, sub-state, network and access-control codes to English source strings and
 * passes them through the message catalog for display. Most of the mappers work from the codes
 * they are given, while a few also query the object for its operating mode, network type or portal
 * policy. getNetworkStatusText sits on top: it picks which of the other mappers speaks for the
 * current situation, and insertStateToConnectPrompt feeds it the current values to build a prompt
 * header. getStateMessage stands apart, filling an untranslated MsgWithArg and returning its
 * severity.
 */
#include "Api/AgentIfc.h"
#include "Api/ClientIfcInternal.h"
#include "Api/ConnectPromptInfo.h"
#include "Api/PromptEntry.h"
#include "Api/VPNStats.h"
#include "Common/Logging/CAppLog.h"
#include "Common/Utility/CStringUtils.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "Common/i18n/UITranslator.h"

// The texts of states, network states and captive portals that the engine
// shows, and the state messages of its notices.

namespace
{
// Passed to the log calls as their source path. It is a literal, so it has to be edited by hand if
// the file moves.
const char* const kFile = "../../vpn/Api/ClientIfcInternalTexts.cpp";
} // namespace

// The English text is itself the lookup key, so rewording a literal passed here also means
// updating its catalog entry. The result is whatever getMessage leaves in out; there is no
// fallback to the English text at this level.
std::string ClientIfcInternal::translate(const char* text)
{
    std::string out;
    MsgCatalog::getMessage(text, out);
    return out;
}

// Picks one literal by state and translates it once at the end. subState matters only for
// CONNECTED, RECONNECTING and DISCONNECTED, netEnvState only for an indefinite reconnect delay,
// and detail only for CONNECTED. Two paths return early: the formatted detail text and the empty
// string.
std::string ClientIfcInternal::getStateText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                            const std::string& detail)
{
    // Stays in place for any state the switch does not list, so a newly added state shows as
    // unknown until it gets a case.
    const char* text = "Unknown";
    switch (state)
    {
    case CONNECTING:
        text = "Connecting";
        break;
    case CONNECTED:
    {
        bool expiring = subState == VPNSS_SESSION_EXPIRING;
        if (!detail.empty())
        {
            // The translated string is used as the printf-style format, so each translation must
            // keep exactly one %s. With detail "01:20:00" and an expiring session the English
            // result is "Connected (01:20:00 - session expiring soon)". The temporary behind
            // c_str() lives until the full expression ends, which covers the call.
            return CStringUtils::formatString(
                UITranslator::Translate(expiring ? "Connected (%s - session expiring soon)" : "Connected (%s)").c_str(),
                detail.c_str());
        }
        text = expiring ? "Connected (session expiring soon)" : "Connected";
        break;
    }
    case RECONNECTING:
        if (subState == VPNSS_MTU_ADJUSTMENT_PENDING)
        {
            text = "Reconnecting (optimizing connection)";
        }
        else if (subState == VPNSS_INDEFINITE_DELAY)
        {
            if (netEnvState == NETENV_NO_NETWORK_INTERFACE)
            {
                text = "Reconnecting (waiting for a usable network interface)";
            }
            else if (netEnvState == NETENV_NO_CONNECTIVITY)
            {
                text = "Reconnecting (waiting for network connectivity)";
            }
            else
            {
                // An indefinite delay with neither of the two network causes has no text. Callers
                // get an empty string, and getNetworkStatusText passes it on unchanged.
                return "";
            }
        }
        else
        {
            text = "Reconnecting";
        }
        break;
    case DISCONNECTING:
        text = "Disconnecting";
        break;
    case DISCONNECTED:
        // The sub-state gives the reason for being disconnected. One without a case here falls
        // back to the plain text, so a new reason stays invisible until it is added.
        switch (subState)
        {
        case VPNSS_MT_DISCONNECTED_DISABLED:
            text = "Disconnected (disabled)";
            break;
        case VPNSS_MT_DISCONNECTED_TRUSTED_NW:
            text = "Disconnected (trusted network)";
            break;
        case VPNSS_MT_DISCONNECTED_USER_TUNNEL_ACTIVE:
            text = "Disconnected (user tunnel active)";
            break;
        case VPNSS_MT_DISCONNECTED_LAUNCH_FAILED:
            text = "Disconnected (process launch failed)";
            break;
        case VPNSS_MT_DISCONNECTED_CONNECT_FAILED:
            text = "Disconnected (connect failed)";
            break;
        case VPNSS_MT_DISCONNECTED_BAD_VPN_CONFIG:
            text = "Disconnected (invalid VPN configuration)";
            break;
        case VPNSS_MT_DISCONNECTED_SW_UP_PENDING:
            text = "Disconnected (software update pending)";
            break;
        default:
            text = "Disconnected";
            break;
        }
        break;
    case PAUSING:
        text = "Pausing";
        break;
    case PAUSED:
        text = "Paused";
        break;
    case SSOPOLLING:
        text = "Single sign-on waiting";
        break;
    default:
        break;
    }
    return translate(text);
}

std::string ClientIfcInternal::getStateText()
{
    // Checked before the current-state getters are called, so during shutdown the answer is a
    // fixed text and none of them is consulted.
    if (isEventShutdown())
    {
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'W', "Called when API service not ready");
        return translate("Unknown");
    }
    return getStateText(getCurrentVPNState(), getCurrentVPNSubState(), getCurrentNetEnvState(), "");
}

// Some paths leave message as the caller passed it: an unlisted state, an indefinite reconnect
// delay without a known network cause, and a disconnect whose popup is suppressed. Callers should
// therefore hand in a message whose initial value means "nothing to show". Severity is
// informational except for a captive portal the user may log on to.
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
        // The connect host can be empty even though a session exists. The session statistics are
        // then asked for the server name, and only if that is empty too does the message go out
        // without a host.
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
            // The host is added as an argument and not spliced into the text, so the template
            // stays a constant key and a translation can place %1$s where its grammar needs it.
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
        CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "Disconnect in progress.");
        message = MsgWithArg("Disconnect in progress, please wait...");
        break;
    case DISCONNECTED:
        // The order of this chain sets the priority. Network faults come first, so losing
        // connectivity during a session reports the network and not the ended session. Popup
        // suppression is tested after them and therefore silences only the session-ended and idle
        // texts, and only when the previous notice was not a state message.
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
            // Where policy permits portal logon the user has something to do, hence the early
            // return with a warning. Otherwise the text only explains the restriction and keeps
            // the informational severity.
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
            // Reached only when the state before was a live one. RECONNECTING to DISCONNECTED
            // reports the end here, while DISCONNECTING to DISCONNECTED falls through to the idle
            // text below.
            CAppLog::LogDebugMessage(__func__, kFile, __LINE__, 'I', "VPN session ended.");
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

// shortForm selects the compact wording that getNetworkStatusSimpleText uses; getNetworkStatusText
// asks for the long one. Each form is a separate catalog key, so both need translating.
std::string ClientIfcInternal::getNetEnvText(NETENV_STATE netEnvState, bool shortForm)
{
    const char* text = nullptr;
    switch (netEnvState)
    {
    case NETENV_NO_CONNECTIVITY:
    case NETENV_NO_NETWORK_INTERFACE:
        text = shortForm ? "Unavailable" : "No Network Connectivity";
        break;
    case NETENV_DNS_FAILURE:
        text = shortForm ? "No DNS" : "Limited Access - DNS Failure";
        break;
    case NETENV_WEB_AUTH_REQUIRED:
        text = shortForm ? "Web Auth" : "Web Authentication Required";
        break;
    case NETENV_AUTH_PROXY_DETECTED:
        text = shortForm ? "Auth Proxy" : "Authenticating Proxy Detected";
        break;
    case NETENV_NETWORK_ACCESSIBLE:
    case NETENV_NETWORK_ACCESSIBLE_ALT:
        text = shortForm ? "Available" : "Network Accessible";
        break;
    default:
        text = shortForm ? "Unknown" : "Network Access: Unknown";
        break;
    }
    return translate(text);
}

namespace
{
// Trust texts by NETWORK_TYPE, then access-control texts by NETCTRL_STATE + 3.
const char* const kNetTexts[] = {"Trusted",
                                 "Untrusted",
                                 "Undefined",
                                 "Network Access: Restricted",
                                 "Network Access: Blocked",
                                 "Network Access: Available"};
} // namespace

// The range check guards the array index. A state of 1 reads entry 4, "Network Access: Blocked".
// The accepted states must stay within 0 to 2, since the table ends at entry 5; changing the enum
// means changing the table and the offset with it.
std::string ClientIfcInternal::getNetCtrlText(NETCTRL_STATE netCtrlState)
{
    return translate(netCtrlState >= NETCTRL_RESTRICTED && netCtrlState <= NETCTRL_AVAILABLE
                         ? kNetTexts[netCtrlState + 3]
                         : "Network Access: Unknown");
}

// Uses the first three entries of the shared table, so type 1 gives "Untrusted". A network type
// numbered above 2 would land in the access-control texts, which the upper bound prevents.
std::string ClientIfcInternal::getNetTypeText(NETWORK_TYPE netType)
{
    return translate(netType >= NETWORK_TRUSTED && netType <= NETWORK_UNDEFINED ? kNetTexts[netType] : "Unknown");
}

std::string ClientIfcInternal::getQuarantinedStatusText()
{
    return translate("Remediation Required");
}

std::string ClientIfcInternal::getNetworkStatusSimpleText(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState)
{
    // An access restriction outranks the network's condition: the environment is described only
    // when access is fully available.
    if (netCtrlState == NETCTRL_AVAILABLE)
    {
        return getNetEnvText(netEnvState, true);
    }
    return getNetCtrlText(netCtrlState);
}

std::string ClientIfcInternal::getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                                    NETCTRL_STATE netCtrlState)
{
    // Quarantine is tested first because the session is up in that case, and the plain state text
    // would hide that remediation is needed.
    if (state == CONNECTED && isOperatingMode(OM_QUARANTINE))
    {
        // The separator is looked up as its own key, so it needs a catalog entry with its spaces
        // intact.
        return translate("Quarantined") + translate(" - ") + getQuarantinedStatusText();
    }
    // Combining two enumerators with | gives an integer, which C++ will not convert back
    // implicitly, hence the cast. When disconnected in these modes, the access situation replaces
    // the state text.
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
                                                                  : getNetCtrlText(netCtrlState);
        }
        // Under a restricted network the cause lies in the environment, so its long text is shown;
        // otherwise the access-control state supplies the text.
        return isOperatingMode(OM_RESTRICTED_NETWORK) ? getNetEnvText(netEnvState, false)
                                                      : getNetCtrlText(netCtrlState);
    }
    return getStateText(state, subState, netEnvState, "");
}

std::string ClientIfcInternal::getCaptivePortalDetectedMsg()
{
    // Held until the function returns, so the network type and the policy are both read under the
    // same lock.
    CAutoLock guard(m_responseLock);
    // Both variants end in a space because a second sentence is appended directly. Translations
    // must keep that trailing space or the sentences run together.
    std::string text =
        translate(getCurrentNetType() == NETWORK_TRUSTED
                      ? "The service provider in your current location is restricting access to the secure gateway. "
                      : "The service provider in your current location is restricting access to the Internet. ");
    // The same policy test as in getStateMessage, so the detailed text and the short notice give
    // matching advice.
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
    // The entry is allocated here and handed over as a raw pointer. This method neither keeps nor
    // frees it, so its lifetime rests with the prompt.
    prompt.insertPromptEntry(new PromptEntry(
        PromptEntry::NetAccess,
        getNetworkStatusText(state, getCurrentVPNSubState(), getCurrentNetEnvState(), getCurrentNetCtrlState()),
        Prompt_Header, "", {}));
}
