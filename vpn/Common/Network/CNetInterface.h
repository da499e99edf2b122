#pragma once

#include <list>
#include <string>
#include <vector>

#include "Common/Network/CNetInterfaceBase.h"
#include "Common/Network/CNetworkManagerQueries.h"

class IDNSConfigSanitizer;

// The host's network interfaces on Linux: getifaddrs and socket ioctls for the
// addresses, masks, flags and MAC addresses, sysfs for physical devices,
// NetworkManager and the resolver configuration for DNS data, the
// kernel's route tables for default gateways, NetworkManager and the dhclient
// lease files for DHCP servers. Callers build one on the stack for one question.
// Every descriptor and file an operation opens is closed before it returns.
class CNetInterface : public CNetInterfaceBase
{
public:
    // One address of one interface as read from the kernel.
    struct IFACE
    {
        std::string name;
        CIPAddr address;
        CIPAddr netmask;
        // The other end of a point-to-point link; unset otherwise.
        CIPAddr peerAddress;
        unsigned long long index = 0;
        unsigned flags = 0;
        std::string hardwareAddress;
        bool physical = false;
    };

    struct PPP_INTERFACE_INFO
    {
        CIPAddr localAddress;
        CIPAddr peerAddress;
    };

    // Cannot fail: result is 0. Neither pointer is owned; both may be null. Without
    // networkManager NetworkManager's D-Bus service on the system bus is asked
    // (CNetworkManagerQueries); where it cannot answer, the DNS data come from the
    // resolver configuration and the DHCP server from the lease files.
    CNetInterface(long& result, IDNSConfigSanitizer* sanitizer, INetworkManagerQueries* networkManager = nullptr);
    ~CNetInterface() override = default;

    [[nodiscard]] long EnumerateInterfaces(std::vector<CInterfaceInfo>& records, bool withDns, bool skipLoopback,
                                           bool unused) override;
    void ClearCachedAdapterAddresses() override;
    // The name of the first (non-loopback) interface holding the address;
    // NETINTERFACE_ERROR_IP_ADDRESS_NOT_FOUND when none.
    [[nodiscard]] long GetAssociatedInterfaceName(const CIPAddr& address, std::string& name) override;
    // NETINTERFACE_ERROR_UNEXPECTED when the index names no interface.
    [[nodiscard]] long GetAssociatedInterfaceName(unsigned long index, std::string& name) const override;
    // The netmask of the first (non-loopback) interface address equal to address.
    [[nodiscard]] long GetAssociatedIPMask(const CIPAddr& address, CIPAddr& mask) override;
    // The default gateway of the interface holding the address, from the route table
    // of its family: 0 with the gateway unset for a link-local address or when the
    // interface has no default route; NETINTERFACE_ERROR_ROUTE_FILE_OPEN_FAILED or
    // NETINTERFACE_ERROR_ROUTE_FILE_READ_FAILED for an unreadable table.
    [[nodiscard]] long GetGatewayAddress(const CIPAddr& interfaceAddress, CIPAddr& gateway) override;
    // The DHCP server that leased an IPv4 interface address: NetworkManager first, then
    // the dhclient lease file (Red Hat and Ubuntu only, NETINTERFACE_ERROR_NOT_IMPLEMENTED
    // elsewhere; NETINTERFACE_ERROR_NOT_APPLICABLE without "/var/run/dhclient.pid").
    // NETINTERFACE_ERROR_IPV6_NOT_SUPPORTED for an IPv6 address.
    [[nodiscard]] long GetDhcpServerAddress(const CIPAddr& interfaceAddress, CIPAddr& server) override;
    // Switch the interface of the index up or down (SIOCSIFFLAGS; needs CAP_NET_ADMIN).
    [[nodiscard]] long EnableInterface(unsigned long index) const override;
    [[nodiscard]] long DisableInterface(unsigned long index) const override;

    // Not provided on this platform: NETINTERFACE_ERROR_NOT_IMPLEMENTED.
    [[nodiscard]] virtual long GetPrimaryGatewayAddress(ADDR_FAMILY family, CIPAddr& gateway) const;
    [[nodiscard]] virtual long GetPrimaryInterfaceIndex(ADDR_FAMILY family, unsigned& index);

    // The kernel's interface addresses that are up and running (through the cache
    // once UseCachedAdapterAddresses was called).
    [[nodiscard]] long getInterfaces(std::list<IFACE>& interfaces, bool skipLoopback);
    [[nodiscard]] long getInterfacesInternal(std::list<IFACE>& interfaces, bool skipLoopback) const;
    // NetworkManager's DNS servers and domain of the interface, else the resolver's
    // (corrected by the sanitizer when one was given). NetworkManager's answer of a
    // device without servers is taken as it is: 0 with no servers.
    [[nodiscard]] long getDnsConfiguration(const std::string& interfaceName, ADDR_FAMILY family, std::string& domain,
                                           std::vector<CIPAddr>& servers) const;
    // The resolver's name servers in order and its default domain.
    [[nodiscard]] long GetGlobalDnsConfiguration(std::vector<CIPAddr>& servers, std::string& domain) const;
    [[nodiscard]] long getDhcpServerFromDhcpLeaseFile(const CIPAddr& interfaceAddress, CIPAddr& server) const;
    [[nodiscard]] long extractIPAddrFromString(const std::string& line, const std::string& key,
                                               const std::string& terminator, CIPAddr& address) const;
    // The local and peer addresses of every point-to-point link with a peer.
    [[nodiscard]] long enumeratePPPInterfaces(std::vector<PPP_INTERFACE_INFO>& links);
    static bool isLoopbackIf(const IFACE& iface);

private:
    long enableInterface(unsigned long index, bool up) const;

    std::list<IFACE> m_cache;
    IDNSConfigSanitizer* m_pSanitizer;
    CNetworkManagerQueries m_defaultNetworkManager;
    // Never null: the given source or the default one.
    INetworkManagerQueries* m_pNetworkManager;
};
