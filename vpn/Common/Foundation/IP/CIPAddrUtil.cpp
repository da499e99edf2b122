/*
 * Converts between address texts, prefix lengths and address/mask pairs, and makes random
 * addresses that keep a leading part of a given one. The conversions rest on CIPAddr: masks are
 * built there as network-order bytes, and composed texts go back through its parser. A NETWORK
 * carries its prefix in the mask, which is where the way back to a single address reads it. The
 * random helpers share the C library's one generator, whose state belongs to the whole process.
 */
#include "Common/Foundation/IP/CIPAddrUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/SystemUtilities.h"
#include "StatusCodes.h"

namespace
{
const unsigned int kSeedMix = 0x5A17C3E9u;

void SeedRandom()
{
    // Reseeding restarts the sequence for every user of rand in the process, not just for this
    // code.
    std::srand(GetCurrentTimeMillis() ^ kSeedMix);
}

unsigned short Random16()
{
    // The cast keeps the low 16 bits, so the result lies in 0 to 65535.
    return static_cast<unsigned short>(std::rand());
}
} // namespace

long CIPAddrUtil::randInit()
{
    SeedRandom();
    return 0;
}

long CIPAddrUtil::randGenerate(unsigned short low, unsigned short high, unsigned short& out)
{
    out = 0;
    if (low >= high)
    {
        return IPADDR_ERROR_BAD_PARAMETER;
    }
    // The upper bound is exclusive: with low 10, high 20 and a random 12345, the remainder is 5
    // and the result 15. The check above also keeps the divisor from being zero.
    out = static_cast<unsigned short>(low + Random16() % (high - low));
    return 0;
}

long CIPAddrUtil::randCleanup()
{
    return 0;
}

long CIPAddrUtil::GenerateRandomAddress(const CIPAddr& base, unsigned int prefixLength, CIPAddr& out)
{
    // The result is reset before base is read, so the two must be different objects.
    out.setDefaultValues();
    SeedRandom();
    const unsigned char* bytes = base.getIPAddrBytes();
    char text[64];
    if (base.isIPv6())
    {
        if (prefixLength > 128)
        {
            return IPADDR_ERROR_INVALID_IP_ADDRESS;
        }
        // Groups are kept or replaced whole, so a prefix that ends inside a group cannot be
        // honoured.
        if (prefixLength % 16 != 0)
        {
            return IPADDR_ERROR_BAD_PARAMETER;
        }
        unsigned int groups[8];
        for (unsigned int i = 0; i < 8; ++i)
        {
            // A prefix of 64 keeps groups 0 to 3; bytes 0x20 and 0x01 join to 0x2001. A random
            // group lies in 8191 to 57343 (0x1FFF to 0xDFFF), so it is never zero, and a random
            // first group stays below the unique-local, link-local and multicast ranges.
            groups[i] = i < prefixLength / 16 ? (bytes[2 * i] << 8 | bytes[2 * i + 1]) : Random16() % 49153 + 8191;
        }
        std::snprintf(text, sizeof(text), "%04X:%04X:%04X:%04X:%04X:%04X:%04X:%04X", groups[0], groups[1], groups[2],
                      groups[3], groups[4], groups[5], groups[6], groups[7]);
    }
    else
    {
        if (prefixLength > 32)
        {
            return IPADDR_ERROR_INVALID_IP_ADDRESS;
        }
        if (prefixLength % 8 != 0)
        {
            return IPADDR_ERROR_BAD_PARAMETER;
        }
        unsigned int parts[4];
        for (unsigned int i = 0; i < 4; ++i)
        {
            parts[i] = i < prefixLength / 8 ? bytes[i] : Random16() % 193 + 31;
        }
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    }
    // Going through the parser makes this text the address's own text form as well.
    long rc = out.setIPAddress(text);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CIPAddr::setIPAddress", static_cast<unsigned>(rc), nullptr, "%s", text);
    }
    return rc;
}

long CIPAddrUtil::ConvertPrefixLengthToMask(ADDR_FAMILY family, unsigned int n, CIPAddr& out)
{
    if (family == ADDR_FAMILY_IPV6)
    {
        in6_addr mask = CIPAddr::ConvertPrefixLengthToIPv6Mask(n);
        return out.setIPAddress(&mask, 16);
    }
    unsigned int mask = CIPAddr::ConvertPrefixLengthToIPv4Mask(n);
    return out.setIPAddress(&mask, 4);
}

long CIPAddrUtil::ConvertAddressToNetwork(const CIPAddr& address, NETWORK& net)
{
    if (!address.isIPv6())
    {
        // A single IPv4 address has no prefix of its own, so its mask is all ones,
        // 255.255.255.255.
        net.address = address;
        return ConvertPrefixLengthToMask(ADDR_FAMILY_IPV4, 32, net.mask);
    }
    // Sixteen bytes are always a valid IPv6 address.
    static_cast<void>(net.address.setIPAddress(address.getIPAddrBytes(), 16));
    // The prefix is read from the source address: setting net.address from bytes leaves that
    // object's own prefix length as it was, so only the mask carries it.
    return address.getIPv6PrefixMask(net.mask);
}

long CIPAddrUtil::ConvertAddressToNetwork(const char* text, NETWORK& net)
{
    if (text == nullptr)
    {
        return IPADDR_ERROR_BAD_PARAMETER;
    }
    std::vector<std::string> pieces = CStringUtils::tokenize(text, '/');
    if (pieces.size() > 2)
    {
        return IPADDR_ERROR_BAD_PARAMETER;
    }
    // Address and mask are built in locals and assigned at the end, so a failure leaves the
    // caller's network untouched.
    CIPAddr address;
    long rc = address.setIPAddress(pieces[0].c_str());
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPAddr::setIPAddress", static_cast<unsigned>(rc), nullptr, "%s", text);
        return rc;
    }
    const long width = address.isIPv6() ? 128 : 32;
    long prefixLength = width;
    if (pieces.size() == 2)
    {
        prefixLength = std::strtol(pieces[1].c_str(), nullptr, 10);
        if (prefixLength < 0 || prefixLength > width)
        {
            return IPADDR_ERROR_BAD_PARAMETER;
        }
    }
    CIPAddr mask;
    rc = ConvertPrefixLengthToMask(address.isIPv6() ? ADDR_FAMILY_IPV6 : ADDR_FAMILY_IPV4,
                                   static_cast<unsigned int>(prefixLength), mask);
    if (rc != 0)
    {
        return rc;
    }
    net.address = address;
    net.mask = mask;
    return 0;
}

long CIPAddrUtil::ConvertNetworkToAddress(const NETWORK& net, CIPAddr& address)
{
    // The reset comes before net is read, so the output must not be one of net's own members.
    address.setDefaultValues();
    if (net.address.isIPv6() != net.mask.isIPv6())
    {
        return IPADDR_ERROR_BAD_PARAMETER;
    }
    if (!net.address.isIPv6())
    {
        address = net.address;
        address &= net.mask;
        return 0;
    }
    // A parsed address text may already carry a prefix; only the address part is reused.
    std::string text = net.address.getIPAddrStr();
    // Without the cut, a second prefix would be appended. "2001:DB8::1/128" with a 64-bit mask
    // becomes "2001:DB8::1/64"; when there is no slash, find returns npos and substr keeps the
    // whole text.
    text = text.substr(0, text.find('/')) + "/" + std::to_string(net.mask.getPrefixLength());
    long rc = address.setIPAddress(text.c_str());
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPAddr::setIPAddress", static_cast<unsigned>(rc), nullptr, "%s", text.c_str());
    }
    return rc;
}
