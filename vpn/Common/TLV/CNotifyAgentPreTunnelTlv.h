/*
 * Declares the message used to negotiate a connection attempt, as typed accessors over the
 * attribute storage of CIPCTLV. A sender constructs it with a message id and then calls setters; a
 * receiver constructs it from a CIpcMessage with the id it expects and then calls getters.
 * Construction reports its outcome through the status reference, since a constructor has no return
 * value, so status must be checked before any accessor is used. The private helpers take an
 * attribute number, which lets accessors of one value kind share one routine.
 */
#pragma once

#include <map>
#include <string>

#include "AgentEnums.h"
#include "Common/IPC/CIPCTLV.h"

// The pre-tunnel notifications (type 1) exchanged about a connection attempt
// before any tunnel exists: NAPT_CONNECT_FAILURE (21), NAPT_CONNECT_HOST (23, and
// the agent's reply), NAPT_CONNECT_CANCELED (32), NAPT_LOCAL_POLICY_UPDATE (37),
// NAPT_EXTERNAL_SSO_TOKEN (43, and its reply), NAPT_SERVER_CERT_ACCEPTABLE (44).
// Numbers travel as 4 bytes, flags as one byte; no attribute repeats.
class CNotifyAgentPreTunnelTlv : public CIPCTLV
{
public:
    // These numbers are carried in the message as ATTR_CONNECT_STOP_REASON, so both ends must
    // agree on them. Append new reasons after 13; renumbering an existing one would make an older
    // peer report the wrong cause.
    enum CONNECT_STOP_REASON : int
    {
        // Zero is kept out of the real reasons, so a zero-initialised variable cannot be mistaken
        // for one of them.
        CONNECT_STOP_INVALID = 0,
        CONNECT_STOP_INTERNAL_ERROR = 1,
        CONNECT_STOP_HOST_UNRESOLVED = 2,
        CONNECT_STOP_IPV4_REQUIRED_ONLY_IPV6 = 3,
        CONNECT_STOP_IPV6_REQUIRED_ONLY_IPV4 = 4,
        CONNECT_STOP_ROUTABLE_IPV4_REQUIRED = 5,
        CONNECT_STOP_ROUTABLE_IPV6_REQUIRED = 6,
        CONNECT_STOP_ROUTABLE_ADDRESS_REQUIRED = 7,
        CONNECT_STOP_IPV6_NOT_SUPPORTED = 8,
        CONNECT_STOP_SERVER_UNREACHABLE = 9,
        CONNECT_STOP_HOTSPOT_LOGON_REQUIRED = 10,
        CONNECT_STOP_LOCAL_PROXY_NOT_ALLOWED = 11,
        CONNECT_STOP_CONNECTION_PENDING = 12,
        CONNECT_STOP_AGENT_REFUSED = 13
    };

    // Attribute numbers identify values on the wire and have meaning only within this message
    // class: 7 is the secondary host address here but the profile name in CPreferenceUpdateTlv.
    // The 16-bit underlying type matches the type parameter of the private helpers. Add new
    // attributes after 26 and do not reuse a number.
    enum ATTRIBUTE : std::uint16_t
    {
        ATTR_HOST_ADDRESS = 1,
        ATTR_HOST_PROTOCOL = 2,
        ATTR_UI_PROCESS_PID = 3,
        ATTR_CONNECT_CONTINUE = 4,
        ATTR_PROFILE_NAME = 5,
        ATTR_PRIMARY_HOST_IP_ADDRESS = 6,
        ATTR_SECONDARY_HOST_IP_ADDRESS = 7,
        ATTR_CONNECT_STOP_REASON = 8,
        ATTR_DETERMINE_PROXY = 9,
        ATTR_PROXY_SERVERS_LIST = 10,
        ATTR_PROXY_BYPASS = 11,
        ATTR_PROXY_SETTING_TYPE = 12,
        ATTR_PROXY_STRING = 13,
        ATTR_HOST_REQUIRES_PROXY_WITH_ALWAYS_ON = 14,
        ATTR_HOST_MIGHT_REQUIRE_PROXY_WITH_ALWAYS_ON = 15,
        ATTR_DEVICE_UNIQUE_ID = 16,
        ATTR_PLATFORM_VERSION = 17,
        ATTR_DEVICE_TYPE = 18,
        ATTR_MAC_ADDRESSES = 19,
        ATTR_DEVICE_NAME = 20,
        ATTR_DEVICE_GLOBAL_UNIQUE_ID = 21,
        ATTR_VPN_TUNNEL_SCOPE = 22,
        ATTR_STRAP_PUBLIC_KEY = 23,
        ATTR_STRAP_DH_PUBLIC_KEY = 24,
        ATTR_ENCODED_SSO_TOKEN = 25,
        ATTR_DECODED_SSO_TOKEN = 26
    };

    // Each gives TLV_ERROR_BAD_PARAMETER for an id other than 21, 23, 32, 37, 43, 44.
    CNotifyAgentPreTunnelTlv(long& status, IPC_MESSAGE_ID id);
    // Takes a callback for messages that expect an answer, which the header comment gives for ids
    // 23 and 43.
    CNotifyAgentPreTunnelTlv(long& status, IPC_MESSAGE_ID id, IIpcResponseCB* responseCB);
    // Used on the replying side: the response info replaces the callback. A reply carries the same
    // message id as its request, so it passes the same id check.
    CNotifyAgentPreTunnelTlv(long& status, IPC_MESSAGE_ID id, const CIpcResponseInfo& info);
    // Also TLV_ERROR_BAD_PARAMETER unless the frame has type 1 and the expected id.
    CNotifyAgentPreTunnelTlv(long& status, const CIpcMessage& message, IPC_MESSAGE_ID expected);

    // Static, so an id can be checked before any message object exists.
    [[nodiscard]] static long validateMessageId(IPC_MESSAGE_ID id);

    // In the accessors below the returned long is the result code, and getters deliver the value
    // through the reference. Check the code of a setter as well: a dropped failure would let a
    // message go out without that attribute.
    [[nodiscard]] long SetHostAddress(const std::string& value);
    [[nodiscard]] long GetHostAddress(std::string& value) const;
    [[nodiscard]] long SetHostProtocol(const std::string& value);
    [[nodiscard]] long GetHostProtocol(std::string& value) const;
    [[nodiscard]] long SetProfileName(const std::string& value);
    [[nodiscard]] long GetProfileName(std::string& value) const;
    [[nodiscard]] long SetPrimaryHostIPAddress(const std::string& value);
    [[nodiscard]] long GetPrimaryHostIPAddress(std::string& value) const;
    [[nodiscard]] long SetSecondaryHostIPAddress(const std::string& value);
    [[nodiscard]] long GetSecondaryHostIPAddress(std::string& value) const;
    [[nodiscard]] long SetProxyServersList(const std::string& value);
    [[nodiscard]] long GetProxyServersList(std::string& value) const;
    [[nodiscard]] long SetProxyBypass(const std::string& value);
    [[nodiscard]] long GetProxyBypass(std::string& value) const;
    [[nodiscard]] long SetProxySettingType(const std::string& value);
    [[nodiscard]] long GetProxySettingType(std::string& value) const;
    [[nodiscard]] long SetProxyString(const std::string& value);
    [[nodiscard]] long GetProxyString(std::string& value) const;
    [[nodiscard]] long SetDeviceUniqueID(const std::string& value);
    [[nodiscard]] long GetDeviceUniqueID(std::string& value) const;
    [[nodiscard]] long SetPlatformVersion(const std::string& value);
    [[nodiscard]] long GetPlatformVersion(std::string& value) const;
    [[nodiscard]] long SetDeviceType(const std::string& value);
    [[nodiscard]] long GetDeviceType(std::string& value) const;
    [[nodiscard]] long SetDeviceName(const std::string& value);
    [[nodiscard]] long GetDeviceName(std::string& value) const;
    [[nodiscard]] long SetDeviceGlobalUniqueID(const std::string& value);
    [[nodiscard]] long GetDeviceGlobalUniqueID(std::string& value) const;
    [[nodiscard]] long SetStrapPublicKey(const std::string& value);
    [[nodiscard]] long GetStrapPublicKey(std::string& value) const;
    [[nodiscard]] long SetStrapDHPublicKey(const std::string& value);
    [[nodiscard]] long GetStrapDHPublicKey(std::string& value) const;
    [[nodiscard]] long SetEncodedSSOToken(const std::string& value);
    [[nodiscard]] long GetEncodedSSOToken(std::string& value) const;
    [[nodiscard]] long SetDecodedSSOToken(const std::string& value);
    [[nodiscard]] long GetDecodedSSOToken(std::string& value) const;
    [[nodiscard]] long SetConnectContinue(bool value);
    // The code and the flag come back separately, so a failed read stays distinct from a flag that
    // is false.
    [[nodiscard]] long GetConnectContinue(bool& value) const;
    [[nodiscard]] long SetDetermineProxy(bool value);
    [[nodiscard]] long GetDetermineProxy(bool& value) const;
    [[nodiscard]] long SetHostRequiresProxyWithAlwaysOn(bool value);
    [[nodiscard]] long GetHostRequiresProxyWithAlwaysOn(bool& value) const;
    [[nodiscard]] long SetHostMightRequireProxyWithAlwaysOn(bool value);
    [[nodiscard]] long GetHostMightRequireProxyWithAlwaysOn(bool& value) const;
    [[nodiscard]] long SetUIProcessPID(int pid);
    [[nodiscard]] long GetUIProcessPID(int& pid) const;
    [[nodiscard]] long SetConnectStopReason(CONNECT_STOP_REASON reason);
    [[nodiscard]] long GetConnectStopReason(CONNECT_STOP_REASON& reason) const;
    [[nodiscard]] long SetVpnTunnelScope(VPN_TUNNEL_SCOPE scope);
    [[nodiscard]] long GetVpnTunnelScope(VPN_TUNNEL_SCOPE& scope) const;

    // The list travels as text: each address in ascending order followed by
    // "$true$" or "$false$". Reading skips empty addresses, drops an address
    // without a flag and keeps the first flag of an address given twice.
    [[nodiscard]] long SetMacAddresses(const std::map<std::string, bool>& addresses);
    // As an example, A mapped to true and B to false travel as "A$true$B$false$". Reading
    // "A$true$A$false$B" gives only A mapped to true: the second A loses to the first, and B has
    // no flag after it.
    [[nodiscard]] long GetMacAddresses(std::map<std::string, bool>& addresses) const;

private:
    // The type parameter is a plain 16-bit number, so the compiler accepts an attribute of the
    // wrong value kind. The caller must pair text attributes with addText and getText, and flags
    // with addFlag and getFlag.
    [[nodiscard]] long addText(std::uint16_t type, const std::string& value);
    [[nodiscard]] long getText(std::uint16_t type, std::string& value) const;
    [[nodiscard]] long addFlag(std::uint16_t type, bool value);
    [[nodiscard]] long getFlag(std::uint16_t type, bool& value) const;
};
