// The parts of the NetworkManager client that need no bus: the change rule of the
// watch with its debounce, the rewrite of a connection's "ipv4" or "ipv6" group,
// and the arguments the D-Bus client refuses before it connects.

#include "Common/Network/NetworkManager/CDBusNMHelper.h"

#include <arpa/inet.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StatusCodes.h"

namespace
{

using namespace std::chrono_literals;

// Turns GVariant text into an owned value. A null type lets the parser infer one from the text.
// Text that does not parse is recorded as a failure and gives an empty pointer, but the calling
// test goes on, so it then works with null.
GVariantPtr parse(const char* type, const std::string& text)
{
    GVariant* value =
        g_variant_parse(type != nullptr ? G_VARIANT_TYPE(type) : nullptr, text.c_str(), nullptr, nullptr, nullptr);
    EXPECT_NE(value, nullptr) << text;
    return GVariantPtr(value != nullptr ? g_variant_ref_sink(value) : nullptr);
}

// Prints with type annotations, so a failure message tells a uint32 50 from an int32 50. The
// std::string is copied out before the GLib buffer is released.
std::string printed(GVariant* value)
{
    const GCharPtr text(g_variant_print(value, TRUE));
    return text.get();
}

// The status written to rc is dropped, so pass only literals known to be well formed.
CIPAddr address(const char* text)
{
    long rc = 0;
    return CIPAddr(rc, text);
}

// The native number of an IPv4 address's network-order bytes, as NetworkManager
// carries it.
std::string ipv4Word(const char* text)
{
    in_addr bytes{};
    inet_pton(AF_INET, text, &bytes);
    return std::to_string(bytes.s_addr);
}

// A steady clock that the test moves.
struct FakeClock
{
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    // The returned function holds a pointer to this object, so a later change of now shows at the
    // next reading. The clock must stay in place and outlive the helper, which is why the tests
    // declare it first.
    CDBusNMHelper::Clock function()
    {
        return [this] { return now; };
    }
};

// The parameter types of the D-Bus PropertiesChanged signal: interface name, changed properties
// with their values, names of invalidated properties.
const char kSignal[] = "(sa{sv}as)";

// Takes the interface name without its common prefix, and the changed properties as dictionary
// text. The invalidated list stays empty, so a case can be reported only because of its interface
// and its changed dictionary.
std::string signal(const std::string& interface, const std::string& changed)
{
    return "('org.freedesktop.NetworkManager." + interface + "', " + changed + ", @as [])";
}

TEST(CDBusNMHelperTest, ChangeRuleNamesTheDnsPropertiesOfTheWatchedObjects)
{
    struct Case
    {
        const char* what;
        std::string parameters;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"IPv4 name servers", signal("IP4Config", "{'Nameservers': <@au []>}"), true},
        {"IPv4 domains", signal("IP4Config", "{'Gateway': <''>, 'Domains': <@as []>}"), true},
        {"IPv6 searches", signal("IP6Config", "{'Searches': <@as []>}"), true},
        {"IPv4 gateway only", signal("IP4Config", "{'Gateway': <'192.0.2.1'>}"), false},
        {"active connection id", signal("Connection.Active", "{'Id': <'Wired'>}"), true},
        {"active connection state", signal("Connection.Active", "{'State': <uint32 2>}"), false},
        {"any change of the DNS manager", signal("DnsManager", "@a{sv} {}"), true},
        {"name servers of a device", signal("Device", "{'Nameservers': <@au []>}"), false},
    };
    for (const Case& one : cases)
    {
        // Each case gets its own clock and helper, because a reported change starts a quiet period
        // that would suppress the next case.
        FakeClock clock;
        CDBusNMHelper helper(clock.function());
        // Moves past the 2 s that follow construction. Without this step the cases expecting true
        // would fail, and those expecting false would pass because of the debounce, not the rule.
        clock.now += 3s;
        const GVariantPtr parameters = parse(kSignal, one.parameters);
        EXPECT_EQ(helper.isDnsConfigChanged(parameters.get()), one.changed) << one.what;
    }

    // Again 3 s after construction, so that each refusal below comes from the shape of the
    // parameters and not from the debounce.
    FakeClock clock;
    CDBusNMHelper helper(clock.function());
    clock.now += 3s;
    EXPECT_FALSE(helper.isDnsConfigChanged(nullptr)) << "no parameters";
    EXPECT_FALSE(helper.isDnsConfigChanged(parse(nullptr, "'org.freedesktop.NetworkManager.DnsManager'").get()))
        << "parameters that are no tuple";
    EXPECT_FALSE(helper.isDnsConfigChanged(
        parse("(a{sv}s)", "({'Nameservers': <@au []>}, 'org.freedesktop.NetworkManager.IP4Config')").get()))
        << "a dictionary before the interface name belongs to no interface";
}

// One helper serves all steps, so each result depends on the reports before it and the order of
// the table matters.
TEST(CDBusNMHelperTest, ReportsAChangeAtMostOnceEveryTwoSeconds)
{
    FakeClock clock;
    // The clock moves only when the test sets it, so this is also the time the helper reads at
    // construction. The step times are offsets from it, not from the previous step.
    const auto start = clock.now;
    CDBusNMHelper helper(clock.function());
    const GVariantPtr change = parse(kSignal, signal("IP4Config", "{'Nameservers': <@au []>}"));
    const GVariantPtr other = parse(kSignal, signal("IP4Config", "{'Gateway': <'192.0.2.1'>}"));
    struct Step
    {
        std::chrono::milliseconds at;
        // Borrowed from change or other above, which own the values for the whole test.
        GVariant* parameters;
        bool reported;
    };
    // The limit is inclusive: after the report at 3 s, 4999 ms is 1999 ms later and suppressed,
    // while 5 s is exactly 2000 ms later and reported. Suppressed changes do not prolong the wait,
    // or the one at 4 s would hold back the one at 5 s. Likewise, had the gateway change at 8 s
    // restarted the period, the step at 9 s would fail.
    const std::vector<Step> steps = {
        {1s, change.get(), false},     // within 2 s of the construction
        {3s, change.get(), true},      //
        {4s, change.get(), false},     // 1 s after the last report
        {4999ms, change.get(), false}, //
        {5s, change.get(), true},      // 2 s after it
        {8s, other.get(), false},      // no change: the time of the last report stays
        {9s, change.get(), true},      // 4 s after the last report
    };
    for (const Step& step : steps)
    {
        clock.now = start + step.at;
        EXPECT_EQ(helper.isDnsConfigChanged(step.parameters), step.reported) << step.at.count() << " ms";
    }
}

// Checks that a rewritten group holds exactly the expected entries, each given as
// GVariant text read with the type of the value found.
void expectEntries(GVariant* group, const std::map<std::string, std::string>& expected, const std::string& what)
{
    // Together with the lookup of each expected key, the equal count rules out extra entries in
    // the group.
    EXPECT_EQ(g_variant_n_children(group), expected.size()) << what << ": " << printed(group);
    for (const auto& [key, text] : expected)
    {
        // The null type accepts a value of whatever type, so a missing key is the only reason for
        // a null result here.
        const GVariantPtr value(g_variant_lookup_value(group, key.c_str(), nullptr));
        if (value == nullptr)
        {
            ADD_FAILURE() << what << ": no " << key << " in " << printed(group);
            continue;
        }
        // Borrowing the found type lets the tables use short text: "[42]" is read as an array of
        // uint32 without an annotation. Text that does not fit that type gives null, which the
        // check below counts as a difference.
        const GVariantPtr wanted(
            g_variant_parse(g_variant_get_type(value.get()), text.c_str(), nullptr, nullptr, nullptr));
        EXPECT_TRUE(wanted != nullptr && g_variant_equal(value.get(), wanted.get()))
            << what << ": " << key << " is " << printed(value.get()) << ", not " << text;
    }
}

TEST(CDBusNMHelperTest, RewritesAConnectionsAddressFamilyGroup)
{
    const CIPAddr ipv4 = address("10.1.2.3");
    const CIPAddr ipv4Mask = address("255.255.255.0");
    const CIPAddr ipv6 = address("2001:db8::5");
    // Four groups of 16 set bits, hence the prefix length 64 in the expected entry; the IPv4 mask
    // above gives 24 in the same way.
    const CIPAddr ipv6Mask = address("ffff:ffff:ffff:ffff::");
    const std::string search = "['a.test', '~.']";
    const std::string ipv6Bytes = "[0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05]";
    const std::string noGateway = "[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]";
    struct Case
    {
        const char* what;
        std::string group;
        std::vector<const char*> servers;
        const CIPAddr* address;
        const CIPAddr* mask;
        // Tells which family's group is rewritten. It is set apart from the family of the address
        // and servers, so a case can mix them.
        bool ipv6;
        // Expected entries; empty when the group is left out.
        std::map<std::string, std::string> expected;
    };
    // The search list is replaced in every group that is kept. Servers of the group's family
    // replace the old ones and set the priority to 50. An address is added only with a mask, a
    // matching family and an existing addresses entry, and only then does the method turn from
    // 'auto' to 'manual'.
    const std::vector<Case> cases = {
        {"without servers the old servers and priority stay",
         "{'method': <'auto'>, 'dns': <@au [42]>, 'dns-priority': <100>, 'dns-search': <['old.test']>}",
         {},
         nullptr,
         nullptr,
         false,
         {{"method", "'auto'"}, {"dns", "[42]"}, {"dns-priority", "100"}, {"dns-search", search}}},
        {"IPv4 servers of the family only, priority 50",
         "{'method': <'auto'>, 'dns': <@au [42]>}",
         {"192.0.2.53", "2001:db8::53"},
         nullptr,
         nullptr,
         false,
         {{"method", "'auto'"},
          {"dns", "[" + ipv4Word("192.0.2.53") + "]"},
          {"dns-priority", "50"},
          {"dns-search", search}}},
        {"IPv6 servers as bytes",
         "{'method': <'manual'>, 'may-fail': <true>}",
         {"2001:db8::5"},
         nullptr,
         nullptr,
         true,
         {{"method", "'manual'"},
          {"may-fail", "true"},
          {"dns", "[" + ipv6Bytes + "]"},
          {"dns-priority", "50"},
          {"dns-search", search}}},
        {"an IPv4 address appended after the old ones",
         "{'method': <'auto'>, 'addresses': <@aau [[1, 24, 0]]>}",
         {},
         &ipv4,
         &ipv4Mask,
         false,
         {{"method", "'manual'"},
          {"addresses", "[[1, 24, 0], [" + ipv4Word("10.1.2.3") + ", 24, 0]]"},
          {"dns-search", search}}},
        {"an IPv6 address with prefix length and no gateway",
         "{'method': <'auto'>, 'addresses': <@a(ayuay) []>}",
         {},
         &ipv6,
         &ipv6Mask,
         true,
         {{"method", "'manual'"},
          {"addresses", "[(" + ipv6Bytes + ", 64, " + noGateway + ")]"},
          {"dns-search", search}}},
        {"no address without an addresses entry",
         "{'method': <'auto'>}",
         {},
         &ipv4,
         &ipv4Mask,
         false,
         {{"method", "'auto'"}, {"dns-search", search}}},
        {"no address without its mask",
         "{'method': <'auto'>, 'addresses': <@aau []>}",
         {},
         &ipv4,
         nullptr,
         false,
         {{"method", "'auto'"}, {"addresses", "[]"}, {"dns-search", search}}},
        {"no address of the other family",
         "{'method': <'auto'>, 'addresses': <@aau []>}",
         {},
         &ipv6,
         &ipv6Mask,
         false,
         {{"method", "'auto'"}, {"addresses", "[]"}, {"dns-search", search}}},
        {"addresses of the wrong type leave the group out",
         "{'method': <'auto'>, 'addresses': <@aau []>}",
         {},
         &ipv6,
         &ipv6Mask,
         true,
         {}},
        {"a link-local group is left out", "{'method': <'link-local'>}", {"2001:db8::5"}, nullptr, nullptr, true, {}},
        {"a disabled group is left out, with no address added",
         "{'method': <'disabled'>, 'addresses': <@aau []>}",
         {"192.0.2.53"},
         &ipv4,
         &ipv4Mask,
         false,
         {}},
    };
    CDBusNMHelper helper;
    for (const Case& one : cases)
    {
        CIPAddrList servers;
        for (const char* text : one.servers)
        {
            servers.push_back(address(text));
        }
        const GVariantPtr group = parse("a{sv}", one.group);
        // The two domains here are the ones spelled out in the search text above, so change both
        // together.
        const GVariantPtr rewritten =
            helper.updateConnectionConfig(group.get(), {"a.test", "~."}, servers, one.address, one.mask, one.ipv6);
        if (one.expected.empty())
        {
            EXPECT_EQ(rewritten, nullptr) << one.what;
        }
        else
        {
            // This must be an ASSERT: expectEntries reads the group straight away, so a null
            // result has to end the test first.
            ASSERT_NE(rewritten, nullptr) << one.what;
            expectEntries(rewritten.get(), one.expected, one.what);
        }
    }
}

TEST(CDBusNMHelperTest, TheClientRefusesMalformedNamesBeforeItConnects)
{
    // Nothing here may reach a bus; should it try, it finds none.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    // Created after the bus address is overridden, so that a connection attempt would go to the
    // socket path that does not exist.
    const CDBusClient client("org.freedesktop.NetworkManager", G_BUS_TYPE_SYSTEM, CDBusNMHelper::sm_ProxyFlags);
    struct Case
    {
        const char* path;
        const char* interface;
        const char* method;
    };
    // Each row spoils one argument and keeps the other two valid: three empty ones, a path without
    // its leading slash, a path with dots in an element, an interface name of a single element,
    // and a method name with a dot.
    const std::vector<Case> cases = {
        {"", "org.freedesktop.NetworkManager", "GetDevices"},
        {"/org/freedesktop/NetworkManager", "", "GetDevices"},
        {"/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", ""},
        {"org/freedesktop", "org.freedesktop.NetworkManager", "GetDevices"},
        {"/org/freedesktop/NetworkManager/Devices/../1", "org.freedesktop.NetworkManager", "GetDevices"},
        {"/org/freedesktop/NetworkManager", "NetworkManager", "GetDevices"},
        {"/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", "Get.Devices"},
    };
    for (const Case& one : cases)
    {
        // Declared inside the loop so that each case starts with an empty reply and cannot inherit
        // one from the case before.
        GVariantPtr reply;
        EXPECT_EQ(client.CallMethod(one.path, one.interface, one.method, g_variant_new("(s)", "eth0"), reply),
                  GLOBAL_ERROR_BAD_PARAMETER)
            << one.path << " " << one.interface << " " << one.method;
        EXPECT_EQ(reply, nullptr);
    }
    GVariantPtr value;
    // Path and interface are the valid ones used above, which leaves the empty property name as
    // the only reason for the refusal.
    EXPECT_EQ(client.GetProperty("/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", "", value),
              GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(value, nullptr);
}

} // namespace
