#pragma once

// A connection manager in an SSL attempt, its connect event made, for the tests
// in which another thread asks the manager things, or hands it things, while
// the test's own thread plays the manager's part in many rounds.

#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "ConnectMgrFixture.h"

class ConnectMgrThreadsFixture : public ConnectMgrFixture<>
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
    static constexpr char kLogonReply[] =
        R"(<?xml version="1.0" encoding="UTF-8"?><config-auth client="vpn" type="auth-request">
<auth id="main"><form><input type="text" name="username"/><input type="password" name="password"/></form></auth>
</config-auth>)";
};
