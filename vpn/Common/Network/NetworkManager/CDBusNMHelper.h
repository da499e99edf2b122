#pragma once

#include <gio/gio.h>

#include <chrono>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "Common/Foundation/IP/AddrFamily.h"
#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/IP/CIPAddrList.h"
#include "Common/Network/NetworkManager/CDBusClient.h"
#include "Common/Network/NetworkManager/CDBusNMChangeWatch.h"
#include "Common/Network/NetworkManager/CDBusNMConnectionSettings.h"
#include "Common/Network/NetworkManager/GLibPointers.h"

// The NetworkManager client on the system bus (through DBUS_SYSTEM_BUS_ADDRESS
// when set). It answers three kinds of question:
//   - read-only queries: NetworkManager's version, an interface's device, its DNS
//     servers and domain, the DHCPv4 server that leased its address;
//   - SetInterfaceConfig: writes DNS servers, search domains and optionally one
//     more address per family into an interface's connection and reapplies it to
//     the running device (CDBusNMConnectionSettings, which it owns);
//   - the change watch (CDBusNMChangeWatch, which it owns): a thread of its own,
//     with its own GLib main context, that receives NetworkManager's
//     "PropertiesChanged" signals and calls the registered callbacks when one means
//     a DNS change (at most once per 2 s).
// Construction makes no D-Bus call. Every query and write is synchronous, opens
// its own proxies (nothing is cached) and touches no state of the object, so
// one object may serve several threads; a service that is not running makes
// every call fail and the operation report its failure status.
class CDBusNMHelper
{
public:
    // (sender, object path, interface name, signal name, parameters): the signal's
    // data; the parameters are borrowed for the call.
    using DnsChangeCallback = CDBusNMChangeWatch::DnsChangeCallback;
    // The steady clock the debounce of the change watch reads.
    using Clock = CDBusNMChangeWatch::Clock;

    // Proxies neither load properties nor connect signals nor start the service.
    static const GDBusProxyFlags sm_ProxyFlags;
    // Changes closer together than this are reported once.
    static constexpr std::chrono::seconds DNS_CHANGE_INTERVAL = CDBusNMChangeWatch::DNS_CHANGE_INTERVAL;

    explicit CDBusNMHelper(Clock clock = std::chrono::steady_clock::now);
    // Stops the change watch first.
    virtual ~CDBusNMHelper();
    CDBusNMHelper(const CDBusNMHelper&) = delete;
    CDBusNMHelper& operator=(const CDBusNMHelper&) = delete;

    // True when NetworkManager's "Version" is at least version (numbers separated by
    // "." or ","; missing numbers count as 0): "1.22" passes 1.22 and 1.22.10, not
    // 1.20.4. False for an empty version or an unreadable "Version".
    bool IsVersionHigherThan(const std::string& version) const;
    // The device object of an interface name: "GetDeviceByIpIface", else the first
    // of "GetDevices" whose "IpInterface" is the name. Empty when none (or "/").
    std::string getDevicePath(const std::string& interfaceName) const;
    // The text of the DHCPv4 option "dhcp_server_identifier", else "next_server", of
    // the interface's device. DBUSNMHELPER_ERROR_BAD_PARAMETER for an empty name,
    // DBUSNMHELPER_ERROR_DEVICE_NOT_FOUND without a device,
    // DBUSNMHELPER_ERROR_NO_VALID_CONFIG without options or without either text.
    [[nodiscard]] long GetDHCP4ServerAddress(const std::string& interfaceName, std::string& server) const;
    // The interface's DNS servers (IPv4 before IPv6, each in NetworkManager's order)
    // and domain (IPv4's first) for family 0 (both), 1 or 2; other families ask for
    // neither. For family 0 one family's failure is only logged while the other
    // succeeds. 0 also without a domain; DBUSNMHELPER_ERROR_EMPTY_CONFIG when the
    // device has no server; DBUSNMHELPER_ERROR_BAD_PARAMETER, _DEVICE_NOT_FOUND or
    // the failing family's status otherwise.
    [[nodiscard]] long GetDNSConfig(const std::string& interfaceName, ADDR_FAMILY family, std::string& domain,
                                    std::vector<CIPAddr>& servers) const;
    // One family (1 or 2) of a device: its servers appended, its domain the first of
    // "Searches", else of "Domains". DBUSNMHELPER_ERROR_BAD_PARAMETER,
    // _NO_VALID_CONFIG (no configuration object), _GET_PROPERTY_NAMESERVERS or
    // _GET_PROPERTY_DOMAIN.
    [[nodiscard]] long getDNSConfigInternal(const std::string& devicePath, ADDR_FAMILY family, std::string& domain,
                                            std::vector<CIPAddr>& servers) const;
    // The interface name behind a device, active-connection or IPv4/IPv6
    // configuration object; empty (and logged) when it cannot be found.
    std::string GetDeviceNameForObjectPath(const std::string& objectPath) const;

    // Makes the interface's connection carry the DNS servers of each family (when
    // given), the search domains {domain, searchDomains, "~.", the search domains of
    // every active connection} and, where both address and mask of a family are
    // given, that address; then reapplies the connection to the device. Needs
    // NetworkManager 1.22 with per-interface DNS (DBUSNMHELPER_ERROR_NOT_SUPPORTED
    // otherwise). DBUSNMHELPER_ERROR_BAD_PARAMETER for an empty name; 0 without
    // reapplying for a connection without a "connection" group; the status of the
    // first failed step otherwise (a device made managed stays managed).
    [[nodiscard]] long SetInterfaceConfig(const std::string& interfaceName, const std::string& domain,
                                          const std::list<std::string>& searchDomains, const CIPAddrList& ipv4Servers,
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

    // Appends a copy; call it while the watch is stopped. Callbacks run on the watch
    // thread in registration order and must not block for long.
    void AddDnsChangeCallback(const DnsChangeCallback& callback);
    // Starts the watch unless one is starting or running, and returns once its
    // thread has subscribed to NetworkManager's signals or failed to (logged); a
    // change after the return is seen. Changes within 2 s of the construction are
    // not reported.
    void StartNetworkChangeWatch();
    // Ends the watch thread and waits for it (never while a callback runs), cancels
    // the subscriptions and empties the callback list. Nothing without a watch. Not
    // to be called from a callback, which runs on the thread it waits for.
    void StopNetworkChangeWatch();
    // The change rule: true, and the time of the last change set to now, when the
    // signal parameters name the DNS manager, an active connection's "Id", or an
    // IPv4/IPv6 configuration's "Nameservers", "Domains" or "Searches", and the last
    // reported change is at least 2 s old.
    bool isDnsConfigChanged(GVariant* parameters);

private:
    // Reads a property that must be an object path other than "/"; empty otherwise.
    std::string getObjectPathProperty(const std::string& objectPath, const char* interfaceName,
                                      const char* property) const;
    // The "IpInterface" of a device, empty (and logged) when it cannot be read.
    std::string getDeviceInterfaceName(const char* devicePath) const;

    CDBusClient m_client;
    CDBusNMConnectionSettings m_connectionSettings;
    CDBusNMChangeWatch m_watch;
};
