// The own DNS client against dnsmasq and against the scripted responder of
// tests/peers, each started by the test inside a private network namespace where
// "/etc/hosts" and "/etc/resolv.conf" are the test's own.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DnsTestHarness.h"
#include "PrivateNamespace.h"
#include "StatusCodes.h"

using vqc_test::Checks;
using vqc_test::DnsOutcome;
using vqc_test::DnsQuery;
using vqc_test::runQuery;

namespace
{

const char kServer[] = "127.0.0.2";
const char kSecond[] = "127.0.0.3";

// Puts the whole outcome into the failure text, because the checks run where a debugger is hard to
// attach and the text is what gets back to the test.
std::string describe(const DnsOutcome& outcome)
{
    return "started " + std::to_string(outcome.started) + ", " + std::to_string(outcome.completions) +
           " completion(s), status " + std::to_string(outcome.status) + ", first address '" + outcome.firstAddress() +
           "'";
}

// One completion with that status, and records exactly when it succeeded.
void expectOneCompletion(Checks& checks, const DnsOutcome& outcome, long status, const std::string& what)
{
    // The last comparison ties records to status both ways: status 0 needs at least one record,
    // any other status needs none. Since started must be 0, a query refused at its start cannot be
    // checked here; SkipsServersWithoutARoute compares that case by hand.
    checks.check(outcome.started == 0 && outcome.completions == 1 && outcome.status == status &&
                     outcome.records.empty() == (status != 0),
                 what + ": " + describe(outcome));
}

// Failures inside the body are gathered in a Checks object, not reported through gtest macros. The
// body returns checks.status(), which comes back as exitStatus and becomes a gtest failure here,
// so a body that forgot to return it would hide its failed checks.
int runInNamespace(const std::function<int()>& body)
{
    vqc_test::PrivateNamespace ns;
    const vqc_test::RunResult result = ns.runFunction(
        [&]
        {
            // The host's DNS servers come from the resolver configuration, not from a NetworkManager.
            vqc_test::noSystemBus();
            return body();
        },
        std::chrono::seconds(90));
    // A nonzero status is reported with both output streams, where the failed checks can be read.
    // The 90 seconds above bound the whole body, so the time-outs one test waits for, added up,
    // have to stay below that.
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    return result.exitStatus;
}

TEST(CDNSRequestIntegrationTest, ResolvesNamesAndAddressesThroughDnsmasq)
{
    runInNamespace(
        []
        {
            Checks checks;
            // One entry carries a name with both an IPv4 and an IPv6 address, which is enough for
            // the forward queries of both families and for the reverse queries of both addresses.
            vqc_test::Dnsmasq dnsmasq({"gw.test,192.0.2.10,2001:db8::10"});
            const std::vector<std::string> servers = {"127.0.0.4"};

            // The type numbers are the DNS record types: 1 is A, 28 is AAAA and 12 is PTR.
            DnsOutcome a = runQuery({.name = "gw.test", .type = 1, .servers = servers});
            expectOneCompletion(checks, a, 0, "A");
            checks.check(a.firstAddress() == "192.0.2.10" && a.name == "gw.test", "A address: " + a.firstAddress());

            DnsOutcome port = runQuery({.name = "gw.test:443", .type = 1, .servers = servers});
            expectOneCompletion(checks, port, 0, "name with a port");
            // outcome.name is the name as it was asked, so "gw.test:443" has to lose its port
            // before the query is built; a server would know no host by the longer name.
            checks.check(port.name == "gw.test", "the port is not asked: " + port.name);

            DnsOutcome aaaa = runQuery({.name = "gw.test", .type = 28, .servers = servers});
            expectOneCompletion(checks, aaaa, 0, "AAAA");
            long rc = 0;
            // Compared as a parsed address and not as text, so the check does not depend on how
            // the zeros of an IPv6 address are shortened. The test for an empty list comes first
            // because records[0] must not be read without a record.
            checks.check(!aaaa.records.empty() && aaaa.records[0].address == CIPAddr(rc, "2001:db8::10"),
                         "AAAA address: " + aaaa.firstAddress());

            DnsOutcome ptr = runQuery({.name = "192.0.2.10", .type = 12, .servers = servers});
            expectOneCompletion(checks, ptr, 0, "PTR");
            checks.check(ptr.name == "10.2.0.192.in-addr.arpa", "reverse name: " + ptr.name);
            checks.check(!ptr.records.empty() && ptr.records[0].text == "gw.test", "PTR target");

            DnsOutcome v6ptr = runQuery({.name = "2001:db8::10", .type = 12, .servers = servers});
            expectOneCompletion(checks, v6ptr, 0, "IPv6 PTR");
            checks.check(v6ptr.name == "0.1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa",
                         "IPv6 reverse name: " + v6ptr.name);

            // The server does answer here, with an error, so the query starts normally and ends
            // through its one completion instead of failing at the start.
            DnsOutcome missing = runQuery({.name = "nothing.test", .type = 1, .servers = servers});
            expectOneCompletion(checks, missing, DNSREQUEST_ERROR_NO_SUCH_NAME, "unknown name");
            return checks.status();
        });
}

TEST(CDNSRequestIntegrationTest, ReadsTheHostsFileBeforeAskingServers)
{
    runInNamespace(
        []
        {
            Checks checks;
            // The first line runs to more than 300 characters, so finding the entries below it
            // shows that an overlong line does not upset the reading of the lines that follow.
            vqc_test::bindFile("# a comment line that is far longer than any hosts entry: " + std::string(300, '#') +
                                   "\n192.0.2.5 gw1 gw1.corp\n2001:db8::5 gw6\n",
                               "/etc/hosts");
            // The responder answers every question, with addresses that differ from those in the
            // hosts file. A lookup that wrongly goes to the server therefore succeeds with the
            // wrong address instead of failing unclearly.
            vqc_test::DnsResponder responder({kServer}, R"({"*": {"*": {"action": "answer", "a": ["198.51.100.7"],
                                                          "aaaa": ["2001:db8::7"], "ptr": "dns.test"}}})");
            struct Case
            {
                std::string name;
                unsigned type;
                const char* address;
                bool fromHosts;
            };
            // A hosts entry matches by its first name, whole and without regard to case, and only
            // for the family asked. So "GW1" hits, while "gw" (only a prefix), "gw1.corp" (a
            // second name on the line) and "gw1" asked for AAAA (its line holds an IPv4 address)
            // go to the server.
            const Case cases[] = {
                {"gw1", 1, "192.0.2.5", true},          {"GW1", 1, "192.0.2.5", true},
                {"gw6", 28, "2001:db8::5", true},       {"gw", 1, "198.51.100.7", false},
                {"gw1.corp", 1, "198.51.100.7", false}, {"gw1", 28, "2001:db8::7", false},
            };
            for (const Case& c : cases)
            {
                const DnsOutcome outcome =
                    runQuery({.name = c.name, .type = c.type, .servers = {kServer}, .useHostsFile = true});
                expectOneCompletion(checks, outcome, 0, c.name);
                long rc = 0;
                // The time to live tells the two sources apart: a record from the hosts file
                // carries 0, one from the responder does not. For "gw1" both sides of the
                // comparison are true, for "gw" both are false.
                checks.check(!outcome.records.empty() && outcome.records[0].address == CIPAddr(rc, c.address) &&
                                 (outcome.records[0].ttl == 0) == c.fromHosts,
                             c.name + " answered " + outcome.firstAddress());
            }
            const DnsOutcome ptr =
                runQuery({.name = "192.0.2.5", .type = 12, .servers = {kServer}, .useHostsFile = true});
            // The responder would have said "dns.test", so "gw1" can only come from the file; it
            // is the first of the two names on that line.
            checks.check(!ptr.records.empty() && ptr.records[0].text == "gw1", "PTR from the hosts file");

            const std::string log = responder.stopAndReadLog();
            // Each logged question holds the key "name" once. Of the seven lookups only "gw",
            // "gw1.corp" and the AAAA query for "gw1" miss the file, which makes 3; the PTR lookup
            // adds none.
            checks.check(vqc_test::countOf(log, "\"name\"") == 3, "only the misses reach the server: " + log);
            return checks.status();
        });
}

TEST(CDNSRequestIntegrationTest, ErrorAnswersAndBrokenRepliesEndWithTheirStatus)
{
    runInNamespace(
        []
        {
            Checks checks;
            // The first four names test the reply code: 5, 3 and 2 each have a status of their
            // own, and 9 stands for the codes that share the general one. The other four send
            // replies that yield no usable address, and the table below shows which are reported
            // as empty and which as packet errors.
            vqc_test::DnsResponder responder({kServer}, R"({"*": {
                "refused.test": {"action": "rcode", "rcode": 5},
                "nx.test": {"action": "rcode", "rcode": 3},
                "servfail.test": {"action": "rcode", "rcode": 2},
                "other.test": {"action": "rcode", "rcode": 9},
                "cname.test": {"action": "cname", "target": "elsewhere.test"},
                "tc.test": {"action": "tc"},
                "cut.test": {"action": "truncated", "a": ["192.0.2.1"]},
                "bad.test": {"action": "malformed", "a": ["192.0.2.1"]}}})");
            const std::pair<const char*, long> cases[] = {
                {"refused.test", DNSREQUEST_ERROR_REFUSED},       {"nx.test", DNSREQUEST_ERROR_NO_SUCH_NAME},
                {"servfail.test", DNSREQUEST_ERROR_SERVER_FAIL},  {"other.test", DNSREQUEST_ERROR_CANNOT_RESOLVE},
                {"cname.test", DNSREQUEST_ERROR_EMPTY_RESPONSE},  {"tc.test", DNSREQUEST_ERROR_EMPTY_RESPONSE},
                {"cut.test", IPPACKET_ERROR_INSUFFICIENT_BUFFER}, {"bad.test", IPPACKET_ERROR_UNEXPECTED},
            };
            for (const auto& [name, status] : cases)
            {
                // With one server in the list its reply decides the result. With a second one the
                // client could go on to it after an error, as
                // AnErrorAnswerAsksTheNextServerUnlessStopAtFirstAnswer shows.
                expectOneCompletion(checks, runQuery({.name = name, .type = 1, .servers = {kServer}}), status, name);
            }
            return checks.status();
        });
}

TEST(CDNSRequestIntegrationTest, TakesOnlyTheReplyThatMatchesItsQuery)
{
    runInNamespace(
        []
        {
            Checks checks;
            // The first two names get a reply that does not belong to the query and then the right
            // one, so the client has to keep listening after dropping the first. The third never
            // gets a matching reply.
            vqc_test::DnsResponder responder({kServer}, R"({"*": {
                "wrongid.test": {"action": "wrong_id_then_answer", "a": ["192.0.2.21"]},
                "wrongq.test": {"action": "wrong_question_then_answer", "a": ["192.0.2.22"]},
                "spoof.test": {"action": "wrong_id", "a": ["192.0.2.23"]}}})");
            const DnsOutcome id = runQuery({.name = "wrongid.test", .type = 1, .servers = {kServer}});
            expectOneCompletion(checks, id, 0, "a reply under another id first");
            checks.check(id.firstAddress() == "192.0.2.21", "answer after a wrong id: " + id.firstAddress());

            const DnsOutcome question = runQuery({.name = "wrongq.test", .type = 1, .servers = {kServer}});
            expectOneCompletion(checks, question, 0, "a reply to another question first");
            // A size of exactly 1 shows that no record of the reply to the other question was kept
            // along with the right one.
            checks.check(question.firstAddress() == "192.0.2.22" && question.records.size() == 1,
                         "answer after a wrong question: " + question.firstAddress());

            // The result is a time-out and not a reply error: a reply under a foreign id is
            // treated as if nothing had arrived, so this query waits out its full time.
            expectOneCompletion(checks, runQuery({.name = "spoof.test", .type = 1, .servers = {kServer}}),
                                DNSREQUEST_ERROR_TIMEOUT, "only a reply under another id");
            return checks.status();
        });
}

// The silent server's time-out is the event each query waits for; no answer has to
// come within a time: where the answering server is asked after a time-out, only
// the order of asking is checked, and the query it answers first has a time-out
// out of a loaded machine's reach.
TEST(CDNSRequestIntegrationTest, AsksLastTheServerThatTimedOut)
{
    runInNamespace(
        []
        {
            Checks checks;
            vqc_test::DnsResponder responder({kServer, kSecond}, R"({"127.0.0.2": {"*": {"action": "silent"}},
                                      "127.0.0.3": {"*": {"action": "answer", "a": ["192.0.2.30"]}}})");
            expectOneCompletion(checks, runQuery({.name = "slow.test", .type = 1, .servers = {kServer}}),
                                DNSREQUEST_ERROR_TIMEOUT, "the first server alone");
            // The list still names the silent server first, so an answer alone does not prove the
            // new order; it could also come after a 60 second wait. The log comparison at the end
            // settles it.
            const DnsOutcome next =
                runQuery({.name = "slow.test", .type = 1, .servers = {kServer, kSecond}, .perRequestTimeout = 60});
            expectOneCompletion(checks, next, 0, "both servers");
            checks.check(next.firstAddress() == "192.0.2.30", "answered by the second server");
            // Another question still asks the servers in their given order.
            const DnsOutcome other = runQuery({.name = "slow.test", .type = 28, .servers = {kServer, kSecond}});
            // Status and address are left out on purpose, because this query does not have the
            // long time-out of the one before and its answer may come late. That it started and
            // ended once is enough; the log shows whom it asked.
            checks.check(other.started == 0 && other.completions == 1, "AAAA question: " + describe(other));

            const std::string log = responder.stopAndReadLog();
            const std::string expected = R"({"server": "127.0.0.2", "name": "slow.test", "type": 1}
{"server": "127.0.0.3", "name": "slow.test", "type": 1}
{"server": "127.0.0.2", "name": "slow.test", "type": 28}
{"server": "127.0.0.3", "name": "slow.test", "type": 28}
)";
            checks.check(log == expected, "server order:\n" + log);
            return checks.status();
        });
}

TEST(CDNSRequestIntegrationTest, AnErrorAnswerAsksTheNextServerUnlessStopAtFirstAnswer)
{
    runInNamespace(
        []
        {
            Checks checks;
            vqc_test::DnsResponder responder({kServer, kSecond},
                                             R"({"127.0.0.2": {"*": {"action": "rcode", "rcode": 3}},
                                      "127.0.0.3": {"*": {"action": "answer", "a": ["192.0.2.31"]}}})");
            const DnsOutcome next = runQuery({.name = "nx.test", .type = 1, .servers = {kServer, kSecond}});
            expectOneCompletion(checks, next, 0, "next server");
            checks.check(next.firstAddress() == "192.0.2.31", "answered by the second server");
            // With stopAtFirstAnswer an error reply counts as an answer too, so the same two
            // servers now give the first one's error.
            expectOneCompletion(
                checks,
                runQuery({.name = "nx.test", .type = 1, .servers = {kServer, kSecond}, .stopAtFirstAnswer = true}),
                DNSREQUEST_ERROR_NO_SUCH_NAME, "stop at the first answer");
            return checks.status();
        });
}

TEST(CDNSRequestIntegrationTest, CachesAnswersUnlessTheirTimeToLiveIsZero)
{
    runInNamespace(
        []
        {
            Checks checks;
            vqc_test::DnsResponder responder({kServer}, R"({"*": {
                "keep.test": {"action": "answer", "a": ["192.0.2.40"], "ttl": 300},
                "ttl0.test": {"action": "answer", "a": ["192.0.2.41"], "ttl": 0}}})");
            // Two rounds over two names make four queries but only three questions to the server.
            // In the second round keep.test, with 300 seconds to live, comes from the cache, while
            // ttl0.test is asked again. The cache therefore has to outlast a single runQuery.
            for (int i = 0; i < 2; ++i)
            {
                for (const char* name : {"keep.test", "ttl0.test"})
                {
                    const DnsOutcome outcome =
                        runQuery({.name = name, .type = 1, .servers = {kServer}, .useCache = true});
                    // A cached answer has to complete just like one from the network: once, with
                    // status 0 and with records.
                    expectOneCompletion(checks, outcome, 0, name);
                }
            }
            const std::string log = responder.stopAndReadLog();
            checks.check(vqc_test::countOf(log, "keep.test") == 1, "cached answer asked once: " + log);
            checks.check(vqc_test::countOf(log, "ttl0.test") == 2, "TTL 0 asked twice: " + log);
            return checks.status();
        });
}

TEST(CDNSRequestIntegrationTest, SkipsServersWithoutARoute)
{
    runInNamespace(
        []
        {
            Checks checks;
            vqc_test::DnsResponder responder({kServer}, R"({"*": {"*": {"action": "answer", "a": ["192.0.2.50"]}}})");
            // Only the loopback network exists here: 192.0.2.1 has no route.
            const DnsOutcome skipped = runQuery({.name = "a.test", .type = 1, .servers = {"192.0.2.1", kServer}});
            // A server without a route is passed over and does not spoil the result: the answer of
            // the next one counts, with status 0.
            expectOneCompletion(checks, skipped, 0, "unreachable first server");
            const DnsOutcome none = runQuery({.name = "a.test", .type = 1, .servers = {"192.0.2.1", "198.51.100.1"}});
            // When no server in the list can be reached, the error comes back from the start
            // itself and no completion follows. A caller that waited for one after a failed start
            // would wait for ever.
            checks.check(none.started == DNSREQUEST_ERROR_DNSSERVER_UNREACHABLE && none.completions == 0,
                         "no reachable server: " + describe(none));
            return checks.status();
        });
}

TEST(CDNSRequestIntegrationTest, TimeOutsEndTheRequestOnce)
{
    runInNamespace(
        []
        {
            Checks checks;
            vqc_test::DnsResponder responder({kServer, kSecond}, R"({"*": {"*": {"action": "silent"}}})");
            // Both servers time out, each in turn.
            expectOneCompletion(checks, runQuery({.name = "quiet.test", .type = 1, .servers = {kServer, kSecond}}),
                                DNSREQUEST_ERROR_TIMEOUT, "per-request time-outs");
            // The global time-out ends the request before the first server's time-out.
            expectOneCompletion(checks,
                                runQuery({.name = "quiet.test",
                                          .type = 28,
                                          .servers = {kServer, kSecond},
                                          .perRequestTimeout = 3,
                                          .globalTimeout = 1}),
                                DNSREQUEST_ERROR_TIMEOUT, "global time-out");
            // The limit of 1 second runs out while the first server still has 2 of its 3 seconds
            // left, so the second server is never asked and one line is logged; asking both would
            // give two. Type 28 keeps these lines apart from the type 1 lines of the query before.
            const std::string log = responder.stopAndReadLog();
            checks.check(vqc_test::countOf(log, "\"type\": 28") == 1, "one AAAA query before the global end: " + log);
            return checks.status();
        });
}

TEST(CDNSRequestIntegrationTest, TakesTheDefaultServersFromTheInterfaces)
{
    runInNamespace(
        []
        {
            Checks checks;
            // The default servers are collected by way of the interfaces, so the namespace needs
            // one besides loopback that is up and has an address. Both ends of the veth pair are
            // raised because one end has no carrier while its peer is down.
            vqc_test::run("ip link add eth1 type veth peer name eth1p && ip addr add 192.0.2.5/24 dev eth1 && "
                          "ip link set eth1p up && ip link set eth1 up");
            vqc_test::bindFile("nameserver 127.0.0.2\n", "/etc/resolv.conf");
            vqc_test::DnsResponder responder({kServer}, R"({"*": {"*": {"action": "answer", "a": ["192.0.2.60"]}}})");
            const DnsOutcome outcome = runQuery({.name = "default.test", .type = 1, .defaultServers = true});
            expectOneCompletion(checks, outcome, 0, "default servers");
            checks.check(outcome.firstAddress() == "192.0.2.60", "answer: " + outcome.firstAddress());
            return checks.status();
        });
}

TEST(CDNSRequestIntegrationTest, ACancelledRequestNeverCompletes)
{
    runInNamespace(
        []
        {
            Checks checks;
            // The server never answers, so no reply can complete the request before the test
            // cancels it.
            vqc_test::DnsResponder responder({kServer}, R"({"*": {"*": {"action": "silent"}}})");
            CExecutionContext* context = nullptr;
            // The request below names the same HOST_LOCATOR context and runs its timers there, so
            // the context is created first and held until the request is gone.
            checks.check(CExecutionContext::CreateMultitonInstance(context, CExecutionContext::HOST_LOCATOR) == 0,
                         "context");
            {
                // The inner braces destroy the request and its owner before the context is
                // released. The owner is declared first because locals are destroyed in reverse
                // order, so it outlives the request that reports to it.
                vqc_test::DnsOwner owner;
                long rc = 0;
                owner.servers.push_back(CIPAddr(rc, kServer));
                CDNSRequest request(rc, CExecutionContext::HOST_LOCATOR);
                // The request is driven directly and not through runQuery, because the test has to
                // step in between the start and the completion.
                checks.check(request.Query("c.test", 1, 1, 0, &owner, false, false, false, "") == 0, "started");
                checks.check(request.GetState() == CDNSRequest::STATE_WAITING, "waiting");
                request.CancelRequest();
                checks.check(request.GetState() == CDNSRequest::STATE_IDLE, "idle after the cancel");
                // A second cancel, now on an idle request, is allowed and must not bring about a
                // completion either.
                request.CancelRequest();
                // Gives timers still left in the context their chance to fire. A time-out that the
                // cancel had not removed would show up as a completion in the next check; without
                // this step that check would pass too early.
                vqc_test::drainTimers(*context);
                checks.check(owner.completions == 0, "no completion after a cancel");
            }
            // Gives back the reference taken by CreateMultitonInstance above.
            context->releaseInstance();
            return checks.status();
        });
}

} // namespace
