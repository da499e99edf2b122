/*
 * Holds one route as three strings, hashes single routes or whole lists, and prints a route as
 * aligned columns.
 */
#include "Api/Model/RouteInfo.h"

#include <boost/container_hash/hash.hpp>
#include <iomanip>

RouteInfo::RouteInfo(const RouteInfo* other)
{
    if (other != nullptr)
    {
        m_network = other->m_network;
        m_subnet = other->m_subnet;
        m_hostNames = other->m_hostNames;
    }
}

RouteInfo::RouteInfo(std::string& network, std::string& subnet) : m_network(network), m_subnet(subnet) {}

RouteInfo::RouteInfo(std::string& network, std::string& subnet, std::string& hostNames)
    : m_network(network), m_subnet(subnet), m_hostNames(hostNames)
{
}

// The order of the three fields matters to the result, so the same texts in other fields generally
// give another hash.
std::size_t RouteInfo::getHashCode() const
{
    std::size_t seed = 0;
    boost::hash_combine(seed, m_network);
    boost::hash_combine(seed, m_subnet);
    boost::hash_combine(seed, m_hostNames);
    return seed;
}

std::size_t RouteInfo::HashCombine(const std::list<RouteInfo*>& routes)
{
    std::size_t seed = 0;
    for (const RouteInfo* route : routes)
    {
        // Null entries leave the seed as it is: a list with nulls hashes like the same list
        // without them, and an empty list gives 0.
        if (route != nullptr)
        {
            boost::hash_combine(seed, route->getHashCode());
        }
    }
    return seed;
}

std::ostream& operator<<(std::ostream& out, const RouteInfo& route)
{
    // These limits leave at least one blank in the columns of 40 and 4.
    if (route.getNetwork().length() > 39 || route.getSubnet().length() > 3)
    {
        return out;
    }
    // The width applies to the next output only, while left alignment persists until it is set
    // back below.
    out << std::left << std::setw(40) << route.getNetwork();
    if (route.getHostNames().empty())
    {
        out << route.getSubnet();
    }
    else
    {
        out << std::setw(4) << route.getSubnet() << "(" << route.getHostNames() << ")";
    }
    out << std::right;
    return out;
}
