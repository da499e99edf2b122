// A cancel or the request's end at the moments the connection manager hands the
// agent a tunnel, forced in order at the engine's named points or by the order of
// the manager's events: the manager alone, its host and agent recorded, against
// the HTTPS test gateway (SSL) or with an IPsec entry, whose tunnel the agent
// negotiates itself.

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConnectMgrManager.h"
#include "ConnectRoadDocuments.h"
#include "ConversationEnvironment.h"
#include "HeldPoints.h"
#include "Posture/PostureSigning.h"

namespace
{
using gateway_test::logouts;
using gateway_test::Manager;
using testing::ElementsAre;

// The engine's points where a row holds a thread, or counts who reaches them.
const char kHandingOver[] = "RequestCancel.handingOverTunnel";
const char kCancelBeginning[] = "RequestCancel.beginning";
const char kEndReported[] = "CancelAndLogout.endReported";
const char kNotifyingScripting[] = "TunnelInitiation.notifyingScripting";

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
// request stopped (the user's cancel, or the agent's end taken for it: its
// DISCONNECTED), and the one asked for after it (refused: a stopped attempt has
// none left), end with the request: the agent is told of no backup host and
// handed no tunnel to one, and the first host's tunnel, which it was handed, is
// taken down once.
struct StopCase
{
    const char* name;
    std::function<void(ConnectMgr&)> stop;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class StopAroundTheBackupHosts : public testing::TestWithParam<StopCase>
{
};

TEST_P(StopAroundTheBackupHosts, QueuedOnEitherSideAreNeitherAnnouncedNorHandedOver)
{
    const StopCase& c = GetParam();
    gateway_test::inNamespace(
        [&c]
        {
            gateway_test::Environment environment(gateway_test::scenario("[]"), "", kIpsec + kBackups);
            Manager fixture;
            fixture.host.eventModel = true;
            fixture.agent.answer = gateway_test::allowedToConnect();
            bool queued = false;
            fixture.agent.onStartParams = [&fixture, &queued, &c]
            {
                if (queued)
                {
                    return;
                }
                queued = true;
                EXPECT_EQ(fixture.manager->AttemptBackupServers(true), 0);
                c.stop(*fixture.manager);
                // A stopped attempt has no backup host left to try.
                EXPECT_FALSE(fixture.manager->hasIkev2BackupHosts());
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

INSTANTIATE_TEST_SUITE_P(
    Stops, StopAroundTheBackupHosts,
    testing::Values(StopCase{"TheCancel", [](ConnectMgr& manager) { EXPECT_EQ(manager.cancelUserAuth(true), 0); }},
                    StopCase{"TheAgentsEnd", [](ConnectMgr& manager) { manager.setConnectRequestComplete(true); }}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The installed downloader (tests/peers/posture/mirvakdownloader.sh, signed by a
// code signer the machine trusts), which runs when the gateway names no package
// and carries the session on itself: it writes its process id into
// kDownloaderStarted and waits to be ended.
const char kDownloaderStarted[] = "/opt/downloader.fifo";
const char kInstalledDownloader[] = "/opt/varek/qorvelclient/bin/mirvakdownloader-cli";

void installBlockingDownloader()
{
    const posture_test::SigningPki signing;
    std::filesystem::create_directories("/opt/.varek/certificates/ca");
    std::ofstream("/opt/.varek/certificates/ca/root.pem") << signing.pki().text("root.pem");
    std::filesystem::create_directories(std::filesystem::path(kInstalledDownloader).parent_path());
    std::ofstream(kInstalledDownloader) << signing.signedScript(VQC_TEST_DOWNLOADER, "mirvakdownloader");
    std::filesystem::permissions(kInstalledDownloader, std::filesystem::perms::owner_all);
    std::ofstream("/opt/installed-behaviour") << "block";
    EXPECT_EQ(mkfifo(kDownloaderStarted, 0600), 0);
}

// The request ends (the agent's DISCONNECTED taken for it) after the gateway
// authenticated it and before its session reached the agent: as the start
// parameters are about to be handed over (the end taken on the handing thread as
// it reaches the hand-over, which the hand-over then refuses), or while the
// installed downloader, which carries the session on, runs (the end taken on
// another thread, which ends the downloader). The attempt has stopped, it has not
// started a tunnel: no start parameters and no news of a tunnel for scripting; the
// end's clean-up finds the session (its cookie, too) and logs it out once, tells
// the agent, and its DISCONNECTED is the one and the last state. With the event
// model, and without it (the agent link's thread then cleans the end up once the
// road has ended).
struct EndCase
{
    const char* name;
    bool downloader;
    bool eventModel;
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

class EndBeforeTheSessionReachesTheAgent : public testing::TestWithParam<EndCase>
{
};

TEST_P(EndBeforeTheSessionReachesTheAgent, LeavesTheSessionToTheEndsCleanUp)
{
    const EndCase& c = GetParam();
    gateway_test::inNamespace(
        [&c]
        {
            if (c.downloader)
            {
                installBlockingDownloader();
            }
            gateway_test::Environment environment(gateway_test::scenario(kLogsInThenOut), "", "", !c.downloader);
            Manager fixture;
            fixture.host.eventModel = c.eventModel;
            fixture.agent.answer = gateway_test::allowedToConnect();
            HeldPoints points;
            const auto takeTheEnd = [&fixture, &c] { fixture.manager->setConnectRequestComplete(c.eventModel); };
            if (!c.downloader)
            {
                points.onReach(kHandingOver, takeTheEnd);
            }
            // On the thread that cleans the end up, as it begins.
            bool sessionLeft = false;
            points.onReach("ConnectMgr.cleanupBegun",
                           [&] { sessionLeft = fixture.manager->context().data().hasAuthCookie(); });
            std::thread road;
            if (c.eventModel)
            {
                points.hold(kEndReported);
                EXPECT_EQ(fixture.manager->createConnectEvent(), 0);
                EXPECT_TRUE(fixture.manager->connectRequest("gw", true, true));
                EXPECT_EQ(fixture.manager->createThreadStartEvent(), 0);
                road = std::thread([&] { fixture.manager->run(); });
                EXPECT_EQ(fixture.manager->WaitForConnectThreadToStart(), 0);
            }
            else
            {
                road = std::thread([&] { static_cast<void>(fixture.manager->connectRequest("gw", false, true)); });
            }
            pid_t downloader = 0;
            if (c.downloader)
            {
                // Returns once the downloader runs and has written its process id.
                downloader = static_cast<pid_t>(std::stol(posture_test::readAll(kDownloaderStarted)));
                takeTheEnd();
            }
            if (c.eventModel)
            {
                // The end's clean-up has told the gateway and the agent.
                EXPECT_TRUE(points.waitUntilHeld(kEndReported));
                points.release(kEndReported);
                EXPECT_TRUE(fixture.manager->stopEventLoop());
            }
            road.join();
            if (!c.eventModel)
            {
                // The agent link's thread, once the engine has decided the state.
                fixture.manager->cleanUpEndedRequests();
            }

            EXPECT_TRUE(sessionLeft) << "the session cookie went before the end's clean-up";
            EXPECT_TRUE(fixture.agent.started.empty()) << "no start parameters";
            EXPECT_EQ(points.count(kNotifyingScripting), 0) << "scripting heard of a tunnel";
            EXPECT_EQ(logouts(environment.requests()), 1u);
            EXPECT_THAT(fixture.agent.notifications, ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
            EXPECT_EQ(std::count(fixture.host.states.begin(), fixture.host.states.end(), DISCONNECTED), 1);
            ASSERT_FALSE(fixture.host.states.empty());
            EXPECT_EQ(fixture.host.states.back(), DISCONNECTED) << "a state after the end";
            EXPECT_FALSE(fixture.manager->isConnectRequestActive());
            if (c.downloader)
            {
                EXPECT_EQ(kill(downloader, 0), -1) << "the downloader was ended";
                EXPECT_EQ(errno, ESRCH);
            }
        });
}

INSTANTIATE_TEST_SUITE_P(Moments, EndBeforeTheSessionReachesTheAgent,
                         testing::Values(EndCase{"AtTheHandOver", false, true},
                                         EndCase{"AtTheHandOverAtOnce", false, false},
                                         EndCase{"WhileTheDownloaderRuns", true, true},
                                         EndCase{"WhileTheDownloaderRunsAtOnce", true, false}),
                         [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });
} // namespace
