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

std::size_t countOf(const std::vector<VPNState>& states, VPNState state)
{
    return static_cast<std::size_t>(std::count(states.begin(), states.end(), state));
}

// The user changes the tunnel group while the request's road, on the manager's
// thread, waits for the answer to the gateway's banner: the change is queued for
// that thread, and its event ends the wait as a cancel would. The old road ends
// there and hands nothing over (the banner's answer, which comes after, answers
// nothing); the change restarts the request once, for the new group, whose form
// is shown. No end of the request is reported.
TEST(RoadHold, AGroupChangeWhileTheRoadWaitsForTheBannersAnswerEndsThatRoad)
{
    gateway_test::inNamespace(
        []
        {
            const char waiting[] = "AttemptContext.waitingForTheAnswer";
            gateway_test::Environment environment(
                gateway_test::scenario(xmlReplies({kLogonForm, kCompleteWithBanner, "", kLogonForm})));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            answerTheFirstForm(fixture);
            Signal formAgain;
            const auto first = fixture.host.onPrompt;
            fixture.host.onPrompt = [&](ConnectPromptInfo& prompt)
            {
                first(prompt);
                if (fixture.host.prompts == 2)
                {
                    formAgain.set();
                }
            };
            HeldPoints points;
            points.hold(waiting);
            std::thread::id changedOn;
            points.onReach("AttemptDriver.changingTunnelGroup", [&] { changedOn = std::this_thread::get_id(); });
            std::thread::id manager;
            {
                const EventModel thread(fixture);
                manager = thread.id();
                ASSERT_TRUE(points.waitUntilHeld(waiting));
                EXPECT_EQ(fixture.manager->setNewTunnelGroup("Staff"), 0) << "queued";
                points.release(waiting);
                fixture.manager->activateUserResponseEvent(true, false);
                EXPECT_TRUE(formAgain.wait()) << "the restart for the new group shows the form";
            }

            EXPECT_EQ(changedOn, manager) << "the manager's thread made the change";
            EXPECT_THAT(fixture.host.banners, ElementsAre("Authorized use only."));
            EXPECT_TRUE(fixture.agent.started.empty()) << "nothing handed over for the old group";
            EXPECT_EQ(countOf(fixture.host.states, DISCONNECTED), 0u) << "no end reported";
            EXPECT_THAT(environment.requests(), Contains(HasSubstr("<group-select>Staff</group-select>")).Times(1));
            EXPECT_EQ(fixture.host.prompts, 2);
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

// Without the event model, the user chooses tunnel groups while the request's
// road runs on another thread (inside a gateway transfer, the gateway holding its
// reply to the form's answers): each change is left to the road, the newest in
// place of one left before, and the road's thread makes it as the road ends,
// unless the request has moved on meanwhile (its tunnel came up): then none.
struct LeftGroupCase
{
    const char* name;
    std::vector<std::string> groups;
    // The gateway's reply to the form's answers.
    const char* heldReply;
    // The group the restart asks for; empty: no restart.
    const char* restartedFor;
};

void PrintTo(const LeftGroupCase& c, std::ostream* out)
{
    *out << c.name;
}

class GroupChangeLeftToTheRoad : public testing::TestWithParam<LeftGroupCase>
{
};

TEST_P(GroupChangeLeftToTheRoad, IsMadeByTheRoadsThreadOnceForTheNewest)
{
    const LeftGroupCase& c = GetParam();
    gateway_test::inNamespace(
        [&c]
        {
            Gate gate;
            gateway_test::Environment environment(gateway_test::scenario("[" + vqc_test::xmlReply(kLogonForm) + "," +
                                                                         heldReply(c.heldReply) + "," +
                                                                         vqc_test::xmlReply(kLogonForm) + "]"));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            answerTheFirstForm(fixture);
            HeldPoints points;
            std::mutex changedOnLock;
            std::vector<std::thread::id> changedOn;
            points.onReach("AttemptDriver.changingTunnelGroup",
                           [&]
                           {
                               const std::lock_guard<std::mutex> guard(changedOnLock);
                               changedOn.push_back(std::this_thread::get_id());
                           });
            std::thread attempt([&] { static_cast<void>(fixture.manager->connectRequest("gw", false, true)); });
            ASSERT_TRUE(gate.reach());
            for (const std::string& group : c.groups)
            {
                std::future<long> change =
                    std::async(std::launch::async, [&] { return fixture.manager->setNewTunnelGroup(group); });
                ASSERT_EQ(change.wait_for(kNoEnd), std::future_status::ready) << "the change waited for the road";
                EXPECT_EQ(change.get(), 0);
            }
            {
                const std::lock_guard<std::mutex> guard(changedOnLock);
                EXPECT_TRUE(changedOn.empty()) << "made beside the road";
            }
            gate.release();
            const std::thread::id road = attempt.get_id();
            attempt.join();

            const std::vector<std::string> seen = environment.requests();
            std::size_t restarts = 0;
            for (const std::string& request : seen)
            {
                restarts += request.find("<group-select>") != std::string::npos ? 1 : 0;
            }
            if (std::string(c.restartedFor).empty())
            {
                EXPECT_TRUE(changedOn.empty());
                EXPECT_EQ(restarts, 0u);
                EXPECT_EQ(fixture.agent.started.size(), 1u) << "the tunnel the request came to";
            }
            else
            {
                EXPECT_THAT(changedOn, ElementsAre(road));
                ASSERT_EQ(restarts, 1u);
                EXPECT_THAT(seen.back(), HasSubstr(std::string("<group-select>") + c.restartedFor + "</group-select>"));
                EXPECT_EQ(fixture.host.prompts, 3) << "the restart's form";
            }
        });
}

INSTANTIATE_TEST_SUITE_P(Changes, GroupChangeLeftToTheRoad,
                         testing::Values(LeftGroupCase{"One", {"Staff"}, kLogonForm, "Staff"},
                                         LeftGroupCase{"TwoTheNewestWins", {"Staff", "Admin"}, kLogonForm, "Admin"},
                                         LeftGroupCase{"TheRequestMovedOn", {"Staff"}, kComplete, ""}),
                         [](const testing::TestParamInfo<LeftGroupCase>& info)
                         { return std::string(info.param.name); });

// Without the event model, the agent ends the request while the gateway's form
// waits, and the gateway holds its answer to the end's own logout (on the agent
// link's thread). The application connects meanwhile: its request waits for the
// road at most as long as that logout's bound, not for the gateway, and runs.
TEST(RoadHold, AConnectWhileTheEndsLogoutIsHeldRunsWithinTheBound)
{
    gateway_test::inNamespace(
        []
        {
            Gate gate;
            gateway_test::Environment environment(gateway_test::scenario("[" + vqc_test::xmlReply(kLogonForm) + "," +
                                                                         heldReply("") + "," +
                                                                         vqc_test::xmlReply(kLogonForm) + "]"));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            ASSERT_TRUE(fixture.manager->connectRequest("gw", false, true));
            ASSERT_EQ(fixture.host.prompts, 1);
            std::thread agentLink([&] { endTheRequest(*fixture.manager); });
            ASSERT_TRUE(gate.reach()) << "the end's logout reached the gateway";
            std::future<bool> connect =
                std::async(std::launch::async, [&] { return fixture.manager->connectRequest("gw", false, true); });
            ASSERT_EQ(connect.wait_for(kNoEnd), std::future_status::ready) << "the connect waited for the gateway";
            EXPECT_TRUE(connect.get());
            EXPECT_EQ(fixture.host.prompts, 2) << "the new request's form";
            gate.release();
            agentLink.join();

            EXPECT_EQ(logouts(environment.requests()), 1u);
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
} // namespace
