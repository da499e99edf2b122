/*
 * Answers both queries by linking the NetworkManager client in directly: a constant table points
 * at two thin functions, and acquiring the calls only hands out that table, so nothing is loaded
 * and no step can fail.
 */
#include "Common/Network/NetworkManager/CDBusNMHelper.h"
#include "Common/Network/NetworkManager/NetworkManagerCalls.h"

namespace
{
// Each answer comes from a CDBusNMHelper made for that one call.
long getDNSConfig(const std::string& interfaceName, ADDR_FAMILY family, std::string& domain,
                  std::vector<CIPAddr>& servers)
{
    return CDBusNMHelper().GetDNSConfig(interfaceName, family, domain, servers);
}

long getDHCP4ServerAddress(const std::string& interfaceName, std::string& server)
{
    return CDBusNMHelper().GetDHCP4ServerAddress(interfaceName, server);
}

constexpr NetworkManagerCalls kCalls{kNetworkManagerCallsVersion, getDNSConfig, getDHCP4ServerAddress};
} // namespace

long AcquireNetworkManagerCalls(const NetworkManagerCalls*& calls)
{
    // The table is a constant, so the pointer needs no release.
    calls = &kCalls;
    return 0;
}
