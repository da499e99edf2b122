/*
 * Turns tunnel, network and notice values into display texts, and raw agent states into API ones.
 * Apart from the fixed notice names, a switch or a chain of checks picks an English literal, which
 * goes through catalogText, or through withDetail when a caller's detail has to be inserted.
 * getAgentStateText joins the two halves: it converts the sub-state and hands connected and
 * reconnecting on to getStateText. Nothing is kept between calls.
 */
#include "Api/Model/StateTexts.h"

#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/UITranslator.h"

namespace
{
// The literal is itself the lookup key, so rewording one here cuts it off from its translations
// until the catalogue is changed too.
std::string catalogText(const char* id)
{
    std::string text;
    MsgCatalog::getMessage(id, text);
    return text;
}

// Puts detail in place of the first "%s" of a translated text. The text is not
// used as a printf format, so a translation cannot make the call read
// arguments that were never passed.
std::string withDetail(const std::string& id, const std::string& detail)
{
    std::string text = UITranslator::Translate(id);
    // With the text "Connected (%s)" and the detail "vpn1", the marker is found at index 11 and
    // its two characters are replaced, giving "Connected (vpn1)". A translation without a marker
    // is returned unchanged and the detail is not shown.
    const std::string::size_type at = text.find("%s");
    if (at != std::string::npos)
    {
        text.replace(at, 2, detail);
    }
    return text;
}

// A reason is shown only for the listed sub-states; the default gives the plain word, so a new
// sub-state needs its own case here before its reason can be seen.
std::string disconnectedText(VPNSubState subState)
{
    switch (subState)
    {
    case VPNSS_MT_DISCONNECTED_DISABLED:
        return catalogText("Disconnected (disabled)");
    case VPNSS_MT_DISCONNECTED_TRUSTED_NW:
        return catalogText("Disconnected (trusted network)");
    case VPNSS_MT_DISCONNECTED_USER_TUNNEL_ACTIVE:
        return catalogText("Disconnected (user tunnel active)");
    case VPNSS_MT_DISCONNECTED_LAUNCH_FAILED:
        return catalogText("Disconnected (process launch failed)");
    case VPNSS_MT_DISCONNECTED_CONNECT_FAILED:
        return catalogText("Disconnected (connect failed)");
    case VPNSS_MT_DISCONNECTED_BAD_VPN_CONFIG:
        return catalogText("Disconnected (invalid VPN configuration)");
    case VPNSS_MT_DISCONNECTED_SW_UP_PENDING:
        return catalogText("Disconnected (software update pending)");
    default:
        return catalogText("Disconnected");
    }
}

// The sub-state is tested before the network, and netEnv matters only under
// VPNSS_INDEFINITE_DELAY. VPNSS_NORMAL with NETENV_NO_CONNECTIVITY therefore reads plain
// "Reconnecting", while the indefinite delay with the same network state names the missing
// connectivity.
std::string reconnectingText(VPNSubState subState, NETENV_STATE netEnv)
{
    if (subState == VPNSS_MTU_ADJUSTMENT_PENDING)
    {
        return catalogText("Reconnecting (optimizing connection)");
    }
    if (subState != VPNSS_INDEFINITE_DELAY)
    {
        return catalogText("Reconnecting");
    }
    if (netEnv == NETENV_NO_NETWORK_INTERFACE)
    {
        return catalogText("Reconnecting (waiting for a usable network interface)");
    }
    if (netEnv == NETENV_NO_CONNECTIVITY)
    {
        return catalogText("Reconnecting (waiting for network connectivity)");
    }
    // An indefinite delay with some other network state yields an empty text, which getStateText
    // and getAgentStateText pass on, so their callers must expect one.
    return std::string();
}
} // namespace

std::string StateTexts::getNoticeTypeText(MessageType type)
{
    switch (type)
    {
    case MsgType_Error:
        return "error";
    case MsgType_Alert:
        return "alert";
    case MsgType_Warn:
        return "warning";
    case MsgType_Info:
        return "information";
    case MsgType_Status:
        return "status";
    case MsgType_UrlError:
        return "url_error";
    case MsgType_Announcement:
        return "announcement";
    case MsgType_Ephemeral_Alert:
        return "ephemeral_alert";
    case MsgType_Critical:
        return "critical";
    }
    // Reached by a value that matches no case, such as an arbitrary integer cast to MessageType.
    return "unknown";
}

// detail counts for CONNECTED only and netEnv for RECONNECTING only, while subState also selects
// among the DISCONNECTED texts; the remaining states ignore all three.
std::string StateTexts::getStateText(VPNState state, VPNSubState subState, NETENV_STATE netEnv,
                                     const std::string& detail)
{
    switch (state)
    {
    case CONNECTING:
        return catalogText("Connecting");
    case CONNECTED:
        if (!detail.empty())
        {
            return withDetail(subState == VPNSS_SESSION_EXPIRING ? "Connected (%s - session expiring soon)"
                                                                 : "Connected (%s)",
                              detail);
        }
        return catalogText(subState == VPNSS_SESSION_EXPIRING ? "Connected (session expiring soon)" : "Connected");
    case RECONNECTING:
        return reconnectingText(subState, netEnv);
    case DISCONNECTING:
        return catalogText("Disconnecting");
    case DISCONNECTED:
        return disconnectedText(subState);
    case PAUSING:
        return catalogText("Pausing");
    case PAUSED:
        return catalogText("Paused");
    case SSOPOLLING:
        return catalogText("Single sign-on waiting");
    case UNKNOWN:
        break;
    }
    return catalogText("Unknown");
}

// A missing interface and missing connectivity share one text here, although reconnectingText
// tells them apart.
std::string StateTexts::getNetEnvText(NETENV_STATE netEnv, bool shortForm)
{
    switch (netEnv)
    {
    case NETENV_NO_CONNECTIVITY:
    case NETENV_NO_NETWORK_INTERFACE:
        return catalogText(shortForm ? "Unavailable" : "No Network Connectivity");
    case NETENV_DNS_FAILURE:
        return catalogText(shortForm ? "No DNS" : "Limited Access - DNS Failure");
    case NETENV_WEB_AUTH_REQUIRED:
        return catalogText(shortForm ? "Web Auth" : "Web Authentication Required");
    case NETENV_AUTH_PROXY_DETECTED:
        return catalogText(shortForm ? "Auth Proxy" : "Authenticating Proxy Detected");
    case NETENV_NETWORK_ACCESSIBLE:
    case NETENV_NETWORK_ACCESSIBLE_ALT:
        return catalogText(shortForm ? "Available" : "Network Accessible");
    }
    return catalogText(shortForm ? "Unknown" : "Network Access: Unknown");
}

std::string StateTexts::getNetCtrlText(NETCTRL_STATE netCtrl)
{
    switch (netCtrl)
    {
    case NETCTRL_RESTRICTED:
        return catalogText("Network Access: Restricted");
    case NETCTRL_BLOCKED:
        return catalogText("Network Access: Blocked");
    case NETCTRL_AVAILABLE:
        return catalogText("Network Access: Available");
    }
    return catalogText("Network Access: Unknown");
}

std::string StateTexts::getNetTypeText(NETWORK_TYPE netType)
{
    switch (netType)
    {
    case NETWORK_TRUSTED:
        return catalogText("Trusted");
    case NETWORK_UNTRUSTED:
        return catalogText("Untrusted");
    case NETWORK_UNDEFINED:
        return catalogText("Undefined");
    }
    return catalogText("Unknown");
}

std::string StateTexts::getQuarantinedStatusText()
{
    return catalogText("Remediation Required");
}

// The control state outranks the environment: restricted or blocked access hides netEnv
// completely. Only with NETCTRL_AVAILABLE does the environment show, in its short form, so a DNS
// failure then reads "No DNS".
std::string StateTexts::getNetworkStatusSimpleText(NETENV_STATE netEnv, NETCTRL_STATE netCtrl)
{
    switch (netCtrl)
    {
    case NETCTRL_RESTRICTED:
        return catalogText("Network Access: Restricted");
    case NETCTRL_BLOCKED:
        return catalogText("Network Access: Blocked");
    case NETCTRL_AVAILABLE:
        return getNetEnvText(netEnv, true);
    }
    return catalogText("Network Access: Unknown");
}

VPNState StateTexts::convertToVPNState(STATE state)
{
    switch (state)
    {
    case STATE_CONNECTING:
        return CONNECTING;
    case STATE_CONNECTED:
        return CONNECTED;
    case STATE_RECONNECTING:
        return RECONNECTING;
    case STATE_DISCONNECTING:
        return DISCONNECTING;
    case STATE_DISCONNECTED:
    // The difference between authenticating and disconnected is lost here; getAgentStateText
    // switches on the raw state and can still show it.
    case STATE_AUTHENTICATING:
        return DISCONNECTED;
    case STATE_PAUSING:
        return PAUSING;
    case STATE_PAUSED:
        return PAUSED;
    case STATE_SSOPOLLING:
    case STATE_UNDEFINED:
        break;
    }
    return UNKNOWN;
}

VPNSubState StateTexts::convertToVPNSubState(VPNCON_SUBSTATE subState)
{
    const int value = subState;
    // Clearing the lowest set bit leaves zero only for a power of two: 4 & 3 is 0 and passes, 6 &
    // 5 is 4 and becomes VPNSS_NORMAL. Zero would pass that test as well, hence the check for a
    // positive value, and the upper bound keeps out bits above the highest sub-state accepted
    // here.
    const bool singleBit = value > 0 && value <= VPNSS_MTU_ADJUSTMENT_PENDING && (value & (value - 1)) == 0;
    return singleBit ? static_cast<VPNSubState>(value) : VPNSS_NORMAL;
}

std::string StateTexts::getAgentStateText(STATE state, VPNCON_SUBSTATE subState, NETENV_STATE netEnv)
{
    switch (state)
    {
    case STATE_CONNECTING:
        return catalogText("Connecting");
    case STATE_CONNECTED:
    case STATE_RECONNECTING:
        // The cast goes by number, so connected and reconnecting must have the same values in
        // STATE and VPNState. The empty detail selects the connected texts without a marker.
        return getStateText(static_cast<VPNState>(state), convertToVPNSubState(subState), netEnv, "");
    case STATE_DISCONNECTING:
        return catalogText("Disconnecting");
    // The sub-state is not consulted, so the reasons that disconnectedText can give do not appear
    // for a raw agent state.
    case STATE_DISCONNECTED:
        return catalogText("Disconnected");
    case STATE_PAUSING:
        return catalogText("Pausing");
    case STATE_PAUSED:
        return catalogText("Paused");
    case STATE_AUTHENTICATING:
        return catalogText("Authenticating");
    default:
        return catalogText("Unknown");
    }
}
