#pragma once

#include <list>
#include <memory>
#include <string>

#include "Common/Foundation/IP/AddrFamily.h"
#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/IP/NETWORK.h"

class CIPAddrList;

// An ordered set of networks (address and mask) in insertion order. Adding merges
// only entries with the same address, and only by widening. The local-LAN marker
// (all-zero address, all-ones mask) stands for the local LAN and may appear more than once.
class CNetworkList
{
public:
    CNetworkList() = default;
    CNetworkList(const CNetworkList& other);
    CNetworkList& operator=(const CNetworkList& other);
    ~CNetworkList() = default;

    // Appends a copy of the network. An entry with the same address is widened to the
    // new mask when it lies strictly inside the new network, and
    // NETWORKLIST_ERROR_ALREADY_IN_LIST is returned; address and mask of different
    // families give NETWORKLIST_ERROR_IPADDR_AND_MASK_DIFF_TYPES.
    [[nodiscard]] long AddNetwork(const CIPAddr& address, const CIPAddr& mask);
    // Parses both texts first; a parse failure is returned.
    [[nodiscard]] long AddNetwork(const char* address, const char* mask);
    // Adds every address as a host network; addresses that do not convert are skipped.
    [[nodiscard]] long AddAddressList(const CIPAddrList& list);
    // Deletes every entry that is the same network as the address and mask.
    [[nodiscard]] long RemoveNetwork(const CIPAddr& address, const CIPAddr& mask);
    [[nodiscard]] long RemoveNetwork(const char* address, const char* mask);
    void ResetNetworkList();
    // 0 deletes every entry, 1 the IPv4 and 2 the IPv6 entries; other values none.
    void ClearMatching(ADDR_FAMILY family);
    // The IPv6 entries for 2, the IPv4 entries for any other value.
    unsigned int CountMatching(ADDR_FAMILY family) const;
    // The entry at the 0-based index, or null past the end.
    const NETWORK* GetNetworkFromList(unsigned int index) const;
    // True when an entry has an equal address and an equal mask.
    bool ContainsNetwork(const NETWORK& network) const;
    bool ContainsNetworkList(const CNetworkList& other) const;
    // Same entries, order not significant.
    bool operator==(const CNetworkList& other) const;
    // This list takes newList's entries (newList is left empty); the entries that
    // newList lacks move to dropped.
    void ReplaceWith(CNetworkList& newList, CNetworkList& dropped);
    bool ContainsLocalLanSplitExcludeNetwork() const;
    // Entries joined by ", ", each as its address text plus "/prefix" when the mask is not full.
    std::string ToString() const;

    // Equal masks, and the addresses agree on every bit of the mask.
    static bool IsSameNet(const NETWORK& a, const NETWORK& b);
    // a lies strictly inside b.
    static bool IsSubnet(const NETWORK& a, const NETWORK& b);
    static bool IsSupernet(const NETWORK& a, const NETWORK& b);

private:
    std::list<std::unique_ptr<NETWORK>> m_networks;
};
