// The proxy list: walking it, splitting entries, filling it from proxy texts
// without name resolution, local or remote, and giving it back as text.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Proxy/CProxyCommonInfo.h"
#include "LogCapture.h"
#include "ProxyTestSupport.h"
#include "StatusCodes.h"

using proxy_test::describe;
using proxy_test::TestProxies;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

// Checks the proxy list without any network, from single entries up to whole lists. Proxy texts
// separated by semicolons go into a TestProxies object, which splits each one into host and port,
// filters literal addresses by family and feasibility, and marks the entry local or remote;
// describe() then gives the result as texts to compare. The other tests work on a filled list:
// walking it with the cursor, removing one kind of entry, matching a text against it and printing
// it. This helper builds single entries by hand for the tests that compare or add them directly.
CProxyServer server(const std::string& host, std::uint16_t port, bool local, const char* address = nullptr)
{
    CProxyServer entry;
    entry.m_tstrHostName = host;
    entry.m_port = port;
    entry.m_bLocal = local;
    if (address != nullptr)
    {
        EXPECT_EQ(entry.m_ipAddr.setIPAddress(address), 0);
    }
    return entry;
}

// The flag passed to NextProxyServer goes both ways: true asks for a walk from the front, and the
// call sets it to false so that the next call moves on. The state follows the walk from READY
// through CURRENT to EXHAUSTED.
TEST(ProxyServerList, WalksEachEntryOnceAndThenStays)
{
    TestProxies proxies;
    ASSERT_EQ(proxies.AddProxyServersToList("p1:81;p2:443", false), 0);
    EXPECT_EQ(proxies.GetProxyState(), CProxyCommonInfo::PROXY_STATE_READY);

    bool first = true;
    ASSERT_TRUE(proxies.NextProxyServer(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(proxies.GetProxyState(), CProxyCommonInfo::PROXY_STATE_CURRENT);
    EXPECT_EQ(proxies.GetCurProxyServer().GetHostName(), "p1");
    ASSERT_TRUE(proxies.NextProxyServer(first));
    EXPECT_EQ(proxies.GetCurProxyServer().GetHostName(), "p2");
    EXPECT_EQ(proxies.GetCurProxyServer().m_port, 443);

    EXPECT_FALSE(proxies.NextProxyServer(first));
    EXPECT_EQ(proxies.GetProxyState(), CProxyCommonInfo::PROXY_STATE_EXHAUSTED);
    EXPECT_FALSE(proxies.NextProxyServer(first));
    // The position is one past the last entry of two, and the repeated call did not push it
    // further.
    EXPECT_EQ(proxies.GetCursorPosition(), 2u);
    // Past the end the list gives a default entry instead of failing, so callers have to go by the
    // return value of NextProxyServer.
    EXPECT_EQ(proxies.GetCurProxyServer(), CProxyServer());

    // A new walk starts only when asked for.
    first = true;
    EXPECT_TRUE(proxies.NextProxyServer(first));
    EXPECT_EQ(proxies.GetCurProxyServer().GetHostName(), "p1");
}

TEST(ProxyServerList, AnEmptyListHasNoEntryToStandOn)
{
    CProxyServerList list;
    bool first = true;
    EXPECT_FALSE(list.NextProxyServer(first));
    EXPECT_EQ(list.GetCurProxyServer(), CProxyServer());

    list.AddProxyServerToList(server("p1", 81, false));
    first = true;
    ASSERT_TRUE(list.NextProxyServer(first));
    // The list is cleared while the cursor stands on p1, so this shows that clearing drops the
    // cursor along with the entries.
    list.ClearProxyServerList();
    EXPECT_FALSE(list.IsCursorValid());
    EXPECT_EQ(list.GetCurProxyServer(), CProxyServer());
}

// Each comparison changes one member. The host is compared with its case here, so P1 differs from
// p1, whereas IsConfiguredProxyServer ignores case.
TEST(ProxyServerEntry, EqualOnlyWhenAllFourMembersAre)
{
    const CProxyServer base = server("p1", 81, false, "192.0.2.1");
    EXPECT_EQ(base, server("p1", 81, false, "192.0.2.1"));
    EXPECT_FALSE(base == server("P1", 81, false, "192.0.2.1"));
    EXPECT_FALSE(base == server("p1", 82, false, "192.0.2.1"));
    EXPECT_FALSE(base == server("p1", 81, true, "192.0.2.1"));
    EXPECT_FALSE(base == server("p1", 81, false, "192.0.2.2"));
    // An entry without an address is not a wildcard: it differs from the same host and port with
    // one.
    EXPECT_FALSE(base == server("p1", 81, false));

    CProxyServer cleared = base;
    cleared.Clear();
    EXPECT_EQ(cleared, CProxyServer());
}

// The host and port are the expected outputs; for a refused entry they are an empty text and 0.
struct EntryCase
{
    const char* entry;
    long status;
    const char* host;
    std::uint16_t port;
};

TEST(ProxyEntry, SplitsIntoHostAndPort)
{
    const EntryCase cases[] = {
        {"p1:81", 0, "p1", 81},
        {"http://p1:81/some/path", 0, "p1", 81},
        {"https=p1:443", 0, "p1", 443},
        {"https=http://p1:443/", 0, "p1", 443},
        // The scheme is skipped, not judged.
        {"ftp://p1:21", 0, "p1", 21},
        {"p1", 0, "p1", 80},
        {"p1:0", 0, "p1", 80},
        {"[2001:db8::1]:8080", 0, "2001:db8::1", 8080},
        {"10.0.0.1:3128", 0, "10.0.0.1", 3128},
        // User name and password never reach the host, whatever the password holds.
        {"alice:pw@p1:81", 0, "p1", 81},
        {"http://alice:p@ss/w:rd@p1:81/", 0, "p1", 81},
        {"", PROXYCOMMON_ERROR_BAD_PARAMETER, "", 0},
        {"http=p1:80", PROXYCOMMON_ERROR_PROXY_NO_HTTPS_PROTOCOL, "", 0},
        {"p1:99999", URL_ERROR_BAD_URL_PORT, "", 0},
        {"p1:port", URL_ERROR_BAD_URL_PORT, "", 0},
    };
    for (const EntryCase& c : cases)
    {
        // Start values that no case expects show that both outputs are overwritten on failure as
        // well, so a caller cannot go on with an older host or port.
        std::string host = "stale";
        std::uint16_t port = 7;
        EXPECT_EQ(CProxyCommonInfo::getProxyNamePort(c.entry, host, port), c.status) << c.entry;
        EXPECT_EQ(host, c.host) << c.entry;
        EXPECT_EQ(port, c.port) << c.entry;
    }
}

TEST(ProxyEntry, AFailureIsLoggedWithoutTheCredentials)
{
    vqc_test::LogCapture log;
    std::string host;
    std::uint16_t port = 0;
    EXPECT_NE(CProxyCommonInfo::getProxyNamePort("http://alice:s3cr@t@p1:notaport/", host, port), 0);
    // The message keeps the host and the bad port, which is enough to find the setting, but starts
    // after the last @. Cutting at the first one would leave t@ from the password in the text.
    EXPECT_EQ(log.count("invalid proxy setting p1:notaport"), 1u);
    EXPECT_EQ(log.count("s3cr"), 0u);
    EXPECT_EQ(log.count("alice"), 0u);
}

// The two families are what TestProxies reports for the connection, and the entries are in the
// form that describe() gives.
struct FillCase
{
    const char* name;
    ADDR_FAMILY primary;
    ADDR_FAMILY secondary;
    const char* text;
    std::vector<std::string> entries;
};

TEST(ProxyListFilling, KeepsTheEntriesTheConnectionCanUseInOrder)
{
    // Families filter literal addresses alone; a name carries no address yet, so it stays even
    // when no family is accepted. In ";http=p0:80;p1:99999;p2;;" the empty pieces, the http= entry
    // and the port out of range fall away, leaving p2 with the default port 80.
    const FillCase cases[] = {
        {"names are kept by name and are remote",
         ADDR_FAMILY_IPV4,
         ADDR_FAMILY_NONE,
         "p1:81;p2:443",
         {"p1||81|R", "p2||443|R"}},
        {"an IPv4 address needs IPv4",
         ADDR_FAMILY_IPV4,
         ADDR_FAMILY_NONE,
         "10.0.0.1:81;[2001:db8::1]:443",
         {"10.0.0.1|10.0.0.1|81|R"}},
        {"an IPv6 address needs IPv6",
         ADDR_FAMILY_NONE,
         ADDR_FAMILY_IPV6,
         "10.0.0.1:81;[2001:db8::1]:443",
         {"2001:db8::1|2001:DB8::1|443|R"}},
        {"both families in either order accept both",
         ADDR_FAMILY_IPV6,
         ADDR_FAMILY_IPV4,
         "10.0.0.1:81;[2001:db8::1]:443",
         {"10.0.0.1|10.0.0.1|81|R", "2001:db8::1|2001:DB8::1|443|R"}},
        {"family 0 accepts both",
         ADDR_FAMILY_NONE,
         ADDR_FAMILY_ANY,
         "10.0.0.1:81;[2001:db8::1]:443",
         {"10.0.0.1|10.0.0.1|81|R", "2001:db8::1|2001:DB8::1|443|R"}},
        {"no family refuses every address but keeps names",
         ADDR_FAMILY_NONE,
         ADDR_FAMILY_NONE,
         "10.0.0.1:81;p1",
         {"p1||80|R"}},
        {"bad and empty entries are skipped, the rest kept",
         ADDR_FAMILY_ANY,
         ADDR_FAMILY_NONE,
         ";http=p0:80;p1:99999;p2;;",
         {"p2||80|R"}},
        {"loopback addresses are local; names are not looked at without resolution",
         ADDR_FAMILY_ANY,
         ADDR_FAMILY_NONE,
         "LocalHost:3128;127.0.0.1:8080;[::1]:8080",
         {"LocalHost||3128|R", "127.0.0.1|127.0.0.1|8080|L", "::1|::1|8080|L"}},
    };
    for (const FillCase& c : cases)
    {
        TestProxies proxies(c.primary, c.secondary);
        // Skipped entries do not make the call fail, so 0 says nothing about how many were added.
        EXPECT_EQ(proxies.AddProxyServersToList(c.text, false), 0) << c.name;
        EXPECT_EQ(describe(proxies), c.entries) << c.name;
        EXPECT_EQ(proxies.GetProxyState(),
                  c.entries.empty() ? CProxyCommonInfo::PROXY_STATE_CONSTRUCTED : CProxyCommonInfo::PROXY_STATE_READY)
            << c.name;
    }
}

// Four pieces are refused for three reasons: two are empty, one is of a family not accepted and
// one is an address that is not feasible. The list stays in the state it was constructed in, and
// neither kind of proxy is reported.
TEST(ProxyListFilling, RefusalsAreLoggedAndAddNothing)
{
    vqc_test::LogCapture log;
    TestProxies proxies(ADDR_FAMILY_IPV4, ADDR_FAMILY_NONE);
    proxies.m_refused = {"10.0.0.2"};
    EXPECT_EQ(proxies.AddProxyServersToList(";;[2001:db8::1]:443;10.0.0.2:80", false), 0);
    EXPECT_THAT(describe(proxies), IsEmpty());
    EXPECT_EQ(proxies.GetProxyState(), CProxyCommonInfo::PROXY_STATE_CONSTRUCTED);
    EXPECT_FALSE(proxies.HasLocalProxy() || proxies.HasRemoteProxy());
    // One message comes from each of the two empty pieces in front of the semicolons. The refusals
    // by family and by feasibility are made later, after the split, and share one wording.
    EXPECT_EQ(log.count("CProxyCommonInfo::getProxyNamePort"), 2u);
    EXPECT_EQ(log.count("Proxy server 2001:DB8::1 not supported for current connection, skip"), 1u);
    EXPECT_EQ(log.count("Proxy server 10.0.0.2 not supported for current connection, skip"), 1u);
}

// The base class is used directly here, without the families that TestProxies supplies. Filling
// then stops with an error before any entry is added, even for a name, which needs no family.
TEST(ProxyListFilling, WithoutKnownFamiliesNothingIsAdded)
{
    vqc_test::LogCapture log;
    CProxyCommonInfo proxies;
    EXPECT_EQ(proxies.AddProxyServersToList("p1:81", false), PROXYCOMMON_ERROR_NOT_IMPLEMENTED);
    EXPECT_THAT(describe(proxies), IsEmpty());
    EXPECT_EQ(log.count("CProxyCommonInfo::GetProxySupportedIPProtocols"), 1u);
}

// Filling does not clear the list first, so a caller that wants a fresh one has to clear it. The
// local and remote flags cover the whole list and not just the last text added.
TEST(ProxyListFilling, AppendsToWhatTheListHolds)
{
    TestProxies proxies;
    ASSERT_EQ(proxies.AddProxyServersToList("p1:81", false), 0);
    ASSERT_EQ(proxies.AddProxyServersToList("127.0.0.1:82", false), 0);
    EXPECT_THAT(describe(proxies), ElementsAre("p1||81|R", "127.0.0.1|127.0.0.1|82|L"));
    EXPECT_TRUE(proxies.HasLocalProxy());
    EXPECT_TRUE(proxies.HasRemoteProxy());
}

TEST(LocalProxy, IsLocalhostOrALoopbackAddressWithoutResolution)
{
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true}, {"LocalHost", true}, {"127.0.0.1", true},          {"127.1.2.3", true},
        {"::1", true},       {"p1", false},       {"localhost.example", false}, {"192.0.2.99", false},
    };
    for (const auto& [host, expected] : cases)
    {
        EXPECT_EQ(CProxyCommonInfo::IsLocalProxy(host, false), expected) << host;
    }
}

// The three steps put the cursor at position 2, on 127.0.0.1. Removing both local entries leaves
// two, so that position would lie past the end; the cursor goes back to 0, on p1.
TEST(ProxyListRemoval, KeepsTheOtherKindInOrderAndRestartsTheCursor)
{
    TestProxies proxies;
    ASSERT_EQ(proxies.AddProxyServersToList("[::1]:1;p1:2;127.0.0.1:3;p2:4", false), 0);
    bool first = true;
    ASSERT_TRUE(proxies.NextProxyServer(first));
    ASSERT_TRUE(proxies.NextProxyServer(first));
    ASSERT_TRUE(proxies.NextProxyServer(first));

    vqc_test::LogCapture log;
    proxies.ClearLocalProxyServers();
    EXPECT_THAT(describe(proxies), ElementsAre("p1||2|R", "p2||4|R"));
    EXPECT_FALSE(proxies.HasLocalProxy());
    EXPECT_TRUE(proxies.HasRemoteProxy());
    EXPECT_TRUE(proxies.IsCursorValid());
    EXPECT_EQ(proxies.GetCursorPosition(), 0u);
    EXPECT_EQ(log.count("Delete local proxy server [::1]:1"), 1u);
    // This message puts brackets around IPv4 addresses too, unlike the list text, which has them
    // around IPv6 alone.
    EXPECT_EQ(log.count("Delete local proxy server [127.0.0.1]:3"), 1u);

    proxies.ClearRemoteProxyServers();
    EXPECT_THAT(describe(proxies), IsEmpty());
    EXPECT_FALSE(proxies.HasRemoteProxy());
    // With the last entries gone there is nothing to stand on, so restarting the cursor does not
    // make it valid.
    EXPECT_FALSE(proxies.IsCursorValid());
}

TEST(ProxyListText, GivesEachEntryWithItsPortAndASemicolon)
{
    TestProxies proxies;
    EXPECT_EQ(proxies.GetProxyServerList(), "");
    ASSERT_EQ(proxies.AddProxyServersToList("[2001:db8::1]:443;p2;10.0.0.1:8080", false), 0);
    // The port is written even where it was the default, as p2:80 shows, and the last entry has a
    // semicolon too. IPv6 addresses get brackets so that their colons cannot be taken for the one
    // before the port.
    EXPECT_EQ(proxies.GetProxyServerList(), "[2001:DB8::1]:443;p2:80;10.0.0.1:8080;");
}

TEST(ConfiguredProxy, MatchesOnlyAListedHostAndPort)
{
    TestProxies proxies;
    ASSERT_EQ(proxies.AddProxyServersToList("Proxy.Example:3128;10.0.0.1:8080;[2001:db8::1]:443", false), 0);
    const std::pair<const char*, bool> cases[] = {
        {"proxy.example", true},
        {"PROXY.EXAMPLE:3128", true},
        {"http://alice:pw@proxy.example:3128/", true},
        {"proxy.example:3129", false},
        {"other.example:3128", false},
        {"10.0.0.1", true},
        {"10.0.0.1:8080", true},
        {"10.0.0.2:8080", false},
        {"[2001:DB8:0::1]:443", true},
        {"", false},
        {"proxy.example:bad", false},
    };
    for (const auto& [text, expected] : cases)
    {
        EXPECT_EQ(proxies.IsConfiguredProxyServer(text), expected) << text;
    }
    // An empty list matches nothing, so a host is not accepted just because no proxy is
    // configured.
    EXPECT_FALSE(TestProxies().IsConfiguredProxyServer("proxy.example"));
}

} // namespace
