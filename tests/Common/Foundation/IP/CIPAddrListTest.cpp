/*
 * Checks a list of addresses that works both as a plain container and through calls that treat it
 * like a set. ListOf fills it with push_back, which keeps repeats, whereas AddAddress refuses
 * them; that lets the tests build lists with duplicates for removal, comparison and differences.
 * Order shows in the text form but plays no part in equality.
 */
#include "Common/Foundation/IP/CIPAddrList.h"

#include <initializer_list>

#include <gtest/gtest.h>

#include "ParseAddress.h"
#include "StatusCodes.h"

namespace
{
// A list appended to directly, duplicates kept.
CIPAddrList ListOf(std::initializer_list<const char*> texts)
{
    CIPAddrList list;
    for (const char* text : texts)
    {
        list.push_back(Parse(text));
    }
    return list;
}
} // namespace

TEST(CIPAddrListTest, AddRefusesDuplicates)
{
    CIPAddrList list;
    EXPECT_EQ(list.AddAddress(Parse("10.0.0.1")), 0);
    EXPECT_EQ(list.AddAddress(Parse("10.0.0.1")), IPADDRLIST_ERROR_ALREADY_IN_LIST);
    EXPECT_EQ(list.AddAddress(Parse("::a00:1")), 0);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(list.Contains(Parse("10.0.0.1")));
    EXPECT_FALSE(list.Contains(Parse("10.0.0.2")));
}

TEST(CIPAddrListTest, EmptyList)
{
    CIPAddrList empty;
    EXPECT_EQ(empty.GetAddrListString(), "");
    for (ADDR_FAMILY family : {ADDR_FAMILY_ANY, ADDR_FAMILY_IPV4, ADDR_FAMILY_IPV6, ADDR_FAMILY_NONE})
    {
        EXPECT_EQ(empty.CountMatching(family), 0u);
    }
    // Contains with a list asks for a subset, so the empty list is contained in every list, itself
    // included.
    EXPECT_TRUE(empty.Contains(CIPAddrList()));
    EXPECT_TRUE(empty == CIPAddrList());
    EXPECT_TRUE(ListOf({"10.0.0.1"}).Contains(empty));
    EXPECT_FALSE(empty.Contains(ListOf({"10.0.0.1"})));
}

TEST(CIPAddrListTest, TextJoinsInListOrder)
{
    EXPECT_EQ(ListOf({"10.0.0.1"}).GetAddrListString(), "10.0.0.1");
    EXPECT_EQ(ListOf({"10.0.0.3", "10.0.0.1", "10.0.0.2"}).GetAddrListString(), "10.0.0.3, 10.0.0.1, 10.0.0.2");
}

TEST(CIPAddrListTest, FamilySelection)
{
    CIPAddrList mixed = ListOf({"10.0.0.1", "::1", "10.0.0.2"});
    EXPECT_EQ(mixed.CountMatching(ADDR_FAMILY_ANY), 3u);
    EXPECT_EQ(mixed.CountMatching(ADDR_FAMILY_IPV4), 2u);
    EXPECT_EQ(mixed.CountMatching(ADDR_FAMILY_IPV6), 1u);
    // The two calls below and here treat ADDR_FAMILY_NONE differently: counting gives 2, the same
    // as for IPv4 in this list, while clearing removes nothing. The count therefore does not
    // predict what ClearMatching takes out.
    EXPECT_EQ(mixed.CountMatching(ADDR_FAMILY_NONE), 2u);

    mixed.ClearMatching(ADDR_FAMILY_NONE);
    EXPECT_EQ(mixed.size(), 3u);
    mixed.ClearMatching(ADDR_FAMILY_IPV4);
    EXPECT_EQ(mixed.GetAddrListString(), "::1");
    mixed.ClearMatching(ADDR_FAMILY_ANY);
    EXPECT_TRUE(mixed.empty());
}

TEST(CIPAddrListTest, RemoveTakesEveryCopy)
{
    CIPAddrList list = ListOf({"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.3"});
    list.RemoveAddress(Parse("10.0.0.1"));
    EXPECT_EQ(list.GetAddrListString(), "10.0.0.2, 10.0.0.3");
    // Removing an address that is not in the list is no error and leaves the list alone.
    list.RemoveAddress(Parse("10.9.9.9"));
    EXPECT_EQ(list.size(), 2u);
    list.RemoveAddressList(ListOf({"10.0.0.3", "10.0.0.7"}));
    EXPECT_EQ(list.GetAddrListString(), "10.0.0.2");
}

TEST(CIPAddrListTest, EqualityIgnoresOrderAndAssignmentCopies)
{
    EXPECT_TRUE(ListOf({"10.0.0.1", "10.0.0.2"}) == ListOf({"10.0.0.2", "10.0.0.1"}));
    EXPECT_FALSE(ListOf({"10.0.0.1", "10.0.0.2"}) == ListOf({"10.0.0.1"}));
    EXPECT_FALSE(ListOf({"10.0.0.1", "10.0.0.1"}) == ListOf({"10.0.0.1", "10.0.0.2"}));

    CIPAddrList list = ListOf({"10.0.0.1", "10.0.0.2"});
    const CIPAddrList& self = list;
    // Assigning the list to itself must keep its content; an assignment that cleared the target
    // before copying would leave it empty.
    list = self;
    EXPECT_EQ(list.GetAddrListString(), "10.0.0.1, 10.0.0.2");
}

TEST(CIPAddrListTest, Differences)
{
    // Both outputs start with an unrelated address, which shows that the call clears them before
    // filling them.
    CIPAddrList onlyInOther = ListOf({"1.1.1.1"});
    CIPAddrList onlyInThis = ListOf({"2.2.2.2"});
    ListOf({"10.0.0.1", "10.0.0.2"}).GetDifferences(ListOf({"10.0.0.2", "10.0.0.1"}), onlyInOther, onlyInThis);
    EXPECT_TRUE(onlyInOther.empty());
    EXPECT_TRUE(onlyInThis.empty());

    ListOf({"10.0.0.1", "10.0.0.2", "10.0.0.1"})
        .GetDifferences(ListOf({"10.0.0.2", "10.0.0.3", "10.0.0.3"}), onlyInOther, onlyInThis);
    EXPECT_EQ(onlyInOther.GetAddrListString(), "10.0.0.3");
    EXPECT_EQ(onlyInThis.GetAddrListString(), "10.0.0.1");
}
