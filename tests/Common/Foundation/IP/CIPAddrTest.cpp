/*
 * Checks an address value that is either IPv4 or IPv6 and, for IPv6, carries a prefix mask. Values
 * are built from text, raw bytes or socket addresses and then compared, masked, classified and
 * converted. Text that was parsed is kept in upper case, while an address built from bytes or
 * changed later prints a newly built form without "::". Table tests name the current row through
 * SCOPED_TRACE, so a failure shows the input it belongs to.
 */
#include "Common/Foundation/IP/CIPAddr.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ParseAddress.h"
#include "StatusCodes.h"

namespace
{
// Reads the prefix stored along with an address. This differs from getPrefixLength, which is used
// below on addresses that are masks themselves.
unsigned int PrefixOf(const CIPAddr& address)
{
    return CIPAddr::ConvertIPv6MaskToPrefixLength(address.getIPv6PrefixMask());
}
} // namespace

TEST(CIPAddrTest, DefaultValueIsIPv4Zero)
{
    CIPAddr address;
    EXPECT_STREQ(address.getIPAddrStr(), "0.0.0.0");
    EXPECT_FALSE(address.isIPv6());
    EXPECT_TRUE(address.isZero());
    EXPECT_TRUE(address == 0u);
}

TEST(CIPAddrTest, ParsesTextsAndKeepsThemUpperCased)
{
    struct Case
    {
        const char* text;
        long rc;
        bool ipv6;
        const char* printed;
    };
    // Refused texts give different codes: a text that fails the form test is an invalid address,
    // an empty one a bad parameter. Embedded dotted IPv4, a zone such as %eth0 and a prefix above
    // 128 are all refused.
    const Case cases[] = {
        {"fe80::1", 0, true, "FE80::1"},
        {"2001:db8::/64", 0, true, "2001:DB8::/64"},
        {"::", 0, true, "::"},
        {"10.0.0.1", 0, false, "10.0.0.1"},
        {"2001:db8::/129", IPADDR_ERROR_INVALID_IP_ADDRESS, false, "0.0.0.0"},
        {"10.0.0.256", IPADDR_ERROR_INVALID_IP_ADDRESS, false, "0.0.0.0"},
        {"1::2::3", IPADDR_ERROR_INVALID_IP_ADDRESS, false, "0.0.0.0"},
        {"::ffff:1.2.3.4", IPADDR_ERROR_INVALID_IP_ADDRESS, false, "0.0.0.0"},
        {"fe80::1%eth0", IPADDR_ERROR_INVALID_IP_ADDRESS, false, "0.0.0.0"},
        {"gateway", IPADDR_ERROR_INVALID_IP_ADDRESS, false, "0.0.0.0"},
        {"", IPADDR_ERROR_BAD_PARAMETER, false, "0.0.0.0"},
        // Pass the form test but are no address: an error, not a made-up value.
        {"10.1.2.3:443", SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS, false, "0.0.0.0"},
        {"09.1.2.3", SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS, false, "0.0.0.0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CIPAddr address = Parse("fe80::99");
        EXPECT_EQ(address.setIPAddress(c.text), c.rc);
        EXPECT_EQ(address.isIPv6(), c.ipv6);
        EXPECT_STREQ(address.getIPAddrStr(), c.printed);
    }
    long rc = 0;
    CIPAddr fromNull(rc, static_cast<const char*>(nullptr));
    EXPECT_EQ(rc, IPADDR_ERROR_BAD_PARAMETER);
}

TEST(CIPAddrTest, PrefixLengthComesFromTextAndSurvivesPlainParse)
{
    CIPAddr withPrefix = Parse("2001:db8::/64");
    EXPECT_EQ(PrefixOf(withPrefix), 64u);
    // A slash with no number after it is accepted and means a prefix of 0.
    EXPECT_EQ(PrefixOf(Parse("::1/")), 0u);

    CIPAddr reused = Parse("1::2/64");
    // Text without a slash leaves the stored prefix as it was, so the reused object still has 64.
    // The comparison includes the prefix, so it differs from a fresh 1::2. Reusing an object after
    // a text with a prefix needs care for this reason.
    ASSERT_EQ(reused.setIPAddress("1::2"), 0);
    EXPECT_EQ(PrefixOf(reused), 64u);
    EXPECT_FALSE(reused == Parse("1::2"));
}

TEST(CIPAddrTest, TextTests)
{
    struct Case
    {
        const char* text;
        bool ipv6;
        bool ipv4;
    };
    // These tests judge the form only. IPv6 needs eight groups, or fewer with a single "::", and
    // at most four digits in a group. The IPv4 test tolerates a blank, a port or a dot after the
    // fourth number, but not a letter or a fifth number, so passing it does not mean that the text
    // will parse.
    const Case cases[] = {
        {"1:2:3:4:5:6:7:8", true, false},
        {"1:2:3:4:5:6:7", false, false},
        {"1:2:3:4:5:6:7:8:9", false, false},
        {"1::2::3", false, false},
        {"12345::1", false, false},
        {"::", true, false},
        {"::1", true, false},
        {"::1/128", true, false},
        {"1:2:3:4:5:6:7:", false, false},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true, false},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128", true, false},
        {"::/1/2", false, false},
        {"10.0.0.1", false, true},
        {"10.0.0.1 ", false, true},
        {"10.0.0.1:443", false, true},
        {"10.1.2.3.", false, true},
        {"10.0.0.256", false, false},
        {"10.0.0", false, false},
        {"10.1.2.3x", false, false},
        {"10.1.2.3.4", false, false},
        {"10..1.2", false, false},
        {"a.1.2.3", false, false},
        {"1234567890.1.2.3", false, false},
        {"", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CIPAddr::IsIPv6Address(c.text), c.ipv6);
        EXPECT_EQ(CIPAddr::IsIPv4Address(c.text), c.ipv4);
    }
    EXPECT_FALSE(CIPAddr::IsIPv6Address(nullptr));
    EXPECT_FALSE(CIPAddr::IsIPv4Address(nullptr));
}

TEST(CIPAddrTest, BytesAndSocketAddressesPrintTheBuiltForm)
{
    const unsigned char v4[4] = {192, 168, 0, 1};
    const unsigned char v6[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55};
    long rc = -1;
    CIPAddr fromV4(rc, v4, 4);
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(fromV4.getIPAddrStr(), "192.168.0.1");
    CIPAddr fromV6(rc, v6, 16);
    EXPECT_EQ(rc, 0);
    // The built form drops leading zeros within a group, so 02 11 prints as 211, but writes each
    // zero group out.
    EXPECT_STREQ(fromV6.getIPAddrStr(), "FE80:0:0:0:211:22FF:FE33:4455");

    CIPAddr wrong = Parse("fe80::1");
    // A length other than 4 or 16 resets the object to the default value.
    EXPECT_EQ(wrong.setIPAddress(v6, 5), IPADDR_ERROR_INVALID_IP_ADDRESS);
    EXPECT_TRUE(wrong == CIPAddr());
    EXPECT_EQ(wrong.setIPAddress(nullptr, 4), IPADDR_ERROR_BAD_PARAMETER);

    sockaddr_in6 sa6{};
    sa6.sin6_family = AF_INET6;
    std::memcpy(&sa6.sin6_addr, v6, 16);
    CIPAddr fromSocket(rc, reinterpret_cast<const sockaddr&>(sa6));
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(fromSocket == fromV6);

    sockaddr other{};
    other.sa_family = AF_UNIX;
    CIPAddr kept = Parse("10.0.0.1");
    // An unsupported socket family leaves the old address in place, unlike the wrong byte length
    // above.
    EXPECT_EQ(kept.setIPAddress(other), IPADDR_ERROR_BAD_PARAMETER);
    EXPECT_STREQ(kept.getIPAddrStr(), "10.0.0.1");

    sockaddr_storage storage;
    // The result is the size of the structure that was filled in: 16 for sockaddr_in and 28 for
    // sockaddr_in6.
    EXPECT_EQ(fromV4.getSocketStorageAddr(storage), 16u);
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(storage);
    EXPECT_EQ(in4.sin_family, AF_INET);
    // The port is set to 443 in network byte order although the address itself holds none.
    EXPECT_EQ(ntohs(in4.sin_port), 443);
    EXPECT_EQ(std::memcmp(&in4.sin_addr, v4, 4), 0);
    EXPECT_EQ(fromV6.getSocketStorageAddr(storage), 28u);
}

TEST(CIPAddrTest, ComparesValuesNotTexts)
{
    const unsigned char v4[4] = {10, 0, 0, 1};
    long rc = 0;
    CIPAddr fromBytes(rc, v4, 4);
    EXPECT_TRUE(fromBytes == Parse("10.0.0.1"));
    // Addresses that compare equal must have equal hash codes, however they were built.
    EXPECT_EQ(fromBytes.GetHashCode(), Parse("10.0.0.1").GetHashCode());
    EXPECT_TRUE(Parse("fe80::1") == Parse("FE80:0::1"));
    EXPECT_FALSE(Parse("10.0.0.1") == Parse("::a00:1"));

    // IPv4 sorts before IPv6: here the highest IPv4 value is less than the lowest IPv6 value.
    EXPECT_TRUE(Parse("255.255.255.255") < Parse("::"));
    EXPECT_TRUE(Parse("10.0.0.2") < Parse("10.0.0.10"));
    EXPECT_TRUE(Parse("::2") > Parse("::1"));
    EXPECT_FALSE(Parse("10.0.0.1") < Parse("10.0.0.1"));

    unsigned int word = 0;
    // The integer comparison uses network byte order, so the word is copied from the address bytes
    // instead of being written as a host number.
    std::memcpy(&word, v4, 4);
    EXPECT_TRUE(fromBytes == word);
    // An IPv6 address is not compared by its low word: ::1 does not equal 1, although :: equals 0.
    EXPECT_FALSE(Parse("::1") == 1u);
    EXPECT_TRUE(Parse("::") == 0u);
}

TEST(CIPAddrTest, AndMasksInPlaceAndDropsText)
{
    CIPAddr address = Parse("10.1.2.3");
    address &= Parse("255.255.0.0");
    EXPECT_STREQ(address.getIPAddrStr(), "10.1.0.0");
    // A mask of the other family changes nothing, so the result of the first masking stays.
    address &= Parse("::");
    EXPECT_STREQ(address.getIPAddrStr(), "10.1.0.0");
}

TEST(CIPAddrTest, MasksAndPrefixLengths)
{
    struct Case
    {
        const char* mask;
        unsigned int prefix;
    };
    const Case cases[] = {
        {"255.255.255.0", 24}, {"255.255.254.0", 23},         {"0.0.0.0", 0},        {"255.255.255.255", 32},
        {"255.255.0.255", 16}, {"ffff:ffff:ffff:ffff::", 64}, {"ffff:0:ffff::", 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(Parse(c.mask).getPrefixLength(), c.prefix);
    }
    EXPECT_EQ(CIPAddr::ConvertPrefixLengthToIPv4Mask(0), 0u);
    EXPECT_EQ(CIPAddr::ConvertPrefixLengthToIPv4Mask(24), htonl(0xFFFFFF00u));
    // Lengths above the address width are capped: 40 gives a full IPv4 mask, and 200 below gives
    // 128 for IPv6.
    EXPECT_EQ(CIPAddr::ConvertPrefixLengthToIPv4Mask(40), 0xFFFFFFFFu);
    in6_addr mask10 = CIPAddr::ConvertPrefixLengthToIPv6Mask(10);
    EXPECT_EQ(mask10.s6_addr[0], 0xFF);
    // Ten bits fill the first byte and the top two bits of the second, which is 0xC0.
    EXPECT_EQ(mask10.s6_addr[1], 0xC0);
    EXPECT_EQ(mask10.s6_addr[2], 0x00);
    EXPECT_EQ(CIPAddr::ConvertIPv6MaskToPrefixLength(CIPAddr::ConvertPrefixLengthToIPv6Mask(200)), 128u);
}

TEST(CIPAddrTest, SanitizeTurnsNetworkAndBroadcastIntoFirstHost)
{
    struct Case
    {
        const char* address;
        const char* mask;
        const char* result;
    };
    const Case cases[] = {
        {"192.168.1.0", "255.255.255.0", "192.168.1.1"},        {"192.168.1.255", "255.255.255.0", "192.168.1.1"},
        {"192.168.1.7", "255.255.255.0", "192.168.1.7"},        {"192.168.1.0", "255.255.255.255", "192.168.1.0"},
        {"2001:db8::", "ffff:ffff:ffff:ffff::", "2001:db8::1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        CIPAddr address = Parse(c.address);
        EXPECT_EQ(address.SanitizeInterfaceAddress(Parse(c.mask)), 0);
        EXPECT_TRUE(address == Parse(c.result));
    }
    CIPAddr address = Parse("10.0.0.0");
    EXPECT_EQ(address.SanitizeInterfaceAddress(Parse("ffff::")), IPADDR_ERROR_BAD_PARAMETER);
}

TEST(CIPAddrTest, Classification)
{
    struct Case
    {
        const char* text;
        bool loopback;
        bool linkLocal;
        bool multicast;
        bool siteLocal;
        bool uniqueLocal;
        bool global;
    };
    // The columns exclude one another, and the stored prefix takes part in the test: ::1 is
    // loopback, but ::1/64 fits none of the classes.
    const Case cases[] = {
        {"127.5.5.5", true, false, false, false, false, false},
        {"::1", true, false, false, false, false, false},
        // Link-local, not loopback.
        {"FE80::1", false, true, false, false, false, false},
        {"::1/64", false, false, false, false, false, false},
        {"169.254.3.4", false, true, false, false, false, false},
        {"239.1.1.1", false, false, true, false, false, false},
        {"ff02::1", false, false, true, false, false, false},
        {"fec0::1", false, false, false, true, false, false},
        {"fd00::1", false, false, false, false, true, false},
        {"2001:db8::1", false, false, false, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CIPAddr address = Parse(c.text);
        EXPECT_EQ(address.IsLoopbackAddress(), c.loopback);
        EXPECT_EQ(address.IsLinkLocalAddress(), c.linkLocal);
        EXPECT_EQ(address.IsMulticastAddress(), c.multicast);
        EXPECT_EQ(address.IsIPv6SiteLocalAddress(), c.siteLocal);
        EXPECT_EQ(address.IsIPv6UniqueLocalAddress(), c.uniqueLocal);
        EXPECT_EQ(address.IsIPv6GlobalAddress(), c.global);
    }
    EXPECT_TRUE(Parse("fe80::1").HasSameScope(Parse("fe80::2")));
    EXPECT_FALSE(Parse("fe80::1").HasSameScope(Parse("2001:db8::1")));
    EXPECT_FALSE(Parse("10.0.0.1").HasSameScope(Parse("::a00:1")));
}

TEST(CIPAddrTest, TunnelingForms)
{
    CIPAddr embedded = Parse("1.1.1.1");
    // After the marker 5efe the last 32 bits hold the IPv4 address: a01:203 is 0A 01 02 03, or
    // 10.1.2.3.
    EXPECT_TRUE(Parse("fe80::200:5efe:a01:203").Is6in4IsatapAddress(embedded));
    EXPECT_TRUE(embedded == Parse("10.1.2.3"));
    EXPECT_FALSE(Parse("fe80::1").Is6in4IsatapAddress(embedded));
    // When the form does not match, the output is reset to the default, so an earlier result does
    // not survive.
    EXPECT_TRUE(embedded == CIPAddr());

    EXPECT_TRUE(Parse("2001:0:1::1").Is6in4TunnelingAddress());
    // An address under 2002 holds an IPv4 address in its second and third groups. It counts here
    // when the last 32 bits repeat that address, a01:203, and not when they are something else,
    // such as ::1.
    EXPECT_TRUE(Parse("2002:a01:203::a01:203").Is6in4TunnelingAddress());
    EXPECT_FALSE(Parse("2002:a01:203::1").Is6in4TunnelingAddress());
    EXPECT_FALSE(Parse("10.1.2.3").Is6in4TunnelingAddress());
}

TEST(CIPAddrTest, KameScopeIdIsAddedAndRemoved)
{
    // In a link-local address of this kind the second group carries the scope id, here 4. The fix
    // sets that group to zero and builds the text anew.
    CIPAddr mangled = Parse("fe80:4::1");
    EXPECT_TRUE(mangled.IsKameMangledAddress());
    ASSERT_EQ(mangled.FixKameMangledAddress(), 0);
    EXPECT_STREQ(mangled.getIPAddrStr(), "FE80:0:0:0:0:0:0:1");
    EXPECT_TRUE(mangled == Parse("fe80::1"));
    EXPECT_FALSE(mangled.IsKameMangledAddress());

    CIPAddr withPrefix = Parse("fe80::1/64");
    ASSERT_EQ(withPrefix.MakeKameMangledAddress(5), 0);
    // The scope id 5 goes into the second group, and the prefix length is kept in the rebuilt
    // text.
    EXPECT_STREQ(withPrefix.getIPAddrStr(), "FE80:5:0:0:0:0:0:1/64");

    CIPAddr global = Parse("2001:db8::1");
    // An address that is not link-local is left as it is, text included, and the call still
    // reports success.
    EXPECT_EQ(global.MakeKameMangledAddress(5), 0);
    EXPECT_STREQ(global.getIPAddrStr(), "2001:DB8::1");

    CIPAddr v4 = Parse("10.0.0.1");
    EXPECT_EQ(v4.updateIPv6Address(in6addr_loopback), IPADDR_ERROR_UNEXPECTED);
}

TEST(CIPAddrTest, ExtractsMacFromModifiedEui64)
{
    std::string mac = "stale";
    EXPECT_EQ(Parse("fe80::211:22ff:fe33:4455").ExtractMacAddress(mac), 0);
    // The MAC is taken from the last eight bytes, 02 11 22 FF FE 33 44 55: FF FE in the middle is
    // left out and bit 0x02 of the first byte is flipped, so 02 becomes 00.
    EXPECT_EQ(mac, "00:11:22:33:44:55");
    // Without FF FE in the middle there is no MAC to take, and the output is cleared so that the
    // earlier result does not remain.
    EXPECT_EQ(Parse("fe80::1").ExtractMacAddress(mac), IPADDR_ERROR_UNEXPECTED);
    EXPECT_EQ(mac, "");
}
