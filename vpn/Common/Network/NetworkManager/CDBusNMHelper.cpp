/*
 * Answers questions about NetworkManager's devices and connections over the system D-Bus, and
 * prepares DNS settings to be written to one interface. A query usually starts from an interface
 * name, finds the device object, follows an object-path property to a configuration object, and
 * unpacks a typed GVariant there. Each reply's type is checked before it is unpacked, because
 * GLib's getters require the right type. Writes first pass a version and DNS mode check, then
 * collect the domains and go to the connection settings object. The change watch is only forwarded
 * to, and the destructor stops it.
 */
#include "Common/Network/NetworkManager/CDBusNMHelper.h"

#include <netinet/in.h>

#include <cstring>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/Version.h"
#include "Common/Network/NetworkManager/NetworkManagerNames.h"
#include "StatusCodes.h"

namespace names = NetworkManagerNames;

namespace
{
// These path fragments let GetDeviceNameForObjectPath tell the kind of an object from its path
// alone, without asking the service.
const char kDevicesPath[] = "/org/freedesktop/NetworkManager/Devices/";
const char kActiveConnectionsPath[] = "/org/freedesktop/NetworkManager/ActiveConnection";
const char kIP4ConfigPath[] = "/org/freedesktop/NetworkManager/IP4Config/";
const char kIP6ConfigPath[] = "/org/freedesktop/NetworkManager/IP6Config/";
constexpr std::size_t kIPv6Bytes = 16;
// NetworkManager's routing domain that covers every name.
const std::string kRoutingDomain = "~.";
// Passed to IsVersionHigherThan, which accepts an equal version, so 1.22 itself is enough.
const char kMinimumVersion[] = "1.22";
// The device lines of getDeviceInterfaceName are those of the lookup it serves.
const char kNameLookup[] = "GetDeviceNameForObjectPath";

// Matches anywhere in the text, not just at its start.
bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The first string of an "as" value; empty for anything else.
std::string firstString(GVariant* array)
{
    // The order of the tests matters: null first, then the type, since counting children is valid
    // only for a container. The count must be checked because asking for child 0 of an empty array
    // is an error in GLib.
    if (array == nullptr || !g_variant_is_of_type(array, G_VARIANT_TYPE_STRING_ARRAY) ||
        g_variant_n_children(array) == 0)
    {
        return {};
    }
    const GVariantPtr first(g_variant_get_child_value(array, 0));
    // The returned text belongs to the child value, so it is copied into the result string before
    // the child's reference is dropped.
    return g_variant_get_string(first.get(), nullptr);
}

// The text a GVariant string can hold.
bool isText(const std::string& text)
{
    // The length is passed explicitly, so a string with an embedded NUL fails as well; with -1 the
    // check would stop at the NUL and accept the part before it.
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// A DNS server of an "Nameservers" element: u (IPv4, network byte order) or ay
// (exactly the 16 bytes of an IPv6 address). False for anything else.
bool serverOf(GVariant* element, bool ipv6, CIPAddr& server)
{
    // The element's type is not checked here. getDNSConfigInternal has already matched the whole
    // array against "au" or "aay" for the same family, and a new caller must do likewise.
    if (!ipv6)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = g_variant_get_uint32(element);
        return server.setIPAddress(reinterpret_cast<const sockaddr&>(address)) == 0;
    }
    gsize length = 0;
    // With an element size of 1 the length comes back in bytes. The pointer refers to the
    // element's own data and may be null for an empty array, so the length is tested before
    // anything is copied.
    const void* bytes = g_variant_get_fixed_array(element, &length, sizeof(guchar));
    if (length != kIPv6Bytes)
    {
        return false;
    }
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    std::memcpy(&address.sin6_addr, bytes, kIPv6Bytes);
    return server.setIPAddress(reinterpret_cast<const sockaddr&>(address)) == 0;
}
} // namespace

const GDBusProxyFlags CDBusNMHelper::sm_ProxyFlags =
    static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES | G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS |
                                 G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START);

// The connection settings keep a reference to m_client, so m_client has to stay declared before
// m_connectionSettings: it is then built first and destroyed last.
CDBusNMHelper::CDBusNMHelper(Clock clock)
    : m_client(names::SERVICE, G_BUS_TYPE_SYSTEM, sm_ProxyFlags), m_connectionSettings(m_client),
      m_watch(std::move(clock))
{
}

CDBusNMHelper::~CDBusNMHelper()
{
    // Runs while the members still exist, so the watch thread has ended before any of them is
    // destroyed.
    StopNetworkChangeWatch();
}

bool CDBusNMHelper::IsVersionHigherThan(const std::string& version) const
{
    if (version.empty())
    {
        return false;
    }
    GVariantPtr value;
    if (m_client.GetProperty(names::MANAGER_PATH, names::MANAGER, "Version", value) != 0 ||
        !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING))
    {
        return false;
    }
    // Both sides are split at the same separators and compared as versions, not as text; as text
    // "1.4" would sort after "1.22".
    const Version reported(g_variant_get_string(value.get(), nullptr), ".,");
    return reported.compare(Version(version, ".,")) >= 0;
}

std::string CDBusNMHelper::getDevicePath(const std::string& interfaceName) const
{
    // The name is about to become a GVariant string, which must be valid UTF-8; anything else is
    // treated as a name without a device.
    if (interfaceName.empty() || !g_utf8_validate(interfaceName.c_str(), -1, nullptr))
    {
        return {};
    }
    std::string path;
    GVariantPtr reply;
    if (m_client.CallMethod(names::MANAGER_PATH, names::MANAGER, "GetDeviceByIpIface",
                            g_variant_new("(s)", interfaceName.c_str()), reply) == 0 &&
        g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(o)")))
    {
        // "&o" lends a pointer into the reply instead of copying, so the path is copied while the
        // reply is still held.
        const gchar* found = nullptr;
        g_variant_get(reply.get(), "(&o)", &found);
        // A reply of "/" also ends the search: the device list is consulted only when the direct
        // call fails or returns another type. The last line then turns "/" into an empty string.
        path = found;
    }
    else if (m_client.CallMethod(names::MANAGER_PATH, names::MANAGER, "GetDevices", nullptr, reply) == 0 &&
             g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(ao)")))
    {
        // This format allocates an iterator that the caller must free. The loop therefore ends
        // through its condition rather than by returning, so that the free below is reached.
        GVariantIter* devices = nullptr;
        g_variant_get(reply.get(), "(ao)", &devices);
        const gchar* device = nullptr;
        while (path.empty() && g_variant_iter_next(devices, "&o", &device))
        {
            GVariantPtr name;
            // A device whose name cannot be read, or is not a string, is passed over and the
            // search goes on with the next one.
            if (m_client.GetProperty(device, names::DEVICE, "IpInterface", name) == 0 &&
                g_variant_is_of_type(name.get(), G_VARIANT_TYPE_STRING) &&
                interfaceName == g_variant_get_string(name.get(), nullptr))
            {
                path = device;
            }
        }
        g_variant_iter_free(devices);
    }
    return path == names::NO_OBJECT ? std::string() : path;
}

std::string CDBusNMHelper::getObjectPathProperty(const std::string& objectPath, const char* interfaceName,
                                                 const char* property) const
{
    GVariantPtr value;
    if (m_client.GetProperty(objectPath, interfaceName, property, value) != 0 ||
        !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH))
    {
        return {};
    }
    const std::string path = g_variant_get_string(value.get(), nullptr);
    // "/" stands for "no object" in NetworkManager's properties. Mapping it to empty gives callers
    // a single test for both an unset and an unreadable property.
    return path == names::NO_OBJECT ? std::string() : path;
}

long CDBusNMHelper::GetDHCP4ServerAddress(const std::string& interfaceName, std::string& server) const
{
    // Cleared before any check, so a failed call does not leave an earlier answer in the output.
    server.clear();
    if (interfaceName.empty())
    {
        return DBUSNMHELPER_ERROR_BAD_PARAMETER;
    }
    const std::string devicePath = getDevicePath(interfaceName);
    if (devicePath.empty())
    {
        return DBUSNMHELPER_ERROR_DEVICE_NOT_FOUND;
    }
    const std::string configPath = getObjectPathProperty(devicePath, names::DEVICE, "Dhcp4Config");
    GVariantPtr options;
    if (configPath.empty() || m_client.GetProperty(configPath, names::DHCP4_CONFIG, "Options", options) != 0 ||
        !g_variant_is_of_type(options.get(), G_VARIANT_TYPE_VARDICT))
    {
        return DBUSNMHELPER_ERROR_NO_VALID_CONFIG;
    }
    const gchar* text = nullptr;
    // The lookup fails both for a missing key and for a value that is not a string, and text then
    // stays null. On success it points into options, which must outlive the copy below.
    if (!g_variant_lookup(options.get(), "dhcp_server_identifier", "&s", &text))
    {
        VQC_LOG_DEBUG('W', "dhcp_server_identifier option not found.");
        if (!g_variant_lookup(options.get(), "next_server", "&s", &text))
        {
            VQC_LOG_DEBUG('E', "next_server option not found.");
        }
    }
    // Catches neither key being found as well as an empty value. An empty "dhcp_server_identifier"
    // counts as found, so "next_server" is not tried for it.
    if (text == nullptr || *text == '\0')
    {
        return DBUSNMHELPER_ERROR_NO_VALID_CONFIG;
    }
    server = text;
    return 0;
}

long CDBusNMHelper::GetDNSConfig(const std::string& interfaceName, ADDR_FAMILY family, std::string& domain,
                                 std::vector<CIPAddr>& servers) const
{
    domain.clear();
    servers.clear();
    if (interfaceName.empty())
    {
        return DBUSNMHELPER_ERROR_BAD_PARAMETER;
    }
    const std::string devicePath = getDevicePath(interfaceName);
    if (devicePath.empty())
    {
        return DBUSNMHELPER_ERROR_DEVICE_NOT_FOUND;
    }
    long result = 0;
    // Kept apart from result so that the IPv6 step can tell whether IPv4 succeeded. When both
    // families are asked for and IPv4 fails, result stays 0 until IPv6 fails too, and the status
    // returned is then IPv6's.
    long ipv4Result = 0;
    if (family == ADDR_FAMILY_ANY || family == ADDR_FAMILY_IPV4)
    {
        std::string ipv4Domain;
        ipv4Result = getDNSConfigInternal(devicePath, ADDR_FAMILY_IPV4, ipv4Domain, servers);
        if (ipv4Result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CDBusNMHelper::getDNSConfigInternal", static_cast<unsigned>(ipv4Result), nullptr,
                                "Unable to get IPv4 DNS config for interface %s", interfaceName.c_str());
            if (family == ADDR_FAMILY_IPV4)
            {
                result = ipv4Result;
            }
        }
        // Safe to take without looking at the status, since a failing family leaves its domain
        // empty. Its servers may already have been appended, though, when only the domain could
        // not be read.
        domain = ipv4Domain;
    }
    if (family == ADDR_FAMILY_ANY || family == ADDR_FAMILY_IPV6)
    {
        std::string ipv6Domain;
        const long ipv6Result = getDNSConfigInternal(devicePath, ADDR_FAMILY_IPV6, ipv6Domain, servers);
        if (ipv6Result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CDBusNMHelper::getDNSConfigInternal", static_cast<unsigned>(ipv6Result), nullptr,
                                "Unable to get IPv6 DNS config for interface %s", interfaceName.c_str());
            // An interface with IPv4 alone keeps its IPv4 answer.
            if (family == ADDR_FAMILY_IPV6 || ipv4Result != 0)
            {
                result = ipv6Result;
            }
        }
        if (domain.empty())
        {
            domain = ipv6Domain;
        }
    }
    if (result != 0)
    {
        return result;
    }
    // Also the outcome for a family value that matches neither branch: nothing was queried, so the
    // status is 0 and the list is empty.
    if (servers.empty())
    {
        VQC_LOG_DEBUG('W', "Unable to get any DNS server for interface %s", interfaceName.c_str());
        return DBUSNMHELPER_ERROR_EMPTY_CONFIG;
    }
    if (domain.empty())
    {
        VQC_LOG_DEBUG('W', "Unable to get DNS domain for interface %s", interfaceName.c_str());
    }
    return 0;
}

long CDBusNMHelper::getDNSConfigInternal(const std::string& devicePath, ADDR_FAMILY family, std::string& domain,
                                         std::vector<CIPAddr>& servers) const
{
    domain.clear();
    // ADDR_FAMILY_ANY is refused because one call reads one configuration object; GetDNSConfig
    // splits it into two calls.
    if (devicePath.empty() || (family != ADDR_FAMILY_IPV4 && family != ADDR_FAMILY_IPV6))
    {
        return DBUSNMHELPER_ERROR_BAD_PARAMETER;
    }
    const bool ipv6 = family == ADDR_FAMILY_IPV6;
    const char* configInterface = ipv6 ? names::IP6_CONFIG : names::IP4_CONFIG;
    const std::string configPath = getObjectPathProperty(devicePath, names::DEVICE, ipv6 ? "Ip6Config" : "Ip4Config");
    if (configPath.empty())
    {
        return DBUSNMHELPER_ERROR_NO_VALID_CONFIG;
    }
    GVariantPtr nameservers;
    // The expected type follows the family, an array of numbers for IPv4 and an array of byte
    // arrays for IPv6. serverOf relies on this check.
    if (m_client.GetProperty(configPath, configInterface, "Nameservers", nameservers) != 0 ||
        !g_variant_is_of_type(nameservers.get(), ipv6 ? G_VARIANT_TYPE("aay") : G_VARIANT_TYPE("au")))
    {
        return DBUSNMHELPER_ERROR_GET_PROPERTY_NAMESERVERS;
    }
    const gsize count = g_variant_n_children(nameservers.get());
    for (gsize index = 0; index < count; ++index)
    {
        const GVariantPtr element(g_variant_get_child_value(nameservers.get(), index));
        CIPAddr server;
        if (!serverOf(element.get(), ipv6, server))
        {
            VQC_LOG_DEBUG('W',
                          ipv6 ? "Failed to parse IPv6 DNS server, skip." : "Failed to parse IPv4 DNS server, skip.");
            // One unusable entry does not fail the family; the others are kept in their order.
            continue;
        }
        servers.push_back(server);
    }

    GVariantPtr searches;
    // An unreadable "Searches" is not an error, it only leads to "Domains". A failure is reported
    // only if that cannot be read either, while a "Domains" that is empty or of another type gives
    // success with an empty domain.
    if (m_client.GetProperty(configPath, configInterface, "Searches", searches) == 0)
    {
        domain = firstString(searches.get());
    }
    if (domain.empty())
    {
        GVariantPtr domains;
        if (m_client.GetProperty(configPath, configInterface, "Domains", domains) != 0)
        {
            return DBUSNMHELPER_ERROR_GET_PROPERTY_DOMAIN;
        }
        domain = firstString(domains.get());
    }
    return 0;
}

std::string CDBusNMHelper::getDeviceInterfaceName(const char* devicePath) const
{
    GVariantPtr name;
    // A null path is replaced by an empty one because a std::string must not be built from a null
    // pointer.
    if (m_client.GetProperty(devicePath != nullptr ? devicePath : "", names::DEVICE, "IpInterface", name) != 0)
    {
        VQC_LOG_DEBUG_AS(kNameLookup, 'E', "GetProperty(IpInterface) failed for device path %s",
                         devicePath != nullptr ? devicePath : "(null)");
        return {};
    }
    if (!g_variant_is_of_type(name.get(), G_VARIANT_TYPE_STRING))
    {
        VQC_LOG_DEBUG_AS(kNameLookup, 'E', "IpInterface property not found or wrong type for device path %s",
                         devicePath);
        return {};
    }
    return g_variant_get_string(name.get(), nullptr);
}

std::string CDBusNMHelper::GetDeviceNameForObjectPath(const std::string& objectPath) const
{
    if (objectPath.empty() || objectPath == names::NO_OBJECT)
    {
        VQC_LOG_DEBUG('E', "Empty or invalid object path");
        return {};
    }
    // The kind of object decides how many steps lie between it and the name: a device is read
    // directly, an active connection through its "Devices", an IP configuration through its
    // "Device".
    if (contains(objectPath, kDevicesPath))
    {
        return getDeviceInterfaceName(objectPath.c_str());
    }
    if (contains(objectPath, kActiveConnectionsPath))
    {
        GVariantPtr devices;
        if (m_client.GetProperty(objectPath, names::ACTIVE_CONNECTION, "Devices", devices) != 0)
        {
            VQC_LOG_DEBUG('E', "GetProperty(Devices) failed for active connection path %s", objectPath.c_str());
            return {};
        }
        if (!g_variant_is_of_type(devices.get(), G_VARIANT_TYPE_OBJECT_PATH_ARRAY))
        {
            VQC_LOG_DEBUG('E', "Devices property not found or wrong type for active connection path %s",
                          objectPath.c_str());
            return {};
        }
        GVariantIter iter;
        g_variant_iter_init(&iter, devices.get());
        const gchar* device = nullptr;
        std::string name;
        // Stops at the first device that yields a name; devices without a readable one are logged
        // and skipped.
        while (name.empty() && g_variant_iter_next(&iter, "&o", &device))
        {
            name = getDeviceInterfaceName(device);
        }
        return name;
    }
    if (contains(objectPath, kIP4ConfigPath) || contains(objectPath, kIP6ConfigPath))
    {
        // The enclosing condition leaves just two possibilities, so a path without "/IP4Config/"
        // is an IPv6 configuration.
        const char* configInterface = contains(objectPath, "/IP4Config/") ? names::IP4_CONFIG : names::IP6_CONFIG;
        GVariantPtr device;
        if (m_client.GetProperty(objectPath, configInterface, "Device", device) != 0)
        {
            VQC_LOG_DEBUG('E', "GetProperty(Device) failed for config path %s", objectPath.c_str());
            return {};
        }
        if (!g_variant_is_of_type(device.get(), G_VARIANT_TYPE_OBJECT_PATH))
        {
            VQC_LOG_DEBUG('E', "Device property not found or wrong type for config path %s", objectPath.c_str());
            return {};
        }
        const std::string devicePath = g_variant_get_string(device.get(), nullptr);
        if (devicePath.empty() || devicePath == names::NO_OBJECT)
        {
            VQC_LOG_DEBUG('E', "Device path is empty or invalid for config path %s", objectPath.c_str());
            return {};
        }
        return getDeviceInterfaceName(devicePath.c_str());
    }
    VQC_LOG_DEBUG('W', "object path %s does not match any known NM object type", objectPath.c_str());
    return {};
}

long CDBusNMHelper::SetInterfaceConfig(const std::string& interfaceName, const std::string& domain,
                                       const std::list<std::string>& searchDomains, const CIPAddrList& ipv4Servers,
                                       const CIPAddrList& ipv6Servers, const CIPAddr* ipv4Address,
                                       const CIPAddr* ipv4Mask, const CIPAddr* ipv6Address,
                                       const CIPAddr* ipv6Mask) const
{
    if (interfaceName.empty())
    {
        return DBUSNMHELPER_ERROR_BAD_PARAMETER;
    }
    VQC_LOG_DEBUG('I', "Setting DNS config for interface %s", interfaceName.c_str());
    // An unreadable version also gives false, so a service that is not running ends here with the
    // "not supported" status. This and the mode check come before anything is written.
    if (!IsVersionHigherThan(kMinimumVersion))
    {
        VQC_LOG_DEBUG('E', "NetworkManager version is not higher than %s, skipping DNS config update", kMinimumVersion);
        return DBUSNMHELPER_ERROR_NOT_SUPPORTED;
    }
    GVariantPtr mode;
    if (m_client.GetProperty(names::DNS_MANAGER_PATH, names::DNS_MANAGER, "Mode", mode) != 0)
    {
        VQC_LOG_DEBUG('E', "Failed to get check if per interface DNS is supported");
        return DBUSNMHELPER_ERROR_NOT_SUPPORTED;
    }
    // A mode of "none" means NetworkManager does not manage DNS, so servers written to a
    // connection would have no effect.
    if (!g_variant_is_of_type(mode.get(), G_VARIANT_TYPE_STRING) ||
        std::strcmp(g_variant_get_string(mode.get(), nullptr), "none") == 0)
    {
        VQC_LOG_DEBUG('E', "Per Interface DNS is not supported");
        return DBUSNMHELPER_ERROR_NOT_SUPPORTED;
    }

    // A set removes duplicates and sorts, so the caller's order is lost. For example, domain
    // "corp.example" with searches "corp.example" and "b.example" becomes "b.example",
    // "corp.example", "~.".
    std::set<std::string> domains;
    for (const std::string& search : searchDomains)
    {
        domains.insert(search);
    }
    if (!domain.empty())
    {
        domains.insert(domain);
    }
    // These names come from the caller and are to be put into GVariant strings, so any that are
    // not valid UTF-8 are dropped here rather than failing the whole update.
    std::erase_if(domains, [](const std::string& text) { return !isText(text); });
    domains.insert(kRoutingDomain);
    std::set<std::string> activeDomains;
    // Failure is only logged: the update goes on with the caller's domains and the routing domain.
    if (getAllSearchDomains(activeDomains) != 0)
    {
        VQC_LOG_DEBUG('E', "Failed to get all search domains");
    }
    // Moves over the names not yet present; duplicates stay behind in activeDomains, which is not
    // used again.
    domains.merge(activeDomains);

    return m_connectionSettings.SetInterfaceConfig(interfaceName, getDevicePath(interfaceName), domains, ipv4Servers,
                                                   ipv6Servers, ipv4Address, ipv4Mask, ipv6Address, ipv6Mask);
}

long CDBusNMHelper::getAllSearchDomains(std::set<std::string>& domains) const
{
    return m_connectionSettings.getAllSearchDomains(domains);
}

GVariantPtr CDBusNMHelper::updateConnectionConfig(GVariant* group, const std::set<std::string>& domains,
                                                  const CIPAddrList& servers, const CIPAddr* address,
                                                  const CIPAddr* mask, bool ipv6) const
{
    return m_connectionSettings.updateConnectionConfig(group, domains, servers, address, mask, ipv6);
}

void CDBusNMHelper::AddDnsChangeCallback(const DnsChangeCallback& callback)
{
    m_watch.AddDnsChangeCallback(callback);
}

void CDBusNMHelper::StartNetworkChangeWatch()
{
    m_watch.StartNetworkChangeWatch();
}

void CDBusNMHelper::StopNetworkChangeWatch()
{
    // Reached from the destructor too, so it has to be harmless when no watch was started or it
    // was already stopped.
    m_watch.StopNetworkChangeWatch();
}

bool CDBusNMHelper::isDnsConfigChanged(GVariant* parameters)
{
    // Not a pure test, since a true answer also restarts the interval: asking twice in a row with
    // the same matching signal gives true, then false.
    return m_watch.isDnsConfigChanged(parameters);
}
