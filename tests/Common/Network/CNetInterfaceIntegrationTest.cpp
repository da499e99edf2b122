// The Linux interface queries against a veth pair made inside a private network
// namespace: eth1 (192.0.2.5/24, 169.254.1.5/16, 2001:db8::5/64, fe80::5/64) and
// its peer eth10 (198.51.100.5/24, 2001:db8:1::5/64), a fresh sysfs, and the
// namespace's own "/etc/resolv.conf". NetworkManager is out of reach unless a test
// starts the stand-in on a private bus. Switching interfaces is tested only here.

#include <dirent.h>
#include <net/if.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Network/CNetInterface.h"
#include "Common/Network/IDNSConfigSanitizer.h"
#include "Common/Network/INetworkManagerQueries.h"
#include "NetNamespace.h"
#include "NetworkManagerStandin.h"
#include "PrivateFolder.h"
#include "PrivateNamespace.h"
#include "StatusCodes.h"

using vqc_test::Checks;
using Records = std::vector<CNetInterfaceBase::CInterfaceInfo>;

namespace
{

// Drops the parse status, so a mistyped literal is not reported here and would show up only as a
// failed comparison further on. Use it for literals that are known to parse.
CIPAddr address(const char* text)
{
    long rc = 0;
    return CIPAddr(rc, text);
}

// Joins the addresses with a comma and no space, in the order of the list; an empty list gives an
// empty string. The spelling is that of getIPAddrStr, so "::1" has to be expected as
// "0:0:0:0:0:0:0:1".
std::string texts(const std::vector<CIPAddr>& addresses)
{
    std::string out;
    for (const CIPAddr& one : addresses)
    {
        out += std::string(out.empty() ? "" : ",") + one.getIPAddrStr();
    }
    return out;
}

// Compares parsed addresses and not text, so the spelling of the literal does not matter. The
// result is null when no record matches. Otherwise it points into the given vector, so it must not
// be used once that vector has been filled again.
const CNetInterfaceBase::CInterfaceInfo* find(const Records& records, const char* text)
{
    const CIPAddr wanted = address(text);
    const auto found = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.address == wanted; });
    return found == records.end() ? nullptr : &*found;
}

// Has to run inside the private namespace, since it mounts over "/sys" and replaces
// "/etc/resolv.conf". The exact record counts in the tests depend on the addresses given here:
// four on eth1 and two on eth10.
void makeInterfaces()
{
    // The new sysfs mount comes first so that "/sys/class/net" shows the devices of this
    // namespace. "addrgenmode none" is set before the links go up, or the kernel would add a
    // link-local IPv6 address of its own and upset the counts. "nodad" makes the IPv6 addresses
    // usable at once instead of after duplicate address detection. The "&&" chain stops at the
    // first command that fails.
    vqc_test::run("mount -t sysfs none /sys && "
                  "ip link add eth1 type veth peer name eth10 && "
                  "ip link set eth1 address 02:00:00:00:00:01 addrgenmode none && "
                  "ip link set eth10 address 02:00:00:00:00:10 addrgenmode none && "
                  "ip addr add 192.0.2.5/24 dev eth1 && ip addr add 169.254.1.5/16 dev eth1 && "
                  "ip -6 addr add 2001:db8::5/64 dev eth1 nodad && ip -6 addr add fe80::5/64 dev eth1 nodad && "
                  "ip addr add 198.51.100.5/24 dev eth10 && ip -6 addr add 2001:db8:1::5/64 dev eth10 nodad && "
                  "ip link set eth1 up && ip link set eth10 up");
    // A veth end gets its carrier only when both ends are up, and the kernel may report that a
    // little later. Interfaces that are not running are left out of the enumeration, so going on
    // too early would make the tests fail at random.
    vqc_test::waitForRunning("eth1", true);
    vqc_test::waitForRunning("eth10", true);
    // One server of each family, so that a test can tell whether the servers were filtered by the
    // family of the address asked for.
    vqc_test::bindFile("nameserver 127.0.0.2\nnameserver ::1\nsearch corp.test\n", "/etc/resolv.conf");
    vqc_test::noSystemBus();
}

// Sets up the interfaces, runs the body and turns its collected checks into an exit status. Bodies
// report through Checks and not through gtest's macros, because the verdict here rests on that
// status alone. A body may return early: the checks made until then still count.
void runWithInterfaces(const std::function<void(Checks&)>& body)
{
    vqc_test::PrivateNamespace ns;
    const vqc_test::RunResult result = ns.runFunction(
        [&]
        {
            Checks checks;
            makeInterfaces();
            body(checks);
            return checks.status();
        });
    // The captured output is printed on failure because it is what tells which check inside the
    // namespace failed.
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

// The count includes the entries "." and ".." and the descriptor that opendir itself holds, so it
// means something only when compared with another count from this function. It is 0 if the folder
// cannot be opened.
std::size_t openDescriptors()
{
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd"))
    {
        while (::readdir(dir) != nullptr)
        {
            ++count;
        }
        ::closedir(dir);
    }
    return count;
}

TEST(CNetInterfaceIntegrationTest, EnumeratesAddressesMasksMacAddressesAndDns)
{
    runWithInterfaces(
        [](Checks& checks)
        {
            // Starts at a failure value, so the check below passes only if the constructor really
            // writes its status.
            long rc = -1;
            CNetInterface interfaces(rc, nullptr);
            checks.check(rc == 0, "constructed");
            const unsigned index = if_nametoindex("eth1");
            Records records;
            // As the calls in these tests show, the first flag asks for DNS data and the second
            // leaves loopback out. The third is true throughout.
            checks.check(interfaces.EnumerateInterfaces(records, true, true, true) == 0, "enumerated");
            // There is one record for each address, not for each interface: 4 of eth1 and 2 of
            // eth10 make 6.
            checks.check(records.size() == 6, "six addresses, no loopback: " + std::to_string(records.size()));
            const auto* v4 = find(records, "192.0.2.5");
            const auto* v6 = find(records, "2001:db8::5");
            checks.check(v4 != nullptr && v6 != nullptr && find(records, "127.0.0.1") == nullptr, "records present");
            // The missing record has already been noted as a failed check; leaving here only
            // avoids using a null pointer below.
            if (v4 == nullptr || v6 == nullptr)
            {
                return;
            }
            // The interface index is stored in the field of the record's own family and the other
            // one stays 0, so an IPv4 record has ipv6Index 0 and the IPv6 record below has
            // ipv4Index 0. The hardware address is written with dashes, unlike the colons given to
            // "ip link".
            checks.check(v4->name == "eth1" && v4->hardwareAddress == "02-00-00-00-00-01" && v4->prefixLength == 24 &&
                             v4->ipv4Index == index && v4->ipv6Index == 0 && !v4->physical && !v4->pointToPoint,
                         "IPv4 record: " + v4->name + " " + v4->hardwareAddress + " /" +
                             std::to_string(v4->prefixLength));
            checks.check(v6->prefixLength == 64 && v6->ipv6Index == index && v6->ipv4Index == 0, "IPv6 record");
            // Servers keep the order of the resolver file, and an IPv4 record carries the IPv6
            // server too. Filtering by family happens in GetDnsServers, not in the enumeration.
            checks.check(texts(v4->dnsServers) == "127.0.0.2,0:0:0:0:0:0:0:1" && v4->dnsDomain == "corp.test",
                         "DNS from the resolver: " + texts(v4->dnsServers) + " " + v4->dnsDomain);

            // Fills the same vector again, so v4 and v6 must not be used from here on.
            checks.check(interfaces.EnumerateInterfaces(records, false, false, true) == 0 &&
                             find(records, "127.0.0.1") != nullptr && records.front().dnsServers.empty(),
                         "loopback listed when not skipped, no DNS data unless asked");

            std::string name;
            checks.check(interfaces.GetAssociatedInterfaceName(address("198.51.100.5"), name) == 0 && name == "eth10",
                         "name by address");
            // The address does exist on lo, yet the answer is the same as for an address that is
            // nowhere.
            checks.check(interfaces.GetAssociatedInterfaceName(address("127.0.0.1"), name) ==
                             NETINTERFACE_ERROR_IP_ADDRESS_NOT_FOUND,
                         "loopback is skipped by the name lookup");
            checks.check(interfaces.GetAssociatedInterfaceName(index, name) == 0 && name == "eth1", "name by index");
            checks.check(interfaces.GetAssociatedInterfaceName(99999UL, name) == NETINTERFACE_ERROR_UNEXPECTED,
                         "unknown index");
            CIPAddr mask;
            checks.check(interfaces.GetAssociatedIPMask(address("192.0.2.5"), mask) == 0 &&
                             mask == address("255.255.255.0"),
                         std::string("IPv4 mask ") + mask.getIPAddrStr());
            checks.check(interfaces.GetAssociatedIPMask(address("2001:db8::5"), mask) == 0 &&
                             mask.getPrefixLength() == 64 && mask.isIPv6(),
                         "IPv6 mask");
            checks.check(interfaces.GetAssociatedIPMask(address("127.0.0.1"), mask) ==
                             NETINTERFACE_ERROR_IP_ADDRESS_NOT_FOUND,
                         "no mask for loopback");
        });
}

TEST(CNetInterfaceIntegrationTest, AnswersTheQueriesOfTheInterfaceList)
{
    runWithInterfaces(
        [](Checks& checks)
        {
            long rc = 0;
            CNetInterface interfaces(rc, nullptr);
            const unsigned index = if_nametoindex("eth1");
            checks.check(!interfaces.IsValidInterface(address("127.0.0.1")) &&
                             interfaces.IsValidInterface(address("192.0.2.5")),
                         "valid interfaces");
            unsigned found = 0;
            std::string name;
            checks.check(interfaces.GetLoopbackInfo(found, name) == 0 && name == "lo" && found == if_nametoindex("lo"),
                         "loopback info");
            checks.check(interfaces.GetIndex(address("2001:db8::5"), found) == 0 && found == index, "IPv6 index");
            checks.check(interfaces.GetIndex(address("203.0.113.1"), found) ==
                             NETINTERFACE_ERROR_INTERFACE_NOT_AVAILABLE,
                         "index of an unknown address");
            // Both flags start with the wrong value: false for the address that exists and true
            // for the one that does not. The check therefore passes only if both entries are
            // overwritten, while the call as a whole returns false because one address is missing.
            std::map<CIPAddr, bool> wanted = {{address("192.0.2.5"), false}, {address("203.0.113.1"), true}};
            checks.check(!interfaces.AreValidInterfaces(wanted) && wanted[address("192.0.2.5")] &&
                             !wanted[address("203.0.113.1")],
                         "one of two addresses valid");
            CIPAddrList addresses;
            // A family that selects nothing is not an error: the status is 0 and the list is
            // empty.
            checks.check(interfaces.GetAdapterAddresses(index, ADDR_FAMILY_NONE, addresses) == 0 && addresses.empty(),
                         "family 3 gives nothing");
            checks.check(interfaces.GetAdapterAddresses(index, ADDR_FAMILY_IPV4, addresses) == 0 &&
                             addresses.GetAddrListString() == "192.0.2.5, 169.254.1.5",
                         "IPv4 addresses of eth1: " + addresses.GetAddrListString());
            // The list still holds the two IPv4 addresses from the call before. A size of 4, not
            // 6, shows that it is replaced and not extended.
            checks.check(interfaces.GetAdapterAddresses(index, ADDR_FAMILY_ANY, addresses) == 0 &&
                             addresses.size() == 4,
                         "all addresses of eth1");
            Records active;
            checks.check(interfaces.EnumerateActiveInterfaces(active, true) == 0 &&
                             find(active, "fe80::5") == nullptr && find(active, "169.254.1.5") != nullptr &&
                             find(active, "2001:db8::5") != nullptr,
                         "IPv6 link-local dropped, the rest kept");
            std::vector<CIPAddr> servers;
            checks.check(interfaces.GetDnsServers(address("192.0.2.5"), servers) == 0 && texts(servers) == "127.0.0.2",
                         "IPv4 servers of an IPv4 address: " + texts(servers));
            checks.check(interfaces.GetDnsServers(address("2001:db8::5"), servers) == 0 &&
                             texts(servers) == "0:0:0:0:0:0:0:1",
                         "IPv6 servers of an IPv6 address: " + texts(servers));
            // An unknown address gives success with no servers, not an error. The list held ::1
            // from the call before, so it has to be emptied as well.
            checks.check(interfaces.GetDnsServers(address("203.0.113.1"), servers) == 0 && servers.empty(),
                         "no servers for an unknown address");
            CIPAddrList both;
            both.push_back(address("192.0.2.5"));
            both.push_back(address("198.51.100.5"));
            checks.check(interfaces.GetDnsServers(both, servers) == 0 && servers.size() == 2, "servers per record");
            std::set<unsigned> physical;
            // Having no physical device is a normal result with status 0, and so is having no
            // point-to-point link below.
            checks.check(interfaces.EnumeratePhysicalInterfaceIndexes(physical) == 0 && physical.empty(),
                         "veth devices are not physical");
            std::vector<CNetInterface::PPP_INTERFACE_INFO> links;
            checks.check(interfaces.enumeratePPPInterfaces(links) == 0 && links.empty(), "no point-to-point links");
        });
}

TEST(CNetInterfaceIntegrationTest, ListsOnlyInterfacesThatAreUpAndRunningAndCachesWhenAsked)
{
    runWithInterfaces(
        [](Checks& checks)
        {
            long rc = 0;
            CNetInterface cached(rc, nullptr);
            // Switched on before the first enumeration, so that this enumeration fills the cache.
            cached.UseCachedAdapterAddresses();
            Records records;
            // Loopback is left out of this result on purpose; the next enumeration shows whether
            // the cache was filled before or after that filter.
            checks.check(cached.EnumerateInterfaces(records, false, true, true) == 0 &&
                             find(records, "127.0.0.1") == nullptr,
                         "first enumeration without loopback");
            // eth1 stays up but loses its carrier: it is no longer running.
            vqc_test::run("ip link set eth10 down && ip addr add 192.0.2.6/24 dev eth1");
            vqc_test::waitForRunning("eth1", false);
            checks.check(cached.EnumerateInterfaces(records, false, false, true) == 0 &&
                             find(records, "127.0.0.1") != nullptr && find(records, "192.0.2.5") != nullptr &&
                             find(records, "192.0.2.6") == nullptr,
                         "the cache holds loopback and the first list");
            cached.ClearCachedAdapterAddresses();
            checks.check(cached.EnumerateInterfaces(records, false, false, true) == 0 && records.size() == 2,
                         "after clearing: only loopback is running (" + std::to_string(records.size()) + ")");
        });
}

// Gives one answer of each kind that the caller has to tell apart, chosen by interface name: full
// data for eth1, a known device without servers for eth10, and no answer for other names such as
// lo.
class FakeNetworkManager : public INetworkManagerQueries
{
public:
    // Ignores the family and returns servers of both for eth1, so any filtering seen in a test is
    // done by CNetInterface.
    long GetDNSConfig(const std::string& name, ADDR_FAMILY, std::string& domain, std::vector<CIPAddr>& servers) override
    {
        if (name == "eth1")
        {
            domain = "nm.test";
            servers = {address("192.0.2.53"), address("2001:db8::53")};
            return 0;
        }
        if (name == "eth10")
        {
            domain = "empty.test";
            // The domain is set although the status is an error. The caller is expected to keep
            // that domain and not to turn to the resolver.
            return DBUSNMHELPER_ERROR_EMPTY_CONFIG;
        }
        return DBUSNMHELPER_ERROR_NOT_IMPLEMENTED;
    }
    // An empty dhcpAnswer stands for a NetworkManager that cannot tell. Any other text is returned
    // with status 0, even if it is no address.
    long GetDHCP4ServerAddress(const std::string&, std::string& server) override
    {
        server = dhcpAnswer;
        return dhcpAnswer.empty() ? DBUSNMHELPER_ERROR_NOT_IMPLEMENTED : 0;
    }
    // A test may change this after the object has been handed over; later queries see the new
    // value, since CNetInterface is given a pointer.
    std::string dhcpAnswer;
};

// Leaves the servers alone and overwrites the domain, so sanitized data can be recognised by
// "sanitized.test". The names it was called with are kept for the test to inspect.
class RenamingSanitizer : public IDNSConfigSanitizer
{
public:
    long SanitizeInterfaceGlobalDNSConfig(const std::string& name, std::vector<CIPAddr>&, std::string& domain) override
    {
        asked.push_back(name);
        domain = "sanitized.test";
        return 0;
    }
    std::vector<std::string> asked;
};

TEST(CNetInterfaceIntegrationTest, TakesNetworkManagersDnsDataBeforeTheResolvers)
{
    runWithInterfaces(
        [](Checks& checks)
        {
            // Declared before the CNetInterface that receives pointers to them, so they are
            // destroyed after it.
            FakeNetworkManager networkManager;
            RenamingSanitizer sanitizer;
            long rc = 0;
            CNetInterface interfaces(rc, &sanitizer, &networkManager);
            Records records;
            // Loopback is included because it is the one interface the fake does not know, and so
            // the one that has to fall back to the resolver.
            checks.check(interfaces.EnumerateInterfaces(records, true, false, true) == 0, "enumerated");
            const auto* eth1 = find(records, "192.0.2.5");
            const auto* eth10 = find(records, "198.51.100.5");
            const auto* lo = find(records, "127.0.0.1");
            checks.check(eth1 && eth1->dnsDomain == "nm.test" && texts(eth1->dnsServers) == "192.0.2.53,2001:DB8::53",
                         "NetworkManager's servers: " + (eth1 ? texts(eth1->dnsServers) : ""));
            checks.check(eth10 && eth10->dnsDomain == "empty.test" && eth10->dnsServers.empty(),
                         "a device without servers gets none, and not the resolver's");
            checks.check(lo && lo->dnsDomain == "sanitized.test" &&
                             texts(lo->dnsServers) == "127.0.0.2,0:0:0:0:0:0:0:1",
                         "the resolver's data, sanitized, where NetworkManager cannot answer");
            // all_of is true for an empty list, so the second condition is needed to prove that
            // the sanitizer was called at all.
            checks.check(std::all_of(sanitizer.asked.begin(), sanitizer.asked.end(),
                                     [](const std::string& name) { return name == "lo"; }) &&
                             !sanitizer.asked.empty(),
                         "the sanitizer sees only the resolver's data");
            std::vector<CIPAddr> servers;
            checks.check(interfaces.GetDnsServers(address("192.0.2.5"), servers) == 0 && texts(servers) == "192.0.2.53",
                         "only IPv4 servers for an IPv4 address: " + texts(servers));
        });
}

TEST(CNetInterfaceIntegrationTest, SwitchesAnInterfaceDownAndUp)
{
    runWithInterfaces(
        [](Checks& checks)
        {
            long rc = 0;
            // The const object also makes the compiler prove that switching can be called on a
            // const CNetInterface. The other object does the lookups in between.
            const CNetInterface constInterfaces(rc, nullptr);
            CNetInterface interfaces(rc, nullptr);
            const unsigned index = if_nametoindex("eth1");
            checks.check(constInterfaces.DisableInterface(index) == 0, "disabled");
            checks.check(!interfaces.IsValidInterface(address("192.0.2.5")), "not listed while down");
            // 0x1002 is IFF_MULTICAST (0x1000) with IFF_BROADCAST (0x2); with IFF_UP (0x1) it
            // would be 0x1003. Only the start of the text is compared, because sysfs ends the
            // value with a newline.
            checks.check((vqc_test::readFile("/sys/class/net/eth1/flags").find("0x1002") == 0), "IFF_UP cleared");
            checks.check(constInterfaces.EnableInterface(index) == 0, "enabled");
            checks.check(interfaces.IsValidInterface(address("192.0.2.5")), "listed again");
            // Counted right before the failing call, so that a descriptor left open on the error
            // path would raise the second count.
            const std::size_t before = openDescriptors();
            checks.check(constInterfaces.DisableInterface(99999) == NETINTERFACE_ERROR_UNEXPECTED,
                         "an index that names no interface");
            checks.check(openDescriptors() == before, "no descriptor left open");
        });
}

TEST(CNetInterfaceIntegrationTest, ReadsDefaultGatewaysOfExactlyThatInterface)
{
    runWithInterfaces(
        [](Checks& checks)
        {
            long rc = 0;
            CNetInterface interfaces(rc, nullptr);
            CIPAddr gateway;
            vqc_test::run("ip route add default via 198.51.100.1 dev eth10");
            checks.check(interfaces.GetGatewayAddress(address("192.0.2.5"), gateway) == 0 && gateway.isZero(),
                         std::string("eth1 has no default route of its own, got ") + gateway.getIPAddrStr());
            checks.check(interfaces.GetGatewayAddress(address("198.51.100.5"), gateway) == 0 &&
                             gateway == address("198.51.100.1"),
                         "eth10's gateway");
            // The metrics let two default routes of one family stand side by side; the kernel
            // refuses a second IPv4 default route with the same metric. The IPv6 route of eth10
            // names no "via", so it has a device but no gateway.
            vqc_test::run("ip route add default via 192.0.2.1 dev eth1 metric 50 && "
                          "ip -6 route add default via 2001:db8::1 dev eth1 && "
                          "ip -6 route add default dev eth10 metric 50");
            checks.check(interfaces.GetGatewayAddress(address("192.0.2.5"), gateway) == 0 &&
                             gateway == address("192.0.2.1"),
                         "eth1's gateway");
            checks.check(interfaces.GetGatewayAddress(address("2001:db8::5"), gateway) == 0 &&
                             gateway == address("2001:db8::1"),
                         std::string("eth1's IPv6 gateway ") + gateway.getIPAddrStr());
            checks.check(interfaces.GetGatewayAddress(address("2001:db8:1::5"), gateway) == 0 && gateway.isZero(),
                         "a default route through the interface itself has no gateway");
            // eth1 has a default gateway in both families by now, so the zero result comes from
            // the link-local address asked for and not from a missing route.
            for (const char* linkLocal : {"169.254.1.5", "fe80::5"})
            {
                checks.check(interfaces.GetGatewayAddress(address(linkLocal), gateway) == 0 && gateway.isZero(),
                             std::string("no gateway for ") + linkLocal);
            }
            // An address that belongs to no interface is an error, in contrast to the zero gateway
            // with status 0 above.
            checks.check(interfaces.GetGatewayAddress(address("203.0.113.1"), gateway) ==
                             NETINTERFACE_ERROR_IP_ADDRESS_NOT_FOUND,
                         "an address of no interface");
        });
}

// The lease folders and dhclient's process-id file become the test's own; the
// rest of "/var/lib" and "/var/run" stays the machine's (a checkout below "/var"
// is not hidden).
void setUpLeaseFiles(const std::string& osRelease)
{
    // Has to come before the folder and the files are made, or they would be created in the
    // machine's own "/var".
    vqc_test::PrivateFolder::MakePrivate("/var/lib", {"dhcp", "dhcp3", "dhclient"});
    vqc_test::PrivateFolder::MakePrivate("/var/run", {"dhclient.pid"});
    vqc_test::run("mkdir /var/lib/dhcp");
    // The system named here decides where a lease file is looked for: with ID=ubuntu the tests
    // read "/var/lib/dhcp/dhclient.leases", with ID=debian there is none to read.
    vqc_test::bindFile(osRelease, "/etc/os-release");
}

// Each step adds one thing that was missing, so the statuses follow in order: no dhclient, no
// lease file, the server from the file, then NetworkManager's answer. Moving a step would change
// what the later ones prove.
TEST(CNetInterfaceIntegrationTest, FindsTheDhcpServerThroughNetworkManagerOrTheLeaseFile)
{
    runWithInterfaces(
        [](Checks& checks)
        {
            setUpLeaseFiles("NAME=\"Ubuntu\"\nID=ubuntu\n");
            // Starts with an empty answer, which sends the first queries on to the lease file.
            FakeNetworkManager networkManager;
            long rc = 0;
            CNetInterface interfaces(rc, nullptr, &networkManager);
            CIPAddr server;
            checks.check(interfaces.GetDhcpServerAddress(address("2001:db8::5"), server) ==
                             NETINTERFACE_ERROR_IPV6_NOT_SUPPORTED,
                         "IPv6");
            checks.check(interfaces.GetDhcpServerAddress(address("192.0.2.5"), server) ==
                             NETINTERFACE_ERROR_NOT_APPLICABLE,
                         "no dhclient");
            // With this file in place the status changes from "not applicable" to "unexpected", as
            // the lease file is the next thing missing.
            vqc_test::writeFile("/var/run/dhclient.pid", "42\n");
            checks.check(interfaces.GetDhcpServerAddress(address("192.0.2.5"), server) == NETINTERFACE_ERROR_UNEXPECTED,
                         "no lease file");
            // The fixed address is the one asked for. The server ends in 67 here and in 68 in
            // NetworkManager's answer below, so the result shows its source.
            vqc_test::writeFile(
                "/var/lib/dhcp/dhclient.leases",
                "lease {\n  fixed-address 192.0.2.5;\n  option dhcp-server-identifier 192.0.2.67;\n}\n");
            checks.check(interfaces.GetDhcpServerAddress(address("192.0.2.5"), server) == 0 &&
                             server == address("192.0.2.67"),
                         "server from the lease file");
            // The answer comes with status 0 but does not parse. It must be treated like no answer
            // and not passed on as a failure.
            networkManager.dhcpAnswer = "not an address";
            checks.check(interfaces.GetDhcpServerAddress(address("192.0.2.5"), server) == 0 &&
                             server == address("192.0.2.67"),
                         "a text that is no address falls back to the lease file");
            networkManager.dhcpAnswer = "192.0.2.68";
            checks.check(interfaces.GetDhcpServerAddress(address("192.0.2.5"), server) == 0 &&
                             server == address("192.0.2.68"),
                         "NetworkManager's answer first");
        });
}

TEST(CNetInterfaceIntegrationTest, HasNoLeaseFileToReadOnOtherSystems)
{
    runWithInterfaces(
        [](Checks& checks)
        {
            setUpLeaseFiles("NAME=\"Debian GNU/Linux\"\nID=debian\n");
            // Rules out a missing dhclient as the reason for the status. The next test gets the
            // same status without this file.
            vqc_test::writeFile("/var/run/dhclient.pid", "42\n");
            long rc = 0;
            CNetInterface interfaces(rc, nullptr);
            CIPAddr server;
            checks.check(interfaces.GetDhcpServerAddress(address("192.0.2.5"), server) ==
                             NETINTERFACE_ERROR_NOT_IMPLEMENTED,
                         "neither Red Hat nor Ubuntu");
        });
}

TEST(CNetInterfaceIntegrationTest, AsksNetworkManagerByDefaultAndFallsBackWithoutIt)
{
    runWithInterfaces(
        [](Checks& checks)
        {
            // On this system there is no lease file to fall back to, so a DHCP server can come
            // only from NetworkManager, and the first two phases must end in "not implemented".
            setUpLeaseFiles("NAME=\"Debian GNU/Linux\"\nID=debian\n");
            // eth1 has IPv4 alone, eth10 no server; NetworkManager does not know lo.
            const char fixture[] = R"({"devices": [
              {"interface": "eth1", "ip4": {"nameservers": ["192.0.2.53"], "searches": ["nm.test"]},
               "dhcp4": {"dhcp_server_identifier": "192.0.2.67"}},
              {"interface": "eth10", "ip4": {"searches": ["ten.test"]}}]})";
            // A null eth1 or eth10 means that the resolver's data is expected. A non-null eth1
            // also tells the loop to start NetworkManager in that phase.
            struct Phase
            {
                const char* what;
                const char* eth1;
                const char* eth10;
                long dhcpStatus;
            };
            const std::string resolver = "127.0.0.2,0:0:0:0:0:0:0:1 corp.test";
            // The order matters, because the phases share one bus that only gains abilities: none
            // in the first, an empty one in the second, one with NetworkManager in the third. "
            // ten.test" begins with a space because the server list before it is empty.
            const std::vector<Phase> phases = {
                {"no system bus", nullptr, nullptr, NETINTERFACE_ERROR_NOT_IMPLEMENTED},
                {"a bus without NetworkManager", nullptr, nullptr, NETINTERFACE_ERROR_NOT_IMPLEMENTED},
                {"NetworkManager", "192.0.2.53 nm.test", " ten.test", 0},
            };
            std::unique_ptr<vqc_test::PrivateSystemBus> bus;
            for (const Phase& phase : phases)
            {
                if (phase.eth1 != nullptr)
                {
                    // The bus exists by now, since it was made at the end of the first pass.
                    // Putting this phase first would use a null pointer.
                    bus->startNetworkManager(fixture);
                }
                long rc = 0;
                // Made anew in each phase, so that nothing learned about the bus in an earlier
                // phase is carried over.
                CNetInterface interfaces(rc, nullptr);
                Records records;
                checks.check(interfaces.EnumerateInterfaces(records, true, false, true) == 0, "enumerated");
                const auto dns = [&](const char* text)
                {
                    const auto* record = find(records, text);
                    return record ? texts(record->dnsServers) + " " + record->dnsDomain : "(no record)";
                };
                checks.check(dns("192.0.2.5") == (phase.eth1 ? phase.eth1 : resolver),
                             std::string(phase.what) + ": eth1 " + dns("192.0.2.5"));
                checks.check(dns("198.51.100.5") == (phase.eth10 ? phase.eth10 : resolver),
                             std::string(phase.what) + ": eth10 " + dns("198.51.100.5"));
                // The fixture has no lo, so the resolver's data is right in all three phases, even
                // while NetworkManager answers for the others.
                checks.check(dns("127.0.0.1") == resolver, std::string(phase.what) + ": lo " + dns("127.0.0.1"));
                CIPAddr server;
                const long dhcp = interfaces.GetDhcpServerAddress(address("192.0.2.5"), server);
                // The server is compared only when the status is 0; in the other phases its value
                // is not checked.
                checks.check(dhcp == phase.dhcpStatus && (dhcp != 0 || server == address("192.0.2.67")),
                             std::string(phase.what) + ": DHCP server " + std::to_string(dhcp) + " " +
                                 server.getIPAddrStr());
                // Runs after the checks of the first pass, so that pass really had no bus. Later
                // passes keep the same one.
                if (bus == nullptr)
                {
                    bus = std::make_unique<vqc_test::PrivateSystemBus>();
                }
            }
        });
}

} // namespace
