// What the application's thread asks of the attempt, or hands it, while the
// manager's thread goes on with it: whether aggregate authentication is in use
// (the engine's tunnel-group change asks before anything else), and the user's
// proxy credentials.

#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "CommonCrypt/CSingletonObfuscationMgr.h"
#include "ConnectMgrThreadsFixture.h"
#include "StatusCodes.h"

namespace
{
using ConnectMgrApplicationThreadsTest = ConnectMgrThreadsFixture;

// The user changes the tunnel group while the manager's thread reads the
// gateway's replies, each of which sets whether aggregate authentication is in
// use. The change sees one answer or the other, never a half-written one; once
// the replies stop it sees the last.
TEST_F(ConnectMgrApplicationThreadsTest, TunnelGroupChangeWhileTheManagerReadsReplies)
{
    // A change that gets past the check is queued for the manager's thread (0);
    // one that does not gets CONNECTMGR_ERROR_UNEXPECTED.
    std::set<long> seen;
    std::thread application(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                seen.insert(m_mgr->setNewTunnelGroup("Staff"));
            }
        });
    for (int round = 0; round < kRounds; ++round)
    {
        EXPECT_TRUE(readLogonReply(round % 2 == 0));
    }
    application.join();
    for (const long status : seen)
    {
        EXPECT_TRUE(status == CONNECTMGR_ERROR_UNEXPECTED || status == 0) << status;
    }

    ASSERT_TRUE(readLogonReply(true));
    EXPECT_TRUE(m_mgr->isAggAuthEnabled());
    EXPECT_EQ(m_mgr->setNewTunnelGroup("Staff"), 0);
    ASSERT_TRUE(readLogonReply(false));
    EXPECT_FALSE(m_mgr->isAggAuthEnabled());
    EXPECT_EQ(m_mgr->setNewTunnelGroup("Staff"), CONNECTMGR_ERROR_UNEXPECTED);
}

// A conversation behind an authenticating proxy, as the real one is: on the
// proxy's challenge it gives the attempt a proxy record, and every request reads
// the record's credentials.
class ProxiedConnectIfc : public ScriptedConnectIfc
{
public:
    using ScriptedConnectIfc::ScriptedConnectIfc;
    long send(ConnectIfcData& data) override
    {
        if (!data.hasProxy())
        {
            data.setProxy(new ProxyIfc(PROXY_TYPE_BASIC, false));
        }
        m_lastProxyUser = data.getProxy()->getProxyUser();
        return ScriptedConnectIfc::send(data);
    }

    std::string m_lastProxyUser;
};

class ProxyAnswerThreadsTest : public ConnectMgrApplicationThreadsTest
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CSingletonObfuscationMgr::createSingletonInstance(m_obfuscation, nullptr, 0, false), 0);
        unsigned int keyRef = 0;
        ASSERT_EQ(m_obfuscation->GenerateSymmetricKey(keyRef), 0);
        ASSERT_EQ(m_obfuscation->SetActiveSymmetricKey(keyRef), 0);
        ConnectMgrApplicationThreadsTest::SetUp();
    }
    void TearDown() override
    {
        ConnectMgrApplicationThreadsTest::TearDown();
        if (m_obfuscation != nullptr)
        {
            m_obfuscation->releaseInstance();
        }
    }

    CSingletonObfuscationMgr* m_obfuscation = nullptr;
};

// The user answers the proxy's credential prompt of a headend selection while
// the manager's thread sends the attempt's requests through the proxy record the
// answer replaces. The requests never meet a half-replaced record; the answer is
// the attempt's proxy once the manager's thread handles its next event.
TEST_F(ProxyAnswerThreadsTest, ProxyAnswerWhileTheManagerSendsThroughTheProxy)
{
    GatewayScript script;
    auto conversation = std::make_unique<ProxiedConnectIfc>(script);
    ProxiedConnectIfc& proxied = *conversation;
    m_mgr->setConnectIfc(std::move(conversation));
    ProxyIfc answer(PROXY_TYPE_BASIC, false);
    ASSERT_EQ(answer.setProxyUser("alice"), 0);
    ASSERT_EQ(answer.setProxyPswd("s3cret"), 0);
    std::thread application(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                m_mgr->setProxyCredentials(answer);
            }
        });
    for (int round = 0; round < kRounds; ++round)
    {
        EXPECT_EQ(services().link.doConnectIfcConnect(true), 0);
    }
    application.join();
    EXPECT_EQ(script.requests.size(), static_cast<std::size_t>(kRounds));

    // Any event takes the answer in; 8 is never produced and does nothing else.
    ASSERT_TRUE(m_mgr->activateConnectEvent(static_cast<ConnectMgr::ConnectEventId>(8)));
    runQueuedEvents();

    ASSERT_NE(data().getProxy(), nullptr);
    EXPECT_STREQ(data().getProxy()->getProxyUser().c_str(), "alice");
    EXPECT_STREQ(data().getProxy()->getProxyPswd().c_str(), "s3cret");
    EXPECT_EQ(services().link.doConnectIfcConnect(true), 0);
    EXPECT_EQ(proxied.m_lastProxyUser, "alice");
}
} // namespace
