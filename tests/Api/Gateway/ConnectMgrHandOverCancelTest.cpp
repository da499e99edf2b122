// A cancel at the moments the connection manager hands the agent a tunnel, forced
// in order at the engine's named points or by the order of the manager's events:
// the manager alone, its host and agent recorded, against the HTTPS test gateway
// (SSL) or with an IPsec entry, whose tunnel the agent negotiates itself.

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConnectMgrManager.h"
#include "ConnectRoadDocuments.h"
#include "ConversationEnvironment.h"
#include "HeldPoints.h"

namespace
{
using gateway_test::Manager;
using testing::ElementsAre;

// The engine's points where a row holds a thread.
const char kHandingOver[] = "RequestCancel.handingOverTunnel";
const char kCancelBeginning[] = "RequestCancel.beginning";

// The gateway logs the user in at once (a session for the start parameters), then
// answers the cancel's logout.
const std::string kLogsInThenOut =
    R"([{"status":200,"headers":{"Content-Type":"text/xml","X-Aggregate-Auth":"1"},"body":")"
    R"(<config-auth client=\"vpn\" type=\"complete\"><session-token>S3SS10N</session-token><auth id=\"success\"/>)"
    R"(<config client=\"vpn\" type=\"private\"><vpn-base-config><server-cert-hash>AB12CD</server-cert-hash>)"
    R"(</vpn-base-config></config></config-auth>"},{"status":200,"body":""}])";
const std::string kIpsec = "<PrimaryProtocol>IPsec<StandardAuthenticationOnly>true<AuthMethodDuringIKENegotiation>"
                           "EAP-GTC</AuthMethodDuringIKENegotiation></StandardAuthenticationOnly></PrimaryProtocol>";
const std::string kBackups = "<BackupServerList><HostAddress>backup1.example.test</HostAddress>"
                             "<HostAddress>backup2.example.test</HostAddress></BackupServerList>";

struct HandOverCase
{
    const char* name;
    bool ipsec;
    // The cancel is deferred to the manager's thread (the event model); otherwise it
    // runs at once on its own thread while the caller's thread runs the attempt.
    bool deferred;
    // The cancel comes on the handing thread itself, as it reaches the hand-over;
    // otherwise on another thread while the hand-over is under way.
    bool beforeTheHandOver;
};

void PrintTo(const HandOverCase& c, std::ostream* out)
{
    *out << c.name;
}

class CancelAtTheHandOver : public testing::TestWithParam<HandOverCase>
{
};

// Either no start parameters and no disconnect command, or the start parameters
// and exactly one disconnect command after them: a cancel that comes during the
// hand-over waits for it, then takes the tunnel down.
TEST_P(CancelAtTheHandOver, HandsNothingOverOrTakesTheTunnelDown)
{
    const HandOverCase& c = GetParam();
    gateway_test::inNamespace(
        [&c]
        {
            gateway_test::Environment environment(gateway_test::scenario(kLogsInThenOut), "", c.ipsec ? kIpsec : "");
            Manager fixture;
            fixture.host.eventModel = c.deferred;
            fixture.agent.answer = gateway_test::allowedToConnect();
            HeldPoints points;
            if (c.beforeTheHandOver)
            {
                points.onReach(kHandingOver, [&] { EXPECT_EQ(fixture.manager->cancelUserAuth(true), 0); });
            }
            else
            {
                points.hold(kHandingOver);
            }
            std::thread attempt;
            if (c.deferred)
            {
                EXPECT_EQ(fixture.manager->createConnectEvent(), 0);
                EXPECT_TRUE(fixture.manager->connectRequest("gw", true, true));
                EXPECT_EQ(fixture.manager->createThreadStartEvent(), 0);
                attempt = std::thread([&] { fixture.manager->run(); });
                EXPECT_EQ(fixture.manager->WaitForConnectThreadToStart(), 0);
            }
            else
            {
                attempt = std::thread([&] { static_cast<void>(fixture.manager->connectRequest("gw", false, true)); });
            }
            if (!c.beforeTheHandOver)
            {
                EXPECT_TRUE(points.waitUntilHeld(kHandingOver));
                points.hold(kCancelBeginning);
                std::thread cancel([&] { EXPECT_EQ(fixture.manager->cancelUserAuth(c.deferred), 0); });
                // The cancel is about to mark itself: it waits for the hand-over.
                EXPECT_TRUE(points.waitUntilHeld(kCancelBeginning));
                points.release(kCancelBeginning);
                points.release(kHandingOver);
                cancel.join();
            }
            if (c.deferred)
            {
                EXPECT_TRUE(fixture.manager->stopEventLoop());
            }
            attempt.join();

            const bool handedOver = !c.beforeTheHandOver;
            EXPECT_EQ(fixture.agent.started.size(), handedOver ? 1u : 0u);
            EXPECT_EQ(fixture.agent.handedOverDisconnects, handedOver ? 1 : 0);
            if (handedOver)
            {
                EXPECT_EQ(fixture.agent.disconnects, 1);
            }
            EXPECT_EQ(std::count(fixture.host.states.begin(), fixture.host.states.end(), DISCONNECTED), 1);
            EXPECT_FALSE(fixture.manager->isConnectRequestActive());
        });
}

INSTANTIATE_TEST_SUITE_P(Moments, CancelAtTheHandOver,
                         testing::Values(HandOverCase{"SslAtOnce", false, false, false},
                                         HandOverCase{"SslDeferred", false, true, false},
                                         HandOverCase{"IpsecAtOnce", true, false, false},
                                         HandOverCase{"IpsecDeferred", true, true, false},
                                         HandOverCase{"SslDeferredBeforeTheHandOver", false, true, true},
                                         HandOverCase{"IpsecDeferredBeforeTheHandOver", true, true, true}),
                         [](const testing::TestParamInfo<HandOverCase>& info) { return std::string(info.param.name); });

// The move to a backup host that the agent's failure report queued before the
// cancel's event, and the one asked for after it (refused: a cancelled attempt
// has none left), end with the request: the agent is told of no backup host and handed no tunnel to
// one, and the first host's tunnel, which it was handed, is taken down once.
TEST(CancelAroundTheBackupHosts, QueuedOnEitherSideOfTheCancelAreNeitherAnnouncedNorHandedOver)
{
    gateway_test::inNamespace(
        []
        {
            gateway_test::Environment environment(gateway_test::scenario("[]"), "", kIpsec + kBackups);
            Manager fixture;
            fixture.host.eventModel = true;
            fixture.agent.answer = gateway_test::allowedToConnect();
            bool queued = false;
            fixture.agent.onStartParams = [&fixture, &queued]
            {
                if (queued)
                {
                    return;
                }
                queued = true;
                EXPECT_EQ(fixture.manager->AttemptBackupServers(true), 0);
                EXPECT_EQ(fixture.manager->cancelUserAuth(true), 0);
                // A cancelled attempt has no backup host left to try.
                EXPECT_EQ(fixture.manager->AttemptBackupServers(true), CONNECTMGR_ERROR_NO_BACKUP_HOSTS);
            };
            ASSERT_EQ(fixture.manager->createConnectEvent(), 0);
            ASSERT_TRUE(fixture.manager->connectRequest("gw", true, true));
            fixture.runQueuedEvents();

            EXPECT_THAT(fixture.agent.hosts, ElementsAre("gateway.test"));
            EXPECT_EQ(fixture.agent.started.size(), 1u);
            EXPECT_EQ(fixture.agent.handedOverDisconnects, 1);
            EXPECT_THAT(fixture.agent.notifications, ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
            EXPECT_EQ(std::count(fixture.host.states.begin(), fixture.host.states.end(), DISCONNECTED), 1);
            EXPECT_FALSE(fixture.manager->isConnectRequestActive());
        });
}
} // namespace
