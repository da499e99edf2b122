#include "Common/Foundation/Utility/CNetworkList.h"

#include <algorithm>
#include <cstring>

#include "Common/Foundation/IP/CIPAddrList.h"
#include "Common/Foundation/IP/CIPAddrUtil.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{

unsigned int Width(const CIPAddr& address)
{
    return address.isIPv6() ? 16 : 4;
}

bool OneFamily(const NETWORK& a, const NETWORK& b)
{
    const bool ipv6 = a.address.isIPv6();
    return a.mask.isIPv6() == ipv6 && b.address.isIPv6() == ipv6 && b.mask.isIPv6() == ipv6;
}

// The width comes from a alone, so both addresses must be of one family; callers check OneFamily
// first.
bool SameBytes(const CIPAddr& a, const CIPAddr& b)
{
    return std::memcmp(a.getIPAddrBytes(), b.getIPAddrBytes(), Width(a)) == 0;
}

// True when a and b agree on every bit that mask sets.
bool AgreeUnderMask(const CIPAddr& a, const CIPAddr& b, const CIPAddr& mask)
{
    const unsigned char* x = a.getIPAddrBytes();
    const unsigned char* y = b.getIPAddrBytes();
    const unsigned char* m = mask.getIPAddrBytes();
    for (unsigned int i = 0; i < Width(mask); ++i)
    {
        if ((x[i] & m[i]) != (y[i] & m[i]))
        {
            return false;
        }
    }
    return true;
}

bool IsLocalLanMarker(const CIPAddr& address, const CIPAddr& mask)
{
    return address.isIPv6() == mask.isIPv6() &&
           std::memcmp(address.getIPAddrBytes(), CIPAddr::sm_zeroAddr, Width(address)) == 0 &&
           std::memcmp(mask.getIPAddrBytes(), CIPAddr::sm_onesAddr, Width(mask)) == 0;
}

long ParsePair(const char* addressText, const char* maskText, CIPAddr& address, CIPAddr& mask)
{
    long rc = address.setIPAddress(addressText);
    if (rc == 0)
    {
        rc = mask.setIPAddress(maskText);
    }
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPAddr::setIPAddress", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}
} // namespace

CNetworkList::CNetworkList(const CNetworkList& other)
{
    *this = other;
}

CNetworkList& CNetworkList::operator=(const CNetworkList& other)
{
    // Without this test the clear below would empty the source of a self-assignment.
    if (this != &other)
    {
        m_networks.clear();
        for (const auto& entry : other.m_networks)
        {
            // A unique_ptr cannot be copied, so each entry gets a NETWORK of its own.
            m_networks.push_back(std::make_unique<NETWORK>(*entry));
        }
    }
    return *this;
}

long CNetworkList::AddNetwork(const CIPAddr& address, const CIPAddr& mask)
{
    if (address.isIPv6() != mask.isIPv6())
    {
        return NETWORKLIST_ERROR_IPADDR_AND_MASK_DIFF_TYPES;
    }
    // A marker skips the duplicate search, so adding it twice stores it twice.
    if (!IsLocalLanMarker(address, mask))
    {
        const NETWORK added{address, mask};
        for (auto& entry : m_networks)
        {
            if (IsLocalLanMarker(entry->address, entry->mask) || !(entry->address == address))
            {
                continue;
            }
            if (IsSubnet(*entry, added))
            {
                entry->mask = mask;
            }
            return NETWORKLIST_ERROR_ALREADY_IN_LIST;
        }
    }
    m_networks.push_back(std::make_unique<NETWORK>(NETWORK{address, mask}));
    return 0;
}

long CNetworkList::AddNetwork(const char* addressText, const char* maskText)
{
    CIPAddr address;
    CIPAddr mask;
    long rc = ParsePair(addressText, maskText, address, mask);
    if (rc != 0)
    {
        return rc;
    }
    rc = AddNetwork(address, mask);
    // An address already in the list is an expected outcome: it is returned to the caller but not
    // logged as an error.
    if (rc != 0 && rc != NETWORKLIST_ERROR_ALREADY_IN_LIST)
    {
        VQC_LOG_RETURN_CODE('E', "CNetworkList::AddNetwork", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}

long CNetworkList::AddAddressList(const CIPAddrList& list)
{
    for (const CIPAddr& address : list)
    {
        NETWORK network;
        // An address that cannot be converted is skipped and the rest are still added, whereas a
        // failing AddNetwork stops the loop and leaves the earlier additions in place.
        if (CIPAddrUtil::ConvertAddressToNetwork(address, network) != 0)
        {
            VQC_LOG_DEBUG('W', "failed to convert address %s", address.getIPAddrStr());
            continue;
        }
        long rc = AddNetwork(network.address, network.mask);
        if (rc != 0 && rc != NETWORKLIST_ERROR_ALREADY_IN_LIST)
        {
            VQC_LOG_RETURN_CODE('E', "CNetworkList::AddNetwork", static_cast<unsigned>(rc), nullptr, nullptr);
            return rc;
        }
    }
    return 0;
}

long CNetworkList::RemoveNetwork(const CIPAddr& address, const CIPAddr& mask)
{
    if (address.isIPv6() != mask.isIPv6())
    {
        return NETWORKLIST_ERROR_IPADDR_AND_MASK_DIFF_TYPES;
    }
    const NETWORK removed{address, mask};
    // Takes out every entry that covers the same range, whatever its host bits; finding none still
    // counts as success.
    std::erase_if(m_networks, [&removed](const auto& entry) { return IsSameNet(*entry, removed); });
    return 0;
}

long CNetworkList::RemoveNetwork(const char* addressText, const char* maskText)
{
    CIPAddr address;
    CIPAddr mask;
    long rc = ParsePair(addressText, maskText, address, mask);
    if (rc != 0)
    {
        return rc;
    }
    rc = RemoveNetwork(address, mask);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetworkList::RemoveNetwork", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}

void CNetworkList::ResetNetworkList()
{
    m_networks.clear();
}

void CNetworkList::ClearMatching(ADDR_FAMILY family)
{
    switch (family)
    {
    case ADDR_FAMILY_ANY:
        m_networks.clear();
        break;
    case ADDR_FAMILY_IPV4:
    case ADDR_FAMILY_IPV6:
    {
        const bool ipv6 = family == ADDR_FAMILY_IPV6;
        std::erase_if(m_networks, [ipv6](const auto& entry) { return entry->address.isIPv6() == ipv6; });
        break;
    }
    default:
        break;
    }
}

unsigned int CNetworkList::CountMatching(ADDR_FAMILY family) const
{
    const bool ipv6 = family == ADDR_FAMILY_IPV6;
    return static_cast<unsigned int>(std::count_if(
        m_networks.begin(), m_networks.end(), [ipv6](const auto& entry) { return entry->address.isIPv6() == ipv6; }));
}

const NETWORK* CNetworkList::GetNetworkFromList(unsigned int index) const
{
    if (index >= m_networks.size())
    {
        return nullptr;
    }
    // The list keeps ownership, so the pointer is good only until that entry is removed. Each call
    // walks from the front, which makes a loop over all indexes quadratic.
    return std::next(m_networks.begin(), index)->get();
}

bool CNetworkList::ContainsNetwork(const NETWORK& network) const
{
    return std::any_of(m_networks.begin(), m_networks.end(),
                       [&network](const auto& entry)
                       { return entry->address == network.address && entry->mask == network.mask; });
}

bool CNetworkList::ContainsNetworkList(const CNetworkList& other) const
{
    return std::all_of(other.m_networks.begin(), other.m_networks.end(),
                       [this](const auto& entry) { return ContainsNetwork(*entry); });
}

bool CNetworkList::operator==(const CNetworkList& other) const
{
    // Order does not matter. Both directions are needed because an entry can occur twice: {A, A}
    // and {A, B} have equal sizes, and only one of the two checks notices B.
    return m_networks.size() == other.m_networks.size() && ContainsNetworkList(other) &&
           other.ContainsNetworkList(*this);
}

void CNetworkList::ReplaceWith(CNetworkList& newList, CNetworkList& dropped)
{
    // Emptied before anything else is read, so dropped must be a different list from this one and
    // from newList.
    dropped.ResetNetworkList();
    if (&newList == this)
    {
        return;
    }
    for (auto it = m_networks.begin(); it != m_networks.end();)
    {
        // Fetched before the splice, after which the moved node's successor belongs to dropped.
        auto next = std::next(it);
        if (!newList.ContainsNetwork(**it))
        {
            dropped.m_networks.splice(dropped.m_networks.end(), m_networks, it);
        }
        it = next;
    }
    m_networks.clear();
    // Moves the nodes and leaves newList empty. Replacing {A, B} by {B, C} ends with {B, C} here
    // and {A} in dropped.
    m_networks.splice(m_networks.end(), newList.m_networks);
}

bool CNetworkList::ContainsLocalLanSplitExcludeNetwork() const
{
    return std::any_of(m_networks.begin(), m_networks.end(),
                       [](const auto& entry)
                       {
                           // The prefix must have full length, 32 bits for IPv4 or 128 for IPv6.
                           return entry->address.isIPv6() == entry->mask.isIPv6() && entry->address.isZero() &&
                                  entry->mask.getPrefixLength() >= Width(entry->mask) * 8;
                       });
}

std::string CNetworkList::ToString() const
{
    std::string text;
    for (const auto& entry : m_networks)
    {
        if (!text.empty())
        {
            text += ", ";
        }
        text += entry->address.getIPAddrStr();
        unsigned int prefix = entry->mask.getPrefixLength();
        if (prefix < Width(entry->mask) * 8)
        {
            text += "/" + std::to_string(prefix);
        }
    }
    return text;
}

bool CNetworkList::IsSameNet(const NETWORK& a, const NETWORK& b)
{
    // The family test must come first, as the byte comparisons rely on it. Once the masks are
    // equal, a's mask serves for both addresses.
    return OneFamily(a, b) && SameBytes(a.mask, b.mask) && AgreeUnderMask(a.address, b.address, a.mask);
}

bool CNetworkList::IsSubnet(const NETWORK& a, const NETWORK& b)
{
    if (!OneFamily(a, b))
    {
        return false;
    }
    if (b.mask.isZero() && !b.address.isZero())
    {
        return false;
    }
    // Equal masks mean the same network or separate ones, never nesting.
    if (SameBytes(a.mask, b.mask))
    {
        return false;
    }
    const unsigned char* inner = a.mask.getIPAddrBytes();
    const unsigned char* outer = b.mask.getIPAddrBytes();
    for (unsigned int i = 0; i < Width(b.mask); ++i)
    {
        // Each bit set in the outer mask must also be set in the inner one, otherwise a would
        // reach beyond b.
        if ((inner[i] & outer[i]) != outer[i])
        {
            return false;
        }
    }
    // Only the outer mask's bits count here, since the inner network's further bits may take any
    // value.
    return AgreeUnderMask(a.address, b.address, b.mask);
}

bool CNetworkList::IsSupernet(const NETWORK& a, const NETWORK& b)
{
    return IsSubnet(b, a);
}
