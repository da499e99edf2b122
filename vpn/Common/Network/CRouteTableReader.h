#pragma once

#include <istream>
#include <string>

class CIPAddr;

// Reads the default gateway of one interface from the kernel's route tables as
// "/proc/net/route" and "/proc/net/ipv6_route" print them. The interface column
// must equal the name exactly, so "eth1" never takes a route of "eth10".
// No matching route: 0 with the gateway left unset.
class CRouteTableReader
{
public:
    // The first route of the interface with destination and mask 0 gives the
    // gateway. NETINTERFACE_ERROR_ROUTE_FILE_READ_FAILED without the header line.
    [[nodiscard]] static long FindIPv4DefaultGateway(std::istream& routes, const std::string& interfaceName,
                                                     CIPAddr& gateway);
    // The first route of the interface with destination ::/0 and a next hop that is
    // not all zeros. NETINTERFACE_ERROR_ROUTE_FILE_READ_FAILED for an empty table.
    [[nodiscard]] static long FindIPv6DefaultGateway(std::istream& routes, const std::string& interfaceName,
                                                     CIPAddr& gateway);
};
