#include "Common/Network/CNetworkManagerQueries.h"

#include "Common/Network/NetworkManager/CDBusNMHelper.h"

long CNetworkManagerQueries::GetDNSConfig(const std::string& interfaceName, ADDR_FAMILY family, std::string& domain,
                                          std::vector<CIPAddr>& servers)
{
    return CDBusNMHelper().GetDNSConfig(interfaceName, family, domain, servers);
}

long CNetworkManagerQueries::GetDHCP4ServerAddress(const std::string& interfaceName, std::string& server)
{
    return CDBusNMHelper().GetDHCP4ServerAddress(interfaceName, server);
}
