// The OnConnect script on the connect road, through the real engine, inside a
// private namespace: an application in the event model answers the HTTPS test
// gateway's form, the agent stand-in brings the tunnel up, and the script found in
// the script folder reports to the test through a FIFO once the tunnel initiation
// has told the scripting manager that the connection's preferences are loaded.
// The start parameters show which profile the agent is told to use: none when
// the gateway names none, the local one when the gateway's custom attributes
// ask for it.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Model/PromptEntry.h"
#include "EventDrivenApp.h"
#include "FullCapabilityAttach.h"
#include "GatewayReplies.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"

using testing::HasSubstr;

namespace
{
const std::string kScriptDir = "/opt/varek/qorvelclient/vpn/script";
const char kProfile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkProfile>
  <ClientInitialization><EnableScripting>true</EnableScripting></ClientInitialization>
  <ServerList><HostEntry><HostName>Corp</HostName><HostAddress>gateway.test</HostAddress></HostEntry></ServerList>
</KestrelinkProfile>
)";

using vqc_test::jsonEscaped;
using vqc_test::xmlReply;

const std::string kForm = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                          R"(<input type="text" name="username" label="Username:"/>)"
                          R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";

// The session cookie and a configuration with the gateway's certificate and the
// given custom attributes.
std::string complete(const std::string& customAttributes)
{
    return R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N-T0KEN</session-token>)"
           R"(<auth id="success"/><config client="vpn" type="private"><vpn-base-config>)"
           R"(<server-cert-hash>{sha1:good}</server-cert-hash></vpn-base-config>)"
           R"(<opaque is-for="vpn-client"><custom-attr>)" +
           customAttributes + "</custom-attr></opaque></config></config-auth>";
}

// An application that answers the gateway's form with the command-line client's
// answers and processes the callbacks the engine announces until the tunnel is up.
class ConnectingApp : public EventDrivenApp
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
            m_answered = true;
        }
    }
    void StateCB(VPNState state, VPNSubState subState, std::string text) override
    {
        RecordingApp::StateCB(state, subState, text);
        m_connected = m_connected || state == CONNECTED;
    }

    bool processUntilConnected(std::chrono::seconds limit)
    {
        // Submitted once the callbacks are delivered: the event manager holds its
        // queue while it delivers them.
        return processUntil([this] { return m_connected; }, limit,
                            [this]
                            {
                                if (m_answered)
                                {
                                    m_answered = false;
                                    UserSubmit();
                                }
                            });
    }

private:
    bool m_answered = false;
    bool m_connected = false;
};

struct ScriptCase
{
    const char* name;
    const char* customAttributes;
    const char* profileSent; // in the start parameters
};

void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConnectScriptTest : public testing::TestWithParam<ScriptCase>
{
};

TEST_P(ConnectScriptTest, OnConnectRunsOnceTheTunnelIsUp)
{
    const ScriptCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    const std::string fifo = ns.home() + "/scripts.fifo";
    ns.writeFile("/opt/varek/qorvelclient/vpn/profile/corp.xml", kProfile);
    // The session goes to the agent with the start parameters: the local policy
    // skips the downloader.
    ns.writeFile("/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
                 "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
    ns.writeFile(kScriptDir + "/OnConnect.sh", "#!/bin/sh\necho OnConnect > " + fifo + "\n", 0755);
    const vqc_test::RunResult result = ns.runFunction(
        [&c, &fifo]
        {
            EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            FILE* reports = fopen(fifo.c_str(), "r+");
            EXPECT_NE(reports, nullptr);
            const std::string scenario =
                R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
                R"("tls":{"cert":"good"},"responses":[)" +
                xmlReply(kForm) + "," + xmlReply(complete(c.customAttributes)) + "]}]}";
            vqc_test::PythonPeer gateway("gateway_standin.py",
                                         {"--scenario", scenario, "--workdir", "/opt/gateway", "--trust-dir",
                                          "/opt/.varek/certificates/ca", "--announce-port", "--max-seconds", "30"});
            EXPECT_NE(gateway.port(), 0);
            vqc_test::PythonPeer agent(
                "agent_standin.py",
                {"--max-seconds", "30", "--set",
                 R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"tunnel":"up"})"});
            EXPECT_TRUE(agent.started());
            static_cast<void>(agent.port());
            {
                ConnectingApp app;
                EXPECT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
                EXPECT_TRUE(app.connect("gateway.test"));
                EXPECT_TRUE(app.processUntilConnected(std::chrono::seconds(20)));
                char line[64] = {};
                EXPECT_NE(fgets(line, sizeof line, reports), nullptr);
                EXPECT_STREQ(line, "OnConnect\n");
                app.detach();
            }
            fclose(reports);
            std::string events;
            for (const std::string& line : agent.lines())
            {
                events += line + "\n";
            }
            EXPECT_THAT(events, HasSubstr(std::string(R"("profile": ")") + c.profileSent + R"(", "invoked_by": "tc")"))
                << events;
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(40));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(Gateways, ConnectScriptTest,
                         testing::Values(ScriptCase{"GatewayNamesNoProfile", "", ""},
                                         ScriptCase{"GatewayAsksForTheLocalProfile",
                                                    "<UseLocalProfileAsAlternative>true</UseLocalProfileAsAlternative>",
                                                    "corp.xml"}),
                         [](const testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });
} // namespace
