#pragma once

#include "Common/Foundation/IP/AddrFamily.h"
#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/IP/NETWORK.h"

// Static helpers on addresses: masks from prefix lengths, address texts to networks
// and back, and random addresses inside a network.
class CIPAddrUtil
{
public:
    // Seeds the C library's random generator from the clock; returns 0.
    [[nodiscard]] static long randInit();
    // out = low + a random value modulo (high - low); IPADDR_ERROR_BAD_PARAMETER unless low < high.
    [[nodiscard]] static long randGenerate(unsigned short low, unsigned short high, unsigned short& out);
    [[nodiscard]] static long randCleanup();
    // A random address that keeps the first prefixLength bits of base. The prefix must be
    // a multiple of 8 (IPv4) or 16 (IPv6) and at most the width.
    [[nodiscard]] static long GenerateRandomAddress(const CIPAddr& base, unsigned int prefixLength, CIPAddr& out);

    // out becomes the IPv6 mask of n for ADDR_FAMILY_IPV6, else the IPv4 mask of n.
    [[nodiscard]] static long ConvertPrefixLengthToMask(ADDR_FAMILY family, unsigned int n, CIPAddr& out);
    // A host network: IPv4 with a full mask, IPv6 with the mask of the address's prefix length.
    [[nodiscard]] static long ConvertAddressToNetwork(const CIPAddr& address, NETWORK& net);
    // "address" or "address/prefix"; the address keeps its host bits.
    [[nodiscard]] static long ConvertAddressToNetwork(const char* text, NETWORK& net);
    // IPv6: the address with the mask's prefix length (host bits kept); IPv4: the
    // address with the host bits cleared.
    [[nodiscard]] static long ConvertNetworkToAddress(const NETWORK& net, CIPAddr& address);
};
