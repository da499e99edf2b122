#pragma once

#include <cstddef>
#include <list>
#include <ostream>
#include <string>

// One route of the tunnel's secure or non-secure route list.
class RouteInfo
{
public:
    // A copy of the route; all empty for null.
    explicit RouteInfo(const RouteInfo* other);
    RouteInfo(std::string& network, std::string& subnet);
    RouteInfo(std::string& network, std::string& subnet, std::string& hostNames);

    const std::string& getNetwork() const { return m_network; }
    const std::string& getSubnet() const { return m_subnet; }
    const std::string& getHostNames() const { return m_hostNames; }

    std::size_t getHashCode() const;
    // Folds the hash codes of the non-null routes, in order.
    static std::size_t HashCombine(const std::list<RouteInfo*>& routes);

private:
    std::string m_network;
    std::string m_subnet;
    std::string m_hostNames;
};

// The network padded to 40 characters, the prefix length and, when there are
// host names, "(names)" after the prefix padded to 4. Nothing for a network
// longer than 39 or a prefix longer than 3 characters; no line end.
std::ostream& operator<<(std::ostream& out, const RouteInfo& route);
