#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Common/Foundation/IP/AddrFamily.h"
#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/IP/CIPAddrList.h"

// The platform-independent face of the host's network interfaces. Every query
// takes a fresh snapshot through EnumerateInterfaces (the platform class's work)
// and answers from it; nothing survives between calls except what the platform
// class caches after UseCachedAdapterAddresses. Collection outputs are emptied
// first; GetIndex and GetLoopbackInfo write their outputs only on success. An
// enumeration failure is logged and returned as each operation states. No lock:
// an instance belongs to one thread.
class CNetInterfaceBase
{
public:
    // One address of one interface. An interface with several addresses gives one
    // record per address, sharing name, hardware address and flags.
    struct CInterfaceInfo
    {
        CIPAddr address;
        // Filled only when DNS data were asked for.
        std::string dnsDomain;
        std::vector<CIPAddr> dnsServers;
        // Always true on this platform; nothing reads it.
        bool reserved = true;
        // "00-1a-2b-3c-4d-5e", empty when unread.
        std::string hardwareAddress;
        // The interface index in the field of the address's family, 0 in the other.
        unsigned long long ipv4Index = 0;
        unsigned long long ipv6Index = 0;
        unsigned prefixLength = 0;
        // At most MAX_NAME_LENGTH characters.
        std::string name;
        bool pointToPoint = false;
        // A device entry exists for the interface.
        bool physical = false;
    };

    static constexpr std::size_t MAX_NAME_LENGTH = 259;

    CNetInterfaceBase() = default;
    virtual ~CNetInterfaceBase() = default;
    CNetInterfaceBase(const CNetInterfaceBase&) = delete;
    CNetInterfaceBase& operator=(const CNetInterfaceBase&) = delete;

    [[nodiscard]] virtual long GetGatewayAddress(const CIPAddr& interfaceAddress, CIPAddr& gateway) = 0;
    // NETINTERFACE_ERROR_NOT_IMPLEMENTED unless the platform class answers.
    [[nodiscard]] virtual long GetDhcpServerAddress(const CIPAddr& interfaceAddress, CIPAddr& server);
    // NETINTERFACE_ERROR_NOT_IMPLEMENTED; names untouched.
    [[nodiscard]] virtual long GetPhysicalOrDhcpEnabledAdapterNames(std::vector<std::string>& names);
    [[nodiscard]] virtual long GetAssociatedIPMask(const CIPAddr& address, CIPAddr& mask) = 0;
    [[nodiscard]] virtual long GetAssociatedInterfaceName(const CIPAddr& address, std::string& name) = 0;
    // NETINTERFACE_ERROR_NOT_IMPLEMENTED unless the platform class answers.
    [[nodiscard]] virtual long GetAssociatedInterfaceName(unsigned long index, std::string& name) const;
    // The records of the host's interfaces that are up and running; DNS data only when
    // withDns; the loopback interface left out when skipLoopback. The last flag is unused.
    [[nodiscard]] virtual long EnumerateInterfaces(std::vector<CInterfaceInfo>& records, bool withDns,
                                                   bool skipLoopback, bool unused) = 0;

    // Every record's address once.
    [[nodiscard]] virtual long EnumerateInterfaceAddr(CIPAddrList& addresses);
    // The index of every physical record.
    [[nodiscard]] virtual long EnumeratePhysicalInterfaceIndexes(std::set<unsigned>& indexes);
    // The DNS servers, of the address's family, of the first record holding the
    // address; 0 and nothing when no record does; NETINTERFACE_ERROR_IF_ENUM_FAILED
    // when the enumeration fails.
    [[nodiscard]] virtual long GetDnsServers(const CIPAddr& address, std::vector<CIPAddr>& servers);
    // The same for every record whose address the list holds, one copy per record.
    [[nodiscard]] virtual long GetDnsServers(const CIPAddrList& addresses, std::vector<CIPAddr>& servers);
    // True when a (non-loopback) interface holds the address; false when the enumeration fails.
    virtual bool IsValidInterface(const CIPAddr& address);
    // Marks each address an interface holds; true when all are held (an empty map too).
    virtual bool AreValidInterfaces(std::map<CIPAddr, bool>& addresses);
    // The addresses of the interface index: family 0 both, 1 IPv4, 2 IPv6, other none.
    [[nodiscard]] virtual long GetAdapterAddresses(unsigned index, ADDR_FAMILY family, CIPAddrList& addresses);
    // The index of the interface holding the address; NETINTERFACE_ERROR_INTERFACE_NOT_AVAILABLE when none.
    [[nodiscard]] virtual long GetIndex(const CIPAddr& address, unsigned& index);
    // Name and index of the interface holding 127.0.0.1; NETINTERFACE_ERROR_IP_ADDRESS_NOT_FOUND when none.
    [[nodiscard]] virtual long GetLoopbackInfo(unsigned& index, std::string& name);
    // The records with DNS data, loopback left out; without IPv6 link-local ones when asked.
    [[nodiscard]] virtual long EnumerateActiveInterfaces(std::vector<CInterfaceInfo>& records, bool dropIPv6LinkLocal);
    // Later enumerations of this instance reuse the first interface list.
    virtual void UseCachedAdapterAddresses();
    virtual void ClearCachedAdapterAddresses();
    [[nodiscard]] virtual long EnableInterface(unsigned long index) const = 0;
    [[nodiscard]] virtual long DisableInterface(unsigned long index) const = 0;

    // True for the IPv6 addresses fec0:0:0:ffff::1, ::2 and ::3.
    static bool IsOSGeneratedDnsServer(const CIPAddr& address);
    // Lower-case hexadecimal pairs joined by "-"; empty for no bytes.
    void convertMacCharArrayToTstring(const unsigned char* bytes, unsigned count, std::string& text) const;

protected:
    bool m_bUseCachedAdapterAddresses = false;
};
