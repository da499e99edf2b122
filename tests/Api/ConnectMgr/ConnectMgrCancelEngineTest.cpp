// A cancel that comes while the gateway is answering, through the real engine in
// the event model, with the HTTPS test gateway and the agent stand-in in a
// private mount and network namespace. The gateway holds its "complete" reply
// behind a named pipe until the application has answered the form and
// cancelled, so the reply is always read after the cancel: the session it grants
// is logged out, the agent hears that the attempt was cancelled, and no start
// parameters (no tunnel) follow.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Model/PromptEntry.h"
#include "EngineStandins.h"
#include "EventDrivenApp.h"
#include "GatewayReplies.h"
#include "PrivateNamespace.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace
{
const char kGate[] = "/opt/gateway-gate";

// The user: answers the form, then cancels the attempt at once, and only then
// lets the gateway answer.
class CancellingApp : public EventDrivenApp
{
public:
    void UserPromptCB(ConnectPromptInfo& prompt) override
    {
        RecordingApp::UserPromptCB(prompt);
        PromptEntry* password = prompt.getPromptEntry(PromptEntry::Password);
        if (password == nullptr || m_answered)
        {
            return;
        }
        m_answered = true;
        prompt.getPromptEntry(PromptEntry::Username)->setValue("alice");
        password->setValue("s3cret-pw");
        UserSubmit();
        cancel();
        // The gateway holds the reply to the answer until the gate is opened and
        // closed; opening waits until the gateway is at the gate.
        const int gate = open(kGate, O_WRONLY | O_CLOEXEC);
        EXPECT_GE(gate, 0);
        if (gate >= 0)
        {
            close(gate);
        }
    }

private:
    bool m_answered = false;
};

// Whether a DISCONNECTED state followed the event given.
bool endedAfter(const std::vector<std::string>& events, const std::string& event)
{
    const auto at = std::find(events.begin(), events.end(), event);
    return at != events.end() &&
           std::any_of(at, events.end(), [](const std::string& e) { return e.rfind("state 4 ", 0) == 0; });
}

TEST(CancelEngine, ACancelWhileTheGatewayAnswersStartsNoTunnel)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile("/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
                 "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
    ASSERT_EQ(mkfifo(ns.hostPath(kGate).c_str(), 0600), 0);
    const std::string form = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                             R"(<input type="text" name="username" label="Username:"/>)"
                             R"(<input type="password" name="password" label="Password:"/></form></auth>)"
                             R"(</config-auth>)";
    const std::string complete =
        R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N</session-token><auth id="success"/>)"
        R"(<config client="vpn" type="private"><vpn-base-config><server-cert-hash>{sha1:good}</server-cert-hash>)"
        R"(</vpn-base-config></config></config-auth>)";
    std::string held = vqc_test::xmlReply(complete);
    held.insert(1, std::string(R"("hold_until":")") + kGate + R"(",)");
    const std::string gatewayScenario =
        R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
        R"("tls":{"cert":"good","client_cert":"none"},"responses":[)" +
        vqc_test::xmlReply(form) + "," + held + R"(,{"status":200,"body":""}]}]})";
    const vqc_test::RunResult result = ns.runFunction(
        [&]
        {
            EngineStandins peers(ns, gatewayScenario,
                                 R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"tunnel":"up"})");
            if (!peers.ready())
            {
                return 1;
            }
            CancellingApp app;
            attachAndConnect(app, "gateway.test");
            // The cancel reports the attempt's end once the gateway and the agent
            // have heard of it.
            EXPECT_TRUE(
                app.processUntil([&] { return endedAfter(app.events(), "prompt "); }, std::chrono::seconds(30)));
            // The cancel's end has closed the request.
            EXPECT_FALSE(app.isConnectRequestActive());
            const std::vector<std::string> events = app.events();
            // The session the gateway granted is logged out before the attempt ends.
            EXPECT_THAT(ns.readFile(EngineStandins::kGatewayEvents),
                        HasSubstr("logout-reason>User canceled authentication.<"));
            app.detach();

            std::string agentEvents;
            for (const std::string& line : peers.agent.lines())
            {
                agentEvents += line + "\n";
            }
            EXPECT_THAT(agentEvents, Not(HasSubstr(R"("event": "start_params")"))) << agentEvents;
            // The notice of the cancelled attempt (NAPT_CONNECT_CANCELED).
            EXPECT_THAT(agentEvents, HasSubstr(R"("id": 32,)")) << agentEvents;
            EXPECT_THAT(events, Not(Contains(testing::StartsWith("state 1 "))));
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(60));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}
// The user: answers the form, and cancels instead of answering the banner that
// follows the logon.
class BannerCancellingApp : public EventDrivenApp
{
public:
    void UserPromptCB(ConnectPromptInfo& prompt) override
    {
        RecordingApp::UserPromptCB(prompt);
        PromptEntry* password = prompt.getPromptEntry(PromptEntry::Password);
        if (password == nullptr)
        {
            return;
        }
        prompt.getPromptEntry(PromptEntry::Username)->setValue("alice");
        password->setValue("s3cret-pw");
        UserSubmit();
    }
    void BannerCB(const std::string& banner) override
    {
        RecordingApp::BannerCB(banner);
        cancel();
    }
};

TEST(CancelEngine, ACancelWhileTheBannerWaitsForItsAnswerEndsTheAttempt)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile("/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
                 "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
    const std::string form = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                             R"(<input type="text" name="username" label="Username:"/>)"
                             R"(<input type="password" name="password" label="Password:"/></form></auth>)"
                             R"(</config-auth>)";
    const std::string complete =
        R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N</session-token>)"
        R"(<auth id="success"><banner>Authorized use only.</banner></auth>)"
        R"(<config client="vpn" type="private"><vpn-base-config><server-cert-hash>{sha1:good}</server-cert-hash>)"
        R"(</vpn-base-config></config></config-auth>)";
    const std::string gatewayScenario =
        R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
        R"("tls":{"cert":"good","client_cert":"none"},"responses":[)" +
        vqc_test::xmlReply(form) + "," + vqc_test::xmlReply(complete) + R"(,{"status":200,"body":""}]}]})";
    const vqc_test::RunResult result = ns.runFunction(
        [&]
        {
            EngineStandins peers(ns, gatewayScenario,
                                 R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"tunnel":"up"})");
            if (!peers.ready())
            {
                return 1;
            }
            BannerCancellingApp app;
            attachAndConnect(app, "gateway.test");
            // The banner's wait ends with the cancel: the attempt ends without a tunnel.
            EXPECT_TRUE(app.processUntil([&] { return endedAfter(app.events(), "banner Authorized use only."); },
                                         std::chrono::seconds(30)));
            EXPECT_FALSE(app.isConnectRequestActive());
            const std::vector<std::string> events = app.events();
            app.detach();

            std::string agentEvents;
            for (const std::string& line : peers.agent.lines())
            {
                agentEvents += line + "\n";
            }
            EXPECT_THAT(agentEvents, Not(HasSubstr(R"("event": "start_params")"))) << agentEvents;
            EXPECT_THAT(events, Not(Contains(testing::StartsWith("state 1 "))));
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(60));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}
} // namespace
