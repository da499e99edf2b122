/*
 * Answers address, index, DNS and loopback questions by filtering the records that the virtual
 * EnumerateInterfaces delivers. Each lookup fills a local vector, stops after logging when the
 * result is not 0, and otherwise scans the records linearly, comparing addresses or indexes. The
 * flags passed to the enumeration matter to the answer: DNS servers are there to be filtered only
 * when they were asked for, and loopback can be matched only when it was kept. The remaining
 * methods either report that the platform class has no answer, set the caching flag, or work on
 * their arguments alone.
 */
#include "Common/Network/CNetInterfaceBase.h"

#include <cstdio>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{

// EnumerateInterfaces takes adjacent bool arguments, so swapping two of them would still compile.
// These names keep the DNS and loopback choices apart at the call sites.
constexpr bool kWithDns = true;
constexpr bool kNoDns = false;
constexpr bool kSkipLoopback = true;
constexpr bool kKeepLoopback = false;

// Chooses the index field by the family of the record's address. The other field holds 0, so
// reading ipv4Index of an IPv6 record on interface 3 would give 0 instead of 3.
unsigned long long indexOf(const CNetInterfaceBase::CInterfaceInfo& record)
{
    return record.address.isIPv6() ? record.ipv6Index : record.ipv4Index;
}
} // namespace

long CNetInterfaceBase::GetDhcpServerAddress(const CIPAddr& /*interfaceAddress*/, CIPAddr& /*server*/)
{
    // The server argument stays as the caller passed it, so it has a meaning only after a result
    // of 0 from an override.
    return NETINTERFACE_ERROR_NOT_IMPLEMENTED;
}

long CNetInterfaceBase::GetPhysicalOrDhcpEnabledAdapterNames(std::vector<std::string>& /*names*/)
{
    return NETINTERFACE_ERROR_NOT_IMPLEMENTED;
}

// The overload that takes an address is pure virtual, while this one has a default, so a platform
// class may leave the lookup by index out.
long CNetInterfaceBase::GetAssociatedInterfaceName(unsigned long /*index*/, std::string& /*name*/) const
{
    return NETINTERFACE_ERROR_NOT_IMPLEMENTED;
}

bool CNetInterfaceBase::IsValidInterface(const CIPAddr& address)
{
    std::vector<CInterfaceInfo> records;
    const long result = EnumerateInterfaces(records, kNoDns, kSkipLoopback, true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterfaceBase::EnumerateInterfaces", static_cast<unsigned>(result), nullptr,
                            nullptr);
        // The caller cannot tell a failed enumeration from an address that no interface holds; the
        // log entry is the one difference.
        return false;
    }
    for (const CInterfaceInfo& record : records)
    {
        if (record.address == address)
        {
            return true;
        }
    }
    return false;
}

bool CNetInterfaceBase::AreValidInterfaces(std::map<CIPAddr, bool>& addresses)
{
    // The marks are reset before the enumeration, so a failure leaves every entry false instead of
    // keeping marks from an earlier call.
    for (auto& entry : addresses)
    {
        entry.second = false;
    }
    std::vector<CInterfaceInfo> records;
    const long result = EnumerateInterfaces(records, kNoDns, kSkipLoopback, true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterfaceBase::EnumerateInterfaces", static_cast<unsigned>(result), nullptr,
                            nullptr);
        // An empty map gives false here too, unlike the successful path, where 0 marked of 0
        // counts as all held.
        return false;
    }
    std::size_t marked = 0;
    for (auto& [address, valid] : addresses)
    {
        for (const CInterfaceInfo& record : records)
        {
            if (record.address == address)
            {
                valid = true;
                ++marked;
                // Stops at the first holder so that marked counts map entries, not records. With
                // two addresses asked for and one of them held by two records, counting both would
                // reach 2 and wrongly report that all are held.
                break;
            }
        }
    }
    return marked == addresses.size();
}

long CNetInterfaceBase::GetIndex(const CIPAddr& address, unsigned& index)
{
    std::vector<CInterfaceInfo> records;
    const long result = EnumerateInterfaces(records, kNoDns, kSkipLoopback, true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterfaceBase::EnumerateInterfaces", static_cast<unsigned>(result), nullptr,
                            nullptr);
        return result;
    }
    for (const CInterfaceInfo& record : records)
    {
        if (record.address == address)
        {
            // The first matching record decides when several hold the address. The record keeps
            // the index in 64 bits, so it is narrowed to the output's type.
            index = static_cast<unsigned>(indexOf(record));
            return 0;
        }
    }
    return NETINTERFACE_ERROR_INTERFACE_NOT_AVAILABLE;
}

long CNetInterfaceBase::GetDnsServers(const CIPAddr& address, std::vector<CIPAddr>& servers)
{
    servers.clear();
    std::vector<CInterfaceInfo> records;
    // DNS data must be requested here, or dnsServers of every record would stay empty and the
    // result would look like a host without servers.
    const long result = EnumerateInterfaces(records, kWithDns, kSkipLoopback, true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterfaceBase::EnumerateInterfaces", static_cast<unsigned>(result), nullptr,
                            nullptr);
        // The platform's own code goes to the log only; the caller gets one fixed code. The
        // overload for a list returns the platform's code instead.
        return NETINTERFACE_ERROR_IF_ENUM_FAILED;
    }
    for (const CInterfaceInfo& record : records)
    {
        if (!(record.address == address))
        {
            continue;
        }
        for (const CIPAddr& server : record.dnsServers)
        {
            // One interface's servers can be of both families, so an IPv4 address is answered with
            // the IPv4 servers alone.
            if (server.isIPv6() == address.isIPv6())
            {
                servers.push_back(server);
            }
        }
        // The search ends at the first record holding the address, even if none of its servers had
        // the right family.
        break;
    }
    return 0;
}

long CNetInterfaceBase::GetDnsServers(const CIPAddrList& addresses, std::vector<CIPAddr>& servers)
{
    servers.clear();
    std::vector<CInterfaceInfo> records;
    const long result = EnumerateInterfaces(records, kWithDns, kSkipLoopback, true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterfaceBase::EnumerateInterfaces", static_cast<unsigned>(result), nullptr,
                            nullptr);
        return result;
    }
    for (const CInterfaceInfo& record : records)
    {
        if (!addresses.Contains(record.address))
        {
            continue;
        }
        for (const CIPAddr& server : record.dnsServers)
        {
            // The list can mix families, so the comparison uses the record's own address. An
            // interface with two listed IPv4 addresses and one IPv4 server puts that server into
            // the result twice.
            if (server.isIPv6() == record.address.isIPv6())
            {
                servers.push_back(server);
            }
        }
    }
    return 0;
}

long CNetInterfaceBase::EnumerateInterfaceAddr(CIPAddrList& addresses)
{
    addresses.clear();
    std::vector<CInterfaceInfo> records;
    const long result = EnumerateInterfaces(records, kNoDns, kSkipLoopback, true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterfaceBase::EnumerateInterfaces", static_cast<unsigned>(result), nullptr,
                            nullptr);
        // The list was emptied before the enumeration, so the caller finds it empty on failure,
        // not filled with older addresses.
        return result;
    }
    for (const CInterfaceInfo& record : records)
    {
        // An address held twice is listed once.
        (void)addresses.AddAddress(record.address);
    }
    return 0;
}

long CNetInterfaceBase::GetAdapterAddresses(unsigned index, ADDR_FAMILY family, CIPAddrList& addresses)
{
    addresses.clear();
    std::vector<CInterfaceInfo> records;
    const long result = EnumerateInterfaces(records, kNoDns, kSkipLoopback, true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterfaceBase::EnumerateInterfaces", static_cast<unsigned>(result), nullptr,
                            nullptr);
        return result;
    }
    // An unknown family value leaves both flags false, so the loop adds nothing and the call still
    // returns 0.
    const bool wantIPv4 = family == ADDR_FAMILY_ANY || family == ADDR_FAMILY_IPV4;
    const bool wantIPv6 = family == ADDR_FAMILY_ANY || family == ADDR_FAMILY_IPV6;
    for (const CInterfaceInfo& record : records)
    {
        const bool ipv6 = record.address.isIPv6();
        // The index is compared in the field of the record's family. An index that no record has
        // is not an error: the list stays empty and the result is 0.
        if ((ipv6 ? wantIPv6 : wantIPv4) && indexOf(record) == index)
        {
            (void)addresses.AddAddress(record.address);
        }
    }
    return 0;
}

long CNetInterfaceBase::EnumerateActiveInterfaces(std::vector<CInterfaceInfo>& records, bool dropIPv6LinkLocal)
{
    records.clear();
    std::vector<CInterfaceInfo> all;
    const long result = EnumerateInterfaces(all, kWithDns, kSkipLoopback, true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterfaceBase::EnumerateInterfaces", static_cast<unsigned>(result), nullptr,
                            nullptr);
        return result;
    }
    // The loop variable is not const so that the kept records can be moved out with their strings
    // and server lists; the local vector is discarded afterwards.
    for (CInterfaceInfo& record : all)
    {
        if (dropIPv6LinkLocal && record.address.isIPv6() && record.address.IsLinkLocalAddress())
        {
            continue;
        }
        records.push_back(std::move(record));
    }
    return 0;
}

long CNetInterfaceBase::EnumeratePhysicalInterfaceIndexes(std::set<unsigned>& indexes)
{
    indexes.clear();
    std::vector<CInterfaceInfo> records;
    const long result = EnumerateInterfaces(records, kNoDns, kSkipLoopback, true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterfaceBase::EnumerateInterfaces", static_cast<unsigned>(result), nullptr,
                            nullptr);
        return result;
    }
    for (const CInterfaceInfo& record : records)
    {
        if (record.physical)
        {
            // An interface with several addresses gives several records with the same index, which
            // the set reduces to one entry.
            indexes.insert(static_cast<unsigned>(indexOf(record)));
        }
    }
    return 0;
}

long CNetInterfaceBase::GetLoopbackInfo(unsigned& index, std::string& name)
{
    std::vector<CInterfaceInfo> records;
    // This lookup keeps loopback in the snapshot; with the flag the other lookups use, the address
    // sought below would be left out.
    const long result = EnumerateInterfaces(records, kNoDns, kKeepLoopback, true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterfaceBase::EnumerateInterfaces", static_cast<unsigned>(result), nullptr,
                            nullptr);
        return result;
    }
    long rc = 0;
    const CIPAddr loopback(rc, "127.0.0.1");
    for (const CInterfaceInfo& record : records)
    {
        if (record.address == loopback)
        {
            name = record.name;
            index = static_cast<unsigned>(record.ipv4Index);
            return 0;
        }
    }
    return NETINTERFACE_ERROR_IP_ADDRESS_NOT_FOUND;
}

// Only sets the protected flag; acting on it is left to the platform class, since no method here
// reads it.
void CNetInterfaceBase::UseCachedAdapterAddresses()
{
    m_bUseCachedAdapterAddresses = true;
}

// This default keeps no list that could be dropped, and it leaves the flag set, so caching stays
// requested after the call.
void CNetInterfaceBase::ClearCachedAdapterAddresses() {}

bool CNetInterfaceBase::IsOSGeneratedDnsServer(const CIPAddr& address)
{
    if (!address.isIPv6())
    {
        return false;
    }
    for (const char* text : {"fec0:0:0:ffff::1", "fec0:0:0:ffff::2", "fec0:0:0:ffff::3"})
    {
        long result = 0;
        const CIPAddr generated(result, text);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CIPAddr", static_cast<unsigned>(result), nullptr, nullptr);
            return false;
        }
        // The comparison covers the whole address, so fec0:0:0:ffff::4 is not recognised although
        // it shares the prefix.
        if (address == generated)
        {
            return true;
        }
    }
    return false;
}

void CNetInterfaceBase::convertMacCharArrayToTstring(const unsigned char* bytes, unsigned count,
                                                     std::string& text) const
{
    text.clear();
    // A null pointer ends the loop at once whatever the count says, which leaves the text empty.
    for (unsigned i = 0; bytes != nullptr && i < count; ++i)
    {
        // Two digits and the terminating zero. The format pads to two digits, so the bytes 0x00
        // and 0x1a become "00-1a".
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        if (i != 0)
        {
            text.push_back('-');
        }
        text += pair;
    }
}
