/*
 * Keeps the fields of one firewall rule and turns them into text. The getters map the enumerators
 * to words and the numbers to ranges or a prefix form, and the stream operator joins their results
 * into one line. Nothing changes a rule after construction except assignment from another rule.
 */
#include "Api/Model/FirewallInfo.h"

#include <utility>

namespace
{
std::string portRange(unsigned int from, unsigned int to)
{
    // Equal ends give one number: 443 and 443 become "443", while 1024 and 2048 become
    // "1024-2048". The order of the ends is not checked.
    return from == to ? std::to_string(from) : std::to_string(from) + "-" + std::to_string(to);
}
} // namespace

// Stores the values as given, with no check of the port order or the prefix length, so callers
// must pass a consistent rule.
FirewallInfo::FirewallInfo(FW_Interface fwInterface, FW_Permission permission, FW_Protocol protocol,
                           unsigned short srcFrom, unsigned short srcTo, unsigned short dstFrom, unsigned short dstTo,
                           std::string dstAddr, unsigned int prefixLength)
    : m_interface(fwInterface), m_permission(permission), m_protocol(protocol), m_srcPortFrom(srcFrom),
      m_srcPortTo(srcTo), m_dstPortFrom(dstFrom), m_dstPortTo(dstTo), m_dstAddr(std::move(dstAddr)),
      m_dstPrefixLength(prefixLength)
{
}

std::string FirewallInfo::getInterface() const
{
    // There is no default case; a value outside the listed enumerators leaves the switch and gets
    // the fallback text.
    switch (m_interface)
    {
    case FW_INTERFACE_PUBLIC:
        return "Public";
    case FW_INTERFACE_PRIVATE:
        return "Private";
    }
    return "Uknown";
}

std::string FirewallInfo::getPermission() const
{
    switch (m_permission)
    {
    case FW_PERMISSION_ALLOW:
        return "Allow";
    case FW_PERMISSION_DENY:
        return "Deny";
    }
    return "Uknown";
}

std::string FirewallInfo::getProtocol() const
{
    switch (m_protocol)
    {
    case FW_PROTOCOL_TCP:
        return "TCP";
    case FW_PROTOCOL_UDP:
        return "UDP";
    case FW_PROTOCOL_ICMP:
        return "ICMP";
    case FW_PROTOCOL_ANY:
        return "ANY";
    }
    return "UKNOWN";
}

std::string FirewallInfo::getSrcPortRange() const
{
    return portRange(m_srcPortFrom, m_srcPortTo);
}

std::string FirewallInfo::getDstPortRange() const
{
    return portRange(m_dstPortFrom, m_dstPortTo);
}

std::string FirewallInfo::getDstAddr() const
{
    return m_dstAddr + "/" + std::to_string(m_dstPrefixLength);
}

std::ostream& operator<<(std::ostream& out, const FirewallInfo& rule)
{
    // The trailing space is part of the output. With ADDR for the address, a rule may read "Public
    // Allow TCP 1024-2048 ADDR/24 443 ".
    return out << rule.getInterface() << ' ' << rule.getPermission() << ' ' << rule.getProtocol() << ' '
               << rule.getSrcPortRange() << ' ' << rule.getDstAddr() << ' ' << rule.getDstPortRange() << ' ';
}
