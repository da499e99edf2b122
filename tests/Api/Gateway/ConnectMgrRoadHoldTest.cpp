// Who works on an attempt while its road runs. With the event model only the
// manager's thread does: the other threads stop the request or queue an event.
// Without it, another thread's work takes the request's road at once or is left
// to it, and the road's thread does it as the road ends. Each order is forced: a
// thread held at a named point, the gateway's reply held behind a gate. The
// connection manager against the HTTPS test gateway, with the recording host and
// the answering agent, each case in a private namespace.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Model/PromptEntry.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/CRedirectTlv.h"
#include "ConnectMgrManager.h"
#include "ConnectRoadDocuments.h"
#include "ConversationEnvironment.h"
#include "GatewayReplies.h"
#include "HeldPoints.h"
#include "PeerGate.h"
#include "StatusCodes.h"

namespace
{
using gateway_test::allowedToConnect;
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

const char kCompleteWithBanner[] =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N</session-token>)"
    R"(<auth id="success"><banner>Authorized use only.</banner></auth><config client="vpn" type="private">)"
    R"(<vpn-base-config><server-cert-hash>AB12CD</server-cert-hash></vpn-base-config></config></config-auth>)";
// A bound far out of a passing run's reach: a wait past it is one that does not end.
constexpr std::chrono::seconds kNoEnd{20};
// The point a road reaches once it sees its request stopped.
const char kStopped[] = "AttemptDriver.stopped";

// The user answers the first form with alice/secret and leaves later ones.
void answerTheFirstForm(Manager& fixture)
{
    fixture.host.onPrompt = [&fixture](ConnectPromptInfo& prompt)
    {
        if (fixture.host.prompts > 1)
        {
            return;
        }
        for (PromptEntry* entry : prompt.getListPromptEntry())
        {
            entry->setValue(entry->getPromptName() == "password" ? "secret" : "alice");
        }
        fixture.manager->sendResponse(prompt);
    };
    fixture.agent.onStartParams = [&fixture]
    {
        fixture.agent.state = STATE_CONNECTED;
        EXPECT_EQ(fixture.manager->activateTunnelInitiationCompletionEvent(), 0);
    };
}

// Something one thread tells another once: set() on the first call, wait() for it
// (false when it did not come within kNoEnd).
class Signal
{
public:
    void set()
    {
        if (!m_set.exchange(true))
        {
            m_promise.set_value();
        }
    }
    bool wait() { return m_future.wait_for(kNoEnd) == std::future_status::ready; }

private:
    std::atomic<bool> m_set{false};
    std::promise<void> m_promise;
    std::future<void> m_future = m_promise.get_future();
};

// As answerTheFirstForm; shown is set once the form numbered prompt is shown.
void answerTheFirstForm(Manager& fixture, Signal& shown, int prompt)
{
    answerTheFirstForm(fixture);
    fixture.host.onPrompt = [&fixture, &shown, prompt, answer = fixture.host.onPrompt](ConnectPromptInfo& form)
    {
        answer(form);
        if (fixture.host.prompts == prompt)
        {
            shown.set();
        }
    };
}

// The gateway's gate, made for the test: the gateway holds a reply behind it.
class Gate : public vqc_test::PeerGate
{
public:
    Gate() : PeerGate(kGate) { EXPECT_EQ(mkfifo(kGate.c_str(), 0600), 0); }
};

// The event model's manager thread, started with the request to "gw" queued.
class EventModel
{
public:
    explicit EventModel(Manager& fixture) : m_fixture(fixture)
    {
        fixture.host.eventModel = true;
        EXPECT_EQ(fixture.manager->createConnectEvent(), 0);
        EXPECT_TRUE(fixture.manager->connectRequest("gw", true, true));
        EXPECT_EQ(fixture.manager->createThreadStartEvent(), 0);
        m_thread = std::thread([&fixture] { fixture.manager->run(); });
        EXPECT_EQ(fixture.manager->WaitForConnectThreadToStart(), 0);
    }
    // Lets the thread handle what is queued, and end.
    ~EventModel()
    {
        EXPECT_TRUE(m_fixture.manager->stopEventLoop());
        m_thread.join();
    }
    EventModel(const EventModel&) = delete;
    EventModel& operator=(const EventModel&) = delete;

    std::thread::id id() const { return m_thread.get_id(); }

private:
    Manager& m_fixture;
    std::thread m_thread;
};

// The gateway's scenario: a form, its reply to the form's answers (a form again)
// held behind the gate, and a form for the request after.
std::string theAnswersReplyHeld()
{
    return gateway_test::scenario("[" + vqc_test::xmlReply(kLogonForm) + "," + heldReply(kLogonForm) + "," +
                                  vqc_test::xmlReply(kLogonForm) + "]");
}

// The gateway's scenario: a form, its answer to the logout of the request's end
// held behind the gate, and a form for the request after.
std::string theLogoutReplyHeld()
{
    return gateway_test::scenario("[" + vqc_test::xmlReply(kLogonForm) + "," + heldReply("") + "," +
                                  vqc_test::xmlReply(kLogonForm) + "]");
}

std::size_t countOf(const std::vector<VPNState>& states, VPNState state)
{
    return static_cast<std::size_t>(std::count(states.begin(), states.end(), state));
}

std::size_t countContaining(const std::vector<std::string>& texts, const std::string& part)
{
    return static_cast<std::size_t>(std::count_if(
        texts.begin(), texts.end(), [&](const std::string& text) { return text.find(part) != std::string::npos; }));
}

// With the event model, the user chooses another tunnel group as the gateway
// authenticates the attempt: once the gateway's session came (its post-login
// banner waits for the user) the change is refused at once; one chosen just
// before, while the gateway held that reply, is queued, but it neither ends the
// banner's wait nor restarts the request: the session came first. Either way the
// banner is the user's to answer and is no rejected banner: accepted, the tunnel
// is handed over, with no "Connection attempt terminated." notice, no logout and
// no restart for the group; declined, the attempt ends as the user rejected the
// banner, and the change chosen before does not restart it either.
struct BannerChangeCase
{
    const char* name;
    // Chosen while the gateway held its reply with the session; else while the
    // banner waits.
    bool beforeTheSession;
    long status;
    bool accepted;
};

void PrintTo(const BannerChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class GroupChangeAtThePostLoginBanner : public testing::TestWithParam<BannerChangeCase>
{
};

TEST_P(GroupChangeAtThePostLoginBanner, IsNoRejectedBanner)
{
    const BannerChangeCase& c = GetParam();
    gateway_test::inNamespace(
        [&c]
        {
            const char waiting[] = "AttemptContext.waitingForTheAnswer";
            Gate gate;
            gateway_test::Environment environment(gateway_test::scenario("[" + vqc_test::xmlReply(kLogonForm) + "," +
                                                                         heldReply(kCompleteWithBanner) + "]"));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            answerTheFirstForm(fixture);
            Signal tunnel;
            const auto reportTheTunnel = fixture.agent.onStartParams;
            fixture.agent.onStartParams = [&]
            {
                reportTheTunnel();
                tunnel.set();
            };
            Signal changeTaken;
            HeldPoints points;
            points.onReach("AttemptDriver.groupChangeDropped", [&] { changeTaken.set(); });
            points.onReach("AttemptDriver.changingTunnelGroup", [&] { changeTaken.set(); });
            points.hold(waiting);
            {
                const EventModel thread(fixture);
                ASSERT_TRUE(gate.reach()) << "the gateway holds its reply with the session";
                if (c.beforeTheSession)
                {
                    EXPECT_EQ(fixture.manager->setNewTunnelGroup("Staff"), c.status);
                }
                gate.release();
                ASSERT_TRUE(points.waitUntilHeld(waiting)) << "the banner is asked";
                if (!c.beforeTheSession)
                {
                    EXPECT_EQ(fixture.manager->setNewTunnelGroup("Staff"), c.status);
                }
                points.release(waiting);
                fixture.manager->activateUserResponseEvent(c.accepted, false);
                if (c.accepted)
                {
                    EXPECT_TRUE(tunnel.wait()) << "the accepted banner leads to the tunnel";
                }
                if (c.status == 0)
                {
                    EXPECT_TRUE(changeTaken.wait()) << "the queued change was handled";
                }
            }

            EXPECT_THAT(fixture.host.banners, ElementsAre("Authorized use only."));
            EXPECT_EQ(fixture.agent.started.size(), c.accepted ? 1u : 0u);
            EXPECT_EQ(countContaining(fixture.host.notices(), "Connection attempt terminated."), c.accepted ? 0u : 1u);
            EXPECT_EQ(points.count("AttemptDriver.changingTunnelGroup"), 0);
            const std::vector<std::string> seen = environment.requests();
            EXPECT_EQ(countContaining(seen, "logout"), c.accepted ? 0u : 1u);
            EXPECT_EQ(countContaining(seen, "User rejected the post-authentication banner."), c.accepted ? 0u : 1u);
            EXPECT_EQ(countContaining(seen, "<group-select>"), 0u);
            EXPECT_EQ(fixture.host.prompts, 1);
        });
}

INSTANTIATE_TEST_SUITE_P(Moments, GroupChangeAtThePostLoginBanner,
                         testing::Values(BannerChangeCase{"WhileTheBannerWaits", false, CONNECTMGR_ERROR_UNEXPECTED,
                                                          true},
                                         BannerChangeCase{"AsTheSessionCame", true, 0, true},
                                         BannerChangeCase{"AsTheSessionCameThenTheBannerDeclined", true, 0, false}),
                         [](const testing::TestParamInfo<BannerChangeCase>& info)
                         { return std::string(info.param.name); });

// With the event model, while the form of the request waits for the user, the
// application asks the certificate-store warning of an enrollment (a question the
// manager's thread waits on). A tunnel group chosen for another request (the one
// that ended before this one began, its change queued only now) does not end that
// question: the user's answer does. A tunnel group chosen for this request does end
// it; when that change is then dropped (the agent moved past authenticating), the
// request goes on: its form's answers are sent, and it comes to its tunnel.
TEST(RoadHold, AGroupChosenForAnotherRequestLeavesThisRequestsQuestionAlone)
{
    gateway_test::inNamespace(
        []
        {
            const char chosen[] = "AttemptDriver.groupChosen";
            const char waiting[] = "AttemptContext.waitingForTheAnswer";
            gateway_test::Environment environment(gateway_test::scenario("[" + vqc_test::xmlReply(kLogonForm) + "," +
                                                                         kLogoutAnswer + "," +
                                                                         vqc_test::xmlReply(kLogonForm) + "]"));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            Signal firstForm;
            Signal secondForm;
            fixture.host.onPrompt = [&](ConnectPromptInfo&)
            { (fixture.host.prompts == 1 ? firstForm : secondForm).set(); };
            Signal answered;
            std::atomic<bool> accepted{false};
            fixture.host.onCertWarningAnswer = [&](bool answer)
            {
                accepted = answer;
                answered.set();
            };
            const char endTaken[] = "ConnectMgr.endTaken";
            Signal ended;
            HeldPoints points;
            points.onReach("CancelAndLogout.endReported", [&] { ended.set(); });
            {
                const EventModel thread(fixture);
                ASSERT_TRUE(firstForm.wait());
                // The agent ends the first request; before its clean-up, the group is
                // chosen for it, and queued only once the next request's question waits.
                points.hold(endTaken);
                fixture.manager->setConnectRequestComplete(true);
                ASSERT_TRUE(points.waitUntilHeld(endTaken));
                points.hold(chosen);
                std::future<long> change =
                    std::async(std::launch::async, [&] { return fixture.manager->setNewTunnelGroup("Staff"); });
                ASSERT_TRUE(points.waitUntilHeld(chosen));
                points.release(endTaken);
                ASSERT_TRUE(ended.wait()) << "the first request's end is cleaned up";
                ASSERT_TRUE(fixture.manager->connectRequest("gw", true, true));
                ASSERT_TRUE(secondForm.wait());
                points.hold(waiting);
                fixture.manager->ShowUserLinuxCertWarning(true);
                ASSERT_TRUE(points.waitUntilHeld(waiting));
                points.release(chosen);
                EXPECT_EQ(change.get(), 0) << "queued";
                points.release(waiting);
                fixture.manager->activateUserResponseEvent(true, false);
                ASSERT_TRUE(answered.wait());
            }

            EXPECT_TRUE(accepted) << "the user's answer, not the change, ended the question";
            EXPECT_EQ(points.count("AttemptDriver.groupChangeDropped"), 1);
            EXPECT_EQ(countContaining(environment.requests(), "<group-select>"), 0u);
        });
}

TEST(RoadHold, AGroupChangeDroppedAfterItEndedAQuestionLeavesTheRequestGoingOn)
{
    gateway_test::inNamespace(
        []
        {
            const char waiting[] = "AttemptContext.waitingForTheAnswer";
            gateway_test::Environment environment(gateway_test::scenario(xmlReplies({kLogonForm, kComplete})));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            Signal formShown;
            ConnectPromptInfo form("");
            fixture.host.onPrompt = [&](ConnectPromptInfo& prompt)
            {
                form = prompt;
                formShown.set();
            };
            Signal answered;
            std::atomic<bool> accepted{true};
            fixture.host.onCertWarningAnswer = [&](bool answer)
            {
                accepted = answer;
                answered.set();
            };
            Signal tunnel;
            fixture.agent.onStartParams = [&]
            {
                fixture.agent.state = STATE_CONNECTED;
                EXPECT_EQ(fixture.manager->activateTunnelInitiationCompletionEvent(), 0);
                tunnel.set();
            };
            HeldPoints points;
            // The change is dropped as the agent's state moved on; it is back to
            // DISCONNECTED for the form's answers.
            points.onReach("AttemptDriver.groupChangeDropped", [&] { fixture.agent.state = STATE_DISCONNECTED; });
            {
                const EventModel thread(fixture);
                ASSERT_TRUE(formShown.wait());
                points.hold(waiting);
                fixture.manager->ShowUserLinuxCertWarning(true);
                ASSERT_TRUE(points.waitUntilHeld(waiting));
                fixture.agent.state = STATE_CONNECTING;
                EXPECT_EQ(fixture.manager->setNewTunnelGroup("Staff"), 0);
                points.release(waiting);
                ASSERT_TRUE(answered.wait());
                for (PromptEntry* entry : form.getListPromptEntry())
                {
                    entry->setValue(entry->getPromptName() == "password" ? "secret" : "alice");
                }
                fixture.manager->userResponse(std::make_unique<ConnectPromptInfo>(form), true);
                EXPECT_TRUE(tunnel.wait()) << "the form's answers went and the request came to its tunnel";
            }

            EXPECT_FALSE(accepted) << "the change ended the question";
            EXPECT_EQ(points.count("AttemptDriver.groupChangeDropped"), 1);
            EXPECT_EQ(fixture.agent.started.size(), 1u);
        });
}

// With the event model, the gateway redirects the form's answers to another
// gateway, whose certificate is not trusted, and the manager's thread waits for
// the user's answer to its warning, which, declined, would end the attempt. A
// tunnel group chosen meanwhile ends that wait and stops the road that asked: the
// attempt does not fail as refused by the user, nothing is cancelled, and the
// request starts again for the group (the warning asked again and accepted this
// time), up to the other gateway's form.
TEST(RoadHold, AGroupChangeAtTheUntrustedServersWarningRestartsTheRequest)
{
    gateway_test::inNamespace(
        []
        {
            const char waiting[] = "AttemptContext.waitingForTheAnswer";
            gateway_test::Environment environment(
                R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
                R"("tls":{"cert":"good"},"responses":[)" +
                    vqc_test::xmlReply(kLogonForm) +
                    R"(,{"status":302,"headers":{"X-Aggregate-Auth":"1","Location":"https://other.test/"}}]},)"
                    R"({"name":"other","address":"127.0.0.2","port":443,"tls":{"cert":"self_signed"},"responses":[)" +
                    vqc_test::xmlReply(kLogonForm) + "]}]}",
                R"(<BlockUntrustedServers UserControllable="true">false</BlockUntrustedServers>)");
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            fixture.agent.addresses["other.test"] = "127.0.0.2";
            Signal otherForm;
            answerTheFirstForm(fixture, otherForm, 2);
            HeldPoints points;
            std::atomic<int> warnings{0};
            // The restarted request's warning is accepted as it is asked.
            points.onReach(waiting,
                           [&]
                           {
                               if (++warnings == 2)
                               {
                                   fixture.manager->activateUserResponseEvent(true, false);
                               }
                           });
            points.hold(waiting);
            {
                const EventModel thread(fixture);
                ASSERT_TRUE(points.waitUntilHeld(waiting)) << "the untrusted server's warning is asked";
                EXPECT_EQ(fixture.manager->setNewTunnelGroup("Staff"), 0);
                points.release(waiting);
                EXPECT_TRUE(otherForm.wait()) << "the restarted request reaches the other gateway's form";
            }

            EXPECT_EQ(warnings, 2);
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_THAT(seen[2],
                        AllOf(HasSubstr(R"("listener": "other")"), HasSubstr("<group-select>Staff</group-select>")))
                << "the restart's request";
            EXPECT_EQ(countContaining(seen, R"("listener": "other")"), 1u) << "the declined connection sent nothing";
            EXPECT_EQ(countContaining(fixture.host.notices(), "Connection attempt has failed."), 0u);
            EXPECT_EQ(countOf(fixture.host.states, DISCONNECTED), 0u);
            EXPECT_THAT(fixture.agent.notifications, Not(Contains(IPC_MSG_NAPT_CONNECT_CANCELED)));
            EXPECT_EQ(fixture.host.prompts, 2);
        });
}

// With the event model, the user chooses a tunnel group twice while the manager's
// thread is inside a gateway transfer (the gateway holds its reply to the form's
// answers): the request starts again once, for the group chosen last.
TEST(RoadHold, TheNewestOfTwoGroupChangesIsTheOneMade)
{
    gateway_test::inNamespace(
        []
        {
            Gate gate;
            gateway_test::Environment environment(theAnswersReplyHeld());
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            Signal restartedForm;
            answerTheFirstForm(fixture, restartedForm, 3);
            {
                const EventModel thread(fixture);
                ASSERT_TRUE(gate.reach()) << "the manager's thread is inside the transfer of the answers";
                EXPECT_EQ(fixture.manager->setNewTunnelGroup("Staff"), 0);
                EXPECT_EQ(fixture.manager->setNewTunnelGroup("Eng"), 0);
                gate.release();
                EXPECT_TRUE(restartedForm.wait()) << "the restarted request's form";
            }

            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_THAT(seen[2], HasSubstr("<group-select>Eng</group-select>"));
            EXPECT_EQ(countContaining(seen, "<group-select>"), 1u);
            EXPECT_EQ(fixture.host.prompts, 3);
        });
}

// The agent ends the request (the engine takes its DISCONNECTED on the agent
// link's thread) as the request's road, on the manager's thread, waits for the
// answer to the gateway's banner, which the application never gives: the end's
// event ends that wait, and the manager's thread then cleans the end up. Nothing
// reaches the gateway after the form's answers but one logout; no tunnel is handed
// over, the agent hears of the end once, and the end is reported once.
TEST(RoadHold, TheAgentsEndWhileTheRoadWaitsForTheBannersAnswerEndsThatWait)
{
    gateway_test::inNamespace(
        []
        {
            const char waiting[] = "AttemptContext.waitingForTheAnswer";
            gateway_test::Environment environment(
                gateway_test::scenario(xmlReplies({kLogonForm, kCompleteWithBanner, ""})));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            answerTheFirstForm(fixture);
            HeldPoints points;
            points.hold(waiting);
            Signal ended;
            points.onReach("CancelAndLogout.endReported", [&] { ended.set(); });
            {
                const EventModel thread(fixture);
                ASSERT_TRUE(points.waitUntilHeld(waiting));
                std::thread agentLink([&] { fixture.manager->setConnectRequestComplete(true); });
                agentLink.join();
                points.release(waiting);
                EXPECT_TRUE(ended.wait()) << "the wait for the banner's answer outlasted the end";
            }

            EXPECT_THAT(fixture.host.banners, ElementsAre("Authorized use only."));
            EXPECT_TRUE(fixture.agent.started.empty()) << "no tunnel";
            EXPECT_THAT(fixture.agent.notifications, ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
            EXPECT_EQ(countOf(fixture.host.states, DISCONNECTED), 1u);
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_THAT(seen[2], HasSubstr(R"(type=\"logout\")"));
        });
}

// With the event model, the agent ends the request (the engine takes its
// DISCONNECTED on the agent link's thread) while the manager's thread is inside a
// gateway transfer, the gateway holding its reply to the form's answers; the
// application had chosen another tunnel group just before. The end stops the
// request at once: the transfer returns, the road reaches nobody (no form, no
// tunnel), and the manager's thread then cleans the end up (the session logged
// out, the agent told, one DISCONNECTED, the stand-in put in place), all before
// the gateway lets its reply go. Nothing of the attempt runs on the other threads,
// and the group change, chosen before the end, is dropped.
TEST(RoadHold, TheAgentsEndWhileTheGatewayHoldsATransferStopsTheRoad)
{
    gateway_test::inNamespace(
        []
        {
            Gate gate;
            gateway_test::Environment environment(gateway_test::scenario(
                "[" + vqc_test::xmlReply(kLogonForm) + "," + heldReply(kLogonForm) + "," + kLogoutAnswer + "]"));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            answerTheFirstForm(fixture);
            HeldPoints points;
            std::vector<std::thread::id> workedOn;
            std::mutex workedOnLock;
            for (const char* work : {"ConnectMgr.cleanupBegun", "CurrentAttempt.nextComplete",
                                     "AttemptDriver.changingTunnelGroup", kStopped})
            {
                points.onReach(work,
                               [&]
                               {
                                   const std::lock_guard<std::mutex> guard(workedOnLock);
                                   workedOn.push_back(std::this_thread::get_id());
                               });
            }
            Signal ended;
            points.onReach("CancelAndLogout.endReported", [&] { ended.set(); });
            std::thread::id manager;
            int attemptsBefore = 0;
            {
                const EventModel thread(fixture);
                manager = thread.id();
                ASSERT_TRUE(gate.reach());
                attemptsBefore = points.count("CurrentAttempt.nextComplete");
                EXPECT_EQ(fixture.manager->setNewTunnelGroup("Staff"), 0);
                std::thread agentLink([&] { fixture.manager->setConnectRequestComplete(true); });
                agentLink.join();
                EXPECT_TRUE(ended.wait()) << "the end waited for the gateway";
                gate.release();
            }

            EXPECT_EQ(points.count("CurrentAttempt.nextComplete"), attemptsBefore + 1) << "the stand-in is in place";
            EXPECT_GE(points.count(kStopped), 1);
            EXPECT_EQ(points.count("AttemptDriver.changingTunnelGroup"), 0) << "the change was dropped";
            for (const std::thread::id id : workedOn)
            {
                EXPECT_EQ(id, manager) << "worked on the attempt off the manager's thread";
            }
            EXPECT_EQ(fixture.host.prompts, 1) << "no form after the end";
            EXPECT_TRUE(fixture.agent.started.empty()) << "no tunnel";
            EXPECT_THAT(fixture.agent.notifications, ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
            EXPECT_EQ(countOf(fixture.host.states, DISCONNECTED), 1u);
            const std::vector<std::string> seen = environment.requests();
            EXPECT_EQ(logouts(seen), 1u);
            EXPECT_THAT(seen, Not(Contains(HasSubstr("<group-select>Staff</group-select>"))));
        });
}

// Without the event model, another thread's work on the attempt while the
// request's thread is inside a gateway transfer, the gateway holding its reply: a
// cancel at once (on its own thread), the clean-up of the request's end (the
// agent's DISCONNECTED, which the engine took on the agent link's thread), or that
// clean-up and a cancel just after it. The cancel or the end stops the request
// first, so the transfer returns at once (the road is then held where it sees the
// stop); the work returns without touching the attempt or reporting anything.
// Once the road has ended, its own thread does the work: the gateway's session is
// logged out, the agent told, the end reported, each once; no form comes after
// the end; the clean-up puts the stand-in in place.
struct LeftWorkCase
{
    const char* name;
    // The gateway's reply to the form's answer, held.
    const char* heldReply;
    // The work ends the request: its clean-up is pending until the road ran it,
    // and puts the stand-in in place.
    bool endsTheRequest;
    std::function<void(ConnectMgr&)> work;
};

void PrintTo(const LeftWorkCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorkLeftToTheRoad : public testing::TestWithParam<LeftWorkCase>
{
};

TEST_P(WorkLeftToTheRoad, IsDoneByTheRoadsThreadAsItEnds)
{
    const LeftWorkCase& c = GetParam();
    gateway_test::inNamespace(
        [&c]
        {
            Gate gate;
            gateway_test::Environment environment(gateway_test::scenario(
                "[" + vqc_test::xmlReply(kLogonForm) + "," + heldReply(c.heldReply) + "," + kLogoutAnswer + "]"));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            answerTheFirstForm(fixture);
            HeldPoints points;
            std::thread::id loggedOutOn;
            points.onReach("CancelAndLogout.loggingOut", [&] { loggedOutOn = std::this_thread::get_id(); });
            std::thread attempt([&] { static_cast<void>(fixture.manager->connectRequest("gw", false, true)); });
            // The gateway has read the form's answer and holds its reply.
            ASSERT_TRUE(gate.reach());
            const std::shared_ptr<Attempt> before = fixture.manager->context().shareAttempt();
            points.hold(kStopped);

            std::future<void> work = std::async(std::launch::async, [&] { c.work(*fixture.manager); });
            ASSERT_TRUE(points.waitUntilHeld(kStopped)) << "the transfer went on after the stop";
            EXPECT_EQ(work.wait_for(kNoEnd), std::future_status::ready) << "the work waited for the road";
            EXPECT_EQ(environment.requests().size(), 2u) << "no logout beside the road";
            EXPECT_TRUE(fixture.agent.notifications.empty());
            EXPECT_TRUE(fixture.host.states.empty()) << "no end reported beside the road";
            EXPECT_TRUE(fixture.manager->context().shareAttempt() == before) << "the attempt stays in place";
            EXPECT_EQ(fixture.manager->isConnectRequestCleanup(), c.endsTheRequest) << "until the clean-up ran";
            gate.release();
            points.release(kStopped);
            const std::thread::id road = attempt.get_id();
            attempt.join();
            work.wait();

            EXPECT_EQ(loggedOutOn, road);
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_EQ(logouts(seen), 1u);
            EXPECT_THAT(fixture.agent.notifications, ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
            EXPECT_EQ(countOf(fixture.host.states, DISCONNECTED), 1u);
            EXPECT_EQ(fixture.host.prompts, 1) << "no form after the stop";
            EXPECT_TRUE(fixture.agent.started.empty()) << "no tunnel";
            EXPECT_FALSE(fixture.manager->isConnectRequestActive());
            EXPECT_FALSE(fixture.manager->isConnectRequestCleanup());
            EXPECT_EQ(fixture.manager->context().shareAttempt() != before, c.endsTheRequest);
        });
}

void endTheRequest(ConnectMgr& manager)
{
    manager.setConnectRequestComplete(false);
    EXPECT_TRUE(manager.isConnectRequestCleanup()) << "until the clean-up has run";
    manager.cleanUpEndedRequests();
}

INSTANTIATE_TEST_SUITE_P(Works, WorkLeftToTheRoad,
                         testing::Values(LeftWorkCase{"ACancelAtOnce", kComplete, false,
                                                      [](ConnectMgr& manager)
                                                      { EXPECT_EQ(manager.cancelUserAuth(false), 0); }},
                                         LeftWorkCase{"TheCleanUpOfTheEnd", kLogonForm, true, endTheRequest},
                                         LeftWorkCase{"TheCleanUpOfTheEndThenACancel", kLogonForm, true,
                                                      [](ConnectMgr& manager)
                                                      {
                                                          endTheRequest(manager);
                                                          EXPECT_EQ(manager.cancelUserAuth(false), 0);
                                                      }}),
                         [](const testing::TestParamInfo<LeftWorkCase>& info) { return std::string(info.param.name); });

// Without the event model, the user chooses a tunnel group while the request's
// road runs on another thread, inside a gateway transfer (the gateway holds its
// reply to the form's answers). The change is the caller's: it stops the road it
// supersedes, whose transfer returns at once, and restarts on the caller's thread
// as a new request, whose form is shown; the held reply reaches nobody. When the
// stopped road is held past the bound, the change fails, and the request it
// stopped is closed once that road returned: a connect then is made. Once the
// request has moved on (its tunnel came up), the change is refused and nothing is
// stopped.
struct ChangeCase
{
    const char* name;
    // The agent's state when the group is chosen.
    STATE agentState;
    enum class Outcome
    {
        // The change stops the road, which returns at once, and is made.
        Made,
        // The change stops the road, which is held where it sees the stop until
        // the change has given up.
        GivenUp,
        // The change is refused and stops nothing.
        Refused
    } outcome;
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class GroupChangeWhileAnotherThreadsRoadRuns : public testing::TestWithParam<ChangeCase>
{
};

TEST_P(GroupChangeWhileAnotherThreadsRoadRuns, IsMadeOnTheCallersThread)
{
    const ChangeCase& c = GetParam();
    gateway_test::inNamespace(
        [&c]
        {
            Gate gate;
            gateway_test::Environment environment(theAnswersReplyHeld());
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            ConnectPromptInfo form("");
            fixture.host.onPrompt = [&](ConnectPromptInfo& prompt)
            {
                if (fixture.host.prompts == 1)
                {
                    form = prompt;
                }
            };
            HeldPoints points;
            std::mutex workedOnLock;
            std::vector<std::thread::id> changedOn;
            std::vector<std::thread::id> stoppedOn;
            const auto record = [&](std::vector<std::thread::id>& ids)
            {
                const std::lock_guard<std::mutex> guard(workedOnLock);
                ids.push_back(std::this_thread::get_id());
            };
            points.onReach("AttemptDriver.changingTunnelGroup", [&] { record(changedOn); });
            points.onReach(kStopped, [&] { record(stoppedOn); });
            ASSERT_TRUE(fixture.manager->connectRequest("gw", false, true));
            for (PromptEntry* entry : form.getListPromptEntry())
            {
                entry->setValue(entry->getPromptName() == "password" ? "secret" : "alice");
            }
            if (c.outcome == ChangeCase::Outcome::GivenUp)
            {
                points.hold(kStopped);
            }
            // The form's answers go on a thread of their own: its road is the one in
            // the gateway's transfer.
            std::thread answers([&]
                                { fixture.manager->userResponse(std::make_unique<ConnectPromptInfo>(form), false); });
            ASSERT_TRUE(gate.reach());
            fixture.agent.state = c.agentState;
            std::thread::id caller;
            std::future<long> change = std::async(std::launch::async,
                                                  [&]
                                                  {
                                                      caller = std::this_thread::get_id();
                                                      return fixture.manager->setNewTunnelGroup("Staff");
                                                  });
            if (c.outcome == ChangeCase::Outcome::GivenUp)
            {
                ASSERT_TRUE(points.waitUntilHeld(kStopped)) << "the stopped road is held where it sees the stop";
            }
            ASSERT_EQ(change.wait_for(kNoEnd), std::future_status::ready) << "the change waited for the gateway";
            const long status = change.get();
            points.release(kStopped);
            gate.release();
            const std::thread::id road = answers.get_id();
            answers.join();
            // The road the change stopped has returned: its request is closed.
            const bool connected =
                c.outcome == ChangeCase::Outcome::GivenUp && fixture.manager->connectRequest("gw", false, true);

            const std::lock_guard<std::mutex> guard(workedOnLock);
            const std::vector<std::string> seen = environment.requests();
            switch (c.outcome)
            {
            case ChangeCase::Outcome::Refused:
                EXPECT_EQ(status, CONNECTMGR_ERROR_UNKNOWN);
                EXPECT_TRUE(changedOn.empty());
                EXPECT_TRUE(stoppedOn.empty());
                EXPECT_EQ(countContaining(seen, "<group-select>"), 0u);
                EXPECT_EQ(fixture.host.prompts, 2) << "the held form reached the user";
                return;
            case ChangeCase::Outcome::Made:
                EXPECT_EQ(status, 0);
                EXPECT_THAT(changedOn, ElementsAre(caller));
                ASSERT_EQ(seen.size(), 3u);
                EXPECT_THAT(seen.back(), HasSubstr("<group-select>Staff</group-select>"));
                break;
            case ChangeCase::Outcome::GivenUp:
                EXPECT_EQ(status, CONNECTMGR_ERROR_UNKNOWN) << "that road did not return within the bound";
                EXPECT_TRUE(changedOn.empty());
                EXPECT_TRUE(connected) << "no connect is refused for the request the change stopped";
                ASSERT_EQ(seen.size(), 3u);
                EXPECT_EQ(countContaining(seen, "<group-select>"), 0u);
                break;
            }
            EXPECT_THAT(stoppedOn, Contains(road)) << "the superseded road stopped";
            EXPECT_EQ(fixture.host.prompts, 2) << "the new request's form, not the held one";
            EXPECT_TRUE(fixture.manager->isConnectRequestActive()) << "the new request";
        });
}

INSTANTIATE_TEST_SUITE_P(
    Changes, GroupChangeWhileAnotherThreadsRoadRuns,
    testing::Values(ChangeCase{"SupersedesThatRoad", STATE_DISCONNECTED, ChangeCase::Outcome::Made},
                    ChangeCase{"SupersedesARoadHeldPastTheBound", STATE_DISCONNECTED, ChangeCase::Outcome::GivenUp},
                    ChangeCase{"TheRequestMovedOn", STATE_CONNECTED, ChangeCase::Outcome::Refused}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// Without the event model, a connect and the user's answers while another
// thread's road is inside a gateway transfer the gateway holds: neither waits for
// the gateway, only for the road within the bound, and then gives up: the connect
// is refused, and the answers are not sent (their prompt is shown again). The road
// goes on as it was.
struct WaitingCallCase
{
    const char* name;
    std::function<void(Manager&)> call;
};

void PrintTo(const WaitingCallCase& c, std::ostream* out)
{
    *out << c.name;
}

class CallWhileAnotherThreadsRoadIsHeld : public testing::TestWithParam<WaitingCallCase>
{
};

TEST_P(CallWhileAnotherThreadsRoadIsHeld, ReturnsWithinTheBound)
{
    const WaitingCallCase& c = GetParam();
    gateway_test::inNamespace(
        [&c]
        {
            Gate gate;
            gateway_test::Environment environment(gateway_test::scenario("[" + heldReply(kLogonForm) + "]"));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            std::thread attempt([&] { EXPECT_TRUE(fixture.manager->connectRequest("gw", false, true)); });
            ASSERT_TRUE(gate.reach());
            std::future<void> call = std::async(std::launch::async, [&] { c.call(fixture); });
            ASSERT_EQ(call.wait_for(kNoEnd), std::future_status::ready) << "the call waited for the gateway";
            call.get();
            gate.release();
            attempt.join();

            EXPECT_EQ(environment.requests().size(), 1u) << "nothing of the call reached the gateway";
            EXPECT_TRUE(fixture.manager->isConnectRequestActive()) << "the first request goes on";
        });
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallWhileAnotherThreadsRoadIsHeld,
    testing::Values(WaitingCallCase{"Connect", [](Manager& fixture)
                                    { EXPECT_FALSE(fixture.manager->connectRequest("gw", false, true)); }},
                    WaitingCallCase{"Answers",
                                    [](Manager& fixture)
                                    {
                                        fixture.manager->userResponse(std::make_unique<ConnectPromptInfo>("Connect"),
                                                                      false);
                                        EXPECT_EQ(fixture.host.prompts, 1) << "the prompt shown again";
                                    }}),
    [](const testing::TestParamInfo<WaitingCallCase>& info) { return std::string(info.param.name); });

// Without the event model, the agent's message for the attempt in place (a
// redirect to another gateway) comes while the request's road runs on another
// thread, inside a gateway transfer: it is left to that road, whose thread
// handles it as the road ends, on the attempt in place.
TEST(RoadHold, AnAgentMessageLeftToTheRoadIsHandledAsTheRoadEnds)
{
    gateway_test::inNamespace(
        []
        {
            Gate gate;
            gateway_test::Environment environment(
                gateway_test::scenario("[" + vqc_test::xmlReply(kLogonForm) + "," + heldReply(kLogonForm) + "]"));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            answerTheFirstForm(fixture);
            HeldPoints points;
            std::mutex handledOnLock;
            std::thread::id handledOn;
            points.onReach("ConnectMgr.leftMessageHandled",
                           [&]
                           {
                               const std::lock_guard<std::mutex> guard(handledOnLock);
                               handledOn = std::this_thread::get_id();
                           });
            std::thread attempt([&] { EXPECT_TRUE(fixture.manager->connectRequest("gw", false, true)); });
            ASSERT_TRUE(gate.reach());
            long status = 0;
            CRedirectTlv redirect(status);
            ASSERT_EQ(status, 0);
            ASSERT_EQ(redirect.SetRedirectAddress("moved.example.test"), 0);
            ASSERT_EQ(redirect.SetPrimaryIPAddress("192.0.2.7"), 0);
            ASSERT_EQ(redirect.SetSecondaryIPAddress(""), 0);
            CIpcMessage* message = nullptr;
            ASSERT_EQ(redirect.getIpcMessage(message), 0);
            std::future<long> agentLink =
                std::async(std::launch::async, [&] { return fixture.manager->SetInboundIpcMessage(message, false); });
            ASSERT_EQ(agentLink.wait_for(kNoEnd), std::future_status::ready) << "the message waited for the road";
            EXPECT_EQ(agentLink.get(), 0);
            EXPECT_EQ(points.count("ConnectMgr.leftMessageHandled"), 0) << "handled beside the road";
            gate.release();
            const std::thread::id road = attempt.get_id();
            attempt.join();
            message->destroyIpcMessage();

            const std::lock_guard<std::mutex> guard(handledOnLock);
            EXPECT_EQ(handledOn, road);
            EXPECT_EQ(fixture.manager->context().shareAttempt()->data().getURL(), "https://moved.example.test/");
            EXPECT_EQ(fixture.host.prompts, 2);
        });
}

// Without the event model, the agent ends the request while its form waits: the
// engine took the DISCONNECTED on the agent link's thread, which cleans the end up
// and logs out, the gateway holding its answer to that logout. The application's
// call runs meanwhile, on its own thread; the clean-up is held just before its
// logout until the call's wait for the road has begun, so that the logout's own
// bound ends after the call's wait began. The call's result, once it returned
// (while the gateway still held the logout, behind gate) and the clean-up ended.
template <typename Result>
Result callDuringTheEndsHeldLogout(Manager& fixture, Gate& gate, HeldPoints& points,
                                   const std::function<Result()>& call)
{
    const char loggingOut[] = "CancelAndLogout.loggingOut";
    Signal waiting;
    points.onReach("AttemptDriver.roadWaitBegun", [&] { waiting.set(); });
    EXPECT_TRUE(fixture.manager->connectRequest("gw", false, true));
    EXPECT_EQ(fixture.host.prompts, 1);
    points.hold(loggingOut);
    std::thread agentLink([&] { endTheRequest(*fixture.manager); });
    EXPECT_TRUE(points.waitUntilHeld(loggingOut)) << "the end's clean-up holds the road";
    std::future<Result> result = std::async(std::launch::async, call);
    EXPECT_TRUE(waiting.wait()) << "the call waits for the clean-up's road";
    points.release(loggingOut);
    EXPECT_TRUE(gate.reach()) << "the end's logout reached the gateway";
    EXPECT_EQ(result.wait_for(kNoEnd), std::future_status::ready) << "the call waited for the gateway";
    gate.release();
    agentLink.join();
    return result.get();
}

// The change is the application's: it waits for the clean-up's road, which
// returns within the bound once the logout's own bound has passed, and restarts on
// the application's thread; nothing of it runs on the agent link's thread.
TEST(RoadHold, AGroupChangeWhileTheEndsLogoutIsHeldRunsOnTheApplicationsThread)
{
    gateway_test::inNamespace(
        []
        {
            Gate gate;
            gateway_test::Environment environment(theLogoutReplyHeld());
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            HeldPoints points;
            std::mutex changedOnLock;
            std::vector<std::thread::id> changedOn;
            points.onReach("AttemptDriver.changingTunnelGroup",
                           [&]
                           {
                               const std::lock_guard<std::mutex> guard(changedOnLock);
                               changedOn.push_back(std::this_thread::get_id());
                           });
            std::thread::id application;
            const long status =
                callDuringTheEndsHeldLogout<long>(fixture, gate, points,
                                                  [&]
                                                  {
                                                      application = std::this_thread::get_id();
                                                      return fixture.manager->setNewTunnelGroup("Staff");
                                                  });

            const std::lock_guard<std::mutex> guard(changedOnLock);
            EXPECT_EQ(status, 0);
            EXPECT_THAT(changedOn, ElementsAre(application)) << "made once, on the application's thread";
            EXPECT_EQ(fixture.host.prompts, 2) << "the restarted request's form";
            EXPECT_THAT(environment.requests(), Contains(HasSubstr("<group-select>Staff</group-select>")));
        });
}

// The application connects: its request waits for the road, not for the gateway,
// and runs once the clean-up's road returned, which it does within the wait's
// bound once the logout's own bound has passed.
TEST(RoadHold, AConnectWhileTheEndsLogoutIsHeldRunsWithinTheBound)
{
    gateway_test::inNamespace(
        []
        {
            Gate gate;
            gateway_test::Environment environment(theLogoutReplyHeld());
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            HeldPoints points;
            const bool made = callDuringTheEndsHeldLogout<bool>(
                fixture, gate, points, [&] { return fixture.manager->connectRequest("gw", false, true); });

            EXPECT_TRUE(made) << "the connect was made";
            EXPECT_EQ(fixture.host.prompts, 2) << "the new request's form";
            const std::vector<std::string> seen = environment.requests();
            EXPECT_EQ(logouts(seen), 1u);
            EXPECT_EQ(seen.size(), 3u);
            EXPECT_TRUE(fixture.manager->isConnectRequestActive());
        });
}

// The user picks another tunnel group after the request's end (the agent's
// DISCONNECTED while the form waits) and before the end's clean-up ran: the
// restart is a new request, which the clean-up of the old one leaves alone: the
// old session is logged out, and the new request contacts the gateway and shows
// its form.
TEST(RoadHold, AGroupChangeAfterTheRequestsEndIsANewRequestTheCleanUpLeavesAlone)
{
    gateway_test::inNamespace(
        []
        {
            const char endTaken[] = "ConnectMgr.endTaken";
            gateway_test::Environment environment(gateway_test::scenario("[" + vqc_test::xmlReply(kLogonForm) + "," +
                                                                         kLogoutAnswer + "," +
                                                                         vqc_test::xmlReply(kLogonForm) + "]"));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            Signal formShown;
            Signal formAgain;
            fixture.host.onPrompt = [&](ConnectPromptInfo&)
            { (fixture.host.prompts == 1 ? formShown : formAgain).set(); };
            HeldPoints points;
            {
                const EventModel thread(fixture);
                ASSERT_TRUE(formShown.wait());
                // The engine takes the agent's DISCONNECTED: the request ends, its
                // clean-up is queued, and held before it begins.
                points.hold(endTaken);
                fixture.manager->setConnectRequestComplete(true);
                ASSERT_TRUE(points.waitUntilHeld(endTaken));
                EXPECT_EQ(fixture.manager->setNewTunnelGroup("Staff"), 0);
                points.release(endTaken);
                EXPECT_TRUE(formAgain.wait()) << "the restarted request shows the form";
            }

            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_THAT(seen[1], HasSubstr("logout-reason>User canceled authentication.<"));
            EXPECT_THAT(seen[2], HasSubstr("<group-select>Staff</group-select>"));
            EXPECT_THAT(fixture.agent.notifications, ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
            EXPECT_FALSE(fixture.manager->isAuthCancelled()) << "the restarted request goes on";
            EXPECT_TRUE(fixture.manager->isConnectRequestActive());
        });
}
// Without the event model, the agent ends the request while its form waits; the
// engine takes the end on the agent link's thread, which is held before the
// clean-up meanwhile, and the application connects again, on its own thread: the
// new request's attempt takes the place. The clean-up that follows finds its
// request's attempt replaced and leaves the new one alone: the new request keeps
// its attempt and its form, and nothing of the old one is logged out through it.
TEST(RoadHold, AnEndCleanedUpAfterANewerRequestBeganLeavesItsAttemptAlone)
{
    gateway_test::inNamespace(
        []
        {
            const char endTaken[] = "ConnectMgr.endTaken";
            gateway_test::Environment environment(gateway_test::scenario(xmlReplies({kLogonForm, kLogonForm})));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            ASSERT_TRUE(fixture.manager->connectRequest("gw", false, true));
            HeldPoints points;
            points.hold(endTaken);
            std::thread agentLink([&] { endTheRequest(*fixture.manager); });
            ASSERT_TRUE(points.waitUntilHeld(endTaken));
            ASSERT_TRUE(fixture.manager->connectRequest("gw", false, true));
            const std::shared_ptr<Attempt> newer = fixture.manager->context().shareAttempt();
            points.release(endTaken);
            agentLink.join();

            EXPECT_TRUE(fixture.manager->context().shareAttempt() == newer) << "the newer attempt stays in place";
            EXPECT_TRUE(fixture.manager->isConnectRequestActive());
            EXPECT_EQ(fixture.host.prompts, 2);
            EXPECT_EQ(environment.requests().size(), 2u) << "no logout";
        });
}
} // namespace
