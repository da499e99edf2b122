#pragma once

#include "Common/Network/INetworkManagerQueries.h"

// The interface queries' questions put to NetworkManager's D-Bus service through
// AcquireNetworkManagerCalls (directly, or through the module that a program
// loads on the first question): each answer comes from a CDBusNMHelper made for
// that one call. The default source of CNetInterface.
class CNetworkManagerQueries : public INetworkManagerQueries
{
public:
    [[nodiscard]] long GetDNSConfig(const std::string& interfaceName, ADDR_FAMILY family, std::string& domain,
                                    std::vector<CIPAddr>& servers) override;
    [[nodiscard]] long GetDHCP4ServerAddress(const std::string& interfaceName, std::string& server) override;
};
