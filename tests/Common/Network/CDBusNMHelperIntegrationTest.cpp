// The NetworkManager client's queries and DNS settings against the stand-in of
// tests/peers on a private bus, inside a private namespace.

#include <arpa/inet.h>

#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Network/NetworkManager/CDBusNMHelper.h"
#include "LogCapture.h"
#include "NetworkManagerStandin.h"
#include "StatusCodes.h"

using vqc_test::Checks;
using vqc_test::PrivateSystemBus;
using vqc_test::runInNamespace;
using vqc_test::StandinCall;

namespace
{

// Prefix of the object paths; the fixtures' devices are numbered from 1 in list order, so eth1 is
// /Devices/1.
const std::string kRoot = "/org/freedesktop/NetworkManager";
const char kManager[] = "org.freedesktop.NetworkManager";

// The parse result is dropped, so pass only literals that are known to be valid.
CIPAddr address(const char* text)
{
    long rc = 0;
    return CIPAddr(rc, text);
}

// Joins with commas and gives an empty string for an empty list, which is how the cases below
// write "no servers". IPv6 addresses come out in capitals without shortening, such as
// 2001:DB8:0:0:0:0:0:53.
std::string texts(const std::vector<CIPAddr>& addresses)
{
    std::string out;
    for (const CIPAddr& one : addresses)
    {
        out += std::string(out.empty() ? "" : ",") + one.getIPAddrStr();
    }
    return out;
}

std::string hex(long status)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%lX", static_cast<unsigned long>(status));
    return text;
}

// eth1: both families and DHCP options; eth2: IPv4 alone, DHCP "next_server" alone;
// eth3: configurations without servers; eth4: IPv4 servers without any domain;
// eth5: IPv6 servers, one of them short, and IPv4 servers of the wrong type;
// eth6: IPv4 servers, no search domain and no "Domains" property.
const char kQueryFixture[] = R"({
  "devices": [
    {"interface": "eth1",
     "ip4": {"nameservers": ["192.0.2.53", "192.0.2.54"], "searches": ["corp.test"], "domains": ["four.test"]},
     "ip6": {"nameservers": ["2001:db8::53"], "searches": ["six.test"]},
     "dhcp4": {"dhcp_server_identifier": "192.0.2.67", "next_server": "192.0.2.68"},
     "connection": {"id": "Wired", "settings": "{'connection': {'id': <'Wired'>}}"}},
    {"interface": "eth2", "ip4": {"nameservers": ["198.51.100.53"], "domains": ["two.test"]},
     "dhcp4": {"next_server": "198.51.100.69"}},
    {"interface": "eth3", "ip4": {}, "ip6": {}, "dhcp4": {}},
    {"interface": "eth4", "ip4": {"nameservers": ["203.0.113.53"]}},
    {"interface": "eth5", "ip4": {}, "ip6": {"searches": ["five.test"]}},
    {"interface": "eth6", "ip4": {"nameservers": ["192.0.2.99"]}}
  ],
  "properties": {
    "/org/freedesktop/NetworkManager/IP6Config/5": {"org.freedesktop.NetworkManager.IP6Config": {
      "Nameservers": "@aay [[0x20, 0x01, 0x0d, 0xb8], [0x20, 0x01, 0x0d, 0xb8, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53]]"}},
    "/org/freedesktop/NetworkManager/IP4Config/5": {"org.freedesktop.NetworkManager.IP4Config": {
      "Nameservers": "['192.0.2.5']"}},
    "/org/freedesktop/NetworkManager/IP4Config/6": {"org.freedesktop.NetworkManager.IP4Config": {"Domains": null}}
  }
})";

TEST(CDBusNMHelperIntegrationTest, ReadsTheDnsConfigurationOfEachFamily)
{
    // The lambda captures nothing, so the bus, the fixture and the helper are all made inside it.
    // Results go through checks instead of the gtest macros.
    runInNamespace(
        [](Checks& checks)
        {
            PrivateSystemBus bus;
            bus.startNetworkManager(kQueryFixture);
            struct Case
            {
                // The expected servers are written as texts() prints them.
                const char* name;
                ADDR_FAMILY family;
                long status;
                const char* servers;
                const char* domain;
            };
            // For eth1 the IPv4 servers come before the IPv6 one, and the domain is the IPv4
            // search domain, ahead of both "domains" and the IPv6 one. eth2 has no search domain
            // and falls back to "domains". For eth5 with any family the unreadable IPv4 servers do
            // not spoil the result: the 4-byte IPv6 entry is dropped and the 16-byte one gives
            // 2001:DB8:5:0:0:0:0:53. Asked for IPv4 alone, the same interface fails. eth6 fails on
            // its domain but still returns its server.
            const std::vector<Case> cases = {
                {"eth1", ADDR_FAMILY_ANY, 0, "192.0.2.53,192.0.2.54,2001:DB8:0:0:0:0:0:53", "corp.test"},
                {"eth1", ADDR_FAMILY_IPV4, 0, "192.0.2.53,192.0.2.54", "corp.test"},
                {"eth1", ADDR_FAMILY_IPV6, 0, "2001:DB8:0:0:0:0:0:53", "six.test"},
                {"eth1", ADDR_FAMILY_NONE, DBUSNMHELPER_ERROR_EMPTY_CONFIG, "", ""},
                // An interface without IPv6 keeps its IPv4 servers.
                {"eth2", ADDR_FAMILY_ANY, 0, "198.51.100.53", "two.test"},
                {"eth2", ADDR_FAMILY_IPV6, DBUSNMHELPER_ERROR_NO_VALID_CONFIG, "", ""},
                {"eth3", ADDR_FAMILY_ANY, DBUSNMHELPER_ERROR_EMPTY_CONFIG, "", ""},
                {"eth4", ADDR_FAMILY_ANY, 0, "203.0.113.53", ""},
                {"eth5", ADDR_FAMILY_ANY, 0, "2001:DB8:5:0:0:0:0:53", "five.test"},
                {"eth5", ADDR_FAMILY_IPV4, DBUSNMHELPER_ERROR_GET_PROPERTY_NAMESERVERS, "", ""},
                {"eth6", ADDR_FAMILY_IPV4, DBUSNMHELPER_ERROR_GET_PROPERTY_DOMAIN, "192.0.2.99", ""},
                {"eth9", ADDR_FAMILY_ANY, DBUSNMHELPER_ERROR_DEVICE_NOT_FOUND, "", ""},
                {"", ADDR_FAMILY_ANY, DBUSNMHELPER_ERROR_BAD_PARAMETER, "", ""},
            };
            const CDBusNMHelper helper;
            for (const Case& one : cases)
            {
                // Both outputs start with old content, so the cases that expect empty results
                // prove that the helper clears them even when it fails.
                std::string domain = "stale";
                std::vector<CIPAddr> servers = {address("192.0.2.1")};
                const long status = helper.GetDNSConfig(one.name, one.family, domain, servers);
                // Status, servers and domain are judged together, and the message shows all three,
                // so one failure tells the whole result.
                checks.check(status == one.status && texts(servers) == one.servers && domain == one.domain,
                             std::string(one.name) + " family " + std::to_string(one.family) + ": " + hex(status) +
                                 " [" + texts(servers) + "] '" + domain + "'");
            }
        });
}

TEST(CDBusNMHelperIntegrationTest, ReadsDhcpServersVersionsAndInterfaceNames)
{
    runInNamespace(
        [](Checks& checks)
        {
            PrivateSystemBus bus;
            bus.startNetworkManager(kQueryFixture);
            // Must exist before the helper is called, because the counts further down cover every
            // warning from here on.
            vqc_test::LogCapture log;
            const CDBusNMHelper helper;

            struct DhcpCase
            {
                const char* name;
                long status;
                const char* server;
            };
            // eth1 has both options and the server identifier wins over next_server; eth2 has only
            // next_server and uses it. Empty options (eth3) and no DHCP entry at all (eth4) give
            // the same status.
            for (const DhcpCase& one : std::vector<DhcpCase>{
                     {"eth1", 0, "192.0.2.67"},
                     {"eth2", 0, "198.51.100.69"},
                     {"eth3", DBUSNMHELPER_ERROR_NO_VALID_CONFIG, ""},
                     {"eth4", DBUSNMHELPER_ERROR_NO_VALID_CONFIG, ""},
                     {"eth9", DBUSNMHELPER_ERROR_DEVICE_NOT_FOUND, ""},
                     {"", DBUSNMHELPER_ERROR_BAD_PARAMETER, ""},
                 })
            {
                std::string server = "stale";
                const long status = helper.GetDHCP4ServerAddress(one.name, server);
                checks.check(status == one.status && server == one.server,
                             std::string("DHCP server of ") + one.name + ": " + hex(status) + " '" + server + "'");
            }
            // The identifier is absent for eth2 and eth3, hence 2; next_server is then absent only
            // for eth3, hence 1. eth4 has no options to search and adds nothing. A new case above
            // can change these counts.
            checks.check(log.count("dhcp_server_identifier option not found.") == 2 &&
                             log.count("next_server option not found.") == 1,
                         "warnings about the missing options");

            struct VersionCase
            {
                const char* reported;
                const char* asked;
                bool higher;
            };
            // An equal version counts as higher, so the test is really "at least". Parts are
            // compared from the left: 1.21.90 is below 1.22 because 21 is less than 22, whatever
            // follows. A comma in the reported version does not prevent a match, and an empty
            // version to compare with gives false.
            for (const VersionCase& one : std::vector<VersionCase>{
                     {"1.22", "1.22", true},
                     {"1.22.10", "1.22", true},
                     {"1.21.90", "1.22", false},
                     {"1.20.4", "1.22", false},
                     {"1.22,1", "1.22.1", true},
                     {"1.22", "", false},
                 })
            {
                // The value is written in GVariant text form, so a string needs its own single
                // quotes. The helper is not made anew, which shows that it asks for the version
                // again on each call.
                bus.setProperty(kRoot, kManager, "Version", std::string("'") + one.reported + "'");
                checks.check(helper.IsVersionHigherThan(one.asked) == one.higher,
                             std::string("NetworkManager ") + one.reported + " against " + one.asked);
            }

            struct NameCase
            {
                std::string path;
                const char* name;
            };
            // Device, active connection and IP configuration paths all lead back to the interface
            // name. The others must give an empty name: a settings object, a device that does not
            // exist, a path with "..", and the root.
            for (const NameCase& one : std::vector<NameCase>{
                     {kRoot + "/Devices/1", "eth1"},
                     {kRoot + "/ActiveConnection/1", "eth1"},
                     {kRoot + "/IP4Config/2", "eth2"},
                     {kRoot + "/IP6Config/1", "eth1"},
                     {kRoot + "/Settings/1", ""},
                     {kRoot + "/Devices/99", ""},
                     {kRoot + "/Devices/../1", ""},
                     {"/", ""},
                 })
            {
                const std::string name = helper.GetDeviceNameForObjectPath(one.path);
                checks.check(name == one.name, "name of " + one.path + ": '" + name + "'");
            }
            // Four paths gave no name, but this count and the next add up to three warnings, so at
            // least one path is turned away without either of them.
            checks.check(log.count("does not match any known NM object type") == 1, "a settings path is no device");
            checks.check(log.count("GetProperty(IpInterface) failed for device path") == 2, "unknown devices");
        });
}

TEST(CDBusNMHelperIntegrationTest, FindsDevicesByWalkingTheDeviceListWhenTheLookupFails)
{
    runInNamespace(
        [](Checks& checks)
        {
            PrivateSystemBus bus;
            // The direct lookup is switched off to force the walk, and device 1 has no readable
            // IpInterface, so the walk has to get past an error before it reaches eth1 as device
            // 2.
            bus.startNetworkManager(R"({
              "device_by_ip_iface": false,
              "devices": [{"interface": "eth0"}, {"interface": "eth1"}, {"interface": "eth2"}],
              "properties": {"/org/freedesktop/NetworkManager/Devices/1": {
                "org.freedesktop.NetworkManager.Device": {"IpInterface": null}}}
            })");
            const CDBusNMHelper helper;
            checks.check(helper.getDevicePath("eth1") == kRoot + "/Devices/2", "eth1 found in the list");
            std::string calls;
            // The calls are joined into one text so that their order and arguments are compared
            // together. The text ends with device 2: device 3 is not read once the name has
            // matched.
            for (const StandinCall& call : bus.takeCalls())
            {
                calls += call.path + " " + call.text() + "\n";
            }
            // The read of device 1 fails on the bus before it reaches the stand-in.
            checks.check(calls == kRoot + " org.freedesktop.NetworkManager.GetDeviceByIpIface 'eth1'\n" + kRoot +
                                      " org.freedesktop.NetworkManager.GetDevices\n" + kRoot +
                                      "/Devices/2 org.freedesktop.DBus.Properties.Get "
                                      "'org.freedesktop.NetworkManager.Device', 'IpInterface'\n",
                         "the walk passes an unreadable device over and stops at the match:\n" + calls);
            // Here the walk finds no match in the whole list and the result is an empty path.
            checks.check(helper.getDevicePath("eth9").empty(), "a name no device has");
        });
}

// eth1's connection is rewritten; eth2's is only read for its search domains;
// eth3's groups are both left out; eth4's has no "connection" group; eth5's
// settings cannot be read.
const char kSettingsFixture[] = R"({
  "devices": [
    {"interface": "eth1", "connection": {"settings":
      "{'connection': {'id': <'Wired'>, 'type': <'802-3-ethernet'>}, '802-3-ethernet': {'mtu': <uint32 1500>},
        'ipv4': {'method': <'auto'>, 'dns': <@au [42]>, 'dns-priority': <100>, 'dns-search': <['old.test']>,
                 'addresses': <@aau []>},
        'ipv6': {'method': <'auto'>, 'addresses': <@a(ayuay) []>, 'domains': <['six.test']>}}"}},
    {"interface": "eth2", "connection": {"settings":
      "{'connection': {'id': <'Other'>}, 'ipv4': {'method': <'auto'>, 'dns-search': <['corp.test', '']>,
        'domains': <['b.test']>}, 'ipv6': {'method': <'ignore'>, 'dns-search': <['c.test']>}}"}},
    {"interface": "eth3", "connection": {"settings":
      "{'connection': {'id': <'Local'>}, 'ipv4': {'method': <'disabled'>, 'addresses': <@aau []>},
        'ipv6': {'method': <'link-local'>}}"}},
    {"interface": "eth4", "connection": {"settings": "{'ipv4': {'method': <'auto'>}}"}},
    {"interface": "eth5", "connection": {"settings": null}}
  ]
})";

// The value of key in group of the settings; null without one.
GVariantPtr settingOf(GVariant* settings, const char* group, const char* key)
{
    // Settings are a dictionary of groups, each a dictionary of keys, so this takes two lookups.
    // The group must have the type a{sv}; the null type in the second lookup accepts a value of
    // whatever type and returns it without its variant wrapper. Each lookup returns a reference of
    // its own, which GVariantPtr holds, so the result stays valid after the group is released.
    const GVariantPtr values(g_variant_lookup_value(settings, group, G_VARIANT_TYPE_VARDICT));
    return GVariantPtr(values != nullptr ? g_variant_lookup_value(values.get(), key, nullptr) : nullptr);
}

// The group names of reapplied settings, joined by blanks.
std::string groupsOf(GVariant* settings)
{
    std::string out;
    GVariantIter iter;
    g_variant_iter_init(&iter, settings);
    const gchar* name = nullptr;
    // The & makes name point into the settings, so it must not be freed and is valid only while
    // they live. The null argument skips the group's value.
    while (g_variant_iter_next(&iter, "{&s@a{sv}}", &name, nullptr))
    {
        out += std::string(out.empty() ? "" : " ") + name;
    }
    return out;
}

std::string ipv4Word(const char* text)
{
    in_addr bytes{};
    inet_pton(AF_INET, text, &bytes);
    return std::to_string(bytes.s_addr);
}

TEST(CDBusNMHelperIntegrationTest, SetInterfaceConfigReappliesTheRewrittenSettings)
{
    runInNamespace(
        [](Checks& checks)
        {
            PrivateSystemBus bus;
            bus.startNetworkManager(kSettingsFixture);
            const CDBusNMHelper helper;
            const CIPAddr ipv4 = address("10.1.2.3");
            const CIPAddr ipv4Mask = address("255.255.255.0");
            const CIPAddr ipv6 = address("fd00::5");
            const CIPAddr ipv6Mask = address("ffff:ffff:ffff:ffff::");
            // Only IPv6 gets a new server. With the empty IPv4 list this covers both outcomes in
            // one call: existing servers kept and new ones written.
            CIPAddrList ipv6Servers;
            ipv6Servers.push_back(address("fd00::53"));
            // A search domain that is no UTF-8 text cannot travel in a D-Bus string and is left out.
            const long status =
                helper.SetInterfaceConfig("eth1", "vpn.test", {"extra.test", "bad\xff.test"}, CIPAddrList(),
                                          ipv6Servers, &ipv4, &ipv4Mask, &ipv6, &ipv6Mask);
            checks.check(status == 0, "status " + hex(status));

            const std::vector<StandinCall> calls = bus.takeCalls();
            const auto set = vqc_test::callsTo(calls, "Properties.Set");
            // Exactly one property is written, on eth1's own device; the other devices must be
            // left alone.
            checks.check(set.size() == 1 && set[0]->path == kRoot + "/Devices/1" &&
                             set[0]->text() ==
                                 "org.freedesktop.DBus.Properties.Set 'org.freedesktop.NetworkManager.Device', "
                                 "'Managed', <true>",
                         "the device is made managed");
            const auto reapply = vqc_test::callsTo(calls, "Device.Reapply");
            // Returns early because everything below reads reapply[0], and a failed check does not
            // leave the lambda by itself.
            if (reapply.size() != 1 || reapply[0]->path != kRoot + "/Devices/1")
            {
                checks.check(false, "one reapply of eth1's device");
                return;
            }
            // The arguments after the settings are the version id and the flags. A version id of 0
            // tells NetworkManager not to compare it with the version of the applied connection.
            checks.check(vqc_test::sameValue(reapply[0]->argument(1).get(), "0") &&
                             vqc_test::sameValue(reapply[0]->argument(2).get(), "0"),
                         "version id 0 and flags 0");
            const GVariantPtr settings = reapply[0]->argument(0);
            // The Ethernet group is not changed by the helper but must still be sent, because a
            // reapply carries the whole connection.
            checks.check(groupsOf(settings.get()) == "connection 802-3-ethernet ipv4 ipv6",
                         "the groups in their order: " + groupsOf(settings.get()));
            // The union of several sources, sorted: vpn.test and extra.test from the call,
            // old.test and six.test from eth1's own settings, and b.test, c.test and corp.test
            // from eth2's connection. The empty entry of eth2 and the domain with the invalid byte
            // are gone. The entry '~.' routes lookups for all names here and sorts last because
            // '~' comes after the letters. Both families get the same list.
            const std::string domains =
                "['b.test', 'c.test', 'corp.test', 'extra.test', 'old.test', 'six.test', 'vpn.test', '~.']";
            // The first fifteen bytes of an fd00:: address, left open so that each use adds the
            // last byte and the closing bracket.
            const std::string fd00 = "[0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ";
            struct Expected
            {
                const char* group;
                const char* key;
                std::string value;
            };
            // An IPv4 address is sent as address word, prefix and gateway, with 0 for no gateway;
            // the IPv6 entry has the same three parts as bytes. The IPv4 servers stay [42] because
            // none were given. The existing priority 100 is kept, while IPv6 had none and gets 50.
            // Keys the helper has no new value for, such as the IPv6 "domains", must come through
            // unchanged.
            for (const Expected& one : std::vector<Expected>{
                     {"connection", "id", "'Wired'"},
                     {"802-3-ethernet", "mtu", "1500"},
                     {"ipv4", "method", "'manual'"},
                     {"ipv4", "addresses", "[[" + ipv4Word("10.1.2.3") + ", 24, 0]]"},
                     {"ipv4", "dns", "[42]"},
                     {"ipv4", "dns-priority", "100"},
                     {"ipv4", "dns-search", domains},
                     {"ipv6", "method", "'manual'"},
                     {"ipv6", "addresses", "[(" + fd00 + "5], 64, [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])]"},
                     {"ipv6", "dns", "[" + fd00 + "0x53]]"},
                     {"ipv6", "dns-priority", "50"},
                     {"ipv6", "dns-search", domains},
                     {"ipv6", "domains", "['six.test']"},
                 })
            {
                const GVariantPtr value = settingOf(settings.get(), one.group, one.key);
                // Prints the value actually sent, so a mismatch can be read from the message.
                checks.check(vqc_test::sameValue(value.get(), one.value),
                             std::string(one.group) + " " + one.key + ": " + vqc_test::printed(value.get()));
            }
        });
}

TEST(CDBusNMHelperIntegrationTest, SetInterfaceConfigStopsWhereNetworkManagerCannotTakeIt)
{
    runInNamespace(
        [](Checks& checks)
        {
            PrivateSystemBus bus;
            bus.startNetworkManager(kSettingsFixture);
            vqc_test::LogCapture log;
            const CDBusNMHelper helper;
            struct Case
            {
                // The version and the mode are GVariant texts, with single quotes inside the C
                // string.
                const char* what;
                const char* name;
                const char* version;
                const char* mode;
                long status;
                // The groups reapplied; null when nothing is.
                const char* reapplied;
            };
            // An old version or a DNS mode of 'none' refuses the call before anything is
            // reapplied. For eth3 both address groups are skipped, yet the remaining connection
            // group is still reapplied with status 0. For eth4 the status is 0 too, but nothing is
            // sent. Unreadable settings and an unknown interface share one status, whereas an
            // empty name has its own.
            const std::vector<Case> cases = {
                {"NetworkManager before 1.22", "eth1", "'1.20.4'", "'default'", DBUSNMHELPER_ERROR_NOT_SUPPORTED,
                 nullptr},
                {"no per-interface DNS", "eth1", "'1.22'", "'none'", DBUSNMHELPER_ERROR_NOT_SUPPORTED, nullptr},
                {"disabled and link-local groups left out", "eth3", "'1.22'", "'default'", 0, "connection"},
                {"no connection group", "eth4", "'1.22'", "'default'", 0, nullptr},
                {"unreadable settings", "eth5", "'1.22'", "'default'", GLOBAL_ERROR_BAD_PARAMETER, nullptr},
                {"an unknown interface", "eth9", "'1.22'", "'default'", GLOBAL_ERROR_BAD_PARAMETER, nullptr},
                {"no interface", "", "'1.22'", "'default'", DBUSNMHELPER_ERROR_BAD_PARAMETER, nullptr},
            };
            for (const Case& one : cases)
            {
                // Both properties are set for every case because a change stays on the bus and
                // would carry over into the next one.
                bus.setProperty(kRoot, kManager, "Version", one.version);
                bus.setProperty(kRoot + "/DnsManager", "org.freedesktop.NetworkManager.DnsManager", "Mode", one.mode);
                // Throws away the calls recorded so far, so that the list read after the call
                // belongs to this case alone.
                bus.takeCalls();
                // No domains, servers or addresses are given, so the outcome depends only on the
                // interface, the version and the mode.
                const long status = helper.SetInterfaceConfig(one.name, "", {}, CIPAddrList(), CIPAddrList(), nullptr,
                                                              nullptr, nullptr, nullptr);
                const std::vector<StandinCall> calls = bus.takeCalls();
                const auto reapply = vqc_test::callsTo(calls, "Device.Reapply");
                // With exactly one reapply this is its group names, otherwise the number of
                // reapplies. A number cannot equal the expected group text, so none or two of them
                // fail the check and the message shows how many there were.
                const std::string groups =
                    reapply.size() == 1 ? groupsOf(reapply[0]->argument(0).get()) : std::to_string(reapply.size());
                checks.check(status == one.status &&
                                 (one.reapplied == nullptr ? reapply.empty() : groups == one.reapplied),
                             std::string(one.what) + ": " + hex(status) + ", reapplied " + groups);
            }

            // A version of two parts must be refused like 1.20.4 above. The mode is still
            // 'default' from the last case, so only the version can be the reason.
            bus.setProperty(kRoot, kManager, "Version", "'1.20'");
            bus.takeCalls();
            checks.check(helper.SetInterfaceConfig("eth1", "", {}, CIPAddrList(), CIPAddrList(), nullptr, nullptr,
                                                   nullptr, nullptr) == DBUSNMHELPER_ERROR_NOT_SUPPORTED,
                         "NetworkManager 1.20");
            const std::vector<StandinCall> calls = bus.takeCalls();
            // One recorded call in all proves the order: the version is read first, and neither
            // the DNS mode nor the device is asked for after it fails.
            checks.check(calls.size() == 1 && calls[0].text() == "org.freedesktop.DBus.Properties.Get "
                                                                 "'org.freedesktop.NetworkManager', 'Version'",
                         "an old NetworkManager is asked nothing but its version");
            // The counts cover the whole test. The first message comes from the eth9 case, the
            // other two from the skipped groups of eth3, once each.
            checks.check(log.count("Unable to set device as managed for device eth9") == 1 &&
                             log.count("Skipping DNS update for ipv4 because method is disabled") == 1 &&
                             log.count("Skipping DNS update for ipv6 because method is link-local") == 1,
                         "the refusals are logged");
        });
}

} // namespace
