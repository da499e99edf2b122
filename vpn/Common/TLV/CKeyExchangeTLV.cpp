/*
 * Carries key material and the tunnel scope between two processes. A request is built with a
 * response callback, its reply with the response info of that request, and a received frame is
 * wrapped for reading. Keys are handled as raw bytes; no cryptography happens here.
 */
#include "Common/TLV/CKeyExchangeTLV.h"

#include "Common/TLV/IpcValueHelpers.h"

using IpcValue::Found;

namespace
{
// Lies outside the scopes SetVpnTunnelScope accepts, so a reader can tell "not stated" from a real
// scope.
constexpr std::uint16_t kScopeUnknown = 2;
} // namespace

CKeyExchangeTLV::CKeyExchangeTLV(long& status, IIpcResponseCB* responseCB)
    : CIPCTLV(status, IPC_MSG_KEY_EXCHANGE, IPC_MSG_TYPE_REQUEST, responseCB, nullptr)
{
}

CKeyExchangeTLV::CKeyExchangeTLV(long& status, const CIpcResponseInfo& info)
    : CIPCTLV(status, IPC_MSG_KEY_EXCHANGE, IPC_MSG_TYPE_REQUEST, info, nullptr)
{
}

CKeyExchangeTLV::CKeyExchangeTLV(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr) {}

long CKeyExchangeTLV::SetPublicKey(const unsigned char* key, unsigned length)
{
    // Keep length at or below 65535, since the cast retains only the low 16 bits.
    return Found(AddAttribute(ATTR_PUBLIC_KEY, static_cast<std::uint16_t>(length), key));
}

long CKeyExchangeTLV::GetPublicKey(unsigned char*& buffer, unsigned& length) const
{
    return IpcValue::GetBytes(*this, ATTR_PUBLIC_KEY, buffer, length);
}

long CKeyExchangeTLV::SetEncryptedKey(const unsigned char* key, unsigned length)
{
    return Found(AddAttribute(ATTR_ENCRYPTED_KEY, static_cast<std::uint16_t>(length), key));
}

long CKeyExchangeTLV::GetEncryptedKey(unsigned char*& buffer, unsigned& length) const
{
    return IpcValue::GetBytes(*this, ATTR_ENCRYPTED_KEY, buffer, length);
}

long CKeyExchangeTLV::SetVpnTunnelScope(VPN_TUNNEL_SCOPE scope)
{
    if (scope != VPN_TUNNEL_SCOPE_USER && scope != VPN_TUNNEL_SCOPE_MANAGEMENT)
    {
        return TLV_ERROR_BAD_PARAMETER;
    }
    return Found(AddAttribute(ATTR_TUNNEL_SCOPE, static_cast<std::uint16_t>(scope)));
}

long CKeyExchangeTLV::GetVpnTunnelScope(VPN_TUNNEL_SCOPE& scope) const
{
    std::uint16_t value = kScopeUnknown;
    const long rc = Found(GetInfoByType(ATTR_TUNNEL_SCOPE, value));
    // Any failure yields the unknown scope, so the output is set even when the caller ignores rc.
    scope = static_cast<VPN_TUNNEL_SCOPE>(rc == 0 ? value : kScopeUnknown);
    return rc;
}
