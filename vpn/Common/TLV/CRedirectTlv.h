#pragma once

#include <string>

#include "Common/IPC/CIPCTLV.h"

// REDIRECT (id 28, type 12): the gateway host to use instead, with its addresses.
class CRedirectTlv : public CIPCTLV
{
public:
    static constexpr std::uint16_t ATTR_REDIRECT_ADDRESS = 1;
    static constexpr std::uint16_t ATTR_PRIMARY_IP_ADDRESS = 2;
    static constexpr std::uint16_t ATTR_SECONDARY_IP_ADDRESS = 3;

    explicit CRedirectTlv(long& status);
    // TLV_ERROR_BAD_PARAMETER unless the frame has id 28 and type 12.
    CRedirectTlv(long& status, const CIpcMessage& message);

    [[nodiscard]] long SetRedirectAddress(const std::string& address);
    [[nodiscard]] long GetRedirectAddress(std::string& address) const;
    [[nodiscard]] long SetPrimaryIPAddress(const std::string& address);
    [[nodiscard]] long GetPrimaryIPAddress(std::string& address) const;
    [[nodiscard]] long SetSecondaryIPAddress(const std::string& address);
    [[nodiscard]] long GetSecondaryIPAddress(std::string& address) const;
};
