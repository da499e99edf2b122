/*
 * Compares, masks and derives raw 16-byte IPv6 addresses and answers whether the host can use
 * IPv6. The address helpers keep no state; the support questions build on one another and end in
 * CSocketSupport, which is asked again on every call.
 */
#include "Common/Foundation/IPv6/CIPv6Util.h"

#include <cstring>

#include "Common/Foundation/IP/CSocketSupport.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

bool CIPv6Util::IPv6SameAddress(const in6_addr& a, const in6_addr& b)
{
    return std::memcmp(a.s6_addr, b.s6_addr, 16) == 0;
}

in6_addr CIPv6Util::IPv6AndAddress(const in6_addr& a, const in6_addr& b)
{
    in6_addr result{};
    for (int i = 0; i < 16; ++i)
    {
        result.s6_addr[i] = a.s6_addr[i] & b.s6_addr[i];
    }
    return result;
}

bool CIPv6Util::IPv6IsDefaultAddress(const in6_addr& a)
{
    return IPv6SameAddress(a, in6addr_any);
}

in6_addr CIPv6Util::IPv6DeriveSolicitedNodeAddress(const in6_addr& a)
{
    in6_addr result{};
    result.s6_addr[0] = 0xFF;
    result.s6_addr[1] = 0x02;
    result.s6_addr[11] = 0x01;
    result.s6_addr[12] = 0xFF;
    // Only the last 3 bytes come from the address: one ending in 12:3456 gives ff02::1:ff12:3456.
    std::memcpy(result.s6_addr + 13, a.s6_addr + 13, 3);
    return result;
}

bool CIPv6Util::IsIPv6FullCapabilitySupported()
{
    long rc = CSocketSupport::ipv6Enabled();
    if (rc == 0)
    {
        return true;
    }
    // These two codes are ordinary answers and stay out of the log; any other failure is logged
    // and also counts as no support.
    if (rc != SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED && rc != SOCKETSUPPORT_ERROR_IPV6_DISABLED)
    {
        VQC_LOG_RETURN_CODE('E', "CSocketSupport::ipv6Enabled", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return false;
}

bool CIPv6Util::IsIPv6VpnConnectionSupported()
{
    return IsIPv6FullCapabilitySupported();
}

bool CIPv6Util::IsIPv6SplitTunnelingSupported()
{
    return IsIPv6FullCapabilitySupported() && CSocketSupport::ipv6EnabledOnVA() == 0;
}

bool CIPv6Util::IsIPv6ClientDnsServerSupported()
{
    return IsIPv6SplitTunnelingSupported();
}
