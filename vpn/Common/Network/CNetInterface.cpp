/*
 * Answers questions about the host's interfaces from one central read: getInterfacesInternal walks
 * the getifaddrs list and turns each usable address into an IFACE. getInterfaces puts the optional
 * m_cache in front of it, and EnumerateInterfaces converts the result into caller records, with
 * DNS data on request. Lookups by address search those records for a name or mask, and the gateway
 * and DHCP queries then use that name as the key into the route table or NetworkManager. The unit
 * throughout is the address, not the device: an interface with two addresses appears twice.
 */
#include "Common/Network/CNetInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "Common/Foundation/Utility/OsVersionInfo.h"
#include "Common/Foundation/Utility/SafeString.h"
#include "Common/Network/CDhcpLeaseReader.h"
#include "Common/Network/CRouteTableReader.h"
#include "Common/Network/IDNSConfigSanitizer.h"
#include "Common/Network/INetworkManagerQueries.h"
#include "StatusCodes.h"

namespace
{
const char kIPv4Routes[] = "/proc/net/route";
const char kIPv6Routes[] = "/proc/net/ipv6_route";
// Only the presence of this file is tested; its content is not read.
const char kDhclientPid[] = "/var/run/dhclient.pid";
// Length of an Ethernet hardware address; sa_data in the ioctl reply is larger, so the conversion
// has to be told where to stop.
constexpr unsigned kMacBytes = 6;

// A descriptor closed when it goes out of scope.
class ScopedSocket
{
public:
    // The socket carries no traffic and serves only as a handle for interface ioctls or as a probe
    // for family support. SOCK_CLOEXEC keeps it from leaking into programs the process executes.
    explicit ScopedSocket(int family) : m_fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~ScopedSocket()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor number twice, and the second close could hit an
    // unrelated file that had reused the number.
    ScopedSocket(const ScopedSocket&) = delete;
    ScopedSocket& operator=(const ScopedSocket&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Lets unique_ptr release the whole getifaddrs list with one freeifaddrs call on every return
// path.
struct IfaddrsDeleter
{
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// Must run before each ioctl, because the reply overwrites the union that follows the name. The
// copy is bounded by IFNAMSIZ (16 on Linux), which leaves 15 characters for the name and one for
// the terminator.
void prepareRequest(ifreq& request, const std::string& name)
{
    std::memset(&request, 0, sizeof(request));
    safe_strlcpyA(request.ifr_name, name.c_str(), IFNAMSIZ);
}

// Relies on sysfs giving an interface a "device" entry only when a device backs it: a PCI card
// eth0 has /sys/class/net/eth0/device, while lo has none.
bool hasDeviceEntry(const std::string& name)
{
    std::error_code error;
    // Any failure other than absence also counts as not physical.
    return std::filesystem::exists("/sys/class/net/" + name + "/device", error) && !error;
}
} // namespace

// Taking the address of m_defaultNetworkManager is valid here because it is declared before
// m_pNetworkManager and so is already constructed. The caller's sanitizer and query source must
// outlive this object, which keeps the bare pointers.
CNetInterface::CNetInterface(long& result, IDNSConfigSanitizer* sanitizer, INetworkManagerQueries* networkManager)
    : m_pSanitizer(sanitizer), m_pNetworkManager(networkManager != nullptr ? networkManager : &m_defaultNetworkManager)
{
    result = 0;
}

bool CNetInterface::isLoopbackIf(const IFACE& iface)
{
    return (iface.flags & IFF_LOOPBACK) != 0;
}

// Builds one IFACE per usable address. Failing to get the list or the IPv4 socket ends the call
// with an empty list, whereas a bad single entry is logged and skipped so that the other addresses
// are still reported.
long CNetInterface::getInterfacesInternal(std::list<IFACE>& interfaces, bool skipLoopback) const
{
    interfaces.clear();
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "getifaddrs", static_cast<unsigned>(NETINTERFACE_ERROR_UNEXPECTED), nullptr,
                            "errno=%s", std::strerror(errno));
        return NETINTERFACE_ERROR_UNEXPECTED;
    }
    // Takes ownership at once, so the early returns below also free the list. The entries and
    // their names stay valid until this goes out of scope.
    const std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
    // One IPv4 datagram socket serves the ioctls for all entries, IPv6 ones included, since the
    // hardware address request goes by interface name and not by address family.
    const ScopedSocket socket4(AF_INET);
    if (!socket4.valid())
    {
        VQC_LOG_RETURN_CODE('E', "socket AF_INET", static_cast<unsigned>(NETINTERFACE_ERROR_UNEXPECTED), nullptr,
                            "errno=%s", std::strerror(errno));
        return NETINTERFACE_ERROR_UNEXPECTED;
    }
    // The temporary socket is closed again at the end of this statement; only the answer is kept,
    // and without IPv6 support the AF_INET6 entries are passed over.
    const bool ipv6Available = ScopedSocket(AF_INET6).valid();

    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next)
    {
        // getifaddrs may report an interface without an address, so these pointers have to be
        // checked before sa_family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr || entry->ifa_name == nullptr)
        {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        // Also drops the AF_PACKET entries that getifaddrs lists on Linux for link-level data; the
        // MAC address is fetched by ioctl further down instead.
        if (family != AF_INET && !(family == AF_INET6 && ipv6Available))
        {
            continue;
        }
        // Both flags are required: an interface that is administratively up but not running is
        // left out, and every lookup by address then reports its address as not found.
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_RUNNING) == 0 ||
            (skipLoopback && (entry->ifa_flags & IFF_LOOPBACK) != 0))
        {
            continue;
        }
        IFACE iface;
        iface.name = entry->ifa_name;
        iface.index = if_nametoindex(entry->ifa_name);
        iface.flags = entry->ifa_flags;
        if (iface.address.setIPAddress(*entry->ifa_addr) != 0)
        {
            VQC_LOG_DEBUG('W', "invalid address for interface %s", iface.name.c_str());
            continue;
        }
        // A point-to-point link without a destination address is kept with peerAddress unset, but
        // one whose destination cannot be converted is dropped.
        if ((entry->ifa_flags & IFF_POINTOPOINT) != 0 && entry->ifa_dstaddr != nullptr &&
            iface.peerAddress.setIPAddress(*entry->ifa_dstaddr) != 0)
        {
            VQC_LOG_DEBUG('W', "invalid PPP destination address for interface %s address %s", iface.name.c_str(),
                          iface.address.getIPAddrStr());
            continue;
        }
        ifreq request;
        if (family == AF_INET6)
        {
            // The IPv6 mask comes straight from the getifaddrs entry, because SIOCGIFNETMASK
            // answers for IPv4 only.
            if (iface.netmask.setIPAddress(*entry->ifa_netmask) != 0)
            {
                VQC_LOG_DEBUG('W', "invalid mask for interface %s address %s", iface.name.c_str(),
                              iface.address.getIPAddrStr());
                continue;
            }
        }
        else
        {
            prepareRequest(request, iface.name);
            if (ioctl(socket4.get(), SIOCGIFNETMASK, &request) != 0)
            {
                VQC_LOG_RETURN_CODE('W', "ioctl SIOCGIFNETMASK", static_cast<unsigned>(errno), nullptr,
                                    "failed to retrieve mask for interface %s (address %s): %s", iface.name.c_str(),
                                    iface.address.getIPAddrStr(), std::strerror(errno));
                continue;
            }
            if (iface.netmask.setIPAddress(request.ifr_netmask) != 0)
            {
                VQC_LOG_DEBUG('W', "invalid mask for interface %s address %s", iface.name.c_str(),
                              iface.address.getIPAddrStr());
                continue;
            }
        }
        // Prepared again because the netmask reply of the IPv4 branch sits in the same union; in
        // the IPv6 branch this is the first initialization of request.
        prepareRequest(request, iface.name);
        // A missing hardware address does not discard the entry: it is still added, with
        // hardwareAddress empty and physical false.
        if (ioctl(socket4.get(), SIOCGIFHWADDR, &request) != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ioctl SIOCGIFHWADDR", static_cast<unsigned>(errno), nullptr, "errno=%s",
                                std::strerror(errno));
        }
        else
        {
            convertMacCharArrayToTstring(reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data), kMacBytes,
                                         iface.hardwareAddress);
            iface.physical = hasDeviceEntry(iface.name);
        }
        interfaces.push_back(std::move(iface));
    }
    return 0;
}

// Without caching each call reads the kernel afresh. With caching the first call fills m_cache and
// later ones copy from it, so changes stay invisible until ClearCachedAdapterAddresses. On a
// failed cached read the caller's list keeps its previous content, while a failed uncached read
// leaves it empty.
long CNetInterface::getInterfaces(std::list<IFACE>& interfaces, bool skipLoopback)
{
    if (!m_bUseCachedAdapterAddresses)
    {
        const long result = getInterfacesInternal(interfaces, skipLoopback);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CNetInterface::getInterfacesInternal", static_cast<unsigned>(result), nullptr,
                                nullptr);
        }
        return result;
    }
    // Empty doubles as "not read yet", so a host with no usable address is queried again on every
    // call.
    if (m_cache.empty())
    {
        // Loopback entries are always cached, whatever this caller asked for, so that one cache
        // can serve both kinds of request; the filter is applied to the copy below.
        const long result = getInterfacesInternal(m_cache, false);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CNetInterface::getInterfacesInternal", static_cast<unsigned>(result), nullptr,
                                nullptr);
            m_cache.clear();
            return result;
        }
    }
    interfaces = m_cache;
    if (skipLoopback)
    {
        interfaces.remove_if(isLoopbackIf);
    }
    return 0;
}

void CNetInterface::ClearCachedAdapterAddresses()
{
    if (m_bUseCachedAdapterAddresses)
    {
        m_cache.clear();
    }
}

// Produces one record per address, in the order getInterfaces returned them. Lookups that need no
// DNS data pass withDns as false, which spares a NetworkManager query for each address.
long CNetInterface::EnumerateInterfaces(std::vector<CInterfaceInfo>& records, bool withDns, bool skipLoopback,
                                        bool /*unused*/)
{
    records.clear();
    std::list<IFACE> interfaces;
    const long result = getInterfaces(interfaces, skipLoopback);
    if (result != 0)
    {
        return result;
    }
    for (const IFACE& iface : interfaces)
    {
        CInterfaceInfo record;
        record.reserved = true;
        // The record's name is cut to MAX_NAME_LENGTH characters, while the DNS query below uses
        // the full name.
        record.name = iface.name.substr(0, MAX_NAME_LENGTH);
        record.address = iface.address;
        record.hardwareAddress = iface.hardwareAddress;
        record.physical = iface.physical;
        // Only the prefix length is stored, so GetAssociatedIPMask has to rebuild the mask from
        // it.
        record.prefixLength = iface.netmask.getPrefixLength();
        (iface.address.isIPv6() ? record.ipv6Index : record.ipv4Index) = iface.index;
        record.pointToPoint = (iface.flags & IFF_POINTOPOINT) != 0;
        if (withDns)
        {
            // A DNS failure is logged and the record is still returned, so a result of 0 does not
            // promise that DNS data were obtained. ADDR_FAMILY_ANY asks for servers of both
            // families, whichever family this record's address has.
            const long dns = getDnsConfiguration(iface.name, ADDR_FAMILY_ANY, record.dnsDomain, record.dnsServers);
            if (dns != 0)
            {
                VQC_LOG_RETURN_CODE('W', "CNetInterface::getDnsConfiguration", static_cast<unsigned>(dns),
                                    iface.name.c_str(), nullptr);
            }
        }
        records.push_back(std::move(record));
    }
    return 0;
}

long CNetInterface::GetAssociatedInterfaceName(const CIPAddr& address, std::string& name)
{
    std::vector<CInterfaceInfo> records;
    const long result = EnumerateInterfaces(records, false, true, true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterface::EnumerateInterfaces", static_cast<unsigned>(result), nullptr, nullptr);
        return result;
    }
    for (const CInterfaceInfo& record : records)
    {
        if (record.address == address)
        {
            name = record.name;
            return 0;
        }
    }
    return NETINTERFACE_ERROR_IP_ADDRESS_NOT_FOUND;
}

long CNetInterface::GetAssociatedInterfaceName(unsigned long index, std::string& name) const
{
    name.clear();
    // IF_NAMESIZE already counts the terminating null, so the buffer needs no extra byte.
    char buffer[IF_NAMESIZE] = {};
    if (if_indextoname(static_cast<unsigned>(index), buffer) == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "::if_indextoname", static_cast<unsigned>(errno), nullptr, "index %lu", index);
        return NETINTERFACE_ERROR_UNEXPECTED;
    }
    name = buffer;
    return 0;
}

// Finds the address as GetAssociatedInterfaceName does, then expands the stored prefix length in
// the address's own family: a prefix of 24 on an IPv4 address stands for 255.255.255.0.
long CNetInterface::GetAssociatedIPMask(const CIPAddr& address, CIPAddr& mask)
{
    std::vector<CInterfaceInfo> records;
    const long result = EnumerateInterfaces(records, false, true, true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterface::EnumerateInterfaces", static_cast<unsigned>(result), nullptr, nullptr);
        return result;
    }
    for (const CInterfaceInfo& record : records)
    {
        if (!(record.address == address))
        {
            continue;
        }
        long set = 0;
        if (address.isIPv6())
        {
            const in6_addr bytes = CIPAddr::ConvertPrefixLengthToIPv6Mask(record.prefixLength);
            set = mask.setIPAddress(&bytes, sizeof(bytes));
        }
        else
        {
            const unsigned bytes = CIPAddr::ConvertPrefixLengthToIPv4Mask(record.prefixLength);
            set = mask.setIPAddress(&bytes, sizeof(bytes));
        }
        if (set != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CIPAddr::setIPAddress", static_cast<unsigned>(set), nullptr, nullptr);
        }
        return set;
    }
    return NETINTERFACE_ERROR_IP_ADDRESS_NOT_FOUND;
}

// Tries NetworkManager first and falls back to the resolver configuration, which belongs to the
// whole host and not to this interface. That is why the sanitizer runs on the fallback data only.
long CNetInterface::getDnsConfiguration(const std::string& interfaceName, ADDR_FAMILY family, std::string& domain,
                                        std::vector<CIPAddr>& servers) const
{
    domain.clear();
    servers.clear();
    long result = m_pNetworkManager->GetDNSConfig(interfaceName, family, domain, servers);
    if (result == 0)
    {
        return 0;
    }
    VQC_LOG_RETURN_CODE('W', "CDBusNMHelper::GetDNSConfig", static_cast<unsigned>(result), nullptr, "interface %s",
                        interfaceName.c_str());
    // An empty configuration is a real answer about this device. Falling through here would credit
    // it with the host's global servers. Whatever domain the query filled in is kept.
    if (result == DBUSNMHELPER_ERROR_EMPTY_CONFIG)
    {
        servers.clear();
        return 0;
    }
    result = GetGlobalDnsConfiguration(servers, domain);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterface::GetGlobalDnsConfiguration", static_cast<unsigned>(result), nullptr,
                            nullptr);
        return result;
    }
    if (m_pSanitizer != nullptr)
    {
        // The sanitizer's failure becomes the result of the whole call, though servers and domain
        // may already hold data; callers must check the code before using them.
        result = m_pSanitizer->SanitizeInterfaceGlobalDNSConfig(interfaceName, servers, domain);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "IDNSConfigSanitizer::SanitizeInterfaceGlobalDNSConfig",
                                static_cast<unsigned>(result), nullptr, nullptr);
        }
    }
    return result;
}

// Loads the resolver configuration into a private state, so the process-wide resolver state is
// neither used nor changed. Both outputs are cleared first and remain empty if initialization
// fails.
long CNetInterface::GetGlobalDnsConfiguration(std::vector<CIPAddr>& servers, std::string& domain) const
{
    servers.clear();
    domain.clear();
    struct __res_state state;
    // Gives res_ninit, and the res_nclose after a failure, known contents to work on instead of
    // leftover stack bytes.
    std::memset(&state, 0, sizeof(state));
    if (res_ninit(&state) != 0)
    {
        res_nclose(&state);
        return NETINTERFACE_ERROR_NOT_INITIALIZED;
    }
    // MAXNS is the capacity of both server arrays, so the second condition keeps i inside them
    // whatever nscount says.
    for (int i = 0; i < state.nscount && i < MAXNS; ++i)
    {
        CIPAddr server;
        // Starts as an error so that a slot holding neither an IPv4 entry nor an extension pointer
        // is logged and skipped, not added as an empty address.
        long result = IPADDR_ERROR_BAD_PARAMETER;
        if (state.nsaddr_list[i].sin_family == AF_INET)
        {
            result = server.setIPAddress(reinterpret_cast<const sockaddr&>(state.nsaddr_list[i]));
        }
        else if (state._u._ext.nsaddrs[i] != nullptr)
        {
            // glibc keeps IPv6 name servers apart, as pointers in the extension block at the same
            // index, because the sockaddr_in slots of nsaddr_list are too small for them.
            result = server.setIPAddress(reinterpret_cast<const sockaddr&>(*state._u._ext.nsaddrs[i]));
        }
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CIPAddr", static_cast<unsigned>(result), nullptr, "name server %d", i);
            continue;
        }
        servers.push_back(server);
    }
    domain = state.defdname;
    // Has to follow the loop, since closing the state can release the IPv6 entries that it reads.
    res_nclose(&state);
    return 0;
}

// Resolves the index to a name, because these ioctls select the interface by name, then changes
// the one flag by reading, modifying and writing. An interface already in the wanted state gets
// the same flags written back and the call returns 0.
long CNetInterface::enableInterface(unsigned long index, bool up) const
{
    const ScopedSocket socket4(AF_INET);
    if (!socket4.valid())
    {
        VQC_LOG_RETURN_CODE('E', "socket AF_INET", static_cast<unsigned>(NETINTERFACE_ERROR_UNEXPECTED), nullptr,
                            "failed to create AF_INET socket: %s", std::strerror(errno));
        return NETINTERFACE_ERROR_UNEXPECTED;
    }
    std::string name;
    const long result = GetAssociatedInterfaceName(index, name);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterface::GetAssociatedInterfaceName", static_cast<unsigned>(result), nullptr,
                            nullptr);
        return result;
    }
    ifreq request;
    prepareRequest(request, name);
    bool done = ioctl(socket4.get(), SIOCGIFFLAGS, &request) == 0;
    if (done)
    {
        // SIOCSIFFLAGS takes the complete flag word, so the other bits must be carried over. For
        // example 0x1003 (up, broadcast, multicast) becomes 0x1002 when switching down. The cast
        // returns the int result to the short field.
        request.ifr_flags = static_cast<short>(up ? request.ifr_flags | IFF_UP : request.ifr_flags & ~IFF_UP);
        done = ioctl(socket4.get(), SIOCSIFFLAGS, &request) == 0;
    }
    // Reached when either ioctl fails; if the flags could not be read, nothing has been written.
    if (!done)
    {
        VQC_LOG_RETURN_CODE('E', "ioctl SIOCGIFFLAGS", static_cast<unsigned>(errno), nullptr,
                            "ioctl SIOCSIFFLAGS for interface %s failed: %s", name.c_str(), std::strerror(errno));
        return NETINTERFACE_ERROR_UNEXPECTED;
    }
    return 0;
}

long CNetInterface::EnableInterface(unsigned long index) const
{
    return enableInterface(index, true);
}

long CNetInterface::DisableInterface(unsigned long index) const
{
    return enableInterface(index, false);
}

// Goes through getInterfaces, so with caching enabled it reports the links as they were when the
// cache was filled.
long CNetInterface::enumeratePPPInterfaces(std::vector<PPP_INTERFACE_INFO>& links)
{
    links.clear();
    std::list<IFACE> interfaces;
    const long result = getInterfaces(interfaces, true);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterface::getInterfaces", static_cast<unsigned>(result), nullptr, nullptr);
        return result;
    }
    for (const IFACE& iface : interfaces)
    {
        // The flag alone is not enough: a point-to-point interface for which the kernel gave no
        // destination has an unset peer and is left out.
        if ((iface.flags & IFF_POINTOPOINT) != 0 && !iface.peerAddress.isZero())
        {
            links.push_back(PPP_INTERFACE_INFO{iface.address, iface.peerAddress});
        }
    }
    return 0;
}

long CNetInterface::GetPrimaryGatewayAddress(ADDR_FAMILY /*family*/, CIPAddr& /*gateway*/) const
{
    return NETINTERFACE_ERROR_NOT_IMPLEMENTED;
}

long CNetInterface::GetPrimaryInterfaceIndex(ADDR_FAMILY /*family*/, unsigned& /*index*/)
{
    return NETINTERFACE_ERROR_NOT_IMPLEMENTED;
}

// Works in two steps: the address is mapped to an interface name, then the route table of the same
// family is searched for that name's default route. The gateway is reset first, so an early return
// cannot leave a stale one behind.
long CNetInterface::GetGatewayAddress(const CIPAddr& interfaceAddress, CIPAddr& gateway)
{
    gateway.setDefaultValues();
    // Answered before the name lookup, so a link-local address yields 0 even when no interface
    // holds it.
    if (interfaceAddress.IsLinkLocalAddress())
    {
        return 0;
    }
    std::string name;
    long result = GetAssociatedInterfaceName(interfaceAddress, name);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterface::GetAssociatedInterfaceName", static_cast<unsigned>(result), nullptr,
                            nullptr);
        return result;
    }
    const bool ipv6 = interfaceAddress.isIPv6();
    std::ifstream routes(ipv6 ? kIPv6Routes : kIPv4Routes);
    if (!routes)
    {
        VQC_LOG_RETURN_CODE('E', "ifstream", static_cast<unsigned>(NETINTERFACE_ERROR_ROUTE_FILE_OPEN_FAILED), nullptr,
                            "%s", ipv6 ? kIPv6Routes : kIPv4Routes);
        return NETINTERFACE_ERROR_ROUTE_FILE_OPEN_FAILED;
    }
    result = ipv6 ? CRouteTableReader::FindIPv6DefaultGateway(routes, name, gateway)
                  : CRouteTableReader::FindIPv4DefaultGateway(routes, name, gateway);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRouteTableReader", static_cast<unsigned>(result), nullptr, "interface %s",
                            name.c_str());
    }
    return result;
}

// Failures of the name lookup or of NetworkManager are only logged, because the lease file is
// searched by address and needs neither. Once the fallback starts, its result alone decides the
// return code.
long CNetInterface::GetDhcpServerAddress(const CIPAddr& interfaceAddress, CIPAddr& server)
{
    server.setDefaultValues();
    if (interfaceAddress.isIPv6())
    {
        return NETINTERFACE_ERROR_IPV6_NOT_SUPPORTED;
    }
    std::string name;
    const long named = GetAssociatedInterfaceName(interfaceAddress, name);
    if (named != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CNetInterface::GetAssociatedInterfaceName", static_cast<unsigned>(named), nullptr,
                            nullptr);
    }
    else
    {
        std::string text;
        const long asked = m_pNetworkManager->GetDHCP4ServerAddress(name, text);
        // NetworkManager delivers text, so success needs both a 0 from the query and a string that
        // converts to an address; otherwise the lease file is tried.
        if (asked == 0 && server.setIPAddress(text.c_str()) == 0)
        {
            return 0;
        }
        VQC_LOG_RETURN_CODE('W', "CDBusNMHelper::GetDHCP4ServerAddress", static_cast<unsigned>(asked), nullptr,
                            asked == 0 ? "invalid IP address %s" : "%s", text.c_str());
        // Clears anything the failed conversion may have left, since the returns below hand server
        // back without setting it again.
        server.setDefaultValues();
    }
    if (!IsOs_LINUX_RedHat() && !IsOs_LINUX_Ubuntu())
    {
        return NETINTERFACE_ERROR_NOT_IMPLEMENTED;
    }
    // Without the pid file the lease files are not consulted, even if one is present on disk.
    if (!fileExists(kDhclientPid))
    {
        return NETINTERFACE_ERROR_NOT_APPLICABLE;
    }
    const long result = getDhcpServerFromDhcpLeaseFile(interfaceAddress, server);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CNetInterface::getDhcpServerFromDhcpLeaseFile", static_cast<unsigned>(result),
                            nullptr, nullptr);
    }
    return result;
}

// Can be called directly, so it checks the distribution itself and does not rely on
// GetDhcpServerAddress having done so. It does not look at the pid file.
long CNetInterface::getDhcpServerFromDhcpLeaseFile(const CIPAddr& interfaceAddress, CIPAddr& server) const
{
    server.setDefaultValues();
    std::vector<const char*> candidates;
    if (IsOs_LINUX_RedHat())
    {
        candidates = {"/var/lib/dhclient/dhclient.leases"};
    }
    else if (IsOs_LINUX_Ubuntu())
    {
        candidates = {"/var/lib/dhcp/dhclient.leases", "/var/lib/dhcp3/dhclient.leases"};
    }
    else
    {
        return NETINTERFACE_ERROR_NOT_IMPLEMENTED;
    }
    const char* path = nullptr;
    // Order matters: the first existing file wins, and the second is not tried even if the first
    // holds no lease for the address.
    for (const char* candidate : candidates)
    {
        if (fileExists(candidate))
        {
            path = candidate;
            break;
        }
    }
    if (path == nullptr)
    {
        VQC_LOG_DEBUG('W', "Could not find the DHCP lease file.");
        return NETINTERFACE_ERROR_UNEXPECTED;
    }
    // Opening can still fail after the existence check, for instance for lack of read permission,
    // hence the separate test.
    std::ifstream leases(path);
    if (!leases)
    {
        VQC_LOG_RETURN_CODE('E', "ifstream", static_cast<unsigned>(errno), nullptr, "%s", std::strerror(errno));
        return NETINTERFACE_ERROR_UNEXPECTED;
    }
    return CDhcpLeaseReader::FindServer(leases, path, interfaceAddress, server);
}

long CNetInterface::extractIPAddrFromString(const std::string& line, const std::string& key,
                                            const std::string& terminator, CIPAddr& address) const
{
    return CDhcpLeaseReader::ExtractIPAddrFromString(line, key, terminator, address);
}
