// The answers to a form the agent relayed pass the same checks as on the SSL road
// before the agent gets them: a new password whose repetition differs, a posture
// token the gateway has not confirmed, and a failure the user interface reported
// with its answer end or cancel the attempt with nothing relayed; answers that
// pass go out with the posture token.

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Ipsec/IpsecAnswers.h"
#include "Api/Model/PromptEntry.h"
#include "ConnectMgrFixture.h"
#include "ConnectMgrIpsecFixture.h"

namespace
{
using ipsec_test::ConnectMgrIpsecTest;
using ipsec_test::PromptHost;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// The gateway's form for a new password.
const std::string kForm = R"(<config-auth client="vpn" type="auth-request"><auth id="password_new"><form>)"
                          R"(<input type="text" name="username" label="Username:"/>)"
                          R"(<input type="password" name="new_password" label="New Password:"/>)"
                          R"(<input type="password" name="verify_password" label="Verify Password:"/>)"
                          R"(</form></auth></config-auth>)";

struct AnswerCase
{
    const char* name;
    const char* verify;      // the repeated new password ("n3w" is the new one)
    bool postureRan;         // a posture token waits for the gateway's confirmation
    bool confirmed;          // and the gateway confirms it
    UserResponseError error; // reported by the user interface with the answer
    bool relayed;            // the answers went to the agent
    const char* notice;      // shown, or null
    bool ended;              // the attempt was reported disconnected
};

void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectMgrIpsecChecks : public ConnectMgrIpsecTest, public testing::WithParamInterface<AnswerCase>
{
protected:
    void SetUp() override
    {
        ConnectMgrIpsecTest::SetUp();
        m_prompts.eventModel = false;
        m_mgr = std::make_unique<ConnectMgr>(m_prompts, m_agent, &m_clock);
        m_mgr->getConnectIfcData().setProtocolType(PROTOCOL_TYPE_IPSEC);
        m_mgr->setConnectIfc(std::make_unique<ScriptedConnectIfc>(m_gateway));
    }

    PromptHost m_prompts;
    GatewayScript m_gateway;
};

TEST_P(ConnectMgrIpsecChecks, OnlyAnswersThatPassAreRelayed)
{
    const AnswerCase& c = GetParam();
    auto relayed = request(41, [](UserAuthenticationTlv& t) { return t.SetAggAuthRequest(kForm); });
    ASSERT_EQ(deliver(*relayed), 0);
    ASSERT_EQ(m_prompts.prompts.size(), 1u);
    ConnectPromptInfo answer = m_prompts.prompts[0];
    answer.getPromptEntry(PromptEntry::Username)->setValue("alice");
    answer.getPromptEntry("new_password")->setValue("n3w");
    answer.getPromptEntry("verify_password")->setValue(c.verify);
    answer.setResponseError(c.error);
    ConnectIfcData& attempt = m_mgr->getConnectIfcData();
    if (c.postureRan)
    {
        attempt.setNimbrelToken("P0STURE");
        attempt.setProcessedNimbrelData();
        m_gateway.tokenConfirmed = c.confirmed;
    }

    m_mgr->ipsecAnswers().sendResponseIkev2(answer);

    EXPECT_EQ(m_gateway.tokenChecks, c.postureRan ? 1 : 0);
    ASSERT_EQ(m_agent.count(), c.relayed ? 1u : 0u);
    if (c.relayed)
    {
        std::string document;
        bool certificate = true;
        bool bannerAccepted = false;
        bool aggAuthCertificate = true;
        ASSERT_EQ(m_agent.replies[0]->GetAggAuthResponse(document, certificate, bannerAccepted, aggAuthCertificate), 0);
        EXPECT_THAT(document, HasSubstr("<password>n3w</password>"));
        EXPECT_EQ(document.find("P0STURE") != std::string::npos, c.postureRan);
        EXPECT_TRUE(bannerAccepted);
    }
    if (c.notice != nullptr)
    {
        EXPECT_THAT(m_prompts.calls(), Contains(std::string("notice: ") + c.notice));
    }
    const std::string disconnected = "state: " + std::to_string(static_cast<int>(DISCONNECTED));
    EXPECT_EQ(testing::Value(m_prompts.calls(), Contains(disconnected)), c.ended);
    // Nothing of a refused answer is kept for a later request.
    EXPECT_FALSE(attempt.hasCredentials());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectMgrIpsecChecks,
    testing::Values(AnswerCase{"Matching", "n3w", false, false, UserResponseError_None, true, nullptr, false},
                    AnswerCase{"NewPasswordsDiffer", "other", false, false, UserResponseError_None, false,
                               "Passwords do not match.", true},
                    AnswerCase{"PostureTokenConfirmed", "n3w", true, true, UserResponseError_None, true, nullptr,
                               false},
                    AnswerCase{"PostureTokenNotConfirmed", "n3w", true, false, UserResponseError_None, false,
                               "An error has occurred while running Zenprobe. Please attempt to connect again.", true},
                    // Without another group to choose the request is cancelled.
                    AnswerCase{"UserInterfaceFailure", "n3w", false, false, static_cast<UserResponseError>(3), false,
                               "Authentication failed due to problem navigating to the single sign-on URL.", true}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });
} // namespace
