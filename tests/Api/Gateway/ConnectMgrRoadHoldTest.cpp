// Who works on an attempt while its road runs: another thread (a tunnel-group
// change, a cancel at once, the clean-up of a request's end) holds the request's
// road as it works, or leaves its work to the road, which does it as it ends.
// Each order is forced: a thread held at a named point, the gateway's reply held
// behind a gate. The connection manager against the HTTPS test gateway, with the
// recording host and the answering agent, each case in a private namespace.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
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
#include "StatusCodes.h"

namespace
{
using gateway_test::allowedToConnect;
using gateway_test::heldReply;
using gateway_test::kComplete;
using gateway_test::kGate;
using gateway_test::kLogonForm;
using gateway_test::kLogoutAnswer;
using gateway_test::Manager;
using gateway_test::xmlReplies;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

const char kCompleteWithBanner[] =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N</session-token>)"
    R"(<auth id="success"><banner>Authorized use only.</banner></auth><config client="vpn" type="private">)"
    R"(<vpn-base-config><server-cert-hash>AB12CD</server-cert-hash></vpn-base-config></config></config-auth>)";
// A bound far out of a passing run's reach: a wait past it is one that does not end.
constexpr std::chrono::seconds kNoEnd{20};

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
    { EXPECT_EQ(fixture.manager->activateTunnelInitiationCompletionEvent(), 0); };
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

private:
    Manager& m_fixture;
    std::thread m_thread;
};

// The user changes the tunnel group while the request's road, on the manager's
// thread, waits for the answer to the gateway's banner: the change does not wait
// for that road, which gives way while it waits, and works on the attempt then
// (its restart shows the gateway's form again); the answer still arrives, and the
// road goes on to hand the tunnel over.
TEST(RoadHold, AGroupChangeWhileTheRoadWaitsForTheBannersAnswerIsNotHeldByIt)
{
    gateway_test::inNamespace(
        []
        {
            const char waiting[] = "AttemptContext.waitingForTheAnswer";
            gateway_test::Environment environment(
                gateway_test::scenario(xmlReplies({kLogonForm, kCompleteWithBanner, kLogonForm})));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            answerTheFirstForm(fixture);
            Signal handedOver;
            Signal formAgain;
            fixture.agent.onStartParams = [&]
            {
                EXPECT_EQ(fixture.manager->activateTunnelInitiationCompletionEvent(), 0);
                handedOver.set();
            };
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
            long changed = -1;
            std::thread::id application;
            {
                const EventModel thread(fixture);
                ASSERT_TRUE(points.waitUntilHeld(waiting));
                std::future<long> change = std::async(std::launch::async,
                                                      [&]
                                                      {
                                                          application = std::this_thread::get_id();
                                                          return fixture.manager->setNewTunnelGroup("Staff");
                                                      });
                EXPECT_EQ(change.wait_for(kNoEnd), std::future_status::ready)
                    << "the group change waited for the road that waits for the user";
                points.release(waiting);
                fixture.manager->activateUserResponseEvent(true, false);
                changed = change.get();
                EXPECT_TRUE(handedOver.wait()) << "the answer arrived: the tunnel is handed over";
                EXPECT_TRUE(formAgain.wait()) << "the restart for the new group shows the form";
            }

            EXPECT_EQ(changed, 0);
            EXPECT_EQ(changedOn, application) << "the change was made as it was asked for, not left to the road";
            EXPECT_THAT(fixture.host.banners, ElementsAre("Authorized use only."));
            EXPECT_EQ(fixture.agent.started.size(), 1u);
            EXPECT_THAT(environment.requests(), Contains(HasSubstr("<group-select>Staff</group-select>")).Times(1));
        });
}

// Without the event model, another thread's work on the attempt while the
// request's thread is inside a gateway transfer, held there past the work's bound:
// a cancel at once (on its own thread), or the clean-up of the request's end (the
// agent's DISCONNECTED, which the engine took on the agent link's thread). The
// work touches nothing of the attempt and reports nothing meanwhile (no logout, no
// notice, no DISCONNECTED, the attempt in place). Once the road has ended, its own
// thread does the work: the gateway's session is logged out, the agent told, the
// end reported, each once; the clean-up puts the stand-in in place.
struct LeftWorkCase
{
    const char* name;
    // The gateway's reply to the form's answer, held; the point the work reaches on
    // the thread that does it.
    const char* heldReply;
    const char* worksAt;
    bool replacesTheAttempt;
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
            const char transferring[] = "CCurlMulti.transferring";
            ASSERT_EQ(mkfifo(kGate.c_str(), 0600), 0);
            gateway_test::Environment environment(gateway_test::scenario(
                "[" + vqc_test::xmlReply(kLogonForm) + "," + heldReply(c.heldReply) + "," + kLogoutAnswer + "]"));
            Manager fixture;
            fixture.agent.answer = allowedToConnect();
            answerTheFirstForm(fixture);
            HeldPoints points;
            std::thread::id doneOn;
            points.onReach(c.worksAt, [&] { doneOn = std::this_thread::get_id(); });
            std::thread attempt([&] { static_cast<void>(fixture.manager->connectRequest("gw", false, true)); });
            // The gateway has read the form's answer and holds its reply.
            const int gate = open(kGate.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(gate, 0);
            points.hold(transferring);
            ASSERT_TRUE(points.waitUntilHeld(transferring));
            const std::shared_ptr<Attempt> before = fixture.manager->context().shareAttempt();

            std::future<void> work = std::async(std::launch::async, [&] { c.work(*fixture.manager); });
            EXPECT_EQ(work.wait_for(kNoEnd), std::future_status::ready) << "the work waited for the road";
            EXPECT_EQ(environment.requests().size(), 2u) << "no logout beside the road";
            EXPECT_TRUE(fixture.agent.notifications.empty());
            EXPECT_TRUE(fixture.host.states.empty()) << "no end reported beside the road";
            EXPECT_TRUE(fixture.manager->context().shareAttempt() == before) << "the attempt stays in place";
            close(gate);
            points.release(transferring);
            const std::thread::id road = attempt.get_id();
            attempt.join();
            work.wait();

            EXPECT_EQ(doneOn, road);
            const std::vector<std::string> seen = environment.requests();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_THAT(seen[2], HasSubstr("logout-reason>User canceled authentication.<"));
            EXPECT_THAT(fixture.agent.notifications, ElementsAre(IPC_MSG_NAPT_CONNECT_CANCELED));
            EXPECT_EQ(std::count(fixture.host.states.begin(), fixture.host.states.end(), DISCONNECTED), 1);
            EXPECT_TRUE(fixture.agent.started.empty()) << "no tunnel";
            EXPECT_FALSE(fixture.manager->isConnectRequestActive());
            EXPECT_EQ(fixture.manager->context().shareAttempt() != before, c.replacesTheAttempt);
        });
}

INSTANTIATE_TEST_SUITE_P(Works, WorkLeftToTheRoad,
                         testing::Values(LeftWorkCase{"ACancelAtOnce", kComplete, "CancelAndLogout.loggingOut", false,
                                                      [](ConnectMgr& manager)
                                                      { EXPECT_EQ(manager.cancelUserAuth(false), 0); }},
                                         LeftWorkCase{"TheCleanUpOfTheEnd", kLogonForm, "ConnectMgr.cleanupBegun", true,
                                                      [](ConnectMgr& manager)
                                                      {
                                                          manager.setConnectRequestComplete(false);
                                                          manager.cleanUpEndedRequests();
                                                      }}),
                         [](const testing::TestParamInfo<LeftWorkCase>& info) { return std::string(info.param.name); });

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
