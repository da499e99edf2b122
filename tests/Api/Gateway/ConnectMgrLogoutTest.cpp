// The aggregate-authentication logout of the connection manager against the
// HTTPS test gateway: the document with its reason goes on the open connection.

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "ConnectMgrPeers.h"
#include "ConversationEnvironment.h"

namespace
{
using testing::AllOf;
using testing::HasSubstr;

// Runs a connect request in which the gateway's logon form reaches the host's prompt callback, and
// that callback logs out instead of submitting the form. The callback runs inside connectRequest,
// so the logout's status and the gateway's recorded requests can be checked once that call
// returns.
TEST(AggAuthLogout, GoesToTheGatewayWithItsReason)
{
    gateway_test::inNamespace(
        []
        {
            // Raw literals keep each backslash, so the form's quotes are already escaped for the
            // JSON string it is spliced into below.
            const std::string form =
                R"(<config-auth client=\"vpn\" type=\"auth-request\"><auth id=\"main\"><form>)"
                R"(<input type=\"text\" name=\"username\"/><input type=\"password\" name=\"password\"/>)"
                R"(</form></auth></config-auth>)";
            gateway_test::Environment environment(gateway_test::scenario(
                R"([{"status":200,"headers":{"Content-Type":"text/xml","X-Aggregate-Auth":"1"},"body":")" + form +
                R"("}])"));
            CExecutionContext* context = nullptr;
            ASSERT_EQ(CExecutionContext::CreateMultitonInstance(context, CExecutionContext::CONNECT_MGR), 0);
            {
                // The inner scope destroys the manager before the context is released; host, agent
                // and clock are declared first so that they outlive it.
                gateway_test::RecordingHost host;
                gateway_test::AnsweringAgent agent;
                gateway_test::InstantClock clock;
                agent.answer.valid = true;
                agent.answer.connectContinue = true;
                agent.answer.primaryHostIPAddress = "127.0.0.1";
                ConnectMgr manager(host, agent, &clock);
                // Starts as a failure value, so the later check for 0 also proves that the prompt
                // callback ran.
                long status = -1;
                // Instead of answering the form, the user's side ends the session.
                host.onPrompt = [&manager, &status](ConnectPromptInfo&)
                { status = manager.sendAggAuthLogout("Local CA in use."); };

                EXPECT_TRUE(manager.connectRequest("gw", false, true));

                EXPECT_EQ(status, 0);
                const std::vector<std::string> seen = environment.requests();
                // One request fetched the form and the second is the logout; the size check guards
                // the index below.
                ASSERT_EQ(seen.size(), 2u);
                EXPECT_THAT(seen[1], AllOf(HasSubstr(R"(type=\"logout\")"), HasSubstr("Local CA in use.")));
            }
            context->releaseInstance();
        });
}
} // namespace
