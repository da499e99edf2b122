#include "Api/Surface/ClientIfc.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "Api/Config/PreferenceInfo.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Common/TLV/CEventNotificationTlv.h"
#include "FakeEngine.h"
#include "RecordingApp.h"

namespace
{
using namespace std::chrono_literals;

// Waits for a condition on the engine script; false after the bound.
template <class Predicate> bool waitForScript(Predicate predicate, std::chrono::milliseconds bound = 10s)
{
    std::unique_lock<std::mutex> lock(fakeEngine().mutex);
    return fakeEngine().changed.wait_for(lock, bound, [&] { return predicate(fakeEngine()); });
}

// A public-API application that records its state callbacks.
class TestClient : public ClientIfc
{
public:
    explicit TestClient(bool overrideEventAvailable) : m_override(overrideEventAvailable) {}
    void StatsCB(VPNStats&) override {}
    void StateCB(VPNState state, VPNSubState, std::string) override
    {
        states.push_back(state);
        stateThreads.push_back(std::this_thread::get_id());
    }
    void BannerCB(const std::string&) override {}
    void NoticeCB(const std::string& notice, MessageType, bool) override { notices.push_back(notice); }
    void ServiceReadyCB() override {}
    void UserPromptCB(ConnectPromptInfo&) override {}
    void CertBlockedCB(const std::string&) override {}
    void CertWarningCB(const std::string&, const std::list<std::string>&, bool) override {}
    void EventAvailable() override
    {
        if (!m_override)
        {
            ClientIfc::EventAvailable();
        }
    }

    std::vector<VPNState> states;
    std::vector<std::thread::id> stateThreads;
    std::vector<std::string> notices;

private:
    bool m_override;
};

std::shared_ptr<CEventNotificationTlv> notification(CEventNotificationTlv::EVENT_CODE code, int restartReason = -1)
{
    long status = 0;
    auto tlv = std::make_shared<CEventNotificationTlv>(status);
    EXPECT_EQ(0, tlv->SetEventCode(code));
    if (restartReason >= 0)
    {
        EXPECT_EQ(
            0, tlv->SetSystemRestartReason(static_cast<CEventNotificationTlv::SYSTEM_RESTART_REASON>(restartReason)));
    }
    return tlv;
}

class ClientIfcTest : public ::testing::Test
{
protected:
    void SetUp() override { fakeEngine().reset(); }
};

TEST_F(ClientIfcTest, DefaultEventAvailableDeliversAtOnceOnThePostingThread)
{
    TestClient client(false);
    ASSERT_TRUE(client.attach(ClientType_CLI, true, true));
    ASSERT_EQ(client.states.size(), 1U) << "the initial state arrives inside attach";
    EXPECT_EQ(client.states[0], DISCONNECTED);
    EXPECT_EQ(client.stateThreads[0], std::this_thread::get_id());

    client.getState();
    EXPECT_EQ(client.states.size(), 2U) << "getState delivers inside the call";
}

TEST_F(ClientIfcTest, OverriddenEventAvailableWaitsForProcessEvents)
{
    TestClient client(true);
    ASSERT_TRUE(client.attach(ClientType_CLI, true, true));
    EXPECT_TRUE(client.states.empty());
    client.ProcessEvents();
    ASSERT_EQ(client.states.size(), 1U);
    EXPECT_EQ(client.states[0], DISCONNECTED);
}

TEST_F(ClientIfcTest, FailedAttachIsReportedAndSecondAttachIsANoOp)
{
    {
        fakeEngine().attachSucceeds = false;
        TestClient client(true);
        EXPECT_FALSE(client.attach(ClientType_CLI, true, true));
    }
    fakeEngine().attachSucceeds = true;
    TestClient client(true);
    EXPECT_TRUE(client.attach(ClientType_CLI, true, true));
    EXPECT_TRUE(client.attach(ClientType_CLI, true, true));
    EXPECT_EQ(fakeEngine().attachCalls, 2);
}

TEST_F(ClientIfcTest, SavePreferencesRefusesNull)
{
    TestClient client(true);
    EXPECT_FALSE(client.savePreferences(nullptr));
    std::shared_ptr<PreferenceInfo> copy = client.getPreferences();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, client.getPreferences()) << "every call hands out a fresh copy";
    EXPECT_TRUE(client.savePreferences(copy));
}

// While a transmigration holds "Internal Access" exclusively, every facade call
// on another thread returns its refusal result at once instead of blocking.
TEST_F(ClientIfcTest, CallsDuringTransmigrationReturnRefusalResults)
{
    RecordingApp app;
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    fakeEngine().onDestroy = [&inside, released]
    {
        inside.set_value();
        released.wait();
    };
    std::thread migrator([&app] { app.ClientIfcTransmigration(); });
    inside.get_future().wait();

    EXPECT_FALSE(app.connect("gw"));
    EXPECT_TRUE(app.getHostNames().empty());
    EXPECT_EQ(app.getCurrentVPNState(), UNKNOWN);
    EXPECT_EQ(app.getCurrentVPNSubState(), VPNSS_MT_DISCONNECTED_DISABLED);
    EXPECT_EQ(app.getCurrentState(), static_cast<STATE>(9));
    EXPECT_EQ(app.getCurrentNetEnvState(), NETENV_NO_CONNECTIVITY);
    EXPECT_EQ(app.getCurrentNetCtrlState(), NETCTRL_AVAILABLE);
    EXPECT_EQ(app.getCurrentNetType(), NETWORK_UNDEFINED);
    EXPECT_EQ(app.getVpnTunnelScope(), static_cast<VPN_TUNNEL_SCOPE>(2));
    EXPECT_EQ(app.getLastVpnError(), static_cast<VPNError>(1));
    EXPECT_EQ(app.getLastDisconnectTime(), 0);
    EXPECT_EQ(app.getConnectPromptInfo().countPromptEntry(), 0U);
    EXPECT_EQ(&app.getPreferences(), &app.getPreferences()) << "the same empty set on every refused call";
    EXPECT_EQ(app.getPreferences().countPreferences(), 0U);

    release.set_value();
    migrator.join();
    {
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        fakeEngine().onDestroy = nullptr;
    }
    EXPECT_EQ(app.getLastDisconnectTime(), 7) << "after the transmigration calls reach the new engine";
    EXPECT_EQ(fakeEngine().enginesCreated, 2);
}

TEST_F(ClientIfcTest, TransmigrationReportsTheNewEngineState)
{
    RecordingApp app(false);
    ASSERT_TRUE(app.attach(ClientType_CLI, true, true, false));
    app.clear();
    app.ClientIfcTransmigration();
    // The new engine is not attached yet: its forced state waits for attach.
    ASSERT_TRUE(app.attach(ClientType_CLI, true, true, true));
    ASSERT_FALSE(app.events().empty());
    EXPECT_EQ(app.events().front(), "state 4 Disconnected");
}

// The state the rebuilt engine reports goes with its own sub-state: the agent's
// last report (up, the session expiring) is taken as one reading, while the
// engine's separate getters answer parts of different reports (up, normal).
TEST_F(ClientIfcTest, TransmigrationReportsOneReadingOfTheAgentsState)
{
    fakeEngine().initialState = CONNECTED;
    fakeEngine().rawState = STATE_CONNECTED;
    fakeEngine().rawSubState = VPNCON_SUBSTATE_SESSION_EXPIRING;
    RecordingApp app(false);
    ASSERT_TRUE(app.attach(ClientType_CLI, true, true, false));
    app.clear();
    app.ClientIfcTransmigration();
    ASSERT_TRUE(app.attach(ClientType_CLI, true, true, true));
    const std::vector<std::string> events = app.events();
    EXPECT_NE(std::find(events.begin(), events.end(), "state 1 Connected (session expiring soon)"), events.end())
        << testing::PrintToString(events);
}

// Two profile notifications in quick succession lead to one rebuild after the
// debounce; a later one leads to the next rebuild.
TEST_F(ClientIfcTest, NotificationsInQuickSuccessionCauseOneTransmigration)
{
    TestClient client(true);
    ASSERT_TRUE(client.attach(ClientType_CLI, true, true));
    client.EventNotificationInternalCB(notification(CEventNotificationTlv::EVENT_CODE(2)));
    client.EventNotificationInternalCB(notification(CEventNotificationTlv::EVENT_CODE(2)));
    ASSERT_TRUE(waitForScript([](FakeEngineScript& s) { return s.enginesCreated == 2 && s.attachCalls == 2; }));

    client.EventNotificationInternalCB(notification(CEventNotificationTlv::EVENT_CODE(1), 0));
    ASSERT_TRUE(waitForScript([](FakeEngineScript& s) { return s.enginesCreated == 3 && s.attachCalls == 3; }));
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    EXPECT_TRUE(fakeEngine().notices.empty()) << "no restart was asked for";
}

TEST_F(ClientIfcTest, RestartReasonLeadsToOneAnnouncement)
{
    TestClient client(true);
    ASSERT_TRUE(client.attach(ClientType_CLI, true, true));
    client.EventNotificationInternalCB(notification(CEventNotificationTlv::EVENT_CODE(1), 1));
    ASSERT_TRUE(waitForScript([](FakeEngineScript& s) { return !s.notices.empty() && s.attachCalls == 2; }));
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    EXPECT_EQ(fakeEngine().enginesCreated, 2);
    ASSERT_EQ(fakeEngine().notices.size(), 1U);
    EXPECT_NE(fakeEngine().notices[0].find("a system restart is required"), std::string::npos);
}

// A re-attach that fails after a rebuild is only logged: the user is told
// nothing, and the next change is handled as usual.
TEST_F(ClientIfcTest, FailedReattachAfterTransmigrationShowsNoNotice)
{
    TestClient client(true);
    ASSERT_TRUE(client.attach(ClientType_CLI, true, true));
    {
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        fakeEngine().attachSucceeds = false;
    }
    client.EventNotificationInternalCB(notification(CEventNotificationTlv::EVENT_CODE(2)));
    ASSERT_TRUE(waitForScript([](FakeEngineScript& s) { return s.enginesCreated == 2 && s.attachCalls == 2; }));
    // The restart announcement follows the next rebuild: whatever the first one
    // told the user came before it.
    client.EventNotificationInternalCB(notification(CEventNotificationTlv::EVENT_CODE(1), 1));
    ASSERT_TRUE(waitForScript([](FakeEngineScript& s) { return s.attachCalls == 3 && !s.notices.empty(); }));
    std::lock_guard<std::mutex> lock(fakeEngine().mutex);
    EXPECT_EQ(fakeEngine().enginesCreated, 3);
    ASSERT_EQ(fakeEngine().notices.size(), 1U) << fakeEngine().notices.front();
    EXPECT_NE(fakeEngine().notices[0].find("a system restart is required"), std::string::npos);
}

// While the tunnel is up nothing is rebuilt; the rebuild follows once the agent
// reports it disconnected, and the monitor re-reads the state at a calm pace.
TEST_F(ClientIfcTest, TransmigrationWaitsForDisconnectionWithoutSpinning)
{
    fakeEngine().rawState = static_cast<STATE>(1);
    TestClient client(true);
    ASSERT_TRUE(client.attach(ClientType_CLI, true, true));
    client.EventNotificationInternalCB(notification(CEventNotificationTlv::EVENT_CODE(2)));
    EXPECT_FALSE(waitForScript([](FakeEngineScript& s) { return s.enginesCreated == 2; }, 2500ms));
    {
        std::lock_guard<std::mutex> lock(fakeEngine().mutex);
        // About 1.5 s past the debounce: a paced monitor has looked a few times,
        // a spinning one many thousands of times.
        EXPECT_LT(fakeEngine().stateQueries, 20);
        fakeEngine().rawState = static_cast<STATE>(4);
    }
    EXPECT_TRUE(waitForScript([](FakeEngineScript& s) { return s.enginesCreated == 2 && s.attachCalls == 2; }));
}

std::size_t threadCount()
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// A run without policy or profile changes never starts the monitor thread (a
// tunnel's disconnection alone has nothing for it to do); the first change
// starts it (once), and it handles that change.
TEST_F(ClientIfcTest, FirstChangeNotificationStartsTheMonitorThread)
{
    // A sanitizer's runtime starts a thread of its own with the process's first
    // thread: one started and joined here keeps it out of the count.
    std::thread([] {}).join();
    const std::size_t before = threadCount();
    TestClient client(true);
    ASSERT_TRUE(client.attach(ClientType_CLI, true, true));
    EXPECT_EQ(threadCount(), before);
    client.EventNotificationInternalCB(notification(CEventNotificationTlv::EVENT_TUNNEL_DISCONNECTED));
    EXPECT_EQ(threadCount(), before);
    client.EventNotificationInternalCB(notification(CEventNotificationTlv::EVENT_CODE(2)));
    EXPECT_EQ(threadCount(), before + 1);
    client.EventNotificationInternalCB(notification(CEventNotificationTlv::EVENT_CODE(2)));
    EXPECT_EQ(threadCount(), before + 1);
    EXPECT_TRUE(waitForScript([](FakeEngineScript& s) { return s.enginesCreated == 2 && s.attachCalls == 2; }));
}

TEST_F(ClientIfcTest, ManagementClientDropsNotifications)
{
    TestClient client(true);
    ASSERT_TRUE(client.attach(ClientType_MGMT, true, true));
    client.EventNotificationInternalCB(notification(CEventNotificationTlv::EVENT_CODE(2)));
    EXPECT_FALSE(waitForScript([](FakeEngineScript& s) { return s.enginesCreated == 2; }, 1500ms));
}
} // namespace
