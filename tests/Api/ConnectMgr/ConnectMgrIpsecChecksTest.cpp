// The answers to a form the agent relayed pass the same checks as on the SSL road
// before the agent gets them: a new password whose repetition differs shows the
// form again, and the agent's request waits for the next answer; a posture token
// the gateway has not confirmed and a failure the user interface reported with
// its answer end or cancel the attempt. Nothing of a refused answer is relayed;
// answers that pass go out with the posture token.

#include <algorithm>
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
    bool shownAgain = false; // the form came back for another answer
};

void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

// An IPsec attempt whose gateway conversation (for the posture checks) is scripted.
class RelayedForm : public ConnectMgrIpsecTest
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

class ConnectMgrIpsecChecks : public RelayedForm, public testing::WithParamInterface<AnswerCase>
{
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

    answerRelayed(answer);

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
        const std::vector<std::string> calls = m_prompts.calls();
        const auto shown = std::find(calls.begin(), calls.end(), std::string("notice: ") + c.notice);
        ASSERT_NE(shown, calls.end());
        // The notice that ends the attempt replaces those still waiting.
        EXPECT_EQ(shown != calls.begin() && *(shown - 1) == "notices cleared", c.ended);
    }
    const std::string disconnected = "state: " + std::to_string(static_cast<int>(DISCONNECTED));
    EXPECT_EQ(testing::Value(m_prompts.calls(), Contains(disconnected)), c.ended);
    // Nothing of a refused answer is kept for a later request.
    EXPECT_FALSE(attempt.hasCredentials());
    ASSERT_EQ(m_prompts.prompts.size(), c.shownAgain ? 2u : 1u);
    if (c.shownAgain)
    {
        // The corrected answer goes to the agent's request that waited for it.
        ConnectPromptInfo again = m_prompts.prompts[1];
        ASSERT_NE(again.getPromptEntry("verify_password"), nullptr);
        again.getPromptEntry(PromptEntry::Username)->setValue("alice");
        again.getPromptEntry("new_password")->setValue("n3w");
        again.getPromptEntry("verify_password")->setValue("n3w");
        answerRelayed(again);
        EXPECT_EQ(m_agent.count(), 1u);
        EXPECT_THAT(m_prompts.calls(), Not(Contains(disconnected)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectMgrIpsecChecks,
    testing::Values(AnswerCase{"Matching", "n3w", false, false, UserResponseError_None, true, nullptr, false},
                    AnswerCase{"NewPasswordsDiffer", "other", false, false, UserResponseError_None, false,
                               "Passwords do not match.", false, true},
                    AnswerCase{"PostureTokenConfirmed", "n3w", true, true, UserResponseError_None, true, nullptr,
                               false},
                    AnswerCase{"PostureTokenNotConfirmed", "n3w", true, false, UserResponseError_None, false,
                               "An error has occurred while running Zenprobe. Please attempt to connect again.", true},
                    // Without another group to choose the request is cancelled.
                    AnswerCase{"UserInterfaceFailure", "n3w", false, false, static_cast<UserResponseError>(3), false,
                               "Authentication failed due to problem navigating to the single sign-on URL.", true}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });
// A relayed form that asks for a posture run that cannot be had is not answered:
// the attempt's last notice replaces those still waiting. It is the posture
// failure's own text, or the gateway's policy that refuses HTTPS beside the
// tunnel (the posture text is then used up unshown).
struct PostureCase
{
    const char* name;
    bool httpNotAllowed;
    const char* notice;
};

void PrintTo(const PostureCase& c, std::ostream* out)
{
    *out << c.name;
}

class RelayedPostureDemand : public RelayedForm, public testing::WithParamInterface<PostureCase>
{
};

TEST_P(RelayedPostureDemand, EndsWithANoticeThatReplacesTheWaitingOnes)
{
    const PostureCase& c = GetParam();
    m_gateway.httpNotAllowed = c.httpNotAllowed;
    ConnectIfcData& attempt = m_mgr->getConnectIfcData();
    attempt.setNimbrelErrorText("The posture module did not start.");
    const std::string demand = R"(<config-auth client="vpn" type="auth-request"><zen-probe-token>z</zen-probe-token>)"
                               R"(<auth id="main"><form><input type="text" name="username"/></form></auth>)"
                               R"(</config-auth>)";
    auto relayed = request(43, [&](UserAuthenticationTlv& t) { return t.SetAggAuthRequest(demand); });

    static_cast<void>(deliver(*relayed));

    EXPECT_EQ(m_agent.count(), 0u);
    const std::vector<std::string> calls = m_prompts.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "notices cleared");
    EXPECT_EQ(calls.back(), std::string("notice: ") + c.notice);
    EXPECT_EQ(attempt.getNimbrelErrorText(), ConnectIfcData::kDefaultNimbrelErrorText);
}

INSTANTIATE_TEST_SUITE_P(
    Demands, RelayedPostureDemand,
    testing::Values(PostureCase{"PostureFailed", false,
                                "Posture Assessment Failed: Contact your IT administrator for more assistance."},
                    PostureCase{"HttpsRefusedByPolicy", true,
                                "A VPN connection is not allowed due to administrative policy.  HTTPS access to the "
                                "secure gateway is not allowed during IPsec connections.  This prevents file "
                                "downloads and does not allow Varek Zenprobe to run."}),
    [](const testing::TestParamInfo<PostureCase>& info) { return std::string(info.param.name); });
} // namespace
