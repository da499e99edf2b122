// What the application's thread asks of the attempt while the manager's thread
// goes on with it: whether aggregate authentication is in use (the engine's
// tunnel-group change asks before anything else).

#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "ConnectMgrFixture.h"
#include "StatusCodes.h"

namespace
{
const char kLogonReply[] = R"(<?xml version="1.0" encoding="UTF-8"?><config-auth client="vpn" type="auth-request">
<auth id="main"><form><input type="text" name="username"/><input type="password" name="password"/></form></auth>
</config-auth>)";

class ConnectMgrApplicationThreadsTest : public ConnectMgrFixture<>
{
protected:
    void SetUp() override
    {
        ConnectMgrFixture::SetUp();
        ASSERT_NE(m_mgr, nullptr);
        ASSERT_EQ(m_mgr->createConnectEvent(), 0);
        data().setProtocolType(PROTOCOL_TYPE_SSL);
    }

    // A logon form from the gateway, with or without the aggregate-authentication
    // marker, examined as the manager's reply loop does.
    bool readLogonReply(bool aggregateAuth)
    {
        data().setContentType(ConnectIfcData::CT_XML);
        data().setAggAuthMarker(aggregateAuth ? "1" : "");
        data().setResponseType(ConnectIfcData::RT_CONNECTED);
        data().setResponseString(kLogonReply);
        return m_mgr->processIfcData();
    }

    static constexpr int kRounds = 200;
};

// The user changes the tunnel group while the manager's thread reads the
// gateway's replies, each of which sets whether aggregate authentication is in
// use. The change sees one answer or the other, never a half-written one; once
// the replies stop it sees the last.
TEST_F(ConnectMgrApplicationThreadsTest, TunnelGroupChangeWhileTheManagerReadsReplies)
{
    // Outside an SSL or IPsec attempt a change that gets past the check ends in
    // CONNECTMGR_ERROR_UNKNOWN; one that does not gets CONNECTMGR_ERROR_UNEXPECTED.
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
        EXPECT_TRUE(status == CONNECTMGR_ERROR_UNEXPECTED || status == CONNECTMGR_ERROR_UNKNOWN) << status;
    }

    ASSERT_TRUE(readLogonReply(true));
    EXPECT_TRUE(m_mgr->isAggAuthEnabled());
    EXPECT_EQ(m_mgr->setNewTunnelGroup("Staff"), CONNECTMGR_ERROR_UNKNOWN);
    ASSERT_TRUE(readLogonReply(false));
    EXPECT_FALSE(m_mgr->isAggAuthEnabled());
    EXPECT_EQ(m_mgr->setNewTunnelGroup("Staff"), CONNECTMGR_ERROR_UNEXPECTED);
}
} // namespace
