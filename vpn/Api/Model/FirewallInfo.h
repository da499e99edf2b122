#pragma once

#include <ostream>
#include <string>

#include "Common/TLV/IpcMessageTypes.h"

// One firewall rule that the agent applies while the tunnel is up.
class FirewallInfo
{
public:
    FirewallInfo(FW_Interface fwInterface, FW_Permission permission, FW_Protocol protocol, unsigned short srcFrom,
                 unsigned short srcTo, unsigned short dstFrom, unsigned short dstTo, std::string dstAddr,
                 unsigned int prefixLength);
    FirewallInfo(const FirewallInfo& other) = default;
    FirewallInfo& operator=(const FirewallInfo& other) = default;

    std::string getInterface() const;
    std::string getPermission() const;
    std::string getProtocol() const;
    std::string getSrcPortRange() const;
    std::string getDstPortRange() const;
    // The address followed by "/" and the prefix length.
    std::string getDstAddr() const;

private:
    FW_Interface m_interface;
    FW_Permission m_permission;
    FW_Protocol m_protocol;
    unsigned int m_srcPortFrom;
    unsigned int m_srcPortTo;
    unsigned int m_dstPortFrom;
    unsigned int m_dstPortTo;
    std::string m_dstAddr;
    unsigned int m_dstPrefixLength;
};

// Interface, permission, protocol, source ports, destination and destination
// ports, each followed by one space.
std::ostream& operator<<(std::ostream& out, const FirewallInfo& rule);
