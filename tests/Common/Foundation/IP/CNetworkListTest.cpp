#include "Common/Foundation/Utility/CNetworkList.h"

#include <string>

#include <gtest/gtest.h>

#include "Common/Foundation/IP/CIPAddrList.h"
#include "ParseAddress.h"
#include "StatusCodes.h"

namespace
{
NETWORK Net(const char* address, const char* mask)
{
    return NETWORK{Parse(address), Parse(mask)};
}

unsigned int Count(const CNetworkList& list)
{
    unsigned int count = 0;
    while (list.GetNetworkFromList(count) != nullptr)
    {
        ++count;
    }
    return count;
}
} // namespace

TEST(CNetworkListTest, AddDetectsDuplicatesAndWidensOnly)
{
    struct Step
    {
        const char* address;
        const char* mask;
        long rc;
    };
    struct Case
    {
        const char* name;
        Step first;
        Step second;
        const char* printed;
    };
    const Case cases[] = {
        {"same twice",
         {"10.0.0.0", "255.0.0.0", 0},
         {"10.0.0.0", "255.0.0.0", NETWORKLIST_ERROR_ALREADY_IN_LIST},
         "10.0.0.0/8"},
        {"wider widens",
         {"10.0.0.0", "255.255.255.0", 0},
         {"10.0.0.0", "255.0.0.0", NETWORKLIST_ERROR_ALREADY_IN_LIST},
         "10.0.0.0/8"},
        {"narrower ignored",
         {"10.0.0.0", "255.0.0.0", 0},
         {"10.0.0.0", "255.255.0.0", NETWORKLIST_ERROR_ALREADY_IN_LIST},
         "10.0.0.0/8"},
        {"other address", {"10.1.0.0", "255.255.0.0", 0}, {"10.0.0.0", "255.0.0.0", 0}, "10.1.0.0/16, 10.0.0.0/8"},
        {"local LAN twice", {"0.0.0.0", "255.255.255.255", 0}, {"0.0.0.0", "255.255.255.255", 0}, "0.0.0.0, 0.0.0.0"},
        {"mixed families",
         {"10.0.0.0", "255.0.0.0", 0},
         {"10.1.0.0", "ffff::", NETWORKLIST_ERROR_IPADDR_AND_MASK_DIFF_TYPES},
         "10.0.0.0/8"},
        {"bad text", {"fe80::", "ffc0::", 0}, {"gateway", "255.0.0.0", IPADDR_ERROR_INVALID_IP_ADDRESS}, "FE80::/10"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CNetworkList list;
        EXPECT_EQ(list.AddNetwork(c.first.address, c.first.mask), c.first.rc);
        EXPECT_EQ(list.AddNetwork(c.second.address, c.second.mask), c.second.rc);
        EXPECT_EQ(list.ToString(), c.printed);
    }
}

TEST(CNetworkListTest, LocalLanMarker)
{
    CNetworkList list;
    EXPECT_FALSE(list.ContainsLocalLanSplitExcludeNetwork());
    EXPECT_EQ(0, list.AddNetwork("10.0.0.0", "255.0.0.0"));
    EXPECT_FALSE(list.ContainsLocalLanSplitExcludeNetwork());
    EXPECT_EQ(0, list.AddNetwork("::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
    EXPECT_TRUE(list.ContainsLocalLanSplitExcludeNetwork());
}

TEST(CNetworkListTest, RemoveBySameNetwork)
{
    CNetworkList list;
    EXPECT_EQ(0, list.AddNetwork("10.0.0.0", "255.0.0.0"));
    EXPECT_EQ(0, list.AddNetwork("10.0.0.1", "255.255.0.0"));
    EXPECT_EQ(list.RemoveNetwork("10.9.9.9", "255.0.0.0"), 0);
    EXPECT_EQ(list.ToString(), "10.0.0.1/16");
    EXPECT_EQ(list.RemoveNetwork("192.168.0.0", "255.255.0.0"), 0);
    EXPECT_EQ(list.RemoveNetwork(Parse("10.0.0.0"), Parse("ffff::")), NETWORKLIST_ERROR_IPADDR_AND_MASK_DIFF_TYPES);
    EXPECT_EQ(Count(list), 1u);
}

TEST(CNetworkListTest, SubnetAndSameNet)
{
    struct Case
    {
        NETWORK a;
        NETWORK b;
        bool subnet;
        bool sameNet;
    };
    const Case cases[] = {
        {Net("10.1.0.0", "255.255.0.0"), Net("10.0.0.0", "255.0.0.0"), true, false},
        {Net("10.0.0.0", "255.0.0.0"), Net("10.0.0.0", "255.0.0.0"), false, true},
        {Net("10.0.0.0", "255.0.0.0"), Net("1.2.3.4", "0.0.0.0"), false, false},
        {Net("10.0.0.0", "255.0.0.0"), Net("0.0.0.0", "0.0.0.0"), true, false},
        {Net("11.1.0.0", "255.255.0.0"), Net("10.0.0.0", "255.0.0.0"), false, false},
        {Net("10.9.9.9", "255.0.0.0"), Net("10.0.0.0", "255.0.0.0"), false, true},
        {Net("2001:db8:1::", "ffff:ffff:ffff::"), Net("2001:db8::", "ffff:ffff::"), true, false},
        {Net("10.0.0.0", "255.0.0.0"), Net("::", "::"), false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a.address.getIPAddrStr()) + " vs " + c.b.address.getIPAddrStr());
        EXPECT_EQ(CNetworkList::IsSubnet(c.a, c.b), c.subnet);
        EXPECT_EQ(CNetworkList::IsSupernet(c.b, c.a), c.subnet);
        EXPECT_EQ(CNetworkList::IsSameNet(c.a, c.b), c.sameNet);
    }
}

TEST(CNetworkListTest, FamiliesCountAndClear)
{
    CNetworkList list;
    EXPECT_EQ(0, list.AddNetwork("10.0.0.0", "255.0.0.0"));
    EXPECT_EQ(0, list.AddNetwork("fe80::", "ffc0::"));
    EXPECT_EQ(0, list.AddNetwork("192.168.0.0", "255.255.0.0"));
    EXPECT_EQ(list.CountMatching(ADDR_FAMILY_ANY), 2u);
    EXPECT_EQ(list.CountMatching(ADDR_FAMILY_IPV6), 1u);
    list.ClearMatching(ADDR_FAMILY_NONE);
    EXPECT_EQ(Count(list), 3u);
    list.ClearMatching(ADDR_FAMILY_IPV6);
    EXPECT_EQ(list.ToString(), "10.0.0.0/8, 192.168.0.0/16");
    list.ClearMatching(ADDR_FAMILY_ANY);
    EXPECT_EQ(Count(list), 0u);
    EXPECT_EQ(list.GetNetworkFromList(0), nullptr);
}

TEST(CNetworkListTest, EqualityContainmentAndCopies)
{
    CNetworkList first;
    EXPECT_EQ(0, first.AddNetwork("10.0.0.0", "255.0.0.0"));
    EXPECT_EQ(0, first.AddNetwork("192.168.1.1", "255.255.255.255"));
    CNetworkList second;
    EXPECT_EQ(0, second.AddNetwork("192.168.1.1", "255.255.255.255"));
    EXPECT_EQ(0, second.AddNetwork("10.0.0.0", "255.0.0.0"));
    EXPECT_TRUE(first == second);
    EXPECT_EQ(first.ToString(), "10.0.0.0/8, 192.168.1.1");

    CNetworkList shorter;
    EXPECT_EQ(0, shorter.AddNetwork("10.0.0.0", "255.0.0.0"));
    EXPECT_FALSE(first == shorter);
    EXPECT_TRUE(first.ContainsNetworkList(shorter));
    EXPECT_FALSE(shorter.ContainsNetworkList(first));
    EXPECT_TRUE(shorter.ContainsNetworkList(CNetworkList()));
    EXPECT_FALSE(CNetworkList().ContainsNetworkList(shorter));

    CNetworkList copy(first);
    first.ResetNetworkList();
    EXPECT_TRUE(copy == second);
    const CNetworkList& self = copy;
    copy = self;
    EXPECT_TRUE(copy == second);
}

TEST(CNetworkListTest, ReplaceWithMovesEntries)
{
    CNetworkList current;
    EXPECT_EQ(0, current.AddNetwork("10.0.0.0", "255.0.0.0"));
    EXPECT_EQ(0, current.AddNetwork("172.16.0.0", "255.240.0.0"));
    EXPECT_EQ(0, current.AddNetwork("192.168.0.0", "255.255.0.0"));
    CNetworkList next;
    EXPECT_EQ(0, next.AddNetwork("192.168.0.0", "255.255.0.0"));
    EXPECT_EQ(0, next.AddNetwork("fe80::", "ffc0::"));
    CNetworkList dropped;
    EXPECT_EQ(0, dropped.AddNetwork("1.0.0.0", "255.0.0.0"));

    current.ReplaceWith(next, dropped);
    EXPECT_EQ(current.ToString(), "192.168.0.0/16, FE80::/10");
    EXPECT_EQ(dropped.ToString(), "10.0.0.0/8, 172.16.0.0/12");
    EXPECT_EQ(Count(next), 0u);

    current.ReplaceWith(current, dropped);
    EXPECT_EQ(current.ToString(), "192.168.0.0/16, FE80::/10");
    EXPECT_EQ(Count(dropped), 0u);
}

TEST(CNetworkListTest, AddAddressListMakesHostNetworks)
{
    CIPAddrList addresses;
    addresses.push_back(Parse("10.0.0.1"));
    addresses.push_back(Parse("2001:db8::1/64"));
    addresses.push_back(Parse("10.0.0.1"));
    addresses.push_back(Parse("2001:db8::2"));
    CNetworkList list;
    EXPECT_EQ(list.AddAddressList(addresses), 0);
    EXPECT_EQ(list.ToString(), "10.0.0.1, 2001:DB8:0:0:0:0:0:1/64, 2001:DB8:0:0:0:0:0:2");
}
