// Whole headend selections in a private namespace, as the engine runs them: the
// profile's gateways are HTTPS test gateway listeners on 127.0.0.x with different
// delays, the network's DNS data key the cache in the global preference file.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AhsNamespace.h"
#include "Api/AHS/CHeadendSelection.h"
#include "Api/AHS/CSelectionThread.h"
#include "LogCapture.h"
#include "StatusCodes.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace
{

using ahs_test::Delivery;
using ahs_test::Gateway;
using ahs_test::inNamespace;
using ahs_test::listener;
using ahs_test::RecordingClient;
using ahs_test::runSelection;

// A selection time limit and a probe time-out that no loaded machine reaches.
constexpr std::uint32_t kOutOfReachMs = 60000;

// Profile order is A, B, C, and the addresses carry no port, while the listeners that answer for
// them are opened on 443. Tests compare against this order: the cache file lists the known
// headends in its reverse, and rankings by response time differ from it. Changing an entry means
// changing those expectations too.
const std::vector<std::pair<std::string, std::string>> kThreeGates = {
    {"Gate A", "127.0.0.2"}, {"Gate B", "127.0.0.3"}, {"Gate C", "127.0.0.4"}};

// The settings the engine hands over: a record of the basic type without a host.
std::unique_ptr<ProxyIfc> engineProxy()
{
    // A fresh record for each call, because runSelection releases the pointer into the selection
    // through SetProxy and the caller keeps nothing.
    return std::make_unique<ProxyIfc>(PROXY_TYPE_BASIC, false);
}

// The count is checked with a non-fatal expectation, so the caller goes on after a mismatch. With
// no delivery it gets a default Delivery, whose status 0 could pass for success in later lines;
// the failed count still fails the test. With two or more it gets the first.
Delivery onlyDelivery(const RecordingClient& client)
{
    const std::vector<Delivery> deliveries = client.deliveries();
    EXPECT_EQ(deliveries.size(), 1u);
    return deliveries.empty() ? Delivery{} : deliveries.front();
}

// Adds up the three kinds of record a connection can leave, so that a result of 0 means no probe
// got through to a listener, not even one whose handshake failed. Records may be written after the
// client has gone, so a count above 0 can still grow.
std::size_t gatewayEvents(const Gateway& gateway)
{
    return gateway.events("request").size() + gateway.events("handshake_failed").size() +
           gateway.events("connection_error").size();
}

// Two selections over one gateway. The first probes and adds its ranking to the cache in memory;
// the global file is then saved and loaded afresh, and the second must give the same list from it
// without a new request. The statuses tell the two ways apart:
// HEADENDSELECTION_ERROR_ADDED_TO_CACHE after probing, 0 after a cache hit.
TEST(HeadendSelection, RanksGatewaysByResponseTimeAndServesTheSameNetworkFromTheCache)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(ahs_test::kProfileDir + "corp.xml", ahs_test::profile(kThreeGates, ahs_test::kSelectionEnabled));
    ns.writeFile(ahs_test::kGlobalPath, ahs_test::globalFile(""));
    // The body runs in a forked child, so mounts, network and singletons it sets up vanish with it
    // and nothing it changes reaches the parent. Files written through ns beforehand are what it
    // starts from. The lambda returns void because the ASSERT macros leave the function with a
    // plain return.
    inNamespace(
        ns,
        []
        {
            ahs_test::makeNetwork();
            // Delays of 300, 50 and 150 ms are given to .2, .3 and .4, so the ranking by time is
            // .3, .4, .2. That differs from both the profile order and its reverse, so neither
            // could pass for a ranking.
            Gateway gateway(R"({"listeners":[)" + listener("a", "127.0.0.2", 443, 300) + "," +
                            listener("b", "127.0.0.3", 443, 50) + "," + listener("c", "127.0.0.4", 443, 150) + "]}");
            ahs_test::Preferences preferences;
            vqc_test::LogCapture log;

            // The gateways' delays rank them; the selection's limits are out of a
            // loaded machine's reach, so that every probe gets its answer.
            HS_SETTINGS settings;
            // All three limits are raised together: one left short could cut off the 300 ms
            // gateway on a slow machine and drop it from the list.
            settings.uiSelectionTime = kOutOfReachMs;
            settings.uiTestProbeTimeout = kOutOfReachMs;
            settings.uiProbeTimeout = kOutOfReachMs;
            RecordingClient probed;
            ASSERT_EQ(runSelection(probed, "Gate A", CHeadendSelection::REASON_CONNECTION, &settings, engineProxy()),
                      0);
            const Delivery first = onlyDelivery(probed);
            EXPECT_EQ(first.status, HEADENDSELECTION_ERROR_ADDED_TO_CACHE);
            EXPECT_THAT(first.headends, ElementsAre("127.0.0.3", "127.0.0.4", "127.0.0.2"));
            EXPECT_EQ(first.reason, CHeadendSelection::REASON_CONNECTION);
            EXPECT_EQ(first.text, "");
            EXPECT_EQ(log.count("Selected '127.0.0.3' as the optimal server."), 1u);

            // The engine saves the global file; the next selection reads it from disk.
            preferences.saveGlobal();
            const std::string file = vqc_test::readFile(ahs_test::kGlobalPath);
            EXPECT_THAT(file, HasSubstr("<HeadendSelectionCache>"));
            // The key is built from the resolver file that makeNetwork binds: the search domain
            // corp.test, then the name server 192.0.2.53. A different default there would make the
            // entry miss.
            EXPECT_THAT(file, HasSubstr("<DNS>corp.test|192.0.2.53;</DNS>"));
            // The known headends stand in reverse profile order, not in ranked order, which would
            // be .3, .4, .2.
            EXPECT_THAT(file, HasSubstr("<KnownHeadends>127.0.0.4;127.0.0.3;127.0.0.2;</KnownHeadends>"));
            preferences.reload();
            // Nine records over three gateways make three for each on average. It is a lower bound
            // because one probe may leave more than one record.
            EXPECT_GE(gatewayEvents(gateway), 9u);
            // Requests only: a probe the selection no longer waited for may still
            // be recorded as a failed handshake after this point.
            const std::size_t requests = gateway.events("request").size();

            RecordingClient cached;
            // Null settings select the constructor without them. The time limits do not matter
            // here, since the answer is expected from the cache and no gateway is waited for.
            ASSERT_EQ(runSelection(cached, "Gate A", CHeadendSelection::REASON_CONNECTION, nullptr, engineProxy()), 0);
            const Delivery second = onlyDelivery(cached);
            EXPECT_EQ(second.status, 0);
            EXPECT_EQ(second.headends, first.headends);

            EXPECT_EQ(log.count("Results obtained from OGS cache. No ping tests were performed."), 1u);
            EXPECT_EQ(gateway.events("request").size(), requests) << "a cache hit sends no probe";
            EXPECT_FALSE(preferences.global()->hasUpdates()) << "a cache hit does not rewrite the cache";
        });
}

// The prepared cache holds 100 ms for .3, 115 ms for .4 and 300 ms for .2. The last host, Gate C,
// is .4; it is only 15 percent slower than the best, so it moves to the front and the other two
// keep their order behind it.
TEST(HeadendSelection, AReconnectionServedFromTheCacheKeepsTheLastGatewayFirstWhileNoneIsClearlyFaster)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(ahs_test::kProfileDir + "corp.xml", ahs_test::profile(kThreeGates));
    // The DNS text must equal the key that makeNetwork's default resolver file yields, and the
    // known headends must match the profile's addresses in the order the selection writes them.
    // Expiration is set 60 seconds before now, and the test expects the entry to be used all the
    // same.
    ns.writeFile(ahs_test::kGlobalPath,
                 ahs_test::globalFile("<HeadendSelectionCache><![CDATA[<SelectionEntry><DNS>corp.test|192.0.2.53;</DNS>"
                                      "<HeadendRTTInfo><Headend>127.0.0.3</Headend><RTT>100</RTT></HeadendRTTInfo>"
                                      "<HeadendRTTInfo><Headend>127.0.0.4</Headend><RTT>115</RTT></HeadendRTTInfo>"
                                      "<HeadendRTTInfo><Headend>127.0.0.2</Headend><RTT>300</RTT></HeadendRTTInfo>"
                                      "<KnownHeadends>127.0.0.4;127.0.0.3;127.0.0.2;</KnownHeadends><Expiration>" +
                                      std::to_string(std::time(nullptr) - 60) +
                                      "</Expiration></SelectionEntry>]]></HeadendSelectionCache>"));
    inNamespace(ns,
                []
                {
                    // No gateway is started in this child, so a selection that went past the cache
                    // would find no listener to time. The status 0 and the full list can therefore
                    // only come from the prepared entry.
                    ahs_test::makeNetwork();
                    ahs_test::Preferences preferences;
                    vqc_test::LogCapture log;
                    RecordingClient client;
                    ASSERT_EQ(
                        runSelection(client, "Gate C", CHeadendSelection::REASON_RECONNECTION, nullptr, engineProxy()),
                        0);
                    const Delivery delivered = onlyDelivery(client);
                    EXPECT_EQ(delivered.status, 0);
                    EXPECT_THAT(delivered.headends, ElementsAre("127.0.0.4", "127.0.0.3", "127.0.0.2"));
                    EXPECT_EQ(log.count("Retained the last server to maximize the user experience."), 1u);
                    EXPECT_FALSE(preferences.global()->hasUpdates());
                });
}

// One race between the run and the time limit, with the single delivery it must lead to. The limit
// is applied to connections and reconnections alike, so a case may use either reason.
struct OnceCase
{
    const char* name;
    unsigned reason;
    unsigned limitMs;
    unsigned probeTimeoutMs;
    int slowDelayMs;      // of the listener 127.0.0.5:8443
    bool withFastGateway; // 127.0.0.2:443, no delay
    long status;
    std::vector<std::string> headends;
    // 0 when the run ends first, 1 when the limit does. The same number is expected for second
    // entries into finishAHS: after an expiry the run still arrives there later and must not
    // deliver again.
    std::size_t timerExpiries;
};

// GoogleTest finds this overload through the argument's type and prints the case name in messages;
// without it a struct of this kind is shown as raw bytes.
void PrintTo(const OnceCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeadendSelectionDelivery : public testing::TestWithParam<OnceCase>
{
};

// Both the run and the timer end in finishAHS, and only the first to enter may deliver. The log
// shows how often each entry happened, and onlyDelivery shows that the client heard once.
// runSelection waits for all threads before returning, so a late second delivery would be counted
// too.
TEST_P(HeadendSelectionDelivery, ExactlyOnceWhicheverOfRunAndTimeLimitFinishesFirst)
{
    const OnceCase& c = GetParam();
    std::vector<std::pair<std::string, std::string>> hosts = {{"Gate E", "127.0.0.5:8443"}};
    std::string listeners = listener("e", "127.0.0.5", 8443, c.slowDelayMs);
    // The fast gateway goes to the front of the profile and becomes the last host. Without it Gate
    // E is the only entry, and therefore the last host that a failed selection falls back on.
    if (c.withFastGateway)
    {
        hosts.insert(hosts.begin(), {"Gate A", "127.0.0.2"});
        listeners += "," + listener("a", "127.0.0.2", 443, 0);
    }
    vqc_test::PrivateNamespace ns;
    ns.writeFile(ahs_test::kProfileDir + "corp.xml", ahs_test::profile(hosts));
    inNamespace(
        ns,
        [&c, &listeners]
        {
            ahs_test::makeNetwork();
            Gateway gateway(R"({"listeners":[)" + listeners + "]}");
            ahs_test::Preferences preferences;
            vqc_test::LogCapture log;
            HS_SETTINGS settings;
            // Both limits are set because the table mixes the two reasons and each reason has its
            // own limit.
            settings.uiSelectionTime = c.limitMs;
            settings.uiReconnectSelectionTime = c.limitMs;
            settings.uiProbeTimeout = c.probeTimeoutMs;
            RecordingClient client;
            ASSERT_EQ(runSelection(client, c.withFastGateway ? "Gate A" : "Gate E", c.reason, &settings, engineProxy()),
                      0);
            const Delivery delivered = onlyDelivery(client);
            EXPECT_EQ(delivered.status, c.status);
            EXPECT_EQ(delivered.headends, c.headends);
            EXPECT_EQ(log.count("OGS timer expired"), c.timerExpiries);
            EXPECT_EQ(log.count("OGS in finishAHS() for first time"), 1u);
            EXPECT_EQ(log.count("OGS in finishAHS() a second time"), c.timerExpiries);
        });
}

// In the second case .2 answers at once, the limit expires at 900 ms and .2 alone is ranked; the
// slow probe gives up no earlier than 1000 ms, which leaves the run second. In the third nothing
// has arrived at 500 ms, so the last host is delivered with the failure status. The delay of 2500
// ms exceeds the 1000 ms probe time-out, so the slow gateway never answers in time. Case names
// become part of the test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HeadendSelectionDelivery,
                         // Both gateways answer, 300 ms apart, long before a limit
                         // out of reach. In the other two the slow gateway's probes
                         // time out (after 1 s each) only after the limit.
                         testing::Values(OnceCase{"RunFinishesFirst",
                                                  CHeadendSelection::REASON_CONNECTION,
                                                  kOutOfReachMs,
                                                  kOutOfReachMs,
                                                  300,
                                                  true,
                                                  HEADENDSELECTION_ERROR_ADDED_TO_CACHE,
                                                  {"127.0.0.2", "127.0.0.5:8443"},
                                                  0},
                                         OnceCase{"TimeLimitRanksWhatHasArrived",
                                                  CHeadendSelection::REASON_CONNECTION,
                                                  900,
                                                  1000,
                                                  2500,
                                                  true,
                                                  HEADENDSELECTION_ERROR_ADDED_TO_CACHE,
                                                  {"127.0.0.2"},
                                                  1},
                                         OnceCase{"TimeLimitWithNothingArrived",
                                                  CHeadendSelection::REASON_RECONNECTION,
                                                  500,
                                                  1000,
                                                  2500,
                                                  false,
                                                  HEADENDSELECTION_ERROR_SELECTION_FAILURE,
                                                  {"127.0.0.5:8443"},
                                                  1}),
                         [](const testing::TestParamInfo<OnceCase>& info) { return info.param.name; });

TEST(HeadendSelection, AnAuthenticatingProxyEndsTheSelectionWithItsRealmBeforeAnyProbe)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(ahs_test::kProfileDir + "corp.xml", ahs_test::profile(kThreeGates, ahs_test::kSelectionEnabled,
                                                                       "<ProxySettings>Override</ProxySettings>"));
    inNamespace(
        ns,
        []
        {
            ahs_test::makeNetwork();
            Gateway gateway(R"({"listeners":[)" + listener("a", "127.0.0.2", 443, 0) +
                            R"(],"proxy":{"user":"u","password":"p","allow":["a"]}})");
            // Written in the child rather than beforehand, because the proxy's port is known only
            // once the gateway is ready. It must also precede Preferences, whose constructor reads
            // the file.
            vqc_test::writeFile(ahs_test::kGlobalPath,
                                ahs_test::globalFile("<ProxyHost>127.0.0.1</ProxyHost><ProxyPort>" +
                                                     gateway.proxyPort() + "</ProxyPort>"));
            ahs_test::Preferences preferences;
            RecordingClient client;
            ASSERT_EQ(runSelection(client, "Gate A", CHeadendSelection::REASON_CONNECTION, nullptr, engineProxy()), 0);
            const Delivery delivered = onlyDelivery(client);
            EXPECT_EQ(delivered.status, HEADENDSELECTION_ERROR_AUTH_PROXY_DETECTED);
            // The realm keeps the quotation marks it has in the proxy's authentication header.
            EXPECT_EQ(delivered.text, "\"Tinyproxy\"");
            EXPECT_THAT(delivered.headends, IsEmpty());
            EXPECT_EQ(gatewayEvents(gateway), 0u);
        });
}

// One gateway answers, one name cannot resolve (the .invalid domain is reserved for that) and one
// address has no listener. Only the first may be ranked, and the two failures must not spoil the
// selection's success.
TEST(HeadendSelection, GatewaysThatDoNotAnswerAreLeftOut)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(ahs_test::kProfileDir + "corp.xml",
                 ahs_test::profile({{"Gate A", "127.0.0.2"}, {"Nowhere", "nowhere.invalid"}, {"Closed", "127.0.0.9"}}));
    inNamespace(
        ns,
        []
        {
            // The resolver refuses at once, so a name fails without waiting.
            ahs_test::makeNetwork("nameserver 127.0.0.1\nsearch corp.test\n");
            Gateway gateway(R"({"listeners":[)" + listener("a", "127.0.0.2", 443, 0) + "]}");
            ahs_test::Preferences preferences;
            vqc_test::LogCapture log;
            // Which gateways answer is the point here, not how fast: the
            // selection's limits are out of a loaded machine's reach, so
            // it ends when the last probe has its answer.
            HS_SETTINGS settings;
            settings.uiReconnectSelectionTime = kOutOfReachMs;
            settings.uiProbeTimeout = kOutOfReachMs;
            RecordingClient client;
            ASSERT_EQ(runSelection(client, "Gate A", CHeadendSelection::REASON_RECONNECTION, &settings, engineProxy()),
                      0);
            const Delivery delivered = onlyDelivery(client);
            EXPECT_EQ(delivered.status, HEADENDSELECTION_ERROR_ADDED_TO_CACHE);
            EXPECT_THAT(delivered.headends, ElementsAre("127.0.0.2"));
            // The two failures are counted differently: a name that does not resolve is logged
            // once, whereas the closed address is logged for two attempts.
            EXPECT_EQ(log.count("OGS: DNS error for nowhere.invalid"), 1u);
            EXPECT_EQ(log.count("OGS ping timeout or couldn't connect: 127.0.0.9"), 2u);
            // The call returns only once three records exist, so too few show up as the child's
            // time limit and not as a failed comparison. Counting at once could miss a handshake
            // recorded after the selection ended.
            EXPECT_GE(gateway.eventsOnceThereAre("handshake_failed", 3).size(), 3u);
        });
}

TEST(HeadendSelection, WithoutAnEnabledHostNothingIsSelected)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(ahs_test::kProfileDir + "off.xml",
                 ahs_test::profile({{"Off", "127.0.0.3"}},
                                   "<EnableAutomaticServerSelection UserControllable=\"false\">false"
                                   "</EnableAutomaticServerSelection>"));
    inNamespace(ns,
                []
                {
                    ahs_test::makeNetwork();
                    ahs_test::Preferences preferences;
                    vqc_test::LogCapture log;
                    RecordingClient client;
                    // The 0 says only that the selection was constructed and run. That no host was
                    // available is reported through the delivery, as its status.
                    ASSERT_EQ(runSelection(client, "Off", CHeadendSelection::REASON_CONNECTION), 0);
                    const Delivery delivered = onlyDelivery(client);
                    EXPECT_EQ(delivered.status, HEADENDSELECTION_ERROR_NO_HEADENDS);
                    EXPECT_THAT(delivered.headends, IsEmpty());
                    EXPECT_EQ(log.count("Finished OGS thread, unable to select a host"), 1u);
                });
}

// Runs body as an unprivileged user who may start no thread (a process limit of 0),
// then returns to root (the saved user) with the limit as it was.
void withoutNewThreads(const std::function<void()>& body)
{
    // The user must change as well as the limit, since Linux does not apply the process limit to
    // root. Only the soft limit is lowered, and 0 stays as the saved user, which is what permits
    // the way back. A failed ASSERT returns from this function alone: if it comes before body,
    // body never runs and the caller's variables keep their initial values.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NPROC, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NPROC, &none), 0);
    ASSERT_EQ(setresuid(65534, 65534, 0), 0);
    body();
    ASSERT_EQ(setresuid(0, 0, 0), 0);
    ASSERT_EQ(setrlimit(RLIMIT_NPROC, &saved), 0);
}

TEST(HeadendSelection, ATimeLimitThatCannotStartEndsTheSelectionBeforeAnyProbe)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(ahs_test::kProfileDir + "corp.xml", ahs_test::profile(kThreeGates));
    inNamespace(ns,
                []
                {
                    ahs_test::makeNetwork();
                    ahs_test::Preferences preferences;
                    vqc_test::LogCapture log;
                    RecordingClient client;
                    // Starting at -1 makes the check for 0 prove that the constructor set the
                    // status.
                    long status = -1;
                    auto selection = std::make_unique<CHeadendSelection>(
                        status, &client, "Gate B", CHeadendSelection::REASON_CONNECTION, HS_SETTINGS{});
                    ASSERT_EQ(status, 0);
                    std::string text;
                    long started = 0;
                    // startPingThreads is called directly, because the API thread that normally
                    // runs it could not be started under this limit either. Everything else, the
                    // construction included, happens outside it.
                    withoutNewThreads([&] { started = selection->startPingThreads(text); });
                    EXPECT_EQ(started, EXECUTIONCONTEXT_ERROR_NO_INSTANCE);
                    EXPECT_EQ(log.count("CSelectionTimer::StartTimer"), 1u);
                    EXPECT_EQ(log.count("OGS Sending test ping"), 0u);
                    // As the run goes on: the last headend is delivered with that status.
                    selection->finishAHS(true, started, text);
                    // Destroying the selection before the deliveries are read means that anything
                    // it delivered on the way out would be counted as a second one.
                    selection.reset();
                    const Delivery delivered = onlyDelivery(client);
                    EXPECT_EQ(delivered.status, EXECUTIONCONTEXT_ERROR_NO_INSTANCE);
                    EXPECT_THAT(delivered.headends, ElementsAre("127.0.0.3"));
                });
}

// There are two separate flags, one on each probe thread and one on the selection. The first is
// tried set and then cleared on the same thread object, the second on startPingThreads.
TEST(HeadendSelection, StopFlagsSetFromOutsideEndTheProbesBeforeTheNextOne)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(ahs_test::kProfileDir + "corp.xml", ahs_test::profile({{"Gate A", "127.0.0.2"}}));
    inNamespace(ns,
                []
                {
                    ahs_test::makeNetwork();
                    Gateway gateway(R"({"listeners":[)" + listener("a", "127.0.0.2", 443, 0) + "]}");
                    ahs_test::Preferences preferences;
                    vqc_test::LogCapture log;
                    RecordingClient client;
                    long status = -1;
                    CHeadendSelection selection(status, &client, "Gate A", CHeadendSelection::REASON_RECONNECTION,
                                                HS_SETTINGS{});
                    ASSERT_EQ(status, 0);
                    const URL headend(status, "127.0.0.2");
                    ASSERT_EQ(status, 0);
                    constexpr unsigned kNoLimit = 0xFFFFFFFF;
                    unsigned exitCode = 0;

                    // A probe thread stopped before it runs sends nothing and reports nothing.
                    CHeadendSelection::CSelectionThread thread(selection, headend, 3, 7000, 1000);
                    // The flag is set before Start, so the outcome does not depend on how soon the
                    // thread is scheduled.
                    thread.TerminateThread();
                    EXPECT_TRUE(thread.isThreadTerminated());
                    ASSERT_EQ(thread.Start(), 0);
                    ASSERT_EQ(thread.WaitForCompletion(exitCode, kNoLimit), 0);
                    // Exit codes are unsigned while the status constant is compared as a signed
                    // value elsewhere, hence the cast.
                    EXPECT_EQ(exitCode, static_cast<unsigned>(HEADENDSELECTION_ERROR_TIMEOUT));
                    EXPECT_EQ(log.count("OGS forcibly terminating thread for 127.0.0.2"), 1u);
                    EXPECT_EQ(selection.getPingResults().GetListSize(), 0u);
                    EXPECT_EQ(gatewayEvents(gateway), 0u);

                    // Cleared again, it probes and reports its metric to the selection.
                    thread.setThreadTerminated(false);
                    // The same object is started a second time, which is done only after the wait
                    // above has seen the first run end.
                    ASSERT_EQ(thread.Start(), 0);
                    ASSERT_EQ(thread.WaitForCompletion(exitCode, kNoLimit), 0);
                    std::vector<CHeadendRTT> results;
                    EXPECT_EQ(selection.getPingResults().GetHeadendList(results), 0);
                    ASSERT_EQ(results.size(), 1u);
                    EXPECT_EQ(results.front().GetHeadend(), "127.0.0.2");
                    EXPECT_EQ(log.count("OGS ping results for 127.0.0.2"), 1u);

                    // The selection's own flag: once it is set, no probe thread starts.
                    EXPECT_FALSE(selection.isThreadTerminated());
                    // The thread's own flag is clear at this point, so the refusal below can come
                    // only from the selection's flag. Thread 0 in the log line shows that the
                    // check precedes even the first thread.
                    selection.setThreadTerminated(true);
                    EXPECT_TRUE(selection.isThreadTerminated());
                    std::string text;
                    EXPECT_EQ(selection.startPingThreads(text), HEADENDSELECTION_ERROR_TIMEOUT);
                    EXPECT_EQ(log.count("OGS timer expired before starting thread 0"), 1u);
                });
}

// The results are given in the order they are added, and the ranking is the order expected back.
// The log line must appear exactly once and tells whether the last host was retained or another
// one chosen.
struct RetentionCase
{
    const char* name;
    const char* lastHost;
    std::vector<std::pair<std::string, unsigned>> results;
    std::vector<std::string> ranked;
    const char* logLine;
};

void PrintTo(const RetentionCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReconnectionRanking : public testing::TestWithParam<RetentionCase>
{
};

// Ranking is tested on its own: measured times are put in with addHeadendToList and the list is
// read with getBestHeadendsList. No thread is started and no probe sent, so the a.test names need
// not resolve and the client can be null.
TEST_P(ReconnectionRanking, KeepsTheLastHeadendFirstWhileNoOtherIsTwentyPercentFaster)
{
    const RetentionCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    ns.writeFile(ahs_test::kProfileDir + "corp.xml",
                 ahs_test::profile({{"A", "a.test"}, {"B", "b.test"}, {"C", "c.test"}}));
    inNamespace(ns,
                [&c]
                {
                    ahs_test::makeNetwork();
                    ahs_test::Preferences preferences;
                    vqc_test::LogCapture log;
                    long status = -1;
                    const HS_SETTINGS settings;
                    auto selection = std::make_unique<CHeadendSelection>(
                        status, nullptr, c.lastHost, CHeadendSelection::REASON_RECONNECTION, settings);
                    ASSERT_EQ(status, 0);
                    for (const auto& [headend, rtt] : c.results)
                    {
                        selection->addHeadendToList(headend, rtt);
                    }
                    std::vector<std::string> list;
                    EXPECT_EQ(selection->getBestHeadendsList(list), 0);
                    EXPECT_EQ(list, c.ranked);
                    EXPECT_EQ(log.count(c.logLine), 1u) << c.logLine;
                });
}

// The margin is taken from the fastest time: with 100 ms as the best, 115 stays and 120, exactly
// 20 percent more, moves. Measured from the slower time, 120 would stay, as 80 percent of it is
// 96. FastestStays names its host in lower case although the profile has "A", so the lookup must
// ignore case. In LastNotAmongTheResults, C has no time and the fastest leads, though it was added
// last.
INSTANTIATE_TEST_SUITE_P(Table, ReconnectionRanking,
                         testing::Values(RetentionCase{"FifteenPercentSlowerStays",
                                                       "A",
                                                       {{"b.test", 100}, {"a.test", 115}},
                                                       {"a.test", "b.test"},
                                                       "Retained the last server to maximize the user experience."},
                                         RetentionCase{"TwentyPercentSlowerMoves",
                                                       "A",
                                                       {{"b.test", 100}, {"a.test", 120}},
                                                       {"b.test", "a.test"},
                                                       "Selected 'b.test' as the optimal server."},
                                         RetentionCase{"FastestStays",
                                                       "a",
                                                       {{"b.test", 100}, {"a.test", 90}},
                                                       {"a.test", "b.test"},
                                                       "Retained the last server to maximize the user experience."},
                                         RetentionCase{"LastNotAmongTheResults",
                                                       "C",
                                                       {{"a.test", 115}, {"b.test", 100}},
                                                       {"b.test", "a.test"},
                                                       "Selected 'b.test' as the optimal server."}),
                         [](const testing::TestParamInfo<RetentionCase>& info) { return info.param.name; });

// Host and port are written to the global preference file as they stand; proxy is the text
// getProxyServer must make of them.
struct ProxyCase
{
    const char* name;
    const char* host;
    const char* port;
    const char* proxy;
};

TEST(HeadendSelection, ProxyOfThePreferencesIsAValidProxyString)
{
    // An IPv6 address needs brackets, since its own colons would otherwise run into the one before
    // the port. In a URL, text before an @ is read as credentials and text after a slash as a
    // path, so such a host would change the meaning of the whole string. 99999 lies above 65535,
    // the highest port.
    const std::vector<ProxyCase> cases = {
        {"HostAndPort", "127.0.0.1", "3128", "http://127.0.0.1:3128"},
        {"NameWithoutPort", "proxy.test", "", "http://proxy.test"},
        {"IPv6InBrackets", "::1", "8080", "http://[::1]:8080"},
        {"CredentialsInTheHost", "user:pw@evil.test", "80", ""},
        {"PathInTheHost", "proxy.test/x", "80", ""},
        {"PortOutOfRange", "proxy.test", "99999", ""},
    };
    vqc_test::PrivateNamespace ns;
    ns.writeFile(ahs_test::kProfileDir + "corp.xml",
                 ahs_test::profile({{"A", "a.test"}}, "", "<ProxySettings>Override</ProxySettings>"));
    inNamespace(ns,
                [&cases]
                {
                    for (const ProxyCase& c : cases)
                    {
                        vqc_test::writeFile(ahs_test::kGlobalPath,
                                            ahs_test::globalFile(std::string("<ProxyHost>") + c.host +
                                                                 "</ProxyHost><ProxyPort>" + c.port + "</ProxyPort>"));
                        // Created anew in each round, after the file is written: its destructor
                        // releases the preference manager at the end of the round, so the next
                        // case is read from its own file. getProxyServer is static and takes no
                        // arguments, so the loaded preferences are how a case reaches it.
                        ahs_test::Preferences preferences;
                        EXPECT_EQ(CHeadendSelection::getProxyServer(), c.proxy) << c.name;
                    }
                });
}

} // namespace
