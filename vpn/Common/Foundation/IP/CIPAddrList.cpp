/*
 * Gives a plain vector of addresses set-like behaviour. Lookups are linear scans, and the
 * operations on two lists run one scan per element, so their cost grows with the product of the
 * two sizes. AddAddress refuses what Contains finds, but push_back on the vector itself does not,
 * so the other methods allow for duplicates.
 */
#include "Common/Foundation/IP/CIPAddrList.h"

#include <algorithm>

#include "StatusCodes.h"

long CIPAddrList::AddAddress(const CIPAddr& address)
{
    if (Contains(address))
    {
        return IPADDRLIST_ERROR_ALREADY_IN_LIST;
    }
    push_back(address);
    return 0;
}

bool CIPAddrList::Contains(const CIPAddr& address) const
{
    // Equality includes the IPv6 prefix length, so 2001:DB8::1/64 is not found in a list that
    // holds only 2001:DB8::1/128.
    return std::find(begin(), end(), address) != end();
}

void CIPAddrList::RemoveAddress(const CIPAddr& address)
{
    std::erase(*this, address);
}

void CIPAddrList::RemoveAddressList(const CIPAddrList& other)
{
    std::erase_if(*this, [&other](const CIPAddr& address) { return other.Contains(address); });
}

void CIPAddrList::ClearMatching(ADDR_FAMILY family)
{
    switch (family)
    {
    case ADDR_FAMILY_ANY:
        clear();
        break;
    case ADDR_FAMILY_IPV4:
        std::erase_if(*this, [](const CIPAddr& address) { return !address.isIPv6(); });
        break;
    case ADDR_FAMILY_IPV6:
        std::erase_if(*this, [](const CIPAddr& address) { return address.isIPv6(); });
        break;
    default:
        break;
    }
}

unsigned int CIPAddrList::CountMatching(ADDR_FAMILY family) const
{
    if (family == ADDR_FAMILY_ANY)
    {
        return static_cast<unsigned int>(size());
    }
    const bool ipv6 = family == ADDR_FAMILY_IPV6;
    return static_cast<unsigned int>(
        std::count_if(begin(), end(), [ipv6](const CIPAddr& address) { return address.isIPv6() == ipv6; }));
}

bool CIPAddrList::Contains(const CIPAddrList& other) const
{
    return std::all_of(other.begin(), other.end(), [this](const CIPAddr& address) { return Contains(address); });
}

bool CIPAddrList::operator==(const CIPAddrList& other) const
{
    // Equal sizes and one direction are not enough when a list holds duplicates: [A, B] contains
    // all of [A, A], and only the reverse test fails, on B.
    return size() == other.size() && Contains(other) && other.Contains(*this);
}

std::string CIPAddrList::GetAddrListString() const
{
    std::string text;
    for (const CIPAddr& address : *this)
    {
        if (!text.empty())
        {
            text += ", ";
        }
        text += address.getIPAddrStr();
    }
    return text;
}

void CIPAddrList::GetDifferences(const CIPAddrList& other, CIPAddrList& onlyInOther, CIPAddrList& onlyInThis) const
{
    // Both outputs must be objects other than the two compared lists, because they are emptied
    // before those are read.
    onlyInOther.clear();
    onlyInThis.clear();
    for (const CIPAddr& address : other)
    {
        // An address held twice by the other list passes this test twice; AddAddress refuses the
        // second copy, so dropping its code loses nothing.
        if (!Contains(address))
        {
            // The address comes from a list, so it is valid.
            static_cast<void>(onlyInOther.AddAddress(address));
        }
    }
    for (const CIPAddr& address : *this)
    {
        if (!other.Contains(address))
        {
            // The address comes from a list, so it is valid.
            static_cast<void>(onlyInThis.AddAddress(address));
        }
    }
}
