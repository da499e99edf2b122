#pragma once

#include "AgentEnums.h"
#include "Common/IPC/CIPCTLV.h"

// KEY_EXCHANGE (id 29, type 12): the agent's RSA public key (DER) in the request,
// the session key enciphered with it in the reply, and the tunnel scope in both.
class CKeyExchangeTLV : public CIPCTLV
{
public:
    static constexpr std::uint16_t ATTR_PUBLIC_KEY = 1;
    static constexpr std::uint16_t ATTR_ENCRYPTED_KEY = 2;
    static constexpr std::uint16_t ATTR_TUNNEL_SCOPE = 3;

    CKeyExchangeTLV(long& status, IIpcResponseCB* responseCB);
    CKeyExchangeTLV(long& status, const CIpcResponseInfo& info);
    // Checks neither id nor type: the receiver routes id 29 here.
    CKeyExchangeTLV(long& status, const CIpcMessage& message);

    // The length is taken as 16 bits.
    [[nodiscard]] long SetPublicKey(const unsigned char* key, unsigned length);
    // Copies into buffer (capacity in length; the pointer is not changed) and sets
    // length to the stored length; TLV_ERROR_INSUFFICIENT_BUFFER with the needed
    // length for a null or short buffer.
    [[nodiscard]] long GetPublicKey(unsigned char*& buffer, unsigned& length) const;
    [[nodiscard]] long SetEncryptedKey(const unsigned char* key, unsigned length);
    [[nodiscard]] long GetEncryptedKey(unsigned char*& buffer, unsigned& length) const;
    // TLV_ERROR_BAD_PARAMETER above 1.
    [[nodiscard]] long SetVpnTunnelScope(VPN_TUNNEL_SCOPE scope);
    // 2 when absent.
    [[nodiscard]] long GetVpnTunnelScope(VPN_TUNNEL_SCOPE& scope) const;
};
