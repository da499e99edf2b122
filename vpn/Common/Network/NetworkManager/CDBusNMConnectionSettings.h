#pragma once

#include <gio/gio.h>

#include <set>
#include <string>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/IP/CIPAddrList.h"
#include "Common/Network/NetworkManager/CDBusClient.h"
#include "Common/Network/NetworkManager/GLibPointers.h"

// NetworkManager's connection settings: reads the search domains of the active
// connections and writes per-interface DNS settings into the interface's
// connection, then reapplies it to the running device. Every call is synchronous
// over the D-Bus client it is given (not owned) and touches no state of its own.
class CDBusNMConnectionSettings
{
public:
    explicit CDBusNMConnectionSettings(const CDBusClient& client) : m_client(client) {}
    CDBusNMConnectionSettings(const CDBusNMConnectionSettings&) = delete;
    CDBusNMConnectionSettings& operator=(const CDBusNMConnectionSettings&) = delete;

    // Makes the device's connection carry the search domains, the DNS servers of
    // each family (when given) and, where both address and mask of a family are
    // given, that address; then reapplies the connection to the device. The device
    // is made managed first (and stays managed). 0 without reapplying for a
    // connection without a "connection" group; the status of the first failed step
    // otherwise.
    [[nodiscard]] long SetInterfaceConfig(const std::string& interfaceName, const std::string& devicePath,
                                          const std::set<std::string>& domains, const CIPAddrList& ipv4Servers,
                                          const CIPAddrList& ipv6Servers, const CIPAddr* ipv4Address,
                                          const CIPAddr* ipv4Mask, const CIPAddr* ipv6Address,
                                          const CIPAddr* ipv6Mask) const;
    // The "dns-search" and "domains" entries of the "ipv4" and "ipv6" groups of every
    // active connection; connections that cannot be read are passed over.
    // DBUSNMHELPER_ERROR_DEVICE_NOT_FOUND when the active connections cannot be read.
    [[nodiscard]] long getAllSearchDomains(std::set<std::string>& domains) const;
    // The "ipv4" (ipv6 false) or "ipv6" group of connection settings rewritten:
    // the address appended (method "manual") when address and mask are given, the
    // method is not "disabled" and the group has "addresses"; "dns-search" set to the
    // domains; with servers, "dns-priority" 50 and "dns" the servers of the group's
    // family. Null when the group is to be left out: method "link-local" or
    // "disabled", or "addresses" of the wrong type.
    GVariantPtr updateConnectionConfig(GVariant* group, const std::set<std::string>& domains,
                                       const CIPAddrList& servers, const CIPAddr* address, const CIPAddr* mask,
                                       bool ipv6) const;

private:
    // The "Connection" of an active connection, then its "GetSettings" reply.
    [[nodiscard]] long getConnectionSettings(const std::string& activeConnectionPath, GVariantPtr& settings) const;

    const CDBusClient& m_client;
};
