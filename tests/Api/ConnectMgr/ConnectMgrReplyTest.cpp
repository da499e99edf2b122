// The gateway's replies of an attempt: what each kind asks for and what it
// leaves in the attempt.

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "ConnectMgrFixture.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{
using testing::HasSubstr;
using testing::Not;

class GatewayReply : public ConnectMgrFixture<>
{
protected:
    void SetUp() override
    {
        ConnectMgrFixture::SetUp();
        ASSERT_NE(m_mgr, nullptr);
        m_mgr->getAggAuth().setAggAuthMarker("1");
        data().setProtocolType(PROTOCOL_TYPE_SSL);
    }

    bool process(const std::string& xml)
    {
        bool certFlag = true;
        bool aggCertFlag = true;
        const bool result = m_mgr->processResponseStringFromSG(xml, m_prompt, m_reply, certFlag, aggCertFlag);
        EXPECT_FALSE(certFlag);
        EXPECT_FALSE(aggCertFlag);
        return result;
    }

    ConnectPromptInfo m_prompt{""};
    std::string m_reply = "stale";
};

std::string reply(const std::string& type, const std::string& body, const std::string& rootAttributes = "")
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><config-auth client="vpn" type=")" + type + "\"" + rootAttributes +
           ">" + body + "</config-auth>";
}

const char kLogonForm[] = R"(<auth id="main"><form><input type="text" name="username"/>
<input type="password" name="password"/></form></auth>)";

TEST_F(GatewayReply, HelloIsAnsweredWithTheInitDocumentOfItsVersion)
{
    ASSERT_TRUE(process(reply("hello", "", R"( aggregate-auth-version="2")")));
    EXPECT_THAT(m_reply, AllOf(HasSubstr(R"(type="init")"), HasSubstr(R"(aggregate-auth-version="2")")));
    ASSERT_TRUE(process(reply("hello", "", R"( aggregate-auth-version="7")")));
    EXPECT_THAT(m_reply, AllOf(HasSubstr(R"(type="init")"), Not(HasSubstr("aggregate-auth-version"))));
}

TEST_F(GatewayReply, AuthPendingWaitsWithoutPrompt)
{
    ASSERT_TRUE(process(reply("auth-pending", "")));
    EXPECT_EQ(data().getResponseType(), ConnectIfcData::RT_AUTH_PENDING);
    EXPECT_EQ(m_prompt.countPromptEntry(), 0u);
    EXPECT_EQ(m_reply, "");
}

TEST_F(GatewayReply, CompleteNeedsItsConfigurationAndIsAcknowledged)
{
    EXPECT_FALSE(process(reply("complete", R"(<session-token>T1</session-token><auth id="success"/>)")));
    EXPECT_EQ(data().getAuthCookie(), "");

    ASSERT_TRUE(process(reply("complete", R"(<session-token>T1</session-token><auth id="success"/>
<config client="vpn" type="private"><base-package-uri>/pkg</base-package-uri></config>)")));
    EXPECT_EQ(data().getAuthCookie(), "T1");
    EXPECT_EQ(data().getBasePackageUri(), "/pkg");
    EXPECT_THAT(m_reply, HasSubstr(R"(type="ack")"));
}

TEST_F(GatewayReply, CompleteWithAnErrorKeepsItsSessionTokenAndShowsTheError)
{
    ASSERT_TRUE(process(reply("complete", R"(<session-token>T2</session-token><error id="4">Denied</error>)")));
    EXPECT_EQ(data().getAuthCookie(), "T2");
    EXPECT_EQ(m_prompt.getAuthenticationErrorMessage(), "Denied");
    EXPECT_THAT(m_reply, HasSubstr(R"(type="ack")"));
}

TEST_F(GatewayReply, AuthRequestBecomesThePromptAndSetsTheIdleTimeout)
{
    ASSERT_TRUE(process(reply("auth-request", std::string("<auth-idle-timeout>30</auth-idle-timeout>") + kLogonForm)));
    EXPECT_EQ(data().getAuthIdleTimeout(), 30u);
    EXPECT_NE(m_prompt.getPromptEntry("username"), nullptr);
    EXPECT_NE(m_prompt.getPromptEntry("password"), nullptr);

    ASSERT_TRUE(process(reply("auth-request", std::string("<auth-idle-timeout></auth-idle-timeout>") + kLogonForm)));
    EXPECT_EQ(data().getAuthIdleTimeout(), 30u);
}

TEST_F(GatewayReply, CertificateRequestWinsOverTheTimeOutError)
{
    data().setResponseType(ConnectIfcData::RT_CONNECTED);
    ASSERT_TRUE(process(reply("auth-request", R"(<client-cert-request/><error id="86">Timed out</error>)")));
    EXPECT_FALSE(data().isCertAuthTimedOut());
    EXPECT_TRUE(data().getUserCertSelectPrompt());
    EXPECT_THAT(data().getAggAuthRequest(), HasSubstr(R"(type="init")"));

    data().setClientCertRequested(true);
    ASSERT_TRUE(process(reply("auth-request", "<client-cert-request/>")));
    EXPECT_EQ(data().getResponseType(), ConnectIfcData::RT_REQUEST_CLIENT_CERT);
}

TEST_F(GatewayReply, TimeOutErrorOfAConnectedAttempt)
{
    data().setResponseType(ConnectIfcData::RT_CONNECTED);
    EXPECT_FALSE(process(reply("auth-request", std::string(R"(<error id="86">Timed out</error>)") + kLogonForm)));
    EXPECT_TRUE(data().isCertAuthTimedOut());
}

TEST_F(GatewayReply, RepliesThatAskForNothingThisClientDoes)
{
    EXPECT_FALSE(process(reply("auth-request", "<opaque/>")));
    EXPECT_FALSE(process(reply("auth-request", std::string("<zen-probe-token>z</zen-probe-token>") + kLogonForm)));
    EXPECT_FALSE(process(reply("logout", "")));
}

TEST_F(GatewayReply, FormDialogueAndItsUnparsableReplyLoggedMasked)
{
    m_mgr->getAggAuth().setAggAuthMarker("");
    vqc_test::LogCapture log;
    EXPECT_FALSE(process(""));
    EXPECT_EQ(log.count("Unable to process response"), 0u);

    EXPECT_FALSE(process("<auth><password>SECRET</password><form>"));
    EXPECT_EQ(log.count("Unable to process response from Gateway."), 1u);
    EXPECT_EQ(log.count("SECRET"), 0u);

    ASSERT_TRUE(process(kLogonForm));
    EXPECT_EQ(m_prompt.countPromptEntry(), 2u);
}
} // namespace
