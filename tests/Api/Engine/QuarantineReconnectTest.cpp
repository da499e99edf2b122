// The reconnect out of quarantine through the real engine, inside a private
// namespace: a graphical application in the event model answers the HTTPS test
// gateway's form, the agent stand-in (Always On) brings the tunnel up in
// quarantine, the application answers the remediation prompt with "Reconnect",
// and the engine disconnects and connects again once the agent reports the
// quarantined session ended.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Model/PromptEntry.h"
#include "EventDrivenApp.h"
#include "FullCapabilityAttach.h"
#include "GatewayReplies.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"

using testing::Contains;

namespace
{
using vqc_test::xmlReply;

const std::string kForm = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                          R"(<input type="text" name="username" label="Username:"/>)"
                          R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";
const std::string kComplete =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N-T0KEN</session-token><auth id="success"/>)"
    R"(<config client="vpn" type="private"><vpn-base-config><server-cert-hash>{sha1:good}</server-cert-hash>)"
    R"(</vpn-base-config></config></config-auth>)";

// A graphical application that answers the gateway's form, and the remediation
// prompt of a quarantined session with its submit button once it has seen it.
class RemediatingApp : public EventDrivenApp
{
public:
    void UserPromptCB(ConnectPromptInfo& prompt) override
    {
        RecordingApp::UserPromptCB(prompt);
        PromptEntry* user = prompt.getPromptEntry(PromptEntry::Username);
        PromptEntry* password = prompt.getPromptEntry(PromptEntry::Password);
        if (user != nullptr && password != nullptr)
        {
            user->setValue("alice");
            password->setValue("s3cret-pw");
            m_submit = true;
        }
        else if (prompt.getConnectPromptType() == ConnectPromptType_StateAndHost &&
                 prompt.getSubmitButtonName() == "Reconnect" && !m_remediated)
        {
            m_remediated = true;
            m_submit = true;
        }
    }
    void NoticeCB(const std::string& notice, MessageType type, bool sensitive) override
    {
        RecordingApp::NoticeCB(notice, type, sensitive);
        m_reconnecting = m_reconnecting || notice == "Reconnecting...";
    }
    void StateCB(VPNState state, VPNSubState subState, std::string text) override
    {
        RecordingApp::StateCB(state, subState, text);
        m_connected = state == CONNECTED && (m_connected || !m_remediated || m_reconnecting);
    }

    // Delivers callbacks until the tunnel is up (again, after the reconnect when
    // reconnected is set), submitting what was answered once its delivery is
    // over (the event manager holds its queue while it delivers).
    bool processUntilConnected(bool reconnected, std::chrono::seconds limit)
    {
        return processUntil([this, reconnected] { return m_connected && (!reconnected || m_reconnecting); }, limit,
                            [this]
                            {
                                if (m_submit)
                                {
                                    m_submit = false;
                                    UserSubmit();
                                }
                            });
    }

private:
    bool m_submit = false;
    bool m_remediated = false;
    bool m_reconnecting = false;
    bool m_connected = false;
};

int countOf(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&text](const std::string& line) { return line.find(text) != std::string::npos; }));
}

TEST(QuarantineReconnect, ReconnectAnswerConnectsAgainAfterTheDisconnect)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile("/opt/varek/qorvelclient/vpn/profile/gateway.xml", vqc_test::gatewayProfile(""));
    // The session goes to the agent with the start parameters.
    ns.writeFile("/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
                 "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
    const vqc_test::RunResult result = ns.runFunction(
        []
        {
            const std::string scenario =
                R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
                R"("tls":{"cert":"good"},"cycle":true,"responses":[)" +
                xmlReply(kForm) + "," + xmlReply(kComplete) + "]}]}";
            vqc_test::PythonPeer gateway("gateway_standin.py",
                                         {"--scenario", scenario, "--workdir", "/opt/gateway", "--trust-dir",
                                          "/opt/.varek/certificates/ca", "--announce-port", "--max-seconds", "40"});
            EXPECT_NE(gateway.port(), 0);
            // Every session the agent brings up is quarantined, under Always On; it
            // names the gateway the attempt contacted.
            vqc_test::PythonPeer agent(
                "agent_standin.py",
                {"--max-seconds", "40", "--set",
                 R"({"policy":{"always_on":true},"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],)"
                 R"("tunnel":"up","session_info":{"quarantine":1,"always_on":1,"sg_host":"gateway.test",)"
                 R"("friendly_host":"gateway.test"}})"});
            EXPECT_TRUE(agent.started());
            static_cast<void>(agent.port());
            {
                RemediatingApp app;
                EXPECT_TRUE(attachWithFullCapabilities(app, ClientType_GUI));
                EXPECT_TRUE(app.connect("gateway.test"));
                EXPECT_TRUE(app.processUntilConnected(false, std::chrono::seconds(20)));
                EXPECT_TRUE(app.processUntilConnected(true, std::chrono::seconds(20)));
                const std::vector<std::string> events = app.events();
                EXPECT_THAT(events, Contains("prompt To attempt a normal connection, select Reconnect."));
                EXPECT_EQ(countOf(events, "notice Reconnecting..."), 1);
                app.detach();
            }
            int startParams = 0;
            int disconnects = 0;
            for (const std::string& line : agent.lines())
            {
                startParams += line.find(R"("event": "start_params")") != std::string::npos ? 1 : 0;
                disconnects += line.find(R"("id": 11, "event": "command")") != std::string::npos ? 1 : 0;
            }
            EXPECT_EQ(startParams, 2);
            EXPECT_EQ(disconnects, 1);
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(60));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}
} // namespace
