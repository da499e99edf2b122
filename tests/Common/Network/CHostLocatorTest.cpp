/*
 * Checks what a CHostLocator holds after it is built, copied, compared, cleared or given a new
 * location, without asking any DNS server. Addresses are passed in ready made and resolving is
 * switched off, so each result follows from the arguments alone. Two rules run through the tests:
 * the address family given at construction limits which addresses are kept, and a refused location
 * is reported by a status and a log line. Lookups with real servers are left to the integration
 * test.
 */
#include "Common/Network/CHostLocator.h"

#include <string>

#include <gtest/gtest.h>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/IP/CIPAddrList.h"
#include "Common/Network/IHostLocatorCB.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{

// Drops the parse status, so it suits only literals known to be valid; a mistyped address would
// not be noticed here.
CIPAddr address(const char* text)
{
    long rc = 0;
    return CIPAddr(rc, text);
}

// Exists to give two callbacks with different identities to the equality test. Its one method
// reports that it has no servers to offer.
class NoServers : public IHostLocatorCB
{
public:
    long GetDnsServersForNameResolution(CIPAddrList&) override { return GLOBAL_ERROR_NOT_IMPLEMENTED; }
};

TEST(CHostLocatorTest, ADefaultLocatorAllowsNoFamily)
{
    const CHostLocator locator;
    EXPECT_EQ(locator.getKind(), CHostLocator::KIND_NAME);
    // A locator built without arguments has to be given a family by assignment before it can hold
    // an address. Its time limit already equals the 5000 the other tests pass.
    EXPECT_EQ(locator.getAddressFamily(), ADDR_FAMILY_NONE);
    EXPECT_EQ(locator.getTimeLimit(), 5000u);
    EXPECT_TRUE(locator.getIPv4Addr().isZero());
    EXPECT_EQ(locator.getPort(), 0);
}

TEST(CHostLocatorTest, BuildsFromAddressesNamesAndUrlsWithinItsFamilies)
{
    const CIPAddr v4 = address("192.0.2.7");
    const CIPAddr v6 = address("2001:db8::7");
    // The ipv4 and ipv6 pointers are addresses handed to the constructor, null for none, while the
    // two text fields are what must be found afterwards. A null in logged means that the log is
    // not checked for that row.
    struct Case
    {
        const char* location;
        const CIPAddr* ipv4;
        const CIPAddr* ipv6;
        ADDR_FAMILY family;
        long result;
        CHostLocator::KIND kind;
        const char* host;
        unsigned short port;
        const char* ipv4Text; // null: none
        const char* ipv6Text;
        const char* logged;
    };
    // A location without a port gets 443. The family rule has two outcomes: a location that is
    // itself an address of a barred family fails, but an extra IPv6 address for a named host is
    // dropped with a log line and the result stays 0. The last row passes an IPv6 address in the
    // IPv4 place, which is refused although both families are allowed.
    const Case cases[] = {
        {"10.1.1.1", nullptr, nullptr, ADDR_FAMILY_ANY, 0, CHostLocator::KIND_ADDRESS, "10.1.1.1", 443, "10.1.1.1",
         nullptr, nullptr},
        {"10.1.1.1", nullptr, nullptr, ADDR_FAMILY_IPV6, HOSTLOCATOR_ERROR_BAD_PARAMETER, CHostLocator::KIND_ADDRESS,
         "10.1.1.1", 443, nullptr, nullptr, "CHostLocator not configured to support IPv4 addresses"},
        {"[2001:db8::1]:8443", nullptr, nullptr, ADDR_FAMILY_IPV6, 0, CHostLocator::KIND_ADDRESS, "2001:db8::1", 8443,
         nullptr, "2001:db8::1", nullptr},
        {"https://gw.test:8443/group", &v4, &v6, ADDR_FAMILY_ANY, 0, CHostLocator::KIND_NAME, "gw.test", 8443,
         "192.0.2.7", "2001:db8::7", nullptr},
        {"gw.test", &v4, &v6, ADDR_FAMILY_IPV4, 0, CHostLocator::KIND_NAME, "gw.test", 443, "192.0.2.7", nullptr,
         "CHostLocator not configured to support IPv6 addresses"},
        {"", nullptr, nullptr, ADDR_FAMILY_ANY, HOSTLOCATOR_ERROR_BAD_PARAMETER, CHostLocator::KIND_NAME, "", 0,
         nullptr, nullptr, "Invalid URL."},
        {"gw.test", &v6, nullptr, ADDR_FAMILY_ANY, HOSTLOCATOR_ERROR_BAD_PARAMETER, CHostLocator::KIND_NAME, "", 0,
         nullptr, nullptr, "Invalid IP address family."},
    };
    for (const Case& c : cases)
    {
        // A new capture for each row, so the expected count of 1 covers that row's message alone.
        vqc_test::LogCapture log;
        long result = -1;
        const CHostLocator locator(result, c.location, c.ipv4, c.ipv6, false, nullptr, c.family, 3000);
        EXPECT_EQ(result, c.result) << c.location;
        if (c.logged != nullptr)
        {
            EXPECT_EQ(log.count(c.logged), 1u) << c.location;
        }
        // After a refusal only the status and the log are compared; the kind, host and port
        // written in those rows are not read.
        if (result != 0)
        {
            continue;
        }
        EXPECT_EQ(locator.getKind(), c.kind) << c.location;
        EXPECT_EQ(locator.getLocationHost(), c.host) << c.location;
        EXPECT_EQ(locator.getPort(), c.port) << c.location;
        // A null text asks for a zero address, so a dropped address is checked as firmly as a kept
        // one.
        EXPECT_TRUE(c.ipv4Text ? locator.getIPv4Addr() == address(c.ipv4Text) : locator.getIPv4Addr().isZero())
            << c.location;
        EXPECT_TRUE(c.ipv6Text ? locator.getIPv6Addr() == address(c.ipv6Text) : locator.getIPv6Addr().isZero())
            << c.location;
    }
}

TEST(CHostLocatorTest, AUrlIsTakenWithTheSecureScheme)
{
    long rc = 0;
    const URL url(rc, "http://gw.test/path");
    long result = -1;
    // The http of the URL object is replaced, which is why this locator equals the one built from
    // the https text with the same host and path.
    const CHostLocator fromUrl(result, url, nullptr, nullptr, false, nullptr, ADDR_FAMILY_ANY, 5000);
    ASSERT_EQ(result, 0);
    const CHostLocator fromText(result, "https://gw.test/path", nullptr, nullptr, false, nullptr, ADDR_FAMILY_ANY,
                                5000);
    EXPECT_TRUE(fromUrl == fromText);
}

TEST(CHostLocatorTest, EqualityIgnoresTheCallbackAndCopiesCompareEqual)
{
    NoServers one;
    NoServers two;
    long result = 0;
    // These locators differ from the first in one argument each: the callback, the limit (6000
    // against 5000) or the family. Only the callback may differ without breaking equality.
    const CHostLocator a(result, "gw.test", nullptr, nullptr, false, &one, ADDR_FAMILY_ANY, 5000);
    const CHostLocator b(result, "gw.test", nullptr, nullptr, false, &two, ADDR_FAMILY_ANY, 5000);
    const CHostLocator otherLimit(result, "gw.test", nullptr, nullptr, false, &one, ADDR_FAMILY_ANY, 6000);
    const CHostLocator otherFamily(result, "gw.test", nullptr, nullptr, false, &one, ADDR_FAMILY_IPV4, 5000);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == otherLimit);
    EXPECT_FALSE(a == otherFamily);
    CHostLocator copy(a);
    EXPECT_TRUE(copy == a);
    CHostLocator assigned;
    assigned = otherLimit;
    EXPECT_TRUE(assigned == otherLimit);
    const auto& same = assigned; // through a reference, as self-assignment happens in real code
    // Assigning an object to itself must leave its contents as they were; an assignment that
    // cleared the target before copying would lose them.
    assigned = same;
    EXPECT_TRUE(assigned == otherLimit);
}

TEST(CHostLocatorTest, ClearAddrClearsTheFamiliesAsked)
{
    const CIPAddr v4 = address("192.0.2.7");
    const CIPAddr v6 = address("2001:db8::7");
    // The flags say which address has to be gone: the "any" family clears both, a single family
    // leaves the other one alone, and "none" clears nothing.
    const std::tuple<ADDR_FAMILY, bool, bool> cases[] = {{ADDR_FAMILY_ANY, true, true},
                                                         {ADDR_FAMILY_IPV4, true, false},
                                                         {ADDR_FAMILY_IPV6, false, true},
                                                         {ADDR_FAMILY_NONE, false, false}};
    for (const auto& [family, v4Cleared, v6Cleared] : cases)
    {
        long result = 0;
        // Built anew for each row with both addresses set, because ClearAddr changes the locator
        // and the next row needs them back.
        CHostLocator locator(result, "gw.test", &v4, &v6, false, nullptr, ADDR_FAMILY_ANY, 5000);
        locator.ClearAddr(family);
        EXPECT_EQ(locator.getIPv4Addr().isZero(), v4Cleared) << family;
        EXPECT_EQ(locator.getIPv6Addr().isZero(), v6Cleared) << family;
    }
}

TEST(CHostLocatorTest, SetLocationToAnAddressOfAnAllowedFamily)
{
    long result = 0;
    CHostLocator locator(result, "gw.test", nullptr, nullptr, false, nullptr, ADDR_FAMILY_IPV4, 5000);
    // Taken before the first SetLocation, so the last check can show that later changes to the
    // locator do not reach its copy.
    CHostLocator built(locator);
    ASSERT_EQ(locator.SetLocation(address("192.0.2.9"), 8080), 0);
    EXPECT_EQ(locator.getKind(), CHostLocator::KIND_ADDRESS);
    EXPECT_EQ(locator.getLocationHost(), "192.0.2.9");
    EXPECT_EQ(locator.getPort(), 8080);
    EXPECT_TRUE(locator.getIPv4Addr() == address("192.0.2.9"));

    vqc_test::LogCapture log;
    // A refused address does not leave the earlier location in force: the host becomes empty and
    // the IPv4 address from the call before is cleared. A caller that wants to keep the old
    // location has to save it first.
    EXPECT_EQ(locator.SetLocation(address("2001:db8::9"), 8080), HOSTLOCATOR_ERROR_BAD_PARAMETER);
    EXPECT_EQ(log.count("CHostLocator not configured to support IPv6 addresses"), 1u);
    EXPECT_EQ(locator.getLocationHost(), "");
    EXPECT_TRUE(locator.getIPv4Addr().isZero());

    // A text location keeps its own port and takes the given one only when it has none.
    ASSERT_EQ(locator.SetLocation(std::string("192.0.2.10:444"), 8080), 0);
    EXPECT_EQ(locator.getPort(), 444);
    // Without a port in the text the second argument is used, so 8080 replaces the 444 left by the
    // call before; the old port is not carried over.
    ASSERT_EQ(locator.SetLocation(std::string("192.0.2.10"), 8080), 0);
    EXPECT_EQ(locator.getPort(), 8080);
    EXPECT_TRUE(locator.getIPv4Addr() == address("192.0.2.10"));
    EXPECT_FALSE(locator == built);
}

TEST(CHostLocatorTest, TheOwnDnsClientTakesTwoToFourSecondsPerServer)
{
    long result = 0;
    CHostLocator locator(result, "gw.test", nullptr, nullptr, false, nullptr, ADDR_FAMILY_ANY, 5000);
    CIPAddr out;
    // 1 and 5 lie just outside the accepted range of 2 to 4, and 0 shows that it is not taken as a
    // request for a default.
    for (unsigned seconds : {0u, 1u, 5u})
    {
        EXPECT_EQ(locator.resolveHostNameAlt("gw.test", true, seconds, out), HOSTLOCATOR_ERROR_BAD_PARAMETER)
            << seconds;
    }
    // The 2 seconds are within the range, so it is the empty name that is refused here.
    EXPECT_EQ(locator.resolveHostNameAlt("", true, 2, out), HOSTLOCATOR_ERROR_BAD_PARAMETER);
    // A literal address of either family needs no lookup, even though this locator was built for a
    // name; the answer depends on the text passed in.
    EXPECT_FALSE(locator.needToResolve("192.0.2.1"));
    EXPECT_FALSE(locator.needToResolve("2001:db8::1"));
    EXPECT_TRUE(locator.needToResolve("gw.test"));
}

} // namespace
