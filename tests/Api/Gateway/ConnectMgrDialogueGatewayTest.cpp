// The user's side of the dialogue against the HTTPS test gateway: what the
// answer to a form carries, and the aggregate-authentication logout.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Api/ConnectMgr/Transport/IpsecRelay.h"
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

// Runs a connect request against the gateway's scenario (its text or a file);
// the application's side of each prompt is onPrompt. The agent answers with the
// gateway at 127.0.0.1 and, when given, a second address. With a backup host the
// profile lists it, and the agent answers with it at 127.0.0.2 and, when given,
// at backupSecondAddress. The gateway's requests, in order.
std::vector<std::string> connectThroughScenario(const std::string& scenario,
                                                const std::function<void(ConnectMgr&, ConnectPromptInfo&)>& onPrompt,
                                                const std::string& secondAddress = "", const std::string& backup = "",
                                                const std::string& backupSecondAddress = "")
{
    gateway_test::Environment environment(
        scenario, "",
        backup.empty() ? "" : "<BackupServerList><HostAddress>" + backup + "</HostAddress></BackupServerList>");
    CExecutionContext* context = nullptr;
    EXPECT_EQ(CExecutionContext::CreateMultitonInstance(context, CExecutionContext::CONNECT_MGR), 0);
    {
        gateway_test::RecordingHost host;
        gateway_test::AnsweringAgent agent;
        gateway_test::InstantClock clock;
        agent.answer.valid = true;
        agent.answer.connectContinue = true;
        agent.answer.primaryHostIPAddress = "127.0.0.1";
        agent.answer.secondaryHostIPAddress = secondAddress;
        if (!backup.empty())
        {
            agent.addresses[backup] = "127.0.0.2";
            agent.secondAddresses[backup] = backupSecondAddress;
        }
        ConnectMgr manager(host, agent, &clock);
        host.onPrompt = [&manager, &onPrompt](ConnectPromptInfo& prompt) { onPrompt(manager, prompt); };
        // The agent reports the tunnel up at once.
        agent.onStartParams = [&manager] { EXPECT_EQ(manager.activateTunnelInitiationCompletionEvent(), 0); };
        static_cast<void>(manager.connectRequest("gw", false, true));
    }
    if (context != nullptr)
    {
        context->releaseInstance();
    }
    return environment.requests();
}

std::vector<std::string> connectThrough(const std::vector<std::string>& replies,
                                        const std::function<void(ConnectMgr&, ConnectPromptInfo&)>& onPrompt)
{
    return connectThroughScenario(gateway_test::scenario(xmlReplies(replies)), onPrompt);
}

TEST(DialogueAnswers, HiddenInputsGoAlongButNeverReplaceAnAnswer)
{
    gateway_test::inNamespace(
        []
        {
            const std::string hidden = R"(<input type="hidden" name="username" value="intruder"/>)"
                                       R"(<input type="hidden" name="csrf" value="tok123"/>)";
            bool answered = false;
            // The refused form that comes back is left unanswered.
            const std::vector<std::string> seen =
                connectThrough({form("", hidden), form(R"(<error id="51">Login failed.</error>)", hidden)},
                               [&answered](ConnectMgr& manager, ConnectPromptInfo& prompt)
                               {
                                   if (answered)
                                   {
                                       return;
                                   }
                                   answered = true;
                                   static_cast<void>(prompt.getPromptEntry("username")->setValue("alice"));
                                   static_cast<void>(prompt.getPromptEntry("password")->setValue("secret"));
                                   manager.sendResponse(prompt);
                               });

            ASSERT_EQ(seen.size(), 2u);
            EXPECT_THAT(seen[1], AllOf(HasSubstr("<username>alice</username>"), HasSubstr("<csrf>tok123</csrf>"),
                                       Not(HasSubstr("intruder"))));
            // The answers are listed by name.
            EXPECT_LT(seen[1].find("<csrf>"), seen[1].find("<password>"));
            EXPECT_LT(seen[1].find("<password>"), seen[1].find("<username>"));
        });
}

// The plain dialect: a form, then a next-token page that asks for "password"
// again. Each page is posted with its own answer, and an answer is not kept
// once its request went.
TEST(DialogueAnswers, EachPageIsPostedWithItsOwnAnswer)
{
    gateway_test::inNamespace(
        []
        {
            std::vector<bool> heldAnswers;
            const std::vector<std::string> seen = connectThroughScenario(
                VQC_PEERS_DIR "/profiles/plain_two_password_pages.json",
                [&heldAnswers](ConnectMgr& manager, ConnectPromptInfo& prompt)
                {
                    heldAnswers.push_back(manager.getConnectIfcData().hasCredentials());
                    if (PromptEntry* user = prompt.getPromptEntry("username"); user != nullptr)
                    {
                        static_cast<void>(user->setValue("alice"));
                    }
                    static_cast<void>(prompt.getPromptEntry("password")
                                          ->setValue(heldAnswers.size() == 1 ? "first-secret" : "second-token"));
                    manager.sendResponse(prompt);
                });

            EXPECT_THAT(heldAnswers, testing::ElementsAre(false, false));
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_THAT(seen[1], AllOf(HasSubstr("password=first-secret"), HasSubstr("username=alice")));
            EXPECT_THAT(seen[2], AllOf(HasSubstr("password=second-token"), Not(HasSubstr("first-secret")),
                                       Not(HasSubstr("username"))));
        });
}

// A new password whose confirmation differs is refused before anything is sent:
// the form is shown again and the attempt goes on with the next answer.
TEST(DialogueAnswers, RefusedNewPasswordShowsTheFormAgain)
{
    gateway_test::inNamespace(
        []
        {
            const std::string newPassword =
                R"(<config-auth client="vpn" type="auth-request"><auth id="password_new"><form>)"
                R"(<input type="password" name="new_password" label="New Password:"/>)"
                R"(<input type="password" name="verify_password" label="Verify Password:"/></form></auth></config-auth>)";
            int shown = 0;
            const std::vector<std::string> seen = connectThrough(
                {newPassword, form(R"(<error id="51">Login failed.</error>)", "")},
                [&shown](ConnectMgr& manager, ConnectPromptInfo& prompt)
                {
                    if (++shown > 2)
                    {
                        return;
                    }
                    static_cast<void>(prompt.getPromptEntry("new_password")->setValue("n3w-pw"));
                    static_cast<void>(
                        prompt.getPromptEntry("verify_password")->setValue(shown == 1 ? "n3w-pv" : "n3w-pw"));
                    manager.sendResponse(prompt);
                });

            EXPECT_EQ(shown, 3);
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_THAT(seen[1], AllOf(HasSubstr("<password>n3w-pw</password>"), Not(HasSubstr("n3w-pv"))));
        });
}

// A further page of the gateway after the answers, and the user who answers the
// logon form with alice's password and leaves the further page; held gets the
// aggregate-authentication document the attempt holds as each page is shown.
const char kFurtherForm[] = R"(<config-auth client="vpn" type="auth-request"><auth id="next"><form>)"
                            R"(<input type="password" name="answer" label="Next code:"/></form></auth></config-auth>)";

std::function<void(ConnectMgr&, ConnectPromptInfo&)> answerTheLogonFormOnly(std::vector<std::string>& held)
{
    return [&held](ConnectMgr& manager, ConnectPromptInfo& prompt)
    {
        held.push_back(manager.getConnectIfcData().getAggAuthRequest());
        if (held.size() > 1)
        {
            return;
        }
        static_cast<void>(prompt.getPromptEntry("username")->setValue("alice"));
        static_cast<void>(prompt.getPromptEntry("password")->setValue("s3cret-pw"));
        manager.sendResponse(prompt);
    };
}

// The gateway's first address goes away once it sent the logon form (and closed
// its connection): the answers cannot reach it and go, as they were, to its
// second address, which answers with a further form. Once the answers went, the
// attempt holds the password no more (nor does the conversation's transport: see
// AnswersRequest in ConnectIfcConversationTest.cpp).
TEST(DialogueAnswers, RetryOnTheSecondAddressThenAFurtherFormLeavesNoPassword)
{
    gateway_test::inNamespace(
        []
        {
            std::string closing = xmlReplies({form("", "")});
            closing.insert(closing.find(R"("X-Aggregate-Auth")"), R"("Connection":"close",)");
            const std::string listeners =
                R"({"host":"gateway.test","listeners":[)"
                R"({"name":"first","address":"127.0.0.1","port":443,"connections":1,"responses":)" +
                closing + R"(},{"name":"second","address":"127.0.0.2","port":443,"responses":)" +
                xmlReplies({kFurtherForm}) + "}]}";
            std::vector<std::string> held;
            const std::vector<std::string> seen =
                connectThroughScenario(listeners, answerTheLogonFormOnly(held), "127.0.0.2");

            ASSERT_EQ(held.size(), 2u);
            EXPECT_THAT(held[1], Not(HasSubstr("s3cret-pw")));
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_THAT(seen[0], AllOf(HasSubstr(R"("listener": "first")"), HasSubstr(R"(type=\"init\")")));
            EXPECT_THAT(seen[1],
                        AllOf(HasSubstr(R"("listener": "second")"), HasSubstr(R"(type=\"auth-reply\")"),
                              HasSubstr("<username>alice</username>"), HasSubstr("<password>s3cret-pw</password>")));
        });
}

// The gateway at 127.0.0.1 and its backup host at 127.0.0.2 (and, with replies
// there, at its second address 127.0.0.3), speaking the aggregate-authentication
// dialogue or the older form dialogue; each reply closes its connection, so every
// request goes on a new one. A reply is a page (a form, or the further page that
// ends the run unanswered) or a raw action.
struct HostPagesCase
{
    const char* name;
    bool aggregateAuth;
    const char* gatewaySettings; // more of the gateway's listener
    std::vector<std::string> gatewayReplies;
    std::vector<std::string> backupReplies;
    // Each request the gateway and its backup host saw: listener, method, and the
    // password it carries ("" none).
    std::vector<std::vector<std::string>> requests;
    const char* backupSettings = ""; // more of the backup host's listener
    std::vector<std::string> backupSecondReplies = {};
};

void PrintTo(const HostPagesCase& c, std::ostream* out)
{
    *out << c.name;
}

class AnswersPerHost : public testing::TestWithParam<HostPagesCase>
{
};

const char kLogonForm[] = "logon";
const char kFurtherPage[] = "further";
const char kNoReply[] = R"({"action":"close"})";
// The password the user gives to the first logon form, the second and the third.
const std::vector<std::string> kPasswords = {"first-pw", "second-pw", "third-pw"};

std::string pages(const std::vector<std::string>& replies, bool aggregateAuth)
{
    std::string list;
    for (const std::string& reply : replies)
    {
        std::string page = reply;
        if (reply == kLogonForm)
        {
            page = aggregateAuth ? form("", "")
                                 : R"(<?xml version="1.0" encoding="UTF-8"?><auth id="main"><form method="post" )"
                                   R"(action="/"><input type="text" name="username"/><input type="password" )"
                                   R"(name="password"/></form></auth>)";
        }
        else if (reply == kFurtherPage)
        {
            page = aggregateAuth ? kFurtherForm
                                 : R"(<?xml version="1.0" encoding="UTF-8"?><auth id="next"><form method="post" )"
                                   R"(action="/"><input type="password" name="answer"/></form></auth>)";
        }
        if (page.front() != '{')
        {
            page = R"({"status":200,"headers":{"Content-Type":"text/xml","Connection":"close",)" +
                   std::string(aggregateAuth ? R"("X-Aggregate-Auth":"1")" : R"("X-Quilvane-Version":"1")") +
                   R"(},"body":")" + gateway_test::jsonText(page) + R"("})";
        }
        list += (list.empty() ? "" : ",") + page;
    }
    return "[" + list + "]";
}

// Each logon form, the gateway's or the backup host's, is answered with the next
// password; the further page is left. As each page is shown the attempt holds no
// answer of an earlier one.
TEST_P(AnswersPerHost, EachHostGetsThePasswordOnlyInAnswerToItsOwnForm)
{
    const HostPagesCase c = GetParam();
    gateway_test::inNamespace(
        [&c]
        {
            std::string listeners =
                R"({"host":"gateway.test","names":["other.test"],"listeners":[)"
                R"({"name":"gateway","address":"127.0.0.1","port":443,)" +
                std::string(c.gatewaySettings) + R"("responses":)" + pages(c.gatewayReplies, c.aggregateAuth) +
                R"(},{"name":"backup","address":"127.0.0.2","port":443,)" + std::string(c.backupSettings) +
                R"("responses":)" + pages(c.backupReplies, c.aggregateAuth) + "}";
            const bool backupHasASecondAddress = !c.backupSecondReplies.empty();
            if (backupHasASecondAddress)
            {
                listeners += R"(,{"name":"backup-second","address":"127.0.0.3","port":443,"responses":)" +
                             pages(c.backupSecondReplies, c.aggregateAuth) + "}";
            }
            listeners += "]}";
            std::size_t answered = 0;
            const std::vector<std::string> seen = connectThroughScenario(
                listeners,
                [&answered](ConnectMgr& manager, ConnectPromptInfo& prompt)
                {
                    EXPECT_FALSE(manager.getConnectIfcData().hasCredentials());
                    for (const std::string& password : kPasswords)
                    {
                        EXPECT_THAT(manager.getConnectIfcData().getAggAuthRequest(), Not(HasSubstr(password)));
                    }
                    if (prompt.getPromptEntry("username") == nullptr || answered == kPasswords.size())
                    {
                        return;
                    }
                    static_cast<void>(prompt.getPromptEntry("username")->setValue("alice"));
                    static_cast<void>(prompt.getPromptEntry("password")->setValue(kPasswords[answered++]));
                    manager.sendResponse(prompt);
                },
                "", "other.test", backupHasASecondAddress ? "127.0.0.3" : "");

            ASSERT_EQ(seen.size(), c.requests.size());
            for (std::size_t at = 0; at < seen.size(); ++at)
            {
                const std::vector<std::string>& expected = c.requests[at];
                EXPECT_THAT(seen[at], AllOf(HasSubstr(R"("listener": ")" + expected[0] + "\""),
                                            HasSubstr(R"("method": ")" + expected[1] + "\"")))
                    << "request " << at;
                for (const std::string& password : kPasswords)
                {
                    EXPECT_EQ(seen[at].find(password) != std::string::npos, password == expected[2])
                        << "request " << at << " and " << password << ": " << seen[at];
                }
            }
        });
}

// The gateway closes the connection without a reply each time the answers are
// posted: the new connection fetches the form with a GET, and the form is
// answered again; it closes without a reply to the second GET too, and the
// attempt moves to the backup host.
const std::vector<std::string> kClosesOnTheAnswers = {kLogonForm, kNoReply, kLogonForm, kNoReply, kNoReply};
const std::vector<std::vector<std::string>> kRequestsWhenClosedOnTheAnswers = {
    {"gateway", "POST", ""},          {"gateway", "POST", "first-pw"}, {"gateway", "GET", ""},
    {"gateway", "POST", "second-pw"}, {"gateway", "GET", ""},          {"backup", "GET", ""},
    {"backup", "POST", "third-pw"}};

INSTANTIATE_TEST_SUITE_P(
    Dialogues, AnswersPerHost,
    testing::Values(HostPagesCase{"AggregateAuthenticationClosesOnTheAnswers",
                                  true,
                                  "",
                                  kClosesOnTheAnswers,
                                  {kLogonForm, kFurtherPage},
                                  kRequestsWhenClosedOnTheAnswers},
                    HostPagesCase{"FormDialogueClosesOnTheAnswers",
                                  false,
                                  "",
                                  kClosesOnTheAnswers,
                                  {kLogonForm, kFurtherPage},
                                  kRequestsWhenClosedOnTheAnswers},
                    // The gateway goes away once it sent its form: the answers
                    // never reach it, and the backup host asks for its own.
                    HostPagesCase{"FormDialogueAnswersNeverReachTheGateway",
                                  false,
                                  R"("connections":1,)",
                                  {kLogonForm},
                                  {kLogonForm, kFurtherPage},
                                  {{"gateway", "POST", ""}, {"backup", "GET", ""}, {"backup", "POST", "second-pw"}}},
                    // The gateway closes the connection without a reply: the
                    // attempt moves to the backup host, whose first address goes
                    // away once it sent its form. The answers go again, as they
                    // were, to its second address, which asks for a password
                    // again: that form's own answer goes, and no earlier one.
                    HostPagesCase{"FormDialogueRetriedOnTheBackupHostsSecondAddress",
                                  false,
                                  "",
                                  {kNoReply},
                                  {kLogonForm},
                                  {{"gateway", "POST", ""},
                                   {"gateway", "GET", ""},
                                   {"backup", "GET", ""},
                                   {"backup-second", "POST", "first-pw"},
                                   {"backup-second", "POST", "second-pw"}},
                                  R"("connections":1,)",
                                  {kLogonForm, kFurtherPage}}),
    [](const testing::TestParamInfo<HostPagesCase>& info) { return std::string(info.param.name); });

TEST(DialogueLogout, GoesToTheGatewayWithItsReason)
{
    gateway_test::inNamespace(
        []
        {
            long status = -1;
            // Instead of answering the form, the user's side ends the session.
            const std::vector<std::string> seen = connectThrough(
                {form("", "")},
                [&status](ConnectMgr& manager, ConnectPromptInfo&)
                {
                    // The logout over the manager's context, with the services it
                    // goes through; on the SSL road it reaches neither the agent
                    // model nor the token manager, which get stand-ins here.
                    AttemptContext& context = manager.context();
                    gateway_test::AnsweringAgent agent;
                    gateway_test::RecordingHost host;
                    GatewayLink link(context, agent);
                    SsoSession ssoSession(context);
                    TokenPages tokenPages(context, host);
                    IpsecRelay relay(context, manager.agentReplies());
                    Teardown teardown(context, agent, manager.agentReplies(), tokenPages, ssoSession, link, relay);
                    status = teardown.sendAggAuthLogout("Local CA in use.");
                });

            EXPECT_EQ(status, 0);
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_THAT(seen[1], AllOf(HasSubstr(R"(type=\"logout\")"), HasSubstr("Local CA in use.")));
        });
}
} // namespace
