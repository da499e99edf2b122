#pragma once

#include <string>
#include <vector>

#include "Common/Foundation/IP/AddrFamily.h"
#include "Common/Foundation/IP/CIPAddr.h"

// The two questions that the interface queries ask of NetworkManager: the DNS
// servers and domain of one device, and the DHCPv4 server that leased its address.
// CNetworkManagerQueries answers them from NetworkManager's D-Bus service and is
// CNetInterface's default source; tests supply their own.
class INetworkManagerQueries
{
public:
    // 0 with the device's servers of the family (0 both) and its domain;
    // DBUSNMHELPER_ERROR_EMPTY_CONFIG when NetworkManager knows the device but no
    // server for it; any other failure when NetworkManager cannot answer.
    [[nodiscard]] virtual long GetDNSConfig(const std::string& interfaceName, ADDR_FAMILY family, std::string& domain,
                                            std::vector<CIPAddr>& servers) = 0;
    // 0 with the DHCP server's address text for the device, or a failure.
    [[nodiscard]] virtual long GetDHCP4ServerAddress(const std::string& interfaceName, std::string& server) = 0;
    virtual ~INetworkManagerQueries() = default;
};
