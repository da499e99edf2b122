// What other threads hand the manager about the attempt's single-sign-on values
// (with the event model) reaches the attempt on the manager's thread, which may
// be using those values meanwhile: the application's cancel, whose clean-up runs
// in the cancel event, and the agent's logout URL, taken in before the next event.

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Dialogue/SingleSignOn.h"
#include "ConnectMgrFixture.h"

namespace
{
using ConnectMgrSsoThreadsTest = ConnectMgrFixture<>;

TEST_F(ConnectMgrSsoThreadsTest, CancelWhileTheManagerUsesTheSingleSignOnValues)
{
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    constexpr int kRounds = 200;
    std::thread application(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                // A request of its own for each cancel.
                m_mgr->setConnectRequestActive(true);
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

TEST_F(ConnectMgrSsoThreadsTest, AgentsLogoutUrlWhileTheManagerUsesTheSingleSignOnValues)
{
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);
    constexpr int kRounds = 200;
    std::thread agentLink(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                m_mgr->setExternalSSOLogoutUrlFromAgent("https://idp.test/logout/" + std::to_string(round));
            }
        });
    for (int round = 0; round < kRounds; ++round)
    {
        services().ssoSession.cleanupSsoData();
        data().setSsoLogoutUrl("https://gateway.test/logout");
        EXPECT_EQ(data().getSsoLogoutUrl(), "https://gateway.test/logout");
    }
    agentLink.join();
    EXPECT_TRUE(m_mgr->isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser));

    // Any event takes the last URL in; 8 is never produced and does nothing else.
    ASSERT_TRUE(m_mgr->activateConnectEvent(static_cast<ConnectMgr::ConnectEventId>(8)));
    runQueuedEvents();

    const std::string last = "https://idp.test/logout/" + std::to_string(kRounds - 1);
    EXPECT_EQ(data().getSsoLogoutUrl(), last);
    EXPECT_EQ(data().getSsoLogoutFinalUrl(), last);
    EXPECT_EQ(data().getSsoBrowserMode(), "external");
}
} // namespace
