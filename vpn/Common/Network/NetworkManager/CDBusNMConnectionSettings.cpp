/*
 * Changes the DNS settings, and optionally an address, of the connection active on a device.
 * SetInterfaceConfig marks the device as managed, follows its active connection to the stored
 * settings, rebuilds the "ipv4" and "ipv6" groups through updateConnectionConfig and sends the
 * whole set back with "Reapply". getAllSearchDomains follows the same path for every active
 * connection to collect search domains. GLib values are immutable, so each change builds a new
 * value. Several helpers return floating references, which the receiving builder, dictionary or
 * smart pointer must take over.
 */
#include "Common/Network/NetworkManager/CDBusNMConnectionSettings.h"

#include <cstring>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Network/NetworkManager/NetworkManagerNames.h"
#include "StatusCodes.h"

namespace names = NetworkManagerNames;

namespace
{
// Written only together with a non-empty server list.
constexpr gint32 kDnsPriority = 50;
constexpr gsize kIPv6Bytes = 16;
// Sixteen zero bytes fill the gateway field of an IPv6 entry that has no gateway.
const guchar kNoGateway[kIPv6Bytes] = {};

std::string printed(GVariant* value)
{
    const GCharPtr text(g_variant_print(value, TRUE));
    return text.get();
}

// Adds every non-empty string of an "as" entry of a settings group.
void addStrings(GVariant* group, const char* key, std::set<std::string>& domains)
{
    // The lookup gives null both for a missing key and for a value that is not a string array, so
    // either case adds nothing.
    const GVariantPtr value(g_variant_lookup_value(group, key, G_VARIANT_TYPE_STRING_ARRAY));
    if (value == nullptr)
    {
        return;
    }
    GVariantIter iter;
    g_variant_iter_init(&iter, value.get());
    const gchar* text = nullptr;
    // "&s" lends a pointer into the array without copying; the set makes its own copy.
    while (g_variant_iter_next(&iter, "&s", &text))
    {
        if (*text != '\0')
        {
            domains.insert(text);
        }
    }
}

std::string lookupMethod(GVariantDict* group)
{
    const gchar* method = nullptr;
    // The borrowed text is copied into the result, so it stays valid when the dictionary is
    // changed later. A missing method gives an empty string.
    return g_variant_dict_lookup(group, "method", "&s", &method) ? method : "";
}

// The 32-bit word of an IPv4 address, its bytes in network order.
guint32 ipv4Word(const CIPAddr& address)
{
    // Copying the bytes keeps their memory order: bytes 1, 2, 3, 4 read as 0x04030201 on a
    // little-endian host and 0x01020304 on a big-endian one.
    guint32 word = 0;
    std::memcpy(&word, address.getIPAddrBytes(), sizeof(word));
    return word;
}

GVariant* ipv6Bytes(const CIPAddr& address)
{
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, address.getIPAddrBytes(), kIPv6Bytes, sizeof(guchar));
}

// The group's "addresses" with one entry appended; null when the value is not of
// the family's type.
GVariant* appendAddress(GVariant* addresses, const CIPAddr& address, const CIPAddr& mask, bool ipv6)
{
    // An IPv6 entry is a tuple of address bytes, prefix length and gateway bytes; an IPv4 entry is
    // an array of three 32-bit words in the same order.
    const GVariantType* type = ipv6 ? G_VARIANT_TYPE("a(ayuay)") : G_VARIANT_TYPE("aau");
    if (addresses == nullptr || !g_variant_is_of_type(addresses, type))
    {
        return nullptr;
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, type);
    GVariantIter iter;
    g_variant_iter_init(&iter, addresses);
    // Each step returns a reference of its own. The builder takes another, so this one is released
    // after the add.
    while (GVariant* entry = g_variant_iter_next_value(&iter))
    {
        g_variant_builder_add_value(&builder, entry);
        g_variant_unref(entry);
    }
    const guint32 prefixLength = mask.getPrefixLength();
    if (ipv6)
    {
        // "@" inserts ready-made values, and the builder takes over the floating references
        // created here.
        g_variant_builder_add(&builder, "(@ayu@ay)", ipv6Bytes(address), prefixLength,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kNoGateway, kIPv6Bytes, sizeof(guchar)));
    }
    else
    {
        // With a prefix length of 24 the entry is the address word, 24 and 0, the last meaning no
        // gateway.
        const guint32 entry[] = {ipv4Word(address), prefixLength, 0};
        g_variant_builder_add_value(&builder,
                                    g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, entry, 3, sizeof(guint32)));
    }
    return g_variant_builder_end(&builder);
}

// The "dns" value of the family's servers; addresses of the other family are left out.
GVariant* dnsValue(const CIPAddrList& servers, bool ipv6)
{
    GVariantBuilder builder;
    // The explicit type lets an empty array be built, which happens when every server belongs to
    // the other family.
    g_variant_builder_init(&builder, ipv6 ? G_VARIANT_TYPE("aay") : G_VARIANT_TYPE("au"));
    for (const CIPAddr& server : servers)
    {
        if (server.isIPv6() != ipv6)
        {
            VQC_LOG_DEBUG('W', "Skipping DNS server %s of the other address family", server.getIPAddrStr());
        }
        else if (ipv6)
        {
            g_variant_builder_add_value(&builder, ipv6Bytes(server));
        }
        else
        {
            g_variant_builder_add(&builder, "u", ipv4Word(server));
        }
    }
    return g_variant_builder_end(&builder);
}
} // namespace

long CDBusNMConnectionSettings::SetInterfaceConfig(const std::string& interfaceName, const std::string& devicePath,
                                                   const std::set<std::string>& domains, const CIPAddrList& ipv4Servers,
                                                   const CIPAddrList& ipv6Servers, const CIPAddr* ipv4Address,
                                                   const CIPAddr* ipv4Mask, const CIPAddr* ipv6Address,
                                                   const CIPAddr* ipv6Mask) const
{
    GVariantPtr reply;
    // Done before anything is read, so the device stays managed even if a later step returns
    // early.
    long result =
        m_client.CallMethod(devicePath, CDBusClient::PROPERTIES_INTERFACE, "Set",
                            g_variant_new("(ssv)", names::DEVICE, "Managed", g_variant_new_boolean(TRUE)), reply);
    if (result != 0)
    {
        VQC_LOG_DEBUG('E', "Unable to set device as managed for device %s", interfaceName.c_str());
        return result;
    }
    GVariantPtr activeConnection;
    result = m_client.GetProperty(devicePath, names::DEVICE, "ActiveConnection", activeConnection);
    if (result != 0)
    {
        return result;
    }
    if (!g_variant_is_of_type(activeConnection.get(), G_VARIANT_TYPE_OBJECT_PATH))
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    GVariantPtr settings;
    result = getConnectionSettings(g_variant_get_string(activeConnection.get(), nullptr), settings);
    if (result != 0)
    {
        return result;
    }
    // Settings without a "connection" group are not sent back: the call ends with success and the
    // DNS configuration untouched.
    if (GVariantPtr(g_variant_lookup_value(settings.get(), "connection", G_VARIANT_TYPE_VARDICT)) == nullptr)
    {
        return 0;
    }

    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sa{sv}}"));
    GVariantIter iter;
    g_variant_iter_init(&iter, settings.get());
    const gchar* name = nullptr;
    GVariant* group = nullptr;
    while (g_variant_iter_next(&iter, "{&s@a{sv}}", &name, &group))
    {
        // g_variant_iter_next hands out a new reference to each group, which this pointer releases
        // at the end of the pass; name is only borrowed from settings.
        const GVariantPtr oldGroup(group);
        GVariantPtr newGroup;
        if (std::strcmp(name, "ipv4") == 0)
        {
            newGroup = updateConnectionConfig(group, domains, ipv4Servers, ipv4Address, ipv4Mask, false);
        }
        else if (std::strcmp(name, "ipv6") == 0)
        {
            newGroup = updateConnectionConfig(group, domains, ipv6Servers, ipv6Address, ipv6Mask, true);
        }
        else
        {
            newGroup.reset(g_variant_ref(group));
        }
        // A null group is left out of the settings that are sent, as happens to an "ipv4" group
        // whose method is link-local when no address was given.
        if (newGroup != nullptr)
        {
            g_variant_builder_add(&builder, "{s@a{sv}}", name, newGroup.get());
        }
    }
    // Sunk into an owning pointer because the value is used several times: for the verbose log,
    // the call and the failure message.
    const GVariantPtr newSettings(g_variant_ref_sink(g_variant_builder_end(&builder)));

    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_NETWORK_ENV, 3);
    if (!component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 3, "Applying new config on interface %s on device path %s with new config %s",
                        interfaceName.c_str(), devicePath.c_str(), printed(newSettings.get()).c_str());
    }
    // The first zero is the version id, which makes NetworkManager skip its check for a change in
    // between; the second sets no flags. "Reapply" acts on the running device and does not rewrite
    // the stored profile.
    result = m_client.CallMethod(devicePath, names::DEVICE, "Reapply",
                                 g_variant_new("(@a{sa{sv}}tu)", newSettings.get(), guint64{0}, guint32{0}), reply);
    if (result != 0)
    {
        VQC_LOG_DEBUG('E', "Unable to reapply connection for device %s with settings %s", devicePath.c_str(),
                      printed(newSettings.get()).c_str());
    }
    return result;
}

long CDBusNMConnectionSettings::getConnectionSettings(const std::string& activeConnectionPath,
                                                      GVariantPtr& settings) const
{
    settings.reset();
    GVariantPtr connection;
    const long result = m_client.GetProperty(activeConnectionPath, names::ACTIVE_CONNECTION, "Connection", connection);
    if (result != 0)
    {
        return result;
    }
    GVariantPtr reply;
    // The order matters: the path is read only if the value is an object path, and the reply is
    // examined only if the call succeeded. All three failures become GLOBAL_ERROR_BAD_PARAMETER,
    // while a failed property read above keeps its own code.
    if (!g_variant_is_of_type(connection.get(), G_VARIANT_TYPE_OBJECT_PATH) ||
        m_client.CallMethod(g_variant_get_string(connection.get(), nullptr), names::SETTINGS_CONNECTION, "GetSettings",
                            nullptr, reply) != 0 ||
        !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(a{sa{sv}})")))
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    // The child has its own reference, so it outlives the reply.
    settings.reset(g_variant_get_child_value(reply.get(), 0));
    return 0;
}

long CDBusNMConnectionSettings::getAllSearchDomains(std::set<std::string>& domains) const
{
    domains.clear();
    GVariantPtr active;
    if (m_client.GetProperty(names::MANAGER_PATH, names::MANAGER, "ActiveConnections", active) != 0 ||
        !g_variant_is_of_type(active.get(), G_VARIANT_TYPE_OBJECT_PATH_ARRAY))
    {
        VQC_LOG_DEBUG('E', "Failed to get active connections");
        return DBUSNMHELPER_ERROR_DEVICE_NOT_FOUND;
    }
    GVariantIter iter;
    g_variant_iter_init(&iter, active.get());
    const gchar* path = nullptr;
    while (g_variant_iter_next(&iter, "&o", &path))
    {
        GVariantPtr settings;
        // One unreadable connection does not end the search, so a status of 0 can come with an
        // incomplete or empty set.
        if (getConnectionSettings(path, settings) != 0)
        {
            continue;
        }
        // The set merges repeats: "a.test" and "b.test" under IPv4 with "b.test" under IPv6 give
        // two domains.
        for (const char* groupName : {"ipv4", "ipv6"})
        {
            const GVariantPtr group(g_variant_lookup_value(settings.get(), groupName, G_VARIANT_TYPE_VARDICT));
            if (group != nullptr)
            {
                addStrings(group.get(), "dns-search", domains);
                addStrings(group.get(), "domains", domains);
            }
        }
    }
    return 0;
}

GVariantPtr CDBusNMConnectionSettings::updateConnectionConfig(GVariant* group, const std::set<std::string>& domains,
                                                              const CIPAddrList& servers, const CIPAddr* address,
                                                              const CIPAddr* mask, bool ipv6) const
{
    const char* groupName = ipv6 ? "ipv6" : "ipv4";
    GVariantDict dictionary;
    // The dictionary is an editable copy and group itself stays unchanged. It lives on the stack,
    // so every way out must clear or end it, or its contents leak.
    g_variant_dict_init(&dictionary, group);
    if (address != nullptr && address->isIPv6() != ipv6)
    {
        VQC_LOG_DEBUG('W', "Skipping address %s of the other address family for %s", address->getIPAddrStr(),
                      groupName);
        // Only the address is dropped; the DNS part of the update still goes on.
        address = nullptr;
    }
    // Without a mask or an existing "addresses" entry the address is passed over and the method is
    // kept.
    if (address != nullptr && mask != nullptr && lookupMethod(&dictionary) != "disabled" &&
        g_variant_dict_contains(&dictionary, "addresses"))
    {
        const GVariantPtr addresses(g_variant_dict_lookup_value(&dictionary, "addresses", nullptr));
        GVariant* appended = appendAddress(addresses.get(), *address, *mask, ipv6);
        if (appended == nullptr)
        {
            VQC_LOG_DEBUG('E',
                          ipv6 ? "Key 'addresses' in IPv6 doesn't exist." : "Key 'addresses' in IPv4 doesn't exist.");
            g_variant_dict_clear(&dictionary);
            return nullptr;
        }
        g_variant_dict_insert_value(&dictionary, "addresses", appended);
        g_variant_dict_insert(&dictionary, "method", "s", "manual");
    }
    // Read again because the step above may have changed it: a link-local group that got an
    // address is now "manual" and goes on, while one without an address stops here.
    const std::string method = lookupMethod(&dictionary);
    if (method == "link-local" || method == "disabled")
    {
        VQC_LOG_DEBUG('I', "Skipping DNS update for %s because method is %s", groupName, method.c_str());
        g_variant_dict_clear(&dictionary);
        return nullptr;
    }
    GVariantBuilder search;
    g_variant_builder_init(&search, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& domain : domains)
    {
        g_variant_builder_add(&search, "s", domain.c_str());
    }
    // Replaces the whole search list, and an empty set clears it, so domains to be kept must be in
    // the set passed in.
    g_variant_dict_insert_value(&dictionary, "dns-search", g_variant_builder_end(&search));
    // An empty server list leaves the group's existing "dns" and "dns-priority" entries as they
    // were.
    if (!servers.empty())
    {
        g_variant_dict_insert(&dictionary, "dns-priority", "i", kDnsPriority);
        g_variant_dict_insert_value(&dictionary, "dns", dnsValue(servers, ipv6));
    }
    return GVariantPtr(g_variant_ref_sink(g_variant_dict_end(&dictionary)));
}
