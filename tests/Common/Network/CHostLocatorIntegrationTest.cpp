// Host resolution of CHostLocator inside a private network namespace: the C
// library's resolver asks the scripted responder on 127.0.0.2 (the namespace's
// "/etc/resolv.conf"), the own DNS client asks the one on 127.0.0.3 (the
// locator's callback), and "/etc/hosts" is the test's own.

#include <string>

#include <gtest/gtest.h>

#include "Common/Foundation/IP/CIPAddrList.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Network/CHostLocator.h"
#include "Common/Network/IHostLocatorCB.h"
#include "DnsTestHarness.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "StatusCodes.h"

using vqc_test::Checks;

namespace
{

// Each resolver has a server of its own, so the two logs tell which resolver asked what. The first
// address must match the nameserver line in runScenario; the second reaches the own client only
// through OwnServers.
const char kLibraryServer[] = "127.0.0.2";
const char kOwnServer[] = "127.0.0.3";

// Leads the own DNS client to the second responder without touching resolv.conf, which belongs to
// the C library here. A locator keeps using the object it is given, so the tests declare it before
// the locator.
class OwnServers : public IHostLocatorCB
{
public:
    long GetDnsServersForNameResolution(CIPAddrList& servers) override
    {
        long rc = 0;
        // Adds to the caller's list and reports success with 0. The parse result in rc is not
        // looked at, as the address is a fixed literal.
        servers.push_back(CIPAddr(rc, kOwnServer));
        return 0;
    }
};

// Sets up resolv.conf and hosts, starts both responders, runs the body.
void runScenario(const std::string& libraryScript, const std::string& ownScript,
                 const std::function<void(Checks&, vqc_test::DnsResponder&, vqc_test::DnsResponder&)>& body)
{
    // Everything the body relies on is set up inside the namespace and in order: the two files and
    // both responders are in place before the body makes its first lookup.
    vqc_test::PrivateNamespace ns;
    const vqc_test::RunResult result = ns.runFunction(
        [&]
        {
            Checks checks;
            vqc_test::noSystemBus();
            // One attempt of one second keeps the C library from repeating a question, which the
            // tests need when they expect a name exactly once in the library log.
            vqc_test::bindFile("nameserver 127.0.0.2\noptions timeout:1 attempts:1\n", "/etc/resolv.conf");
            vqc_test::bindFile("127.0.0.1 localhost\n192.0.2.10 gw.test gw\n", "/etc/hosts");
            vqc_test::DnsResponder library({kLibraryServer}, libraryScript);
            vqc_test::DnsResponder own({kOwnServer}, ownScript);
            body(checks, library, own);
            return checks.status();
        },
        std::chrono::seconds(90));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

// Used for either responder, so the address found does not show who answered; tests that care read
// the logs.
const char kBothAnswer[] = R"({"*": {"*": {"action": "answer", "a": ["192.0.2.20"], "aaaa": ["2001:db8::20"]}}})";

TEST(CHostLocatorIntegrationTest, ResolvesOnlyTheFamiliesItAllows)
{
    runScenario(
        kBothAnswer, kBothAnswer,
        [](Checks& checks, vqc_test::DnsResponder& library, vqc_test::DnsResponder& own)
        {
            OwnServers servers;
            struct Case
            {
                const char* name;
                ADDR_FAMILY family;
                bool ipv4;
                bool ipv6;
            };
            // Each row has its own name, so a log line can be traced to the family that caused it.
            // The two flags say which addresses must be present afterwards.
            const Case cases[] = {{"any.test", ADDR_FAMILY_ANY, true, true},
                                  {"four.test", ADDR_FAMILY_IPV4, true, false},
                                  {"six.test", ADDR_FAMILY_IPV6, false, true},
                                  {"none.test", ADDR_FAMILY_NONE, false, false}};
            for (const Case& c : cases)
            {
                long result = -1;
                // The fifth argument makes the constructor resolve at once. A locator that allows
                // no family still builds with result 0; it just asks nobody and keeps both
                // addresses zero.
                const CHostLocator locator(result, c.name, nullptr, nullptr, true, &servers, c.family, 5000);
                checks.check(result == 0, std::string(c.name) + " built");
                // A zero address means that none was found, so isZero() has to be the opposite of
                // the flag: for "four.test" it is false for IPv4 and true for IPv6.
                checks.check(locator.getIPv4Addr().isZero() != c.ipv4 && locator.getIPv6Addr().isZero() != c.ipv6,
                             std::string(c.name) + " resolved to " + locator.getIPv4Addr().getIPAddrStr() + " and " +
                                 locator.getIPv6Addr().getIPAddrStr());
            }
            // Reading a log stops its responder, so this has to wait until all four locators have
            // been built.
            const std::string libraryLog = library.stopAndReadLog();
            const std::string ownLog = own.stopAndReadLog();
            checks.check(
                vqc_test::countOf(libraryLog, "\"type\": 28") == 0 && vqc_test::countOf(libraryLog, "any.test") == 1 &&
                    vqc_test::countOf(libraryLog, "four.test") == 1 && vqc_test::countOf(libraryLog, "six.test") == 0 &&
                    vqc_test::countOf(libraryLog, "none.test") == 0,
                "the C library asks A only, for families 0 and 1:\n" + libraryLog);
            // The searched text "type": 1 is also the beginning of "type": 12, so a count of 0
            // rules out reverse queries by the own client as well as A queries.
            checks.check(vqc_test::countOf(ownLog, "\"type\": 1") == 0 && vqc_test::countOf(ownLog, "any.test") == 1 &&
                             vqc_test::countOf(ownLog, "six.test") == 1 && vqc_test::countOf(ownLog, "four.test") == 0,
                         "the own client asks AAAA only, for families 0 and 2:\n" + ownLog);
        });
}

TEST(CHostLocatorIntegrationTest, AnIPv6TimeOutNeitherFailsTheIPv4AddressNorAsksTheCLibrary)
{
    runScenario(kBothAnswer, R"({"*": {"*": {"action": "silent"}}})",
                [](Checks& checks, vqc_test::DnsResponder& library, vqc_test::DnsResponder&)
                {
                    OwnServers servers;
                    long result = -1;
                    // Built without resolving, so the status of the lookup can be taken from
                    // ResolveHostname itself.
                    CHostLocator locator(result, "gw2.test", nullptr, nullptr, false, &servers, ADDR_FAMILY_ANY, 5000);
                    // One family is enough for success: the C library supplies the IPv4 address,
                    // so the time-out of the IPv6 half is not passed on to the caller.
                    checks.check(locator.ResolveHostname(nullptr) == 0, "resolved");
                    checks.check(std::string(locator.getIPv4Addr().getIPAddrStr()) == "192.0.2.20" &&
                                     locator.getIPv6Addr().isZero(),
                                 "only the IPv4 address");
                    const std::string log = library.stopAndReadLog();
                    // A time-out of the own client does not send the AAAA question to the C
                    // library. An error reply does, as
                    // FallsBackToTheCLibraryWhenTheOwnClientCannotAnswer shows.
                    checks.check(vqc_test::countOf(log, "\"type\": 28") == 0, "no AAAA from the C library:\n" + log);
                });
}

TEST(CHostLocatorIntegrationTest, HonoursItsTimeLimit)
{
    runScenario(kBothAnswer, R"({"*": {"*": {"action": "silent"}}})",
                [](Checks& checks, vqc_test::DnsResponder&, vqc_test::DnsResponder&)
                {
                    // The shorter of two times decides the status. A limit of 1000 milliseconds is
                    // used up before the server's 2 seconds are over, so the locator reports its
                    // own limit; with 60000 the server's time-out comes first and is passed on
                    // unchanged.
                    OwnServers servers;
                    // An IPv6-only lookup whose one server stays silent for its 2 seconds.
                    for (const auto& [limit, expected] :
                         {std::pair<unsigned long, long>{1000, HOSTLOCATOR_ERROR_DNS_TIME_LIMIT_EXCEEDED},
                          {60000, DNSREQUEST_ERROR_TIMEOUT}})
                    {
                        long result = -1;
                        // Only IPv6 is allowed, so no IPv4 answer can turn the failed lookup into
                        // a success.
                        CHostLocator locator(result, "slow.test", nullptr, nullptr, false, &servers, ADDR_FAMILY_IPV6,
                                             limit);
                        const long resolved = locator.ResolveHostname(nullptr);
                        checks.check(resolved == expected,
                                     "limit " + std::to_string(limit) + " gave " + std::to_string(resolved));
                    }
                });
}

TEST(CHostLocatorIntegrationTest, FallsBackToTheCLibraryWhenTheOwnClientCannotAnswer)
{
    runScenario(kBothAnswer, R"({"*": {"*": {"action": "rcode", "rcode": 3}}})",
                [](Checks& checks, vqc_test::DnsResponder&, vqc_test::DnsResponder&)
                {
                    // Has to exist before the locator, because the lookup and its log line happen
                    // inside the constructor.
                    vqc_test::LogCapture log;
                    OwnServers servers;
                    long result = -1;
                    const CHostLocator answered(result, "fallback.test", nullptr, nullptr, true, &servers,
                                                ADDR_FAMILY_IPV6, 5000);
                    checks.check(std::string(answered.getIPv6Addr().getIPAddrStr()) != "0.0.0.0",
                                 "IPv6 address from the C library");
                    checks.check(log.count("was resolved using the native resolver") == 1, "fallback logged");

                    // While another lookup holds the own client's loop, the C library answers.
                    CExecutionContext* busy = nullptr;
                    // Creating the HOST_LOCATOR context here takes the place that the own client
                    // needs for its loop, which imitates a lookup running at the same time.
                    checks.check(CExecutionContext::CreateMultitonInstance(busy, CExecutionContext::HOST_LOCATOR) == 0,
                                 "slot taken");
                    const CHostLocator second(result, "busy.test", nullptr, nullptr, true, &servers, ADDR_FAMILY_IPV6,
                                              5000);
                    checks.check(!second.getIPv6Addr().isZero(), "IPv6 address while the slot is taken");
                    // Released only after the second locator has been built; any earlier and the
                    // own client would find its place free.
                    busy->releaseInstance();
                });
}

TEST(CHostLocatorIntegrationTest, CompletesShortNamesAndAddressesByAReverseLookup)
{
    runScenario(kBothAnswer, kBothAnswer,
                [](Checks& checks, vqc_test::DnsResponder&, vqc_test::DnsResponder&)
                {
                    struct Case
                    {
                        const char* location;
                        bool resolve;
                        CHostLocator::KIND kind;
                        const char* host;
                    };
                    const Case cases[] = {{"gw", true, CHostLocator::KIND_COMPLETED_NAME, "gw.test"},
                                          {"192.0.2.10", true, CHostLocator::KIND_COMPLETED_NAME, "gw.test"},
                                          {"192.0.2.10", false, CHostLocator::KIND_ADDRESS, "192.0.2.10"},
                                          {"gw.test", true, CHostLocator::KIND_NAME, "gw.test"}};
                    for (const Case& c : cases)
                    {
                        long result = -1;
                        // No callback is given and only IPv4 is allowed, so these lookups rest on
                        // the C library and the hosts file bound by runScenario.
                        const CHostLocator locator(result, c.location, nullptr, nullptr, c.resolve, nullptr,
                                                   ADDR_FAMILY_IPV4, 5000);
                        checks.check(result == 0 && locator.getKind() == c.kind && locator.getLocationHost() == c.host,
                                     std::string(c.location) + ": kind " + std::to_string(locator.getKind()) +
                                         ", host " + locator.getLocationHost());
                    }
                });
}

} // namespace
