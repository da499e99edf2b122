// A cancel asked on another thread (the application's, with the event model)
// leaves the attempt to the manager's thread: its clean-up runs in the cancel
// event there, while the manager's thread may still be using the attempt's
// single-sign-on values.

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "ConnectMgrFixture.h"

namespace
{
class ConnectMgrCancelThreadsTest : public ConnectMgrFixture<>
{
protected:
    void TearDown() override
    {
        if (m_thread.joinable())
        {
            static_cast<void>(m_mgr->stopEventLoop());
            m_thread.join();
        }
        ConnectMgrFixture::TearDown();
    }

    // The manager's thread handles what was queued, then ends.
    void runQueuedEvents()
    {
        m_thread = std::thread([this] { m_mgr->run(); });
        ASSERT_EQ(m_mgr->WaitForConnectThreadToStart(), 0);
        ASSERT_TRUE(m_mgr->stopEventLoop());
        m_thread.join();
    }

    std::thread m_thread;
};

TEST_F(ConnectMgrCancelThreadsTest, CancelWhileTheManagerUsesTheSingleSignOnValues)
{
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    constexpr int kRounds = 200;
    std::thread application(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                m_mgr->setAuthCancelled(false);
                EXPECT_EQ(m_mgr->cancelUserAuth(true), 0);
            }
        });
    std::size_t seen = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        data().setSsoLoginUrl("https://idp.test/login/" + std::to_string(round));
        data().setSsoBrowserMode("external");
        seen += data().getSsoLoginUrl().size();
    }
    application.join();
    EXPECT_GT(seen, 0u);
    EXPECT_EQ(data().getSsoBrowserMode(), "external")
        << "nothing is emptied before the manager's thread has the cancel";

    runQueuedEvents();

    EXPECT_EQ(data().getSsoLoginUrl(), "");
    EXPECT_EQ(data().getSsoBrowserMode(), "");
    EXPECT_GE(m_agent.disconnects, 1);
}
} // namespace
