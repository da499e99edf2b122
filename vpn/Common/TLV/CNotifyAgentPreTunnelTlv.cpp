/*
 * Carries what is reported to the agent before the tunnel is up, for a fixed set of message ids
 * that share one attribute set. Each constructor checks the id through validateMessageId and
 * reports in status, which callers test before using the object. The public setters and getters
 * mostly forward to a few helpers for text, flags and numbers, which fix how each kind of value is
 * stored. Nothing ties an attribute to a particular message id, so sender and receiver must agree
 * on which ones go with which. The MAC address list is the exception, with a text format of its
 * own.
 */
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"

#include <cstddef>

#include "Common/TLV/IpcValueHelpers.h"

using IpcValue::Found;

CNotifyAgentPreTunnelTlv::CNotifyAgentPreTunnelTlv(long& status, IPC_MESSAGE_ID id)
    : CIPCTLV(status, id, IPC_MSG_TYPE_PRETUNNEL, nullptr)
{
    // The id is checked after the base class has been built, and only if that succeeded, so an
    // earlier error code is not overwritten.
    if (status == 0)
    {
        status = validateMessageId(id);
    }
}

CNotifyAgentPreTunnelTlv::CNotifyAgentPreTunnelTlv(long& status, IPC_MESSAGE_ID id, IIpcResponseCB* responseCB)
    : CIPCTLV(status, id, IPC_MSG_TYPE_PRETUNNEL, responseCB, nullptr)
{
    if (status == 0)
    {
        status = validateMessageId(id);
    }
}

CNotifyAgentPreTunnelTlv::CNotifyAgentPreTunnelTlv(long& status, IPC_MESSAGE_ID id, const CIpcResponseInfo& info)
    : CIPCTLV(status, id, IPC_MSG_TYPE_PRETUNNEL, info, nullptr)
{
    if (status == 0)
    {
        status = validateMessageId(id);
    }
}

CNotifyAgentPreTunnelTlv::CNotifyAgentPreTunnelTlv(long& status, const CIpcMessage& message, IPC_MESSAGE_ID expected)
    : CIPCTLV(status, message, nullptr)
{
    // The frame must have a known id, the pre-tunnel type and the id the caller expects. An
    // expected id outside the known set therefore fails even when the frame carries the same one.
    if (status == 0 && (validateMessageId(getMessageId()) != 0 || getMessageType() != IPC_MSG_TYPE_PRETUNNEL ||
                        getMessageId() != expected))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long CNotifyAgentPreTunnelTlv::validateMessageId(IPC_MESSAGE_ID id)
{
    // All four constructors depend on this list, so a new pre-tunnel message must be added here
    // before it can be built or received.
    switch (id)
    {
    case IPC_MSG_NAPT_CONNECT_FAILURE:
    case IPC_MSG_NAPT_CONNECT_HOST:
    case IPC_MSG_NAPT_CONNECT_CANCELED:
    case IPC_MSG_NAPT_LOCAL_POLICY_UPDATE:
    case IPC_MSG_NAPT_EXTERNAL_SSO_TOKEN:
    case IPC_MSG_NAPT_SERVER_CERT_ACCEPTABLE:
        return 0;
    default:
        return TLV_ERROR_BAD_PARAMETER;
    }
}

long CNotifyAgentPreTunnelTlv::addText(std::uint16_t type, const std::string& value)
{
    return Found(addStringValue(type, value));
}

long CNotifyAgentPreTunnelTlv::getText(std::uint16_t type, std::string& value) const
{
    return Found(getStringValue(type, value));
}

long CNotifyAgentPreTunnelTlv::addFlag(std::uint16_t type, bool value)
{
    // A flag is stored as one byte, 1 or 0. getFlag reads with the same byte type, so change the
    // two together.
    const unsigned char byte = value ? 1 : 0;
    return Found(addNumberValue(type, byte));
}

long CNotifyAgentPreTunnelTlv::getFlag(std::uint16_t type, bool& value) const
{
    unsigned char byte = 0;
    const long rc = getNumberValue(type, byte);
    // value is written only on success. A caller that wants a default for a missing flag sets it
    // before the call and still sees the code.
    if (rc == 0)
    {
        // Any non-zero byte counts as true, not just the 1 that addFlag writes.
        value = byte != 0;
    }
    return rc;
}

long CNotifyAgentPreTunnelTlv::SetHostAddress(const std::string& value)
{
    return addText(ATTR_HOST_ADDRESS, value);
}

long CNotifyAgentPreTunnelTlv::GetHostAddress(std::string& value) const
{
    return getText(ATTR_HOST_ADDRESS, value);
}

long CNotifyAgentPreTunnelTlv::SetHostProtocol(const std::string& value)
{
    return addText(ATTR_HOST_PROTOCOL, value);
}

long CNotifyAgentPreTunnelTlv::GetHostProtocol(std::string& value) const
{
    return getText(ATTR_HOST_PROTOCOL, value);
}

long CNotifyAgentPreTunnelTlv::SetProfileName(const std::string& value)
{
    return addText(ATTR_PROFILE_NAME, value);
}

long CNotifyAgentPreTunnelTlv::GetProfileName(std::string& value) const
{
    return getText(ATTR_PROFILE_NAME, value);
}

long CNotifyAgentPreTunnelTlv::SetPrimaryHostIPAddress(const std::string& value)
{
    return addText(ATTR_PRIMARY_HOST_IP_ADDRESS, value);
}

long CNotifyAgentPreTunnelTlv::GetPrimaryHostIPAddress(std::string& value) const
{
    return getText(ATTR_PRIMARY_HOST_IP_ADDRESS, value);
}

long CNotifyAgentPreTunnelTlv::SetSecondaryHostIPAddress(const std::string& value)
{
    return addText(ATTR_SECONDARY_HOST_IP_ADDRESS, value);
}

long CNotifyAgentPreTunnelTlv::GetSecondaryHostIPAddress(std::string& value) const
{
    return getText(ATTR_SECONDARY_HOST_IP_ADDRESS, value);
}

// The whole list is one string. It is neither split nor checked here, so its separator is a matter
// between sender and receiver.
long CNotifyAgentPreTunnelTlv::SetProxyServersList(const std::string& value)
{
    return addText(ATTR_PROXY_SERVERS_LIST, value);
}

long CNotifyAgentPreTunnelTlv::GetProxyServersList(std::string& value) const
{
    return getText(ATTR_PROXY_SERVERS_LIST, value);
}

long CNotifyAgentPreTunnelTlv::SetProxyBypass(const std::string& value)
{
    return addText(ATTR_PROXY_BYPASS, value);
}

long CNotifyAgentPreTunnelTlv::GetProxyBypass(std::string& value) const
{
    return getText(ATTR_PROXY_BYPASS, value);
}

// The setting type is sent as text, not as a number like the stop reason or tunnel scope.
long CNotifyAgentPreTunnelTlv::SetProxySettingType(const std::string& value)
{
    return addText(ATTR_PROXY_SETTING_TYPE, value);
}

long CNotifyAgentPreTunnelTlv::GetProxySettingType(std::string& value) const
{
    return getText(ATTR_PROXY_SETTING_TYPE, value);
}

long CNotifyAgentPreTunnelTlv::SetProxyString(const std::string& value)
{
    return addText(ATTR_PROXY_STRING, value);
}

long CNotifyAgentPreTunnelTlv::GetProxyString(std::string& value) const
{
    return getText(ATTR_PROXY_STRING, value);
}

long CNotifyAgentPreTunnelTlv::SetDeviceUniqueID(const std::string& value)
{
    return addText(ATTR_DEVICE_UNIQUE_ID, value);
}

long CNotifyAgentPreTunnelTlv::GetDeviceUniqueID(std::string& value) const
{
    return getText(ATTR_DEVICE_UNIQUE_ID, value);
}

long CNotifyAgentPreTunnelTlv::SetPlatformVersion(const std::string& value)
{
    return addText(ATTR_PLATFORM_VERSION, value);
}

long CNotifyAgentPreTunnelTlv::GetPlatformVersion(std::string& value) const
{
    return getText(ATTR_PLATFORM_VERSION, value);
}

long CNotifyAgentPreTunnelTlv::SetDeviceType(const std::string& value)
{
    return addText(ATTR_DEVICE_TYPE, value);
}

long CNotifyAgentPreTunnelTlv::GetDeviceType(std::string& value) const
{
    return getText(ATTR_DEVICE_TYPE, value);
}

long CNotifyAgentPreTunnelTlv::SetDeviceName(const std::string& value)
{
    return addText(ATTR_DEVICE_NAME, value);
}

long CNotifyAgentPreTunnelTlv::GetDeviceName(std::string& value) const
{
    return getText(ATTR_DEVICE_NAME, value);
}

long CNotifyAgentPreTunnelTlv::SetDeviceGlobalUniqueID(const std::string& value)
{
    return addText(ATTR_DEVICE_GLOBAL_UNIQUE_ID, value);
}

long CNotifyAgentPreTunnelTlv::GetDeviceGlobalUniqueID(std::string& value) const
{
    return getText(ATTR_DEVICE_GLOBAL_UNIQUE_ID, value);
}

// Key text is passed through as given, so any encoding or decoding is up to the callers.
long CNotifyAgentPreTunnelTlv::SetStrapPublicKey(const std::string& value)
{
    return addText(ATTR_STRAP_PUBLIC_KEY, value);
}

long CNotifyAgentPreTunnelTlv::GetStrapPublicKey(std::string& value) const
{
    return getText(ATTR_STRAP_PUBLIC_KEY, value);
}

long CNotifyAgentPreTunnelTlv::SetStrapDHPublicKey(const std::string& value)
{
    return addText(ATTR_STRAP_DH_PUBLIC_KEY, value);
}

long CNotifyAgentPreTunnelTlv::GetStrapDHPublicKey(std::string& value) const
{
    return getText(ATTR_STRAP_DH_PUBLIC_KEY, value);
}

// The encoded and decoded tokens are separate attributes. Setting one does not derive the other,
// so a sender that needs both sets both.
long CNotifyAgentPreTunnelTlv::SetEncodedSSOToken(const std::string& value)
{
    return addText(ATTR_ENCODED_SSO_TOKEN, value);
}

long CNotifyAgentPreTunnelTlv::GetEncodedSSOToken(std::string& value) const
{
    return getText(ATTR_ENCODED_SSO_TOKEN, value);
}

long CNotifyAgentPreTunnelTlv::SetDecodedSSOToken(const std::string& value)
{
    return addText(ATTR_DECODED_SSO_TOKEN, value);
}

long CNotifyAgentPreTunnelTlv::GetDecodedSSOToken(std::string& value) const
{
    return getText(ATTR_DECODED_SSO_TOKEN, value);
}

long CNotifyAgentPreTunnelTlv::SetConnectContinue(bool value)
{
    return addFlag(ATTR_CONNECT_CONTINUE, value);
}

long CNotifyAgentPreTunnelTlv::GetConnectContinue(bool& value) const
{
    return getFlag(ATTR_CONNECT_CONTINUE, value);
}

long CNotifyAgentPreTunnelTlv::SetDetermineProxy(bool value)
{
    return addFlag(ATTR_DETERMINE_PROXY, value);
}

long CNotifyAgentPreTunnelTlv::GetDetermineProxy(bool& value) const
{
    return getFlag(ATTR_DETERMINE_PROXY, value);
}

long CNotifyAgentPreTunnelTlv::SetHostRequiresProxyWithAlwaysOn(bool value)
{
    return addFlag(ATTR_HOST_REQUIRES_PROXY_WITH_ALWAYS_ON, value);
}

long CNotifyAgentPreTunnelTlv::GetHostRequiresProxyWithAlwaysOn(bool& value) const
{
    return getFlag(ATTR_HOST_REQUIRES_PROXY_WITH_ALWAYS_ON, value);
}

// Independent of the "requires" flag above: nothing here stops both from being set, or keeps them
// consistent.
long CNotifyAgentPreTunnelTlv::SetHostMightRequireProxyWithAlwaysOn(bool value)
{
    return addFlag(ATTR_HOST_MIGHT_REQUIRE_PROXY_WITH_ALWAYS_ON, value);
}

long CNotifyAgentPreTunnelTlv::GetHostMightRequireProxyWithAlwaysOn(bool& value) const
{
    return getFlag(ATTR_HOST_MIGHT_REQUIRE_PROXY_WITH_ALWAYS_ON, value);
}

long CNotifyAgentPreTunnelTlv::SetUIProcessPID(int pid)
{
    // The pid goes in as an int and GetUIProcessPID reads it back as an int; keep both sides on
    // the same type.
    return Found(addNumberValue(ATTR_UI_PROCESS_PID, pid));
}

long CNotifyAgentPreTunnelTlv::GetUIProcessPID(int& pid) const
{
    return getNumberValue(ATTR_UI_PROCESS_PID, pid);
}

long CNotifyAgentPreTunnelTlv::SetConnectStopReason(CONNECT_STOP_REASON reason)
{
    // The enum is passed on without a range check, here and in the getter, so a receiver should be
    // ready for a value it does not know.
    return Found(addNumberValue(ATTR_CONNECT_STOP_REASON, reason));
}

long CNotifyAgentPreTunnelTlv::GetConnectStopReason(CONNECT_STOP_REASON& reason) const
{
    return getNumberValue(ATTR_CONNECT_STOP_REASON, reason);
}

long CNotifyAgentPreTunnelTlv::SetVpnTunnelScope(VPN_TUNNEL_SCOPE scope)
{
    return Found(addNumberValue(ATTR_VPN_TUNNEL_SCOPE, scope));
}

long CNotifyAgentPreTunnelTlv::GetVpnTunnelScope(VPN_TUNNEL_SCOPE& scope) const
{
    return getNumberValue(ATTR_VPN_TUNNEL_SCOPE, scope);
}

// Flattens the map into one text of address, '$', flag, '$'. The entries m1 = true and m2 = false
// become "m1$true$m2$false$", in ascending key order. An address must not be empty or contain '$',
// since GetMacAddresses splits on that sign.
long CNotifyAgentPreTunnelTlv::SetMacAddresses(const std::map<std::string, bool>& addresses)
{
    std::string text;
    for (const auto& [address, flag] : addresses)
    {
        text += address;
        text += flag ? "$true$" : "$false$";
    }
    return addText(ATTR_MAC_ADDRESSES, text);
}

long CNotifyAgentPreTunnelTlv::GetMacAddresses(std::map<std::string, bool>& addresses) const
{
    // Cleared before the read, so a failure leaves an empty map and not the entries of an earlier
    // call.
    addresses.clear();
    std::string text;
    const long rc = getText(ATTR_MAC_ADDRESSES, text);
    if (rc != 0)
    {
        return rc;
    }
    std::size_t start = 0;
    // Each pass takes one address and flag pair. For "m1$true$m2$false$" the first pass finds
    // addressEnd 2 and flagEnd 7, stores m1 = true and continues at 8 with m2.
    while (start < text.size())
    {
        const std::size_t addressEnd = text.find('$', start);
        // Text after the last '$' has no flag and is dropped; pairs already read are kept.
        if (addressEnd == std::string::npos)
        {
            break;
        }
        // When the '$' is the last character, the search begins at the end of the text, which is
        // allowed and finds nothing. The flag is then empty.
        const std::size_t flagEnd = text.find('$', addressEnd + 1);
        const std::string address = text.substr(start, addressEnd - start);
        // Steps over a single '$' and tries again from there, so "$m1$true$" still yields m1 =
        // true. Moving start on also keeps the loop from spinning.
        if (address.empty())
        {
            start = addressEnd + 1;
            continue;
        }
        // A last flag without its closing '$' still counts: "m1$true" gives m1 = true. The length
        // leaves out both separators, 7 - 2 - 1 = 4 for "true" in the example above.
        const std::string flag =
            text.substr(addressEnd + 1, flagEnd == std::string::npos ? std::string::npos : flagEnd - addressEnd - 1);
        // An address with an empty flag is left out but its separators are consumed, so
        // "m1$$m2$true$" stores only m2.
        if (!flag.empty())
        {
            // Only the exact text "true" means true; "True" or "1" reads as false. emplace does
            // not overwrite, so the first entry for a repeated address stays.
            addresses.emplace(address, flag == "true");
        }
        if (flagEnd == std::string::npos)
        {
            break;
        }
        start = flagEnd + 1;
    }
    // Malformed text is not an error: once the attribute is read the result is 0, even if no pair
    // was usable and the map is empty.
    return 0;
}
