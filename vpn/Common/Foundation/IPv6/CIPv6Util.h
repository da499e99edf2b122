#pragma once

#include <netinet/in.h>

// Static helpers on raw IPv6 addresses and the host's IPv6 capability.
class CIPv6Util
{
public:
    static bool IPv6SameAddress(const in6_addr& a, const in6_addr& b);
    static in6_addr IPv6AndAddress(const in6_addr& a, const in6_addr& b);
    // True for the all-zero address.
    static bool IPv6IsDefaultAddress(const in6_addr& a);
    // ff02::1:ffXX:XXXX with the last 24 bits of the address.
    static in6_addr IPv6DeriveSolicitedNodeAddress(const in6_addr& a);

    // True when the host has IPv6 enabled; an unexpected answer of the check is logged.
    static bool IsIPv6FullCapabilitySupported();
    static bool IsIPv6VpnConnectionSupported();
    // Full capability, and IPv6 enabled on the virtual adapter.
    static bool IsIPv6SplitTunnelingSupported();
    static bool IsIPv6ClientDnsServerSupported();
};
