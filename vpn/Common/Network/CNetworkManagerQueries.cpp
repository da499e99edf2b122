/*
 * Each method first acquires the call table and passes on a nonzero status unchanged, so the
 * pointer, which starts as null, is used only after a status of 0, and a failed acquisition leaves
 * the caller's outputs alone.
 */
#include "Common/Network/CNetworkManagerQueries.h"

#include "Common/Network/NetworkManager/NetworkManagerCalls.h"

long CNetworkManagerQueries::GetDNSConfig(const std::string& interfaceName, ADDR_FAMILY family, std::string& domain,
                                          std::vector<CIPAddr>& servers)
{
    const NetworkManagerCalls* calls = nullptr;
    const long status = AcquireNetworkManagerCalls(calls);
    return status != 0 ? status : calls->getDNSConfig(interfaceName, family, domain, servers);
}

long CNetworkManagerQueries::GetDHCP4ServerAddress(const std::string& interfaceName, std::string& server)
{
    const NetworkManagerCalls* calls = nullptr;
    const long status = AcquireNetworkManagerCalls(calls);
    return status != 0 ? status : calls->getDHCP4ServerAddress(interfaceName, server);
}
