#pragma once

#include <string>
#include <vector>

#include "Common/Foundation/IP/AddrFamily.h"
#include "Common/Foundation/IP/CIPAddr.h"

// An ordered list of addresses in insertion order, with set-like operations. Every
// comparison is CIPAddr equality. Users may iterate and append to the sequence
// directly; AddAddress is the append that refuses duplicates.
class CIPAddrList : public std::vector<CIPAddr>
{
public:
    // Appends a copy; IPADDRLIST_ERROR_ALREADY_IN_LIST (list unchanged) for an address already held.
    [[nodiscard]] long AddAddress(const CIPAddr& address);
    bool Contains(const CIPAddr& address) const;
    // Removes every element equal to the address.
    void RemoveAddress(const CIPAddr& address);
    // Removes every element that the other list contains.
    void RemoveAddressList(const CIPAddrList& other);
    // 0 removes all, 1 the IPv4 and 2 the IPv6 elements; other values remove nothing.
    void ClearMatching(ADDR_FAMILY family);
    // 0 counts all elements, 2 the IPv6 ones, any other value the IPv4 ones.
    unsigned int CountMatching(ADDR_FAMILY family) const;
    // True when every address of the other list is in this one.
    bool Contains(const CIPAddrList& other) const;
    // Same size and each list contains the other; order does not matter.
    bool operator==(const CIPAddrList& other) const;
    // The addresses' texts joined by ", ".
    std::string GetAddrListString() const;
    // onlyInOther: the other list's addresses that this one lacks, in the other's order;
    // onlyInThis: this list's addresses that the other lacks. Both are emptied first and
    // receive no duplicates.
    void GetDifferences(const CIPAddrList& other, CIPAddrList& onlyInOther, CIPAddrList& onlyInThis) const;
};
