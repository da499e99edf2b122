// Proxy discovery: the recorded settings, the list built from them and the
// environment, the environment's texts normalised, the secure gateway's bypass
// and the credential cache.

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Network/CHostLocator.h"
#include "Common/Proxy/CProxyCommonInfo.h"
#include "LogCapture.h"
#include "ProxyTestSupport.h"
#include "StatusCodes.h"

using proxy_test::describe;
using proxy_test::ScopedProxyEnvironment;
using proxy_test::TestProxies;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

using Info = CProxyCommonInfo;

// The first three members after the name are the input, and the last is the settings type that has
// to be recorded for them.
struct SettingsCase
{
    const char* name;
    std::map<std::string, std::string> environment;
    std::string overrideText;
    Info::PROXY_PREFERENCE preference;
    Info::PROXY_SETTINGS_TYPE type;
};

TEST(ProxySettings, AreRecordedFromThePreferenceAndTheEnvironment)
{
    // An override without a text falls back to the environment, and there a variable that is set
    // but empty is enough for a fixed proxy. no_proxy alone does not make one. With the ignore
    // preference the type stays undetermined even though both a text and a variable are present.
    const SettingsCase cases[] = {
        {"ignore",
         {{"https_proxy", "p:1"}},
         "p1:81",
         Info::PROXY_PREFERENCE_IGNORE,
         Info::PROXY_SETTINGS_NOT_DETERMINED},
        {"override with a text", {}, "p1:81", Info::PROXY_PREFERENCE_OVERRIDE, Info::PROXY_SETTINGS_FIXED},
        {"override without a text, no proxy", {}, "", Info::PROXY_PREFERENCE_OVERRIDE, Info::PROXY_SETTINGS_NO_PROXY},
        {"override without a text, fixed proxy",
         {{"https_proxy", ""}},
         "",
         Info::PROXY_PREFERENCE_OVERRIDE,
         Info::PROXY_SETTINGS_FIXED},
        {"native, no proxy", {{"no_proxy", "a"}}, "", Info::PROXY_PREFERENCE_NATIVE, Info::PROXY_SETTINGS_NO_PROXY},
        {"native, fixed proxy",
         {{"https_proxy", "p:1"}},
         "",
         Info::PROXY_PREFERENCE_NATIVE,
         Info::PROXY_SETTINGS_FIXED},
    };
    for (const SettingsCase& c : cases)
    {
        const ScopedProxyEnvironment environment(c.environment);
        TestProxies proxies;
        // Gives the object an entry to lose: recording new settings has to empty the list and
        // reset the state, as the last two checks of the loop show.
        ASSERT_EQ(proxies.AddProxyServersToList("old:1", false), 0);
        EXPECT_EQ(proxies.ObtainProxySettings(c.overrideText, c.preference, false), 0) << c.name;
        EXPECT_EQ(proxies.GetSettingsType(), c.type) << c.name;
        EXPECT_EQ(proxies.GetProxyPreference(), c.preference) << c.name;
        // The text is stored whatever the preference is, so it is there even with the ignore
        // preference, which makes no use of it.
        EXPECT_EQ(proxies.GetOverrideProxyString(), c.overrideText) << c.name;
        EXPECT_EQ(proxies.GetProxyState(), Info::PROXY_STATE_RESET) << c.name;
        EXPECT_THAT(describe(proxies), IsEmpty()) << c.name;
    }

    TestProxies proxies;
    ASSERT_EQ(proxies.ObtainProxySettings("p1:81", Info::PROXY_PREFERENCE_OVERRIDE, false), 0);
    // The value 3 is none of the preferences. The refusal also discards the valid settings
    // recorded just before, so after this error a caller is left with the ignore preference and
    // not with p1:81.
    EXPECT_EQ(proxies.ObtainProxySettings("p2:82", static_cast<Info::PROXY_PREFERENCE>(3), false),
              PROXYCOMMON_ERROR_BAD_PARAMETER);
    EXPECT_EQ(proxies.GetSettingsType(), Info::PROXY_SETTINGS_NOT_DETERMINED);
    EXPECT_EQ(proxies.GetProxyPreference(), Info::PROXY_PREFERENCE_IGNORE);
    EXPECT_EQ(proxies.GetOverrideProxyString(), "");
}

TEST(ProxyDiscovery, IgnoreGivesAnEmptyList)
{
    const ScopedProxyEnvironment environment({{"https_proxy", "env.example:3128"}});
    TestProxies proxies;
    ASSERT_EQ(proxies.ObtainProxySettings("", Info::PROXY_PREFERENCE_IGNORE, false), 0);
    // An empty list is a success here, unlike the native preference, which returns an error when
    // there is no proxy. The state stays at reset, so it does not become ready without entries.
    EXPECT_EQ(proxies.DetermineProxyServers(nullptr, false), 0);
    EXPECT_THAT(describe(proxies), IsEmpty());
    EXPECT_EQ(proxies.GetProxyState(), Info::PROXY_STATE_RESET);
}

TEST(ProxyDiscovery, OverrideTextIsUsedWithoutTheEnvironment)
{
    const ScopedProxyEnvironment environment({{"https_proxy", "env.example:3128"}, {"no_proxy", "*"}});
    TestProxies proxies;
    ASSERT_EQ(proxies.ObtainProxySettings("P1:81", Info::PROXY_PREFERENCE_OVERRIDE, false), 0);
    // The constructor reports through this variable. Starting at -1 makes sure that the 0 checked
    // below was written by it.
    long result = -1;
    const CHostLocator gateway(result, "vpn.corp", nullptr, nullptr, false, nullptr, ADDR_FAMILY_ANY, 5000);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(proxies.DetermineProxyServers(&gateway, false), 0);
    // The host keeps its capital letter: an override text is not lower-cased, while texts from the
    // environment are. The no_proxy entry is not applied either, so the state is ready and not
    // bypass.
    EXPECT_THAT(describe(proxies), ElementsAre("P1||81|R"));
    EXPECT_EQ(proxies.GetProxyState(), Info::PROXY_STATE_READY);
}

TEST(ProxyDiscovery, NativeBuildsTheListFromTheEnvironmentAndAppliesTheBypass)
{
    // The password contains an "@" of its own, and both texts contain capitals, so the credentials
    // have to be cut at the last "@" and the rest lower-cased. The bypass text becomes
    // "intranet;*.corp.example", which matches vpn.corp.example but not vpn.other.example.
    const ScopedProxyEnvironment environment(
        {{"https_proxy", "http://alice:s3cr@t@Proxy.Example:3128/"}, {"no_proxy", "intranet,.Corp.Example"}});
    vqc_test::LogCapture log;
    TestProxies proxies;
    ASSERT_EQ(proxies.ObtainProxySettings("", Info::PROXY_PREFERENCE_NATIVE, false), 0);

    long result = -1;
    const CHostLocator outside(result, "vpn.other.example", nullptr, nullptr, false, nullptr, ADDR_FAMILY_ANY, 5000);
    EXPECT_EQ(proxies.DetermineProxyServers(&outside, false), 0);
    EXPECT_THAT(describe(proxies), ElementsAre("proxy.example||3128|R"));
    EXPECT_EQ(proxies.GetProxyState(), Info::PROXY_STATE_READY);

    const CHostLocator inside(result, "vpn.corp.example", nullptr, nullptr, false, nullptr, ADDR_FAMILY_ANY, 5000);
    EXPECT_EQ(proxies.DetermineProxyServers(&inside, false), 0);
    // The list still has one entry, so a second run replaces the first result instead of adding to
    // it. A bypass changes only the state; the proxies stay in the list.
    EXPECT_THAT(describe(proxies), ElementsAre("proxy.example||3128|R"));
    EXPECT_EQ(proxies.GetProxyState(), Info::PROXY_STATE_BYPASS);

    // One message for each of the two runs. The logged texts are as they were before lower-casing,
    // but already without the credentials, which the last two checks make sure of.
    EXPECT_EQ(log.count("Proxy settings: Proxy.Example:3128/"), 2u);
    EXPECT_EQ(log.count("Proxy exceptions: intranet,.Corp.Example"), 2u);
    EXPECT_EQ(log.count("s3cr"), 0u);
    EXPECT_EQ(log.count("alice"), 0u);
}

TEST(ProxyDiscovery, WithoutAProxyTextThereIsNoProxyServer)
{
    // Not set and set to nothing end alike, although the second is recorded as a fixed proxy: an
    // empty text gives no entry.
    const std::map<std::string, std::string> environments[] = {{}, {{"https_proxy", ""}, {"no_proxy", "a"}}};
    for (const auto& values : environments)
    {
        const ScopedProxyEnvironment environment(values);
        TestProxies proxies;
        ASSERT_EQ(proxies.ObtainProxySettings("", Info::PROXY_PREFERENCE_NATIVE, false), 0);
        EXPECT_EQ(proxies.DetermineProxyServers(nullptr, false), PROXYCOMMON_ERROR_NO_PROXY_SERVER);
        EXPECT_THAT(describe(proxies), IsEmpty());
    }
}

TEST(ProxyDiscovery, AFailingBypassIsReturnedAfterTheListIsBuilt)
{
    const ScopedProxyEnvironment environment({{"https_proxy", "p1:81"}, {"no_proxy", "a"}});
    TestProxies proxies;
    ASSERT_EQ(proxies.ObtainProxySettings("", Info::PROXY_PREFERENCE_NATIVE, false), 0);
    // Has no host name, so the bypass rules have nothing to compare with.
    const CHostLocator nowhere;
    EXPECT_EQ(proxies.DetermineProxyServers(&nowhere, false), HOSTLOCATOR_ERROR_DOMAIN_NAME_NOT_PRESENT);
    // The entries stay in spite of the error, so a caller must not take a failed call for an empty
    // list.
    EXPECT_THAT(describe(proxies), ElementsAre("p1||81|R"));
}

TEST(ProxyDiscovery, AFailingEnvironmentIsReturned)
{
    const ScopedProxyEnvironment environment({{"https_proxy", "p1:81"}});
    TestProxies proxies;
    ASSERT_EQ(proxies.ObtainProxySettings("", Info::PROXY_PREFERENCE_NATIVE, false), 0);
    // Switched only after the settings were recorded as fixed. The failure therefore comes from
    // reading the texts, and it must not be turned into the error for a missing proxy.
    CLinuxProxyUtility::sm_proxySource = 2;
    EXPECT_EQ(proxies.DetermineProxyServers(nullptr, false), LINUXPROXYUTILITY_ERROR_INCORRECT_SOURCE);
    EXPECT_THAT(describe(proxies), IsEmpty());
}

TEST(ProxyStrings, AreLowerCasedAndSplitAtWhitespaceAndCommas)
{
    // A comma directly before a dot becomes ";*", which turns .corp.example into a wildcard entry;
    // after a space the dot stays without the star. Separators are replaced one by one and not
    // merged, so "p3\r\np4" becomes "p3;;p4" and a leading comma leaves an empty entry. Whoever
    // splits these texts has to cope with empty entries.
    const struct
    {
        const char* proxy;
        const char* bypass;
        const char* proxies;
        const char* bypassed;
    } cases[] = {
        {"P1:81", "host1,.corp.example", "p1:81", "host1;*.corp.example"},
        {"p1:81", "host1 .corp.example", "p1:81", "host1;.corp.example"},
        {"p1:81", "host1,host2", "p1:81", "host1;host2"},
        {"p1:81 P2:82\tp3\r\np4", "A\tB,C", "p1:81;p2:82;p3;;p4", "a;b;c"},
        {"p1:81", ",.lead", "p1:81", ";*.lead"},
    };
    for (const auto& c : cases)
    {
        const ScopedProxyEnvironment environment({{"https_proxy", c.proxy}, {"no_proxy", c.bypass}});
        TestProxies proxies;
        ASSERT_EQ(proxies.ObtainProxySettings("", Info::PROXY_PREFERENCE_NATIVE, false), 0);
        std::string proxiesText;
        std::string bypassText;
        EXPECT_EQ(proxies.getProxyStrings(proxiesText, bypassText), 0);
        EXPECT_EQ(proxiesText, c.proxies) << c.proxy;
        EXPECT_EQ(bypassText, c.bypassed) << c.bypass;
    }

    // Without a fixed proxy in the settings the environment is not read.
    const ScopedProxyEnvironment environment({{"https_proxy", "p1:81"}});
    // ObtainProxySettings is left out on purpose here, so no fixed proxy is recorded. The call
    // still succeeds and empties both texts.
    TestProxies proxies;
    std::string proxiesText = "stale";
    std::string bypassText = "stale";
    EXPECT_EQ(proxies.getProxyStrings(proxiesText, bypassText), 0);
    EXPECT_EQ(proxiesText, "");
    EXPECT_EQ(bypassText, "");
}

// One gateway checked against one bypass text. The gateway may carry a scheme and a port, and a
// null address means that only its name is known.
struct BypassCase
{
    const char* name;
    const char* gateway;
    const char* address;
    const char* bypass;
    bool bypassed;
};

// Lets GoogleTest print a case by its name when a check fails.
std::ostream& operator<<(std::ostream& out, const BypassCase& c)
{
    return out << c.name;
}

class GatewayBypass : public testing::TestWithParam<BypassCase>
{
};

TEST_P(GatewayBypass, SetsTheBypassStateOnlyForAMatchingGateway)
{
    const BypassCase& c = GetParam();
    long result = -1;
    const CIPAddr address(result, c.address != nullptr ? c.address : "0.0.0.0");
    // Reset so that the assertion below judges the gateway's constructor and not that of the
    // address.
    result = -1;
    const CHostLocator gateway(result, c.gateway, c.address != nullptr ? &address : nullptr, nullptr, false, nullptr,
                               ADDR_FAMILY_ANY, 5000);
    ASSERT_EQ(result, 0);
    TestProxies proxies;
    ASSERT_EQ(proxies.AddProxyServersToList("p1:81", false), 0);
    // The result is 0 whether or not an entry matches; the answer is in the state alone.
    EXPECT_EQ(proxies.determineSGProxyBypass(gateway, c.bypass), 0);
    EXPECT_EQ(proxies.GetProxyState(), c.bypassed ? Info::PROXY_STATE_BYPASS : Info::PROXY_STATE_READY);
}

// <local> counts only as a whole entry at the end of the text, and then matches a host without a
// dot. A gateway without a port is taken as port 443: it matches vpn.corp:443 but not
// vpn.corp:444, while *.corp matches on 8443 too. Only the gateway name is lower-cased here, so
// patterns have to arrive in lower case, as getProxyStrings delivers them. Address entries need an
// address, either passed in or written as the gateway name. Malformed and empty entries are
// skipped, and the search goes on.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayBypass,
    testing::Values(BypassCase{"LocalRuleBypassesAHostWithoutDot", "vpn", nullptr, "other;<local>", true},
                    BypassCase{"LocalRuleNeedsAHostWithoutDot", "vpn.corp", nullptr, "other;<local>", false},
                    BypassCase{"LocalRuleMustEndTheText", "vpn", nullptr, "<local>;other", false},
                    BypassCase{"LocalRuleMustBeAWholeEntry", "vpn", nullptr, "x<local>", false},
                    BypassCase{"LocalRuleAlone", "vpn", nullptr, "<local>", true},
                    BypassCase{"WildcardMatchesAnyPort", "https://vpn.corp:8443", nullptr, "*.corp", true},
                    BypassCase{"WildcardDoesNotMatchTheParentDomain", "corp", nullptr, "*.corp", false},
                    BypassCase{"PortMustMatch", "vpn.corp:444", nullptr, "vpn.corp:444", true},
                    BypassCase{"OtherPortDoesNotMatch", "vpn.corp", nullptr, "vpn.corp:444", false},
                    BypassCase{"DefaultPortIs443", "vpn.corp", nullptr, "vpn.corp:443", true},
                    BypassCase{"HttpsSchemeIsSkipped", "vpn.corp", nullptr, "https://vpn.corp", true},
                    BypassCase{"GatewayNameIsLowerCased", "VPN.Corp", nullptr, "vpn.corp", true},
                    BypassCase{"PatternIsCaseSensitive", "vpn.corp", nullptr, "VPN.corp", false},
                    BypassCase{"AddressMatchesTheGatewayAddress", "vpn.corp", "192.0.2.7", "a;192.0.2.7", true},
                    BypassCase{"AddressNeedsAGatewayAddress", "vpn.corp", nullptr, "192.0.2.7", false},
                    BypassCase{"AddressGatewayMatchesByAddress", "192.0.2.7", nullptr, "192.0.2.7:443", true},
                    BypassCase{"BadEntryIsSkipped", "vpn.corp", nullptr, "[zz]:1;;vpn.corp", true},
                    BypassCase{"NothingMatches", "vpn.corp", nullptr, "a.corp;b", false}),
    [](const testing::TestParamInfo<BypassCase>& info) { return std::string(info.param.name); });

TEST(GatewayBypassFailures, NeedABypassTextAndAGatewayName)
{
    vqc_test::LogCapture log;
    TestProxies proxies;
    long result = -1;
    const CHostLocator gateway(result, "vpn.corp", nullptr, nullptr, false, nullptr, ADDR_FAMILY_ANY, 5000);
    EXPECT_EQ(proxies.determineSGProxyBypass(gateway, ""), PROXYCOMMON_ERROR_BAD_PARAMETER);
    EXPECT_EQ(proxies.determineSGProxyBypass(CHostLocator(), "a"), HOSTLOCATOR_ERROR_DOMAIN_NAME_NOT_PRESENT);
    // Both refused calls leave the state as it was after construction.
    EXPECT_EQ(proxies.GetProxyState(), Info::PROXY_STATE_CONSTRUCTED);

    // A malformed entry is logged and skipped rather than reported, so a typing error in the
    // user's exceptions does not stop the proxy discovery.
    EXPECT_EQ(proxies.determineSGProxyBypass(gateway, "[zz]:1"), 0);
    EXPECT_EQ(log.count("Invalid proxy exception [zz]:1"), 1u);
    // Counted over all three calls, so it may appear only once.
    EXPECT_EQ(log.count("No Secure Gateway IP Address.  Checking domain name only for proxy bypass."), 1u);
}

TEST(ProxyCredentialCache, BelongsToTheEntryItWasCachedFor)
{
    TestProxies proxies;
    ASSERT_EQ(proxies.AddProxyServersToList("p1:81;p2:82", false), 0);
    // The two values differ in content and length, so that exchanging user and password would be
    // noticed.
    const std::vector<unsigned char> user = {1, 2, 3};
    const std::vector<unsigned char> pswd = {4, 5};

    // Not walking: nothing is current.
    EXPECT_EQ(proxies.CacheProxyCredentials(user, pswd, {}), 0);
    EXPECT_FALSE(proxies.AreCachedCredsForCurProxy());

    bool first = true;
    ASSERT_TRUE(proxies.NextProxyServer(first));
    // What was cached before the walk began must not attach itself to the first entry.
    EXPECT_FALSE(proxies.AreCachedCredsForCurProxy());
    EXPECT_EQ(proxies.CacheProxyCredentials(user, pswd, {}), 0);
    EXPECT_TRUE(proxies.AreCachedCredsForCurProxy());
    EXPECT_EQ(proxies.GetCachedUser(), user);
    EXPECT_EQ(proxies.GetCachedPswd(), pswd);
    EXPECT_THAT(proxies.GetCachedAuthority(), IsEmpty());

    // Passes the same variable again, so the call itself has to clear it. Otherwise the walk would
    // start over at p1 and the check below would find p1's credentials.
    ASSERT_TRUE(proxies.NextProxyServer(first));
    EXPECT_FALSE(proxies.AreCachedCredsForCurProxy());

    // Nothing cached counts as no credentials.
    EXPECT_EQ(proxies.CacheProxyCredentials({}, {}, {}), 0);
    EXPECT_FALSE(proxies.AreCachedCredsForCurProxy());

    // A user without a password is enough to count as credentials.
    EXPECT_EQ(proxies.CacheProxyCredentials(user, {}, {}), 0);
    EXPECT_TRUE(proxies.AreCachedCredsForCurProxy());
    // Leaving the current state ends the walk, and with it the link between the credentials and an
    // entry.
    proxies.SetProxyState(Info::PROXY_STATE_READY);
    EXPECT_FALSE(proxies.AreCachedCredsForCurProxy());
    // Restored first, so that the false answer below comes from the clearing and not from the
    // state.
    proxies.SetProxyState(Info::PROXY_STATE_CURRENT);
    proxies.ClearProxyCredentials();
    EXPECT_FALSE(proxies.AreCachedCredsForCurProxy());
    EXPECT_THAT(proxies.GetCachedUser(), IsEmpty());
}

} // namespace
