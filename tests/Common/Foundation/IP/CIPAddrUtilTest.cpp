#include "Common/Foundation/IP/CIPAddrUtil.h"

#include <arpa/inet.h>

#include <string>

#include <gtest/gtest.h>

#include "Common/Foundation/IPv6/CIPv6Util.h"
#include "ParseAddress.h"
#include "StatusCodes.h"

TEST(CIPAddrUtilTest, RandomAddressKeepsThePrefixAndStaysInRange)
{
    CIPAddr out;
    for (int round = 0; round < 20; ++round)
    {
        ASSERT_EQ(CIPAddrUtil::GenerateRandomAddress(Parse("10.20.30.40"), 24, out), 0);
        const unsigned char* bytes = out.getIPAddrBytes();
        EXPECT_EQ(bytes[0], 10);
        EXPECT_EQ(bytes[1], 20);
        EXPECT_EQ(bytes[2], 30);
        EXPECT_GE(bytes[3], 31);
        EXPECT_LE(bytes[3], 223);

        ASSERT_EQ(CIPAddrUtil::GenerateRandomAddress(Parse("2001:db8:1:2:3:4:5:6"), 64, out), 0);
        bytes = out.getIPAddrBytes();
        EXPECT_EQ(std::string(out.getIPAddrStr()).substr(0, 20), "2001:0DB8:0001:0002:");
        for (int group = 4; group < 8; ++group)
        {
            const unsigned int value = bytes[2 * group] << 8 | bytes[2 * group + 1];
            EXPECT_GE(value, 0x1FFFu);
            EXPECT_LE(value, 0xDFFFu);
        }
    }
    ASSERT_EQ(CIPAddrUtil::GenerateRandomAddress(Parse("10.20.30.40"), 32, out), 0);
    EXPECT_TRUE(out == Parse("10.20.30.40"));
    EXPECT_EQ(CIPAddrUtil::GenerateRandomAddress(Parse("10.20.30.40"), 20, out), IPADDR_ERROR_BAD_PARAMETER);
    EXPECT_EQ(CIPAddrUtil::GenerateRandomAddress(Parse("10.20.30.40"), 40, out), IPADDR_ERROR_INVALID_IP_ADDRESS);
    EXPECT_EQ(CIPAddrUtil::GenerateRandomAddress(Parse("::1"), 144, out), IPADDR_ERROR_INVALID_IP_ADDRESS);
    EXPECT_TRUE(out == CIPAddr());

    unsigned short value = 7;
    EXPECT_EQ(CIPAddrUtil::randGenerate(5, 5, value), IPADDR_ERROR_BAD_PARAMETER);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(CIPAddrUtil::randGenerate(5, 8, value), 0);
    EXPECT_GE(value, 5);
    EXPECT_LT(value, 8);
}

TEST(CIPAddrUtilTest, AddressTextToNetwork)
{
    struct Case
    {
        const char* text;
        long rc;
        const char* address;
        const char* mask;
    };
    const Case cases[] = {
        {"10.0.0.0/8", 0, "10.0.0.0", "255.0.0.0"},
        {"10.1.2.3/8", 0, "10.1.2.3", "255.0.0.0"},
        {"10.0.0.0/", 0, "10.0.0.0", "0.0.0.0"},
        {"10.0.0.7", 0, "10.0.0.7", "255.255.255.255"},
        {"fe80::/10", 0, "fe80::", "ffc0::"},
        {"10.0.0.0/33", IPADDR_ERROR_BAD_PARAMETER, nullptr, nullptr},
        {"10.0.0.0/8/1", IPADDR_ERROR_BAD_PARAMETER, nullptr, nullptr},
        {"10.0.0.0/-1", IPADDR_ERROR_BAD_PARAMETER, nullptr, nullptr},
        {"fe80::/129", IPADDR_ERROR_BAD_PARAMETER, nullptr, nullptr},
        {"gateway/8", IPADDR_ERROR_INVALID_IP_ADDRESS, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        NETWORK net;
        ASSERT_EQ(CIPAddrUtil::ConvertAddressToNetwork(c.text, net), c.rc);
        if (c.rc == 0)
        {
            EXPECT_TRUE(net.address == Parse(c.address));
            EXPECT_TRUE(net.mask == Parse(c.mask));
        }
    }
    NETWORK net;
    EXPECT_EQ(CIPAddrUtil::ConvertAddressToNetwork(static_cast<const char*>(nullptr), net), IPADDR_ERROR_BAD_PARAMETER);
}

TEST(CIPAddrUtilTest, AddressValueToHostNetwork)
{
    NETWORK net;
    ASSERT_EQ(CIPAddrUtil::ConvertAddressToNetwork(Parse("10.1.2.3"), net), 0);
    EXPECT_TRUE(net.address == Parse("10.1.2.3"));
    EXPECT_TRUE(net.mask == Parse("255.255.255.255"));
    ASSERT_EQ(CIPAddrUtil::ConvertAddressToNetwork(Parse("2001:db8::5/64"), net), 0);
    EXPECT_TRUE(net.address == Parse("2001:db8::5"));
    EXPECT_TRUE(net.mask == Parse("ffff:ffff:ffff:ffff::"));
}

TEST(CIPAddrUtilTest, NetworkToAddress)
{
    CIPAddr out;
    NETWORK v4{Parse("10.1.2.3"), Parse("255.0.0.0")};
    ASSERT_EQ(CIPAddrUtil::ConvertNetworkToAddress(v4, out), 0);
    EXPECT_TRUE(out == Parse("10.0.0.0"));

    NETWORK v6{Parse("2001:db8::5"), Parse("ffff:ffff:ffff:ffff::")};
    ASSERT_EQ(CIPAddrUtil::ConvertNetworkToAddress(v6, out), 0);
    EXPECT_TRUE(out == Parse("2001:db8::5/64"));

    // An address parsed with its own prefix still converts, with the mask's prefix.
    NETWORK parsedWithPrefix{Parse("2001:db8::5/48"), Parse("ffff:ffff:ffff:ffff::")};
    ASSERT_EQ(CIPAddrUtil::ConvertNetworkToAddress(parsedWithPrefix, out), 0);
    EXPECT_TRUE(out == Parse("2001:db8::5/64"));

    NETWORK mixed{Parse("10.1.2.3"), Parse("ffff::")};
    EXPECT_EQ(CIPAddrUtil::ConvertNetworkToAddress(mixed, out), IPADDR_ERROR_BAD_PARAMETER);
    EXPECT_TRUE(out == CIPAddr());
}

TEST(CIPv6UtilTest, RawAddressHelpers)
{
    in6_addr address{};
    ASSERT_EQ(inet_pton(AF_INET6, "fe80::211:22ff:fe33:4455", &address), 1);
    in6_addr expected{};
    ASSERT_EQ(inet_pton(AF_INET6, "ff02::1:ff33:4455", &expected), 1);
    EXPECT_TRUE(CIPv6Util::IPv6SameAddress(CIPv6Util::IPv6DeriveSolicitedNodeAddress(address), expected));

    in6_addr mask = CIPAddr::ConvertPrefixLengthToIPv6Mask(64);
    ASSERT_EQ(inet_pton(AF_INET6, "fe80::", &expected), 1);
    EXPECT_TRUE(CIPv6Util::IPv6SameAddress(CIPv6Util::IPv6AndAddress(address, mask), expected));
    EXPECT_TRUE(CIPv6Util::IPv6IsDefaultAddress(in6addr_any));
    EXPECT_FALSE(CIPv6Util::IPv6IsDefaultAddress(address));
}
