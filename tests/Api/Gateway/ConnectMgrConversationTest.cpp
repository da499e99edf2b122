// The connection manager with the gateway conversation: what it makes of the
// gateway's reply, and a whole connect request against the HTTPS test gateway.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Posture/NimbrelLauncher.h"
#include "ConnectMgrManager.h"
#include "ConnectRoadDocuments.h"
#include "ConversationEnvironment.h"
#include "GatewayReplies.h"
#include "HeldPoints.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{
using gateway_test::heldReply;
using gateway_test::kComplete;
using gateway_test::kGate;
using gateway_test::kLogonForm;
using gateway_test::kLogoutAnswer;
using gateway_test::logouts;
using gateway_test::Manager;
using gateway_test::xmlReplies;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

struct ReportCase
{
    const char* name;
    ConnectIfcData::ResponseType type;
    long code;
    const char* errorText;
    bool captivePortal;
    std::vector<std::string> notices;
};

void PrintTo(const ReportCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReplyReport : public testing::TestWithParam<ReportCase>
{
};

TEST_P(ReplyReport, EndsTheAttemptWithTheRightNotice)
{
    const ReportCase& c = GetParam();
    // The manager opens the user's certificate stores: it is built in a namespace.
    gateway_test::inNamespace(
        [&c]
        {
            vqc_test::LogCapture log;
            Manager fixture;
            fixture.manager->SetConnectHost("gw");
            ConnectIfcData& data = fixture.manager->getConnectIfcData();
            data.setResponseType(c.type);
            data.setLastError(c.errorText[0] != '\0' ? c.errorText : nullptr, c.code, c.captivePortal);
            data.setResponseString("<config-auth><session-token>SECRET-TOKEN</session-token></config-auth>");

            EXPECT_FALSE(fixture.manager->processIfcData());

            EXPECT_EQ(fixture.host.notices(), c.notices);
            EXPECT_EQ(log.count("SECRET-TOKEN"), 0u);
        });
}

// No reply came (the transport failed): the failure is announced, then each
// class says what it knows.
const char kFailedWarning[] = "2 Connection attempt has failed.";

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyReport,
    testing::Values(
        ReportCase{"Unreachable",
                   ConnectIfcData::RT_HOST_UNREACHABLE,
                   0xFE370030,
                   "Connection attempt has timed out.  Please verify Internet connectivity.",
                   false,
                   {kFailedWarning, "2 Unable to contact %1$s.",
                    "0 Connection attempt has timed out.  Please verify Internet "
                    "connectivity."}},
        ReportCase{"ServerCertificate",
                   ConnectIfcData::RT_SERVER_CERT_ERROR,
                   0xFE370020,
                   "Untrusted.",
                   false,
                   {kFailedWarning, "0 Untrusted."}},
        ReportCase{"CaptivePortalFromTheAgent",
                   ConnectIfcData::RT_CAPTIVE_PORTAL,
                   GLOBAL_ERROR_UNKNOWN,
                   "Portal text.",
                   true,
                   {kFailedWarning, "8 Portal text."}},
        ReportCase{"CaptivePortalRedirect",
                   ConnectIfcData::RT_FAILED,
                   CONNECTIFC_ERROR_CAPTIVE_PORTAL_REDIRECT,
                   "",
                   false,
                   {kFailedWarning, "0 Connection attempt has failed."}},
        ReportCase{"FailedWithText",
                   ConnectIfcData::RT_FAILED,
                   CONNECTIFC_ERROR_HTTP_MAX_REDIRS_EXCEEDED,
                   "Server communication.",
                   false,
                   {kFailedWarning, "0 Server communication."}},
        // The rejection itself has nothing more to say.
        ReportCase{"RejectedCertificate", ConnectIfcData::RT_SERVER_CERT_REJECTED, 0, "", false, {kFailedWarning}},
        // A reply that is neither XML nor a certificate file.
        ReportCase{"ReplyOfAnotherContentType", ConnectIfcData::RT_CONNECTED, 0, "", false, {kFailedWarning}}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

TEST(ReplyReportTest, UnreachableLineShowsTheMaskedReply)
{
    gateway_test::inNamespace(
        []
        {
            vqc_test::LogCapture log;
            Manager fixture;
            fixture.manager->SetConnectHost("gw");
            ConnectIfcData& data = fixture.manager->getConnectIfcData();
            data.setResponseType(ConnectIfcData::RT_HOST_UNREACHABLE);
            data.setResponseString("<config-auth><session-token>SECRET-TOKEN</session-token></config-auth>");

            EXPECT_FALSE(fixture.manager->processIfcData());

            EXPECT_EQ(log.count("Unable to contact gw\n<config-auth><session-token>****</session-token></config-auth>"),
                      1u);
        });
}

AgentNotifyConnectResponse allowed()
{
    AgentNotifyConnectResponse answer;
    answer.valid = true;
    answer.connectContinue = true;
    answer.primaryHostIPAddress = "127.0.0.1";
    answer.platformVersion = "6.1";
    answer.deviceType = "x86_64";
    answer.deviceUniqueId = "U1";
    answer.deviceGlobalUniqueId = "G1";
    answer.deviceName = "lab\"<>";
    answer.macAddresses = {{"00-11-22-33-44-55", true}};
    answer.strapPublicKey = "PUBKEY";
    return answer;
}

TEST(ConnectRequest, PostsTheInitDocumentWithTheAgentsIdentityAndTheUserGroup)
{
    gateway_test::inNamespace(
        []
        {
            gateway_test::Environment environment(
                gateway_test::scenario(R"([{"status":200,"headers":{"Content-Type":"text/xml","X-Aggregate-Auth":"1"},
                    "body":"<config-auth client=\"vpn\" type=\"auth-request\"><auth id=\"main\"/></config-auth>"}])"),
                "", "<UserGroup>eng</UserGroup>");
            Manager fixture;
            fixture.agent.answer = allowed();

            // A form without inputs asks nothing of the user: the attempt waits on.
            EXPECT_TRUE(fixture.manager->connectRequest("gw", false, true));

            EXPECT_THAT(fixture.agent.hosts, ElementsAre("gateway.test"));
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_THAT(seen[0],
                        AllOf(HasSubstr(R"("method": "POST", "path": "/eng")"),
                              HasSubstr(R"(<device-id computer-name=\"lab&quot;&lt;&gt;\" device-type=\"x86_64\" )"
                                        R"(platform-version=\"6.1\" unique-id=\"U1\" unique-id-global=\"G1\">)"),
                              HasSubstr(R"(<mac-address public-interface=\"true\">00-11-22-33-44-55</mac-address>)"),
                              HasSubstr(R"(<group-access>gateway.test/eng</group-access>)"),
                              HasSubstr(R"("X-Kestrelink-STRAP-Pubkey: PUBKEY")")));
            EXPECT_EQ(gateway_test::countOf(seen[0], R"("X-Aggregate-Auth: 1")"), 1u);
            EXPECT_THAT(fixture.host.notices(), Not(Contains("0 Connection attempt has failed.")));
            EXPECT_TRUE(fixture.agent.notifications.empty());
        });
}

TEST(ConnectRequest, AgentRefusalReportsItsReasonWithoutContactingTheGateway)
{
    gateway_test::inNamespace(
        []
        {
            gateway_test::Environment environment(gateway_test::scenario(R"([{"status":200}])"));
            Manager fixture;
            fixture.agent.answer = allowed();
            fixture.agent.answer.connectContinue = false;
            fixture.agent.answer.connectStopReason = CNotifyAgentPreTunnelTlv::CONNECT_STOP_HOST_UNRESOLVED;

            EXPECT_FALSE(fixture.manager->connectRequest("gw", false, true));

            EXPECT_TRUE(environment.requests().empty());
            EXPECT_THAT(fixture.host.notices(),
                        AllOf(Contains("2 Unable to contact %1$s."),
                              Contains("0 The VPN connection failed due to unsuccessful domain name resolution.")));
            EXPECT_THAT(fixture.agent.notifications, ElementsAre(IPC_MSG_NAPT_CONNECT_FAILURE));
        });
}

const char kRefusedForm[] = R"(<config-auth client="vpn" type="auth-request"><auth id="main">)"
                            R"(<error id="51">Login failed.</error><form>)"
                            R"(<input type="text" name="username" label="Username:"/>)"
                            R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";
const char kCompleteWithoutHash[] =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N</session-token>)"
    R"(<auth id="success"/><config client="vpn" type="private"><vpn-base-config/>)"
    R"(</config></config-auth>)";

// The user answers every prompt with alice/secret.
void answerWithAlice(Manager& fixture)
{
    fixture.host.onPrompt = [&fixture](ConnectPromptInfo& prompt)
    {
        for (PromptEntry* entry : prompt.getListPromptEntry())
        {
            entry->setValue(entry->getPromptName() == "password" ? "secret" : "alice");
        }
        fixture.manager->sendResponse(prompt);
    };
    fixture.agent.onStartParams = [&fixture]
    { EXPECT_EQ(fixture.manager->activateTunnelInitiationCompletionEvent(), 0); };
}

TEST(ConnectRoad, AnswersTheFormAndHandsTheSessionToTheAgent)
{
    gateway_test::inNamespace(
        []
        {
            gateway_test::Environment environment(gateway_test::scenario(xmlReplies({kLogonForm, kComplete})));
            Manager fixture;
            fixture.agent.answer = allowed();
            answerWithAlice(fixture);

            EXPECT_TRUE(fixture.manager->connectRequest("gw", false, true));

            EXPECT_EQ(fixture.host.prompts, 1);
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_THAT(seen[1], AllOf(HasSubstr("alice"), HasSubstr("secret")));
            ASSERT_EQ(fixture.agent.started.size(), 1u);
            EXPECT_THAT(fixture.agent.started[0],
                        ElementsAre(HasSubstr("gateway.test"), "S3SS10N", "AB12CD", testing::_));
            EXPECT_THAT(fixture.host.states, Contains(CONNECTING));
            EXPECT_TRUE(fixture.agent.notifications.empty());
            // The session is the agent's now: the manager keeps no cookie of it.
            EXPECT_FALSE(fixture.manager->getConnectIfcData().hasAuthCookie());
        });
}

// In the event model the application cancels once the engine took its request,
// before the manager's thread began the request's attempt: that attempt is the
// cancelled one. It contacts nobody (this gateway would log in without a form),
// the cancel tells the agent once, and a later cancel of the same request (the
// end-of-request clean-up's) changes nothing.
TEST(ConnectRoad, ACancelBeforeTheAttemptBeganIsThatAttemptsOnlyCancel)
{
    gateway_test::inNamespace(
        []
        {
            gateway_test::Environment environment(gateway_test::scenario(xmlReplies({kComplete})));
            Manager fixture;
            fixture.host.eventModel = true;
            fixture.agent.answer = allowed();
            answerWithAlice(fixture);
            ASSERT_EQ(fixture.manager->createConnectEvent(), 0);

            ASSERT_TRUE(fixture.manager->connectRequest("gw", true, true));
            EXPECT_EQ(fixture.manager->cancelUserAuth(true), 0);
            fixture.runQueuedEvents();
            EXPECT_EQ(fixture.manager->cancelUserAuth(false), 0);

            EXPECT_TRUE(environment.requests().empty());
            EXPECT_TRUE(fixture.agent.hosts.empty());
            EXPECT_TRUE(fixture.agent.started.empty()) << "no tunnel";
            EXPECT_EQ(fixture.agent.disconnects, 1);
            EXPECT_THAT(fixture.agent.notifications, ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
            EXPECT_THAT(fixture.host.states, ElementsAre(DISCONNECTED));
            EXPECT_FALSE(fixture.manager->isConnectRequestActive());
        });
}

// A cancel at once (without the event model) on its own thread while the gateway
// holds its answer to the form's answer, with the request's thread held inside
// that transfer, before it has seen the abort: the cancel leaves its work to the
// request's road and returns; once let go, the request's thread ends the aborted
// transfer and then logs out, once: the two threads never drive the transport
// together.
TEST(ConnectRoad, ACancelAtOnceLogsOutOnceTheAbortedTransferHasEnded)
{
    gateway_test::inNamespace(
        []
        {
            const char transferring[] = "CCurlMulti.transferring";
            ASSERT_EQ(mkfifo(kGate.c_str(), 0600), 0);
            gateway_test::Environment environment(gateway_test::scenario(
                "[" + vqc_test::xmlReply(kLogonForm) + "," + heldReply(kComplete) + "," + kLogoutAnswer + "]"));
            Manager fixture;
            fixture.agent.answer = allowed();
            answerWithAlice(fixture);
            vqc_test::LogCapture log;
            HeldPoints points;
            std::thread attempt([&] { static_cast<void>(fixture.manager->connectRequest("gw", false, true)); });
            // The gateway has read the form's answer and holds its reply.
            const int gate = open(kGate.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(gate, 0);
            points.hold(transferring);
            ASSERT_TRUE(points.waitUntilHeld(transferring));

            std::thread cancel([&] { EXPECT_EQ(fixture.manager->cancelUserAuth(false), 0); });
            cancel.join();
            EXPECT_EQ(environment.requests().size(), 2u) << "no logout beside the transfer";
            points.release(transferring);
            close(gate);
            attempt.join();

            EXPECT_EQ(points.count("CancelAndLogout.takingTheRoad"), 1);
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_EQ(logouts(seen), 1u);
            EXPECT_EQ(log.count("Request canceled."), 1u) << "the transfer under way ends as cancelled";
            EXPECT_TRUE(fixture.agent.started.empty()) << "no tunnel";
            EXPECT_THAT(fixture.agent.notifications, ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
            EXPECT_EQ(std::count(fixture.host.states.begin(), fixture.host.states.end(), DISCONNECTED), 1);
            EXPECT_FALSE(fixture.manager->isConnectRequestActive());
        });
}

// A cancel at once (without the event model) while the form waits, the gateway
// holding its answer to the cancel's logout until the cancel has returned: the
// cancel was asked for, so its logout ends at the cancel's bound, not at the
// transport's own time-out, and the cancel ends all the same (the agent told, one
// DISCONNECTED).
TEST(ConnectRoad, ACancelAtOnceEndsAtItsBoundWhileTheGatewayHoldsTheLogout)
{
    gateway_test::inNamespace(
        []
        {
            ASSERT_EQ(mkfifo(kGate.c_str(), 0600), 0);
            gateway_test::Environment environment(
                gateway_test::scenario("[" + vqc_test::xmlReply(kLogonForm) + "," + heldReply("") + "]"));
            Manager fixture;
            fixture.agent.answer = allowed();
            vqc_test::LogCapture log;
            // Nobody answers: the form waits.
            ASSERT_TRUE(fixture.manager->connectRequest("gw", false, true));

            EXPECT_EQ(fixture.manager->cancelUserAuth(false), 0);

            EXPECT_THAT(fixture.host.states, ElementsAre(DISCONNECTED));
            EXPECT_THAT(fixture.agent.notifications, ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
            EXPECT_FALSE(fixture.manager->isConnectRequestActive());
            // The gateway has had the logout, and holds its answer until now.
            const int gate = open(kGate.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(gate, 0);
            close(gate);
            EXPECT_EQ(logouts(environment.requests()), 1u);
            // The logout's transfer ended at its deadline; libcurl's own time-out
            // ("Operation timed out after ...") never came.
            EXPECT_EQ(log.count("'Timeout was reached'"), 1u);
            EXPECT_EQ(log.count("timed out after"), 0u);
        });
}

// The posture-token poll until the gateway has validated the token: with the
// posture library in use and its scan not finished, it pauses a second a round
// without asking the gateway, up to the scan's limit (an hour and more); without
// the library it asks the gateway's wait URL each round (this gateway answers
// without the redirect that validates the token) and pauses between rounds, for
// up to nine minutes. The user's cancel (the event model's) during a pause ends
// the poll at once: no further round (no pause, no poll request cut short by the
// cancel), the cancel's event runs, the gateway's session is logged out and the
// agent is told.
struct PollCase
{
    const char* name;
    bool library;
    std::size_t polls; // the poll's requests to the gateway before the cancel
};

void PrintTo(const PollCase& c, std::ostream* out)
{
    *out << c.name;
}

class PostureTokenPoll : public testing::TestWithParam<PollCase>
{
};

TEST_P(PostureTokenPoll, ACancelDuringItsPauseEndsItAtOnce)
{
    const PollCase& c = GetParam();
    gateway_test::inNamespace(
        [&c]
        {
            const char pausing[] = "CAbortToken.sleeping";
            const std::string notYetValid = R"({"status":200,"body":"Scanning."})";
            std::string replies = vqc_test::xmlReply(kLogonForm);
            for (std::size_t i = 0; i < c.polls; ++i)
            {
                replies += "," + notYetValid;
            }
            gateway_test::Environment environment(gateway_test::scenario("[" + replies + "," + kLogoutAnswer + "]"));
            Manager fixture;
            fixture.host.eventModel = true;
            fixture.agent.answer = allowed();
            fixture.host.onPrompt = [&fixture, &c](ConnectPromptInfo& prompt)
            {
                // The gateway's posture demand (with the library: its scan under way).
                ConnectIfcData& data = fixture.manager->getConnectIfcData();
                data.setNimbrelToken("tok-SECRET");
                if (c.library)
                {
                    data.setUseNimbrelApi();
                    data.setNimbrelApiInitialized();
                    data.setNimbrelApiState(NimbrelLauncher::kStateRunning);
                    data.setUserPromptDisplayed();
                }
                for (PromptEntry* entry : prompt.getListPromptEntry())
                {
                    entry->setValue(entry->getPromptName() == "password" ? "secret" : "alice");
                }
                fixture.manager->sendResponse(prompt);
            };
            vqc_test::LogCapture log;
            HeldPoints points;
            points.hold(pausing);
            ASSERT_EQ(fixture.manager->createConnectEvent(), 0);
            ASSERT_TRUE(fixture.manager->connectRequest("gw", true, true));
            ASSERT_EQ(fixture.manager->createThreadStartEvent(), 0);
            std::thread thread([&] { fixture.manager->run(); });
            EXPECT_EQ(fixture.manager->WaitForConnectThreadToStart(), 0);
            // The poll is about to pause.
            ASSERT_TRUE(points.waitUntilHeld(pausing));

            EXPECT_EQ(fixture.manager->cancelUserAuth(true), 0);
            points.release(pausing);
            EXPECT_TRUE(fixture.manager->stopEventLoop());
            thread.join();

            EXPECT_EQ(points.count(pausing), 1) << "no further pause";
            EXPECT_EQ(log.count("Request canceled."), 0u) << "no further poll request";
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 2u + c.polls) << "the init document, the polls and the logout";
            EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                          seen.begin(), seen.end(),
                          [](const std::string& request)
                          { return request.find(ConnectIfcData::kDefaultNimbrelWaitUrl) != std::string::npos; })),
                      c.polls);
            EXPECT_EQ(logouts(seen), 1u);
            EXPECT_THAT(fixture.agent.notifications, ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
            EXPECT_EQ(std::count(fixture.host.states.begin(), fixture.host.states.end(), DISCONNECTED), 1);
            EXPECT_FALSE(fixture.manager->isConnectRequestActive());
        });
}

INSTANTIATE_TEST_SUITE_P(Table, PostureTokenPoll,
                         testing::Values(PollCase{"WithThePostureLibrary", true, 0},
                                         PollCase{"WithoutThePostureLibrary", false, 1}),
                         [](const testing::TestParamInfo<PollCase>& info) { return std::string(info.param.name); });

// A redirect to another gateway: the agent hears of it, and the notices from then
// on (the connected one among them) name it.
TEST(ConnectRoad, TheGatewayARedirectLeadsToIsTheHostTheNoticesName)
{
    gateway_test::inNamespace(
        []
        {
            gateway_test::Environment environment(
                gateway_test::scenario(R"([{"status":302,"headers":{"X-Aggregate-Auth":"1",
                    "Location":"https://other.test/"}}])",
                                       xmlReplies({kLogonForm, kComplete})));
            Manager fixture;
            fixture.agent.answer = allowed();
            fixture.agent.addresses["other.test"] = "127.0.0.2";
            answerWithAlice(fixture);

            EXPECT_TRUE(fixture.manager->connectRequest("gw", false, true));

            EXPECT_THAT(fixture.agent.hosts, ElementsAre("gateway.test", "other.test"));
            EXPECT_EQ(fixture.manager->GetConnectHostCurrent(), "other.test");
            EXPECT_EQ(fixture.manager->getConnectHost(), "gw");
            EXPECT_EQ(fixture.agent.started.size(), 1u);
        });
}

struct NewConnectionCase
{
    const char* name;
    std::vector<std::string> replies;
    const char* secondRequest; // what the second request carries
    const char* notInSecond;   // and what it lacks
};

void PrintTo(const NewConnectionCase& c, std::ostream* out)
{
    *out << c.name;
}

class NewConnection : public testing::TestWithParam<NewConnectionCase>
{
};

// Replies that ask for the request to be made again: it is, once, and the attempt
// goes on to the tunnel.
TEST_P(NewConnection, SendsTheNewInitDocumentAndGoesOn)
{
    const NewConnectionCase& c = GetParam();
    gateway_test::inNamespace(
        [&c]
        {
            gateway_test::Environment environment(gateway_test::scenario(xmlReplies(c.replies)));
            Manager fixture;
            fixture.agent.answer = allowed();
            answerWithAlice(fixture);

            EXPECT_TRUE(fixture.manager->connectRequest("gw", false, true));

            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_THAT(seen[1], AllOf(HasSubstr(R"(type=\"init\")"), HasSubstr(c.secondRequest),
                                       Not(HasSubstr(c.notInSecond))));
            EXPECT_EQ(fixture.agent.started.size(), 1u);
        });
}

INSTANTIATE_TEST_SUITE_P(
    Table, NewConnection,
    testing::Values(
        // The init document a "hello" asks for goes out on a new connection.
        NewConnectionCase{
            "Hello",
            {R"(<config-auth client="vpn" type="hello" aggregate-auth-version="2"/>)", kLogonForm, kComplete},
            R"(aggregate-auth-version=\"2\")",
            "auth-reply"},
        // The gateway could not parse the version-2 document: one version-1 retry.
        NewConnectionCase{"Error98",
                          {R"(<config-auth client="vpn" type="auth-request"><auth id="main">)"
                           R"(<error id="98">Parse error.</error></auth></config-auth>)",
                           kLogonForm, kComplete},
                          R"(<version who=\"vpn\">)",
                          "aggregate-auth-version"}),
    [](const testing::TestParamInfo<NewConnectionCase>& info) { return std::string(info.param.name); });

TEST(ConnectRoad, AGatewayThatKeepsSayingHelloEndsTheAttempt)
{
    gateway_test::inNamespace(
        []
        {
            gateway_test::Environment environment(
                gateway_test::scenario(xmlReplies({R"(<config-auth client="vpn" type="hello"/>)"})));
            Manager fixture;
            fixture.agent.answer = allowed();

            EXPECT_FALSE(fixture.manager->connectRequest("gw", false, true));

            EXPECT_EQ(environment.requests().size(), 1u + ConnectMgr::kMaxReplyRetries);
            EXPECT_THAT(fixture.host.notices(), Contains("0 Connection attempt has failed."));
            EXPECT_EQ(fixture.agent.notifications.size(), 1u);
        });
}

TEST(ConnectRoad, ADeclinedBannerLogsOutAndEndsTheAttempt)
{
    gateway_test::inNamespace(
        []
        {
            const std::string withBanner =
                std::string(kComplete).replace(std::string(kComplete).find(R"(<auth id="success"/>)"), 20,
                                               R"(<auth id="success"><banner>Authorized use only.</banner></auth>)");
            gateway_test::Environment environment(gateway_test::scenario(xmlReplies({kLogonForm, withBanner})));
            Manager fixture;
            fixture.agent.answer = allowed();
            answerWithAlice(fixture);
            fixture.host.bannerAnswer = false;

            static_cast<void>(fixture.manager->connectRequest("gw", false, true));

            EXPECT_THAT(fixture.host.banners, ElementsAre("Authorized use only."));
            EXPECT_THAT(fixture.host.notices(), Contains("3 Connection attempt terminated."));
            EXPECT_TRUE(fixture.agent.started.empty());
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_THAT(seen[2], HasSubstr("User rejected the post-authentication banner."));
            EXPECT_THAT(fixture.agent.notifications, ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
        });
}

struct FailedRoadCase
{
    const char* name;
    std::vector<std::string> replies;
    std::size_t requests;
    int prompts;
    const char* notice;
};

void PrintTo(const FailedRoadCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailedRoad : public testing::TestWithParam<FailedRoadCase>
{
};

TEST_P(FailedRoad, EndsTheAttemptWithoutStartingATunnel)
{
    const FailedRoadCase& c = GetParam();
    gateway_test::inNamespace(
        [&c]
        {
            gateway_test::Environment environment(gateway_test::scenario(xmlReplies(c.replies)));
            Manager fixture;
            fixture.agent.answer = allowed();
            answerWithAlice(fixture);

            static_cast<void>(fixture.manager->connectRequest("gw", false, true));

            EXPECT_EQ(environment.requests().size(), c.requests);
            EXPECT_EQ(fixture.host.prompts, c.prompts);
            EXPECT_TRUE(fixture.agent.started.empty());
            EXPECT_THAT(fixture.host.notices(), Contains(HasSubstr(c.notice)));
            EXPECT_EQ(fixture.agent.notifications.size(), 1u);
            EXPECT_THAT(fixture.host.states, Contains(DISCONNECTED));
        });
}

INSTANTIATE_TEST_SUITE_P(Table, FailedRoad,
                         testing::Values(
                             // Without the thumbprint nothing goes to the agent.
                             FailedRoadCase{"NoServerCertHash",
                                            {kLogonForm, kCompleteWithoutHash},
                                            3, // the third is the logout
                                            1,
                                            "was not able to establish a connection"}),
                         [](const testing::TestParamInfo<FailedRoadCase>& info)
                         { return std::string(info.param.name); });

// The gateway accepts the login, then sends a configuration the client refuses (no
// server certificate hash), and holds its answer to the failed attempt's logout:
// the attempt logs out within the logout's bound and reports its failure (the
// agent told, DISCONNECTED) while the gateway still holds the answer.
TEST(ConnectRoad, AFailedAttemptIsNotHeldByItsLogout)
{
    gateway_test::inNamespace(
        []
        {
            ASSERT_EQ(mkfifo(kGate.c_str(), 0600), 0);
            gateway_test::Environment environment(gateway_test::scenario("[" + vqc_test::xmlReply(kLogonForm) + "," +
                                                                         vqc_test::xmlReply(kCompleteWithoutHash) +
                                                                         "," + heldReply("") + "]"));
            Manager fixture;
            fixture.agent.answer = allowed();
            answerWithAlice(fixture);
            std::future<void> attempt = std::async(
                std::launch::async, [&] { static_cast<void>(fixture.manager->connectRequest("gw", false, true)); });
            const int gate = open(kGate.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(gate, 0) << "the logout reached the gateway";
            EXPECT_EQ(attempt.wait_for(std::chrono::seconds(20)), std::future_status::ready)
                << "the failure waited for the gateway's answer to the logout";
            close(gate);
            attempt.wait();

            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_THAT(seen[2], HasSubstr("logout-reason>Unable to establish VPN.<"));
            EXPECT_THAT(fixture.host.notices(), Contains(HasSubstr("was not able to establish a connection")));
            EXPECT_TRUE(fixture.agent.started.empty());
            EXPECT_THAT(fixture.host.states, Contains(DISCONNECTED));
        });
}

// A mistyped password: the same form comes back with the gateway's error and is
// shown again with it, so that the user can answer once more; the second answer
// goes to the gateway and the attempt goes on to the tunnel.
TEST(ConnectRoad, ARefusedFormIsShownAgainWithTheGatewaysError)
{
    gateway_test::inNamespace(
        []
        {
            gateway_test::Environment environment(
                gateway_test::scenario(xmlReplies({kLogonForm, kRefusedForm, kComplete})));
            Manager fixture;
            fixture.agent.answer = allowed();
            answerWithAlice(fixture);
            std::vector<std::pair<int, std::string>> shown;
            fixture.host.onPrompt = [&fixture, &shown](ConnectPromptInfo& prompt)
            {
                shown.emplace_back(prompt.getAuthenticationError(), prompt.getMessage());
                static_cast<void>(prompt.getPromptEntry("username")->setValue("alice"));
                static_cast<void>(
                    prompt.getPromptEntry("password")->setValue(shown.size() == 1 ? "mistyped" : "secret"));
                fixture.manager->sendResponse(prompt);
            };

            EXPECT_TRUE(fixture.manager->connectRequest("gw", false, true));

            ASSERT_EQ(shown.size(), 2u);
            EXPECT_EQ(shown[0].first, 0);
            EXPECT_EQ(shown[1], std::make_pair(51, std::string("Login failed.")));
            EXPECT_THAT(fixture.host.notices(), Contains(HasSubstr("Login failed.")));
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_THAT(seen[1], HasSubstr("mistyped"));
            EXPECT_THAT(seen[2], AllOf(HasSubstr("secret"), Not(HasSubstr("mistyped"))));
            EXPECT_EQ(fixture.agent.started.size(), 1u);
            EXPECT_TRUE(fixture.agent.notifications.empty());
        });
}

// Before logon the failure of the tunnel's start is the exit notice (code 100000)
// instead of the two notices, and the attempt keeps nothing of the session.
TEST(ConnectRoad, TunnelFailureBeforeLogonIsTheExitNotice)
{
    gateway_test::inNamespace(
        []
        {
            gateway_test::Environment environment(
                gateway_test::scenario(xmlReplies({kLogonForm, kCompleteWithoutHash})));
            Manager fixture;
            fixture.agent.answer = allowed();
            fixture.host.modes = OM_START_BEFORE_LOGON;
            answerWithAlice(fixture);

            static_cast<void>(fixture.manager->connectRequest("gw", false, true));

            EXPECT_THAT(fixture.host.notices(),
                        Contains("exit 100000 Varek Qorvel Client was not able to establish a connection to the "
                                 "specified secure gateway. Please try connecting again."));
            EXPECT_THAT(fixture.host.notices(), Not(Contains(HasSubstr("Connection attempt has failed."))));
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_THAT(seen[2], HasSubstr("Unable to establish VPN."));
            EXPECT_FALSE(fixture.manager->getConnectIfcData().hasAuthCookie());
        });
}

TEST(ConnectRoad, AGatewayThatKeepsAnsweringWithNothingEndsTheAttempt)
{
    gateway_test::inNamespace(
        []
        {
            gateway_test::Environment environment(gateway_test::scenario(R"([{"action":"close"}])"));
            Manager fixture;
            fixture.agent.answer = allowed();

            EXPECT_FALSE(fixture.manager->connectRequest("gw", false, true));

            EXPECT_LE(environment.requests().size(), 2u * (1u + ConnectMgr::kMaxReplyRetries));
            EXPECT_THAT(fixture.host.notices(), Contains("2 Unable to contact %1$s."));
            EXPECT_EQ(fixture.agent.notifications.size(), 1u);
        });
}

} // namespace
