// Proxy discovery against a real resolver, real interfaces and real preference
// files, inside a private mount and network namespace: names resolve through
// the scripted DNS responders ("/etc/resolv.conf" names 127.0.0.2 for the C
// library, the discovery's DNS server is 127.0.0.3), this machine holds
// 192.0.2.55 on a veth pair, and the profile and preference files are the test's.

#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Proxy/CPublicProxies.h"
#include "DnsTestHarness.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "ProxyTestSupport.h"
#include "StatusCodes.h"

using proxy_test::describe;
using proxy_test::ScopedProxyEnvironment;
using proxy_test::TestProxies;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

// Checks proxy discovery from two sides, each test running its body in a forked child inside its
// own namespace. The resolution tests build a network, fill a TestProxies list from proxy texts
// and compare the resulting entries, including which of them count as local. The preference tests
// go through withPreferences(), which writes the files, loads them in the child and then runs the
// body; discover() or a private CPublicProxies instance then obtains the settings before it builds
// the list. The singletons hold process-wide state, so forking a child per case keeps one case
// from affecting the next.
const char kProfilePath[] = "/opt/varek/qorvelclient/vpn/profile/corp.xml";
const char kGlobalPath[] = "/opt/varek/qorvelclient/vpn/.kestrelink_global";

// Runs body in a forked child inside the namespace; GoogleTest assertions in the
// body fail the child, whose output the parent shows.
void inNamespace(const vqc_test::PrivateNamespace& ns, const std::function<void()>& body)
{
    // The body runs in another process, so failures recorded there do not reach this process's
    // test result. The exit status carries them over: 0 when nothing failed, 1 otherwise.
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            vqc_test::noSystemBus();
            // An ASSERT that fails inside the body returns from the body alone. Control still
            // comes back here, and HasFailure() then turns it into exit status 1.
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(90));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

// Call this from inside inNamespace(), since it mounts, adds interfaces and covers files under
// /etc. It has to run before the first lookup, because the resolver files and the local address
// decide what the names become.
void makeNetwork()
{
    // Both ends of the veth pair are set up because an end has carrier only while its peer is up
    // too. Without eth10 up, the wait for eth1 below would not be met.
    vqc_test::run("mount -t sysfs none /sys && "
                  "ip link add eth1 type veth peer name eth10 && "
                  "ip addr add 192.0.2.55/24 dev eth1 && ip link set eth1 up && ip link set eth10 up");
    vqc_test::waitForRunning("eth1", true);
    // One attempt with a timeout of one second keeps a lookup that gets no answer short, well
    // inside the 90 seconds the child is given.
    vqc_test::bindFile("nameserver 127.0.0.2\noptions timeout:1 attempts:1\n", "/etc/resolv.conf");
    // me.test has no record of its own in kDnsScript, so this hosts line is what ties the name to
    // the address on eth1.
    vqc_test::bindFile("127.0.0.1 localhost\n192.0.2.55 me.test\n", "/etc/hosts");
}

// both.test has an address of each family and six.test has just an IPv6 one, which lets a test
// tell family filtering from a failed lookup. Other names get rcode 3, the DNS answer for a name
// that does not exist.
const char kDnsScript[] = R"({"*": {
    "both.test": {"action": "answer", "a": ["192.0.2.20"], "aaaa": ["2001:db8::20"]},
    "six.test": {"action": "answer", "aaaa": ["2001:db8::26"]},
    "*": {"action": "rcode", "rcode": 3}}})";

// Five texts also give five entries, but not one for one: both.test adds two, me.test and the two
// literal addresses add one each, and missing.test adds none. A name that fails to resolve is
// dropped without failing the call, which still returns 0.
TEST(ProxyResolution, NamesBecomeOneEntryPerAddressAndThisMachineIsLocal)
{
    vqc_test::PrivateNamespace ns;
    inNamespace(ns,
                []
                {
                    makeNetwork();
                    // Both responders serve the same script, so a name gets the same answer
                    // whether the C library or the discovery's own client asks. They are locals of
                    // the body and therefore stay up until its last lookup is done.
                    vqc_test::DnsResponder library({"127.0.0.2"}, kDnsScript);
                    vqc_test::DnsResponder own({"127.0.0.3"}, kDnsScript);

                    TestProxies proxies(ADDR_FAMILY_ANY);
                    // With this list empty, TestProxies reports GLOBAL_ERROR_NOT_IMPLEMENTED when
                    // asked for DNS servers, so it must be set before the texts are added.
                    proxies.m_dnsServers = {"127.0.0.3"};
                    ASSERT_EQ(proxies.AddProxyServersToList(
                                  "both.test:3128;me.test:8080;192.0.2.55:1;192.0.2.56:2;missing.test:3", true),
                              0);
                    const std::vector<std::string> entries = describe(proxies);
                    // This has to be an ASSERT, because the lines below index the vector up to 4.
                    ASSERT_EQ(entries.size(), 5u) << testing::PrintToString(entries);
                    EXPECT_EQ(entries[0], "both.test|192.0.2.20|3128|R");
                    // The IPv6 entry follows the IPv4 one of the same name. Just the start and the
                    // end of the address are compared, which leaves open how the zeros between
                    // them are printed.
                    EXPECT_THAT(entries[1], testing::StartsWith("both.test|2001:DB8:"));
                    EXPECT_THAT(entries[1], testing::EndsWith(":20|3128|R"));
                    EXPECT_EQ(entries[2], "me.test|192.0.2.55|8080|L");
                    EXPECT_EQ(entries[3], "192.0.2.55|192.0.2.55|1|L");
                    EXPECT_EQ(entries[4], "192.0.2.56|192.0.2.56|2|R");
                    EXPECT_TRUE(proxies.HasLocalProxy());
                    EXPECT_TRUE(proxies.HasRemoteProxy());
                    EXPECT_EQ(proxies.GetProxyState(), CProxyCommonInfo::PROXY_STATE_READY);

                    // A name is local when it resolves to this machine.
                    EXPECT_TRUE(CProxyCommonInfo::IsLocalProxy("me.test", true));
                    // Without resolution the name is not looked up, so the same me.test that was
                    // local a line earlier is now reported as not local.
                    EXPECT_FALSE(CProxyCommonInfo::IsLocalProxy("me.test", false));
                    EXPECT_FALSE(CProxyCommonInfo::IsLocalProxy("both.test", true));
                    // A name that cannot be resolved counts as not local rather than as an error.
                    EXPECT_FALSE(CProxyCommonInfo::IsLocalProxy("missing.test", true));
                });
}

// With IPv4 alone accepted, both.test keeps its IPv4 address and six.test, which has none, adds
// nothing; the call still returns 0. The second half accepts both families but refuses one
// address, so what is left shows that feasibility is asked per address and not per name.
TEST(ProxyResolution, OnlyTheAcceptedFamilyIsResolvedAndFeasibilityIsAsked)
{
    vqc_test::PrivateNamespace ns;
    inNamespace(ns,
                []
                {
                    makeNetwork();
                    vqc_test::DnsResponder library({"127.0.0.2"}, kDnsScript);
                    vqc_test::DnsResponder own({"127.0.0.3"}, kDnsScript);

                    TestProxies ipv4(ADDR_FAMILY_IPV4);
                    ipv4.m_dnsServers = {"127.0.0.3"};
                    ASSERT_EQ(ipv4.AddProxyServersToList("both.test:3128;six.test:1", true), 0);
                    EXPECT_THAT(describe(ipv4), ElementsAre("both.test|192.0.2.20|3128|R"));

                    vqc_test::LogCapture log;
                    TestProxies refusing(ADDR_FAMILY_ANY);
                    refusing.m_dnsServers = {"127.0.0.3"};
                    // The refusal matches the text that CIPAddr prints, so an IPv6 address would
                    // have to be written here in its printed, upper-case form.
                    refusing.m_refused = {"192.0.2.20"};
                    ASSERT_EQ(refusing.AddProxyServersToList("both.test:3128", true), 0);
                    // both.test resolves to two addresses and one is refused, which leaves one.
                    // The ASSERT also guards the front() call below.
                    ASSERT_EQ(describe(refusing).size(), 1u);
                    EXPECT_TRUE(refusing.GetProxyServers().front().m_ipAddr.isIPv6());
                    // This wording belongs to addresses found by resolution; a literal address
                    // that is refused is logged with a different message.
                    EXPECT_EQ(log.count("Connecting to proxy server 192.0.2.20 is not supported, skip"), 1u);
                });
}

// Writes the profile (its client initialization) and the global file, then runs
// body with the preference manager of that profile.
void withPreferences(const std::string& clientInitialization, const std::string& global,
                     const std::function<void()>& body)
{
    vqc_test::PrivateNamespace ns;
    // The files are written before the child starts, so they are in place when it loads the
    // preferences.
    ns.writeFile(kProfilePath,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ClientInitialization>" +
                     clientInitialization +
                     "</ClientInitialization><ServerList><HostEntry><HostName>Corp</HostName>"
                     "<HostAddress>vpn.corp.example</HostAddress></HostEntry></ServerList></KestrelinkProfile>\n");
    // An empty text means that no global file is written at all. To test a file that exists but
    // holds no proxy, pass an empty element such as <ProxyHost></ProxyHost>.
    if (!global.empty())
    {
        ns.writeFile(kGlobalPath, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkPreferences>" + global +
                                      "</KestrelinkPreferences>\n");
    }
    inNamespace(
        ns,
        [&body]
        {
            CStoragePath* paths = nullptr;
            // The storage paths are created first and released last, so they exist for the whole
            // life of the preference manager.
            ASSERT_EQ(CStoragePath::CreateSingletonInstance(paths), 0);
            PreferenceMgr* preferences = nullptr;
            ASSERT_EQ(
                PreferenceMgr::createSingletonInstance(preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}),
                0);
            // corp.xml is the file name part of kProfilePath; the two must be changed together, or
            // the settings written above are not the ones loaded.
            ASSERT_EQ(preferences->loadPreferences("", "corp.xml", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE), 0);
            body();
            preferences->releaseInstance();
            paths->releaseInstance();
        });
}

// Makes the singleton, reads the preferences and builds the list without resolution.
struct Discovery
{
    // The value -1 cannot be mistaken for the success code 0 if discovery did not run. The default
    // preference is IGNORE, which one test also expects, so a check of the preference means
    // something only next to a check that obtained is 0.
    long obtained = -1;
    long determined = -1;
    CProxyCommonInfo::PROXY_PREFERENCE preference = CProxyCommonInfo::PROXY_PREFERENCE_IGNORE;
    CProxyCommonInfo::PROXY_SETTINGS_TYPE type = CProxyCommonInfo::PROXY_SETTINGS_NOT_DETERMINED;
    std::string overrideText;
    std::vector<std::string> entries;
};

// Needs loaded preferences, so call it from a withPreferences() body. The settings are copied out
// between obtaining them and building the list, and the entries are turned into texts before the
// instance is released, so the result does not depend on the singleton.
Discovery discover()
{
    Discovery result;
    CPublicProxies* proxies = nullptr;
    EXPECT_EQ(CPublicProxies::CreateSingletonInstance(proxies, nullptr), 0);
    // ASSERT macros work only in functions that return void, so the null case is handled by hand
    // and returns the defaults.
    if (proxies == nullptr)
    {
        return result;
    }
    result.obtained = proxies->ObtainProxySettings(false);
    result.preference = proxies->GetProxyPreference();
    result.type = proxies->GetSettingsType();
    result.overrideText = proxies->GetOverrideProxyString();
    result.determined = proxies->DetermineProxyServers(nullptr, false);
    result.entries = describe(*proxies);
    proxies->releaseInstance();
    return result;
}

// The environment names a proxy on purpose: the empty list then shows that it was passed over.
// Ignoring proxies counts as success, so determined is 0 and not the error for a missing proxy
// server.
TEST(ProxyPreferences, IgnoreProxyGivesNoList)
{
    withPreferences("<ProxySettings>IgnoreProxy</ProxySettings>", "",
                    []
                    {
                        const ScopedProxyEnvironment environment({{"https_proxy", "env.example:3128"}});
                        const Discovery found = discover();
                        EXPECT_EQ(found.obtained, 0);
                        EXPECT_EQ(found.preference, CProxyCommonInfo::PROXY_PREFERENCE_IGNORE);
                        EXPECT_EQ(found.determined, 0);
                        EXPECT_THAT(found.entries, IsEmpty());
                    });
}

// Three sources each name a different proxy: p1 in the profile, p2 in the global file and
// env.example in the environment. The single entry p1 shows that the profile address wins over
// both others.
TEST(ProxyPreferences, OverrideTakesThePublicProxyAddressAndNotTheEnvironment)
{
    withPreferences("<ProxySettings>Override<PublicProxyServerAddress>p1:81</PublicProxyServerAddress>"
                    "</ProxySettings>",
                    "<ProxyHost>p2</ProxyHost><ProxyPort>444</ProxyPort>",
                    []
                    {
                        const ScopedProxyEnvironment environment({{"https_proxy", "env.example:3128"}});
                        const Discovery found = discover();
                        EXPECT_EQ(found.obtained, 0);
                        EXPECT_EQ(found.preference, CProxyCommonInfo::PROXY_PREFERENCE_OVERRIDE);
                        EXPECT_EQ(found.type, CProxyCommonInfo::PROXY_SETTINGS_FIXED);
                        EXPECT_EQ(found.overrideText, "p1:81");
                        EXPECT_EQ(found.determined, 0);
                        // The address field is empty because the list is built without resolution,
                        // and for the same reason the name is marked remote.
                        EXPECT_THAT(found.entries, ElementsAre("p1||81|R"));
                    });
}

TEST(ProxyPreferences, OnlyTheConfiguredProxyIsRecognised)
{
    withPreferences("<ProxySettings>Override<PublicProxyServerAddress>proxy.corp.example:8080"
                    "</PublicProxyServerAddress></ProxySettings>",
                    "",
                    []
                    {
                        const ScopedProxyEnvironment environment({{"https_proxy", "env.example:3128"}});
                        // The live list is needed for the questions below, and discover() hands
                        // back texts alone, so this test drives an instance itself in the same
                        // order: obtain, then determine.
                        const CPublicProxies::PrivateInstance proxies = CPublicProxies::CreatePrivateInstance(nullptr);
                        ASSERT_EQ(proxies->ObtainProxySettings(false), 0);
                        ASSERT_EQ(proxies->DetermineProxyServers(nullptr, false), 0);
                        // A text without a port matches on the host alone. It is not read as port
                        // 80, which would not match the configured 8080.
                        EXPECT_TRUE(proxies->IsConfiguredProxyServer("proxy.corp.example"));
                        EXPECT_TRUE(proxies->IsConfiguredProxyServer("Proxy.Corp.Example:8080"));
                        EXPECT_FALSE(proxies->IsConfiguredProxyServer("proxy.corp.example:3128"));
                        EXPECT_FALSE(proxies->IsConfiguredProxyServer("env.example:3128"));
                        EXPECT_FALSE(proxies->IsConfiguredProxyServer("attacker.example"));
                    });
    // With proxies ignored the list stays empty, so even the proxy named in the environment is not
    // recognised.
    withPreferences("<ProxySettings>IgnoreProxy</ProxySettings>", "",
                    []
                    {
                        const ScopedProxyEnvironment environment({{"https_proxy", "env.example:3128"}});
                        const CPublicProxies::PrivateInstance proxies = CPublicProxies::CreatePrivateInstance(nullptr);
                        ASSERT_EQ(proxies->ObtainProxySettings(false), 0);
                        ASSERT_EQ(proxies->DetermineProxyServers(nullptr, false), 0);
                        EXPECT_FALSE(proxies->IsConfiguredProxyServer("env.example:3128"));
                    });
}

// The password itself contains an @, so the host starts after the last one: alice:s3cr@t@p2 with
// port 444 becomes p2:444. The text built from the global file ends in a semicolon, unlike the
// profile address, and the empty piece after it adds no entry.
TEST(ProxyPreferences, OverrideWithoutAddressTakesTheGlobalFileProxyWithoutCredentials)
{
    withPreferences("<ProxySettings>Override</ProxySettings>",
                    "<ProxyHost>alice:s3cr@t@p2</ProxyHost><ProxyPort>444</ProxyPort>",
                    []
                    {
                        // Given no values, this unsets the proxy variables, so the machine's own
                        // settings cannot supply an entry.
                        const ScopedProxyEnvironment environment;
                        vqc_test::LogCapture log;
                        const Discovery found = discover();
                        EXPECT_EQ(found.obtained, 0);
                        EXPECT_EQ(found.overrideText, "p2:444;");
                        EXPECT_EQ(found.type, CProxyCommonInfo::PROXY_SETTINGS_FIXED);
                        EXPECT_THAT(found.entries, ElementsAre("p2||444|R"));
                        EXPECT_EQ(log.count("s3cr"), 0u);
                    });
}

TEST(ProxyPreferences, OverrideWithoutAnyAddressBehavesAsNative)
{
    withPreferences("<ProxySettings>Override</ProxySettings>", "<ProxyHost></ProxyHost>",
                    []
                    {
                        const ScopedProxyEnvironment environment;
                        vqc_test::LogCapture log;
                        const Discovery found = discover();
                        EXPECT_EQ(found.obtained, 0);
                        // The preference reported after obtaining is the one in effect, not the
                        // one written in the profile: Override turns into Native. As the
                        // environment is empty too, the type is NO_PROXY and building the list
                        // returns an error instead of an empty success.
                        EXPECT_EQ(found.preference, CProxyCommonInfo::PROXY_PREFERENCE_NATIVE);
                        EXPECT_EQ(found.type, CProxyCommonInfo::PROXY_SETTINGS_NO_PROXY);
                        EXPECT_EQ(found.determined, PROXYCOMMON_ERROR_NO_PROXY_SERVER);
                        EXPECT_EQ(log.count("Invalid public proxy settings, Proxy Override selected without a valid "
                                            "proxy address"),
                                  1u);
                    });
}

TEST(ProxyPreferences, NativeReadsTheEnvironment)
{
    withPreferences("<ProxySettings>Native</ProxySettings>", "<ProxyHost>p2</ProxyHost>",
                    []
                    {
                        const ScopedProxyEnvironment environment({{"https_proxy", "http://bob:pw@Env.Example:3128"}});
                        const Discovery found = discover();
                        EXPECT_EQ(found.obtained, 0);
                        EXPECT_EQ(found.preference, CProxyCommonInfo::PROXY_PREFERENCE_NATIVE);
                        EXPECT_EQ(found.type, CProxyCommonInfo::PROXY_SETTINGS_FIXED);
                        EXPECT_EQ(found.determined, 0);
                        EXPECT_THAT(found.entries, ElementsAre("env.example||3128|R"));
                    });
}

} // namespace
