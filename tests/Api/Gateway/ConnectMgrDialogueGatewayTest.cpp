// The user's side of the dialogue against the HTTPS test gateway: what the
// answer to a form carries, and the aggregate-authentication logout.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "ConnectMgrPeers.h"
#include "ConversationEnvironment.h"

namespace
{
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

std::string xmlReplies(const std::vector<std::string>& bodies)
{
    std::string list;
    for (const std::string& body : bodies)
    {
        list += (list.empty() ? "" : ",") +
                std::string(R"({"status":200,"headers":{"Content-Type":"text/xml","X-Aggregate-Auth":"1"},"body":")") +
                gateway_test::jsonText(body) + R"("})";
    }
    return "[" + list + "]";
}

std::string form(const std::string& error, const std::string& hidden)
{
    return R"(<config-auth client="vpn" type="auth-request"><auth id="main">)" + error +
           R"(<form><input type="text" name="username"/><input type="password" name="password"/>)" + hidden +
           "</form></auth></config-auth>";
}

// Runs a connect request against the gateway's replies; the application's side
// of each prompt is onPrompt. The gateway's requests, in order.
std::vector<std::string> connectThrough(const std::vector<std::string>& replies,
                                        const std::function<void(ConnectMgr&, ConnectPromptInfo&)>& onPrompt)
{
    gateway_test::Environment environment(gateway_test::scenario(xmlReplies(replies)));
    CExecutionContext* context = nullptr;
    EXPECT_EQ(CExecutionContext::CreateMultitonInstance(context, CExecutionContext::CONNECT_MGR), 0);
    {
        gateway_test::RecordingHost host;
        gateway_test::AnsweringAgent agent;
        gateway_test::InstantClock clock;
        agent.answer.valid = true;
        agent.answer.connectContinue = true;
        agent.answer.primaryHostIPAddress = "127.0.0.1";
        ConnectMgr manager(host, agent, &clock);
        host.onPrompt = [&manager, &onPrompt](ConnectPromptInfo& prompt) { onPrompt(manager, prompt); };
        static_cast<void>(manager.connectRequest("gw", false, true));
    }
    if (context != nullptr)
    {
        context->releaseInstance();
    }
    return environment.requests();
}

TEST(DialogueAnswers, HiddenInputsGoAlongButNeverReplaceAnAnswer)
{
    gateway_test::inNamespace(
        []
        {
            const std::string hidden = R"(<input type="hidden" name="username" value="intruder"/>)"
                                       R"(<input type="hidden" name="csrf" value="tok123"/>)";
            const std::vector<std::string> seen =
                connectThrough({form("", hidden), form(R"(<error id="51">Login failed.</error>)", hidden)},
                               [](ConnectMgr& manager, ConnectPromptInfo& prompt)
                               {
                                   static_cast<void>(prompt.getPromptEntry("username")->setValue("alice"));
                                   static_cast<void>(prompt.getPromptEntry("password")->setValue("secret"));
                                   manager.sendResponse(prompt);
                               });

            ASSERT_EQ(seen.size(), 2u);
            EXPECT_THAT(seen[1], AllOf(HasSubstr("<username>alice</username>"), HasSubstr("<csrf>tok123</csrf>"),
                                       Not(HasSubstr("intruder"))));
        });
}

TEST(DialogueLogout, GoesToTheGatewayWithItsReason)
{
    gateway_test::inNamespace(
        []
        {
            long status = -1;
            // Instead of answering the form, the user's side ends the session.
            const std::vector<std::string> seen =
                connectThrough({form("", "")}, [&status](ConnectMgr& manager, ConnectPromptInfo&)
                               { status = manager.sendAggAuthLogout("Local CA in use."); });

            EXPECT_EQ(status, 0);
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_THAT(seen[1], AllOf(HasSubstr(R"(type=\"logout\")"), HasSubstr("Local CA in use.")));
        });
}
} // namespace
