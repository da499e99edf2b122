// A single-sign-on token that the application marks as encoded is decoded by the
// agent before it goes to the gateway. Through the real engine, inside a private
// namespace: the HTTPS test gateway asks for a login in an embedded browser, a
// graphical application fills the token, the agent stand-in decodes it (Base64)
// or fails to, and the gateway's requests show which token it was sent.

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Model/PromptEntry.h"
#include "EventDrivenApp.h"
#include "FullCapabilityAttach.h"
#include "GatewayReplies.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string kGatewayEvents = "/opt/gateway-events";
const char kProfile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkProfile>
  <ServerList><HostEntry><HostName>Corp</HostName><HostAddress>gateway.test</HostAddress></HostEntry></ServerList>
</KestrelinkProfile>
)";

const std::string kSsoForm =
    R"(<config-auth client="vpn" type="auth-request"><auth id="main">)"
    R"(<sso-v2-login>https://idp.test/login</sso-v2-login><sso-v2-login-final>https://gateway.test/done</sso-v2-login-final>)"
    R"(<sso-v2-token-cookie-name>tok</sso-v2-token-cookie-name>)"
    R"(<form><input type="sso" name="sso-token" label="SSO Token:"/></form></auth></config-auth>)";
const std::string kComplete =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N-T0KEN</session-token><auth id="success"/>)"
    R"(<config client="vpn" type="private"><vpn-base-config><server-cert-hash>{sha1:good}</server-cert-hash>)"
    "</vpn-base-config></config></config-auth>";

// "decoded-sso-token" in Base64, as the agent stand-in decodes it.
const std::string kEncoded = "ZGVjb2RlZC1zc28tdG9rZW4=";
const std::string kDecoded = "decoded-sso-token";

// What the application does with the login prompt's token entry.
using Fill = std::function<void(ConnectPromptInfo&)>;

Fill token(const std::string& value, bool encoded)
{
    return [value, encoded](ConnectPromptInfo& prompt)
    {
        PromptEntry* entry = prompt.getFirstPromptEntryOfType(Prompt_SSO);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->setValue(value));
        PromptEntryBase::SingleAttributes attributes = entry->getSingleAttributes();
        attributes.m_ssoTokenEncoded = encoded;
        entry->setSingleAttributes(attributes);
    };
}

// A graphical application that answers the embedded-browser login once and
// processes the announced callbacks until the tunnel is up.
class SsoApp : public EventDrivenApp
{
public:
    explicit SsoApp(Fill fill) : m_fill(std::move(fill)) {}

    void UserPromptCB(ConnectPromptInfo& prompt) override
    {
        RecordingApp::UserPromptCB(prompt);
        if (prompt.getConnectPromptType() == ConnectPromptType_SsoEmbeddedBrowser && !m_answered)
        {
            m_fill(prompt);
            m_answered = true;
            m_submit = true;
        }
    }
    void StateCB(VPNState state, VPNSubState subState, std::string text) override
    {
        RecordingApp::StateCB(state, subState, text);
        m_connected = m_connected || state == CONNECTED;
    }

    bool processUntilConnected(std::chrono::seconds limit)
    {
        return processUntil([this] { return m_connected; }, limit, [this] { submitWhenAnswered(); });
    }
    bool processUntilSubmitted(std::chrono::seconds limit)
    {
        return processUntil([this] { return m_submitted; }, limit, [this] { submitWhenAnswered(); });
    }

private:
    // Submitted once the callbacks are delivered: the event manager holds its queue
    // while it delivers them.
    void submitWhenAnswered()
    {
        if (m_submit)
        {
            m_submit = false;
            UserSubmit();
            m_submitted = true;
        }
    }

    Fill m_fill;
    bool m_answered = false;
    bool m_submit = false;
    bool m_submitted = false;
    bool m_connected = false;
};

struct DecodeCase
{
    const char* name;
    Fill fill;
    // The agent stand-in's answer to the decode request.
    const char* agentAnswer;
    // The token text the gateway gets, or null for none.
    const char* sent;
    // Whether the agent is asked to decode.
    bool askedToDecode;
    // A line the engine logs for the case, or null.
    const char* logged;
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The gateway's scenario: the embedded-browser login, then the session.
std::string gatewayScenario()
{
    return R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
           R"("tls":{"cert":"good"},"responses":[)" +
           vqc_test::xmlReply(kSsoForm) + "," + vqc_test::xmlReply(kComplete) + "]}]}";
}

void writeSetup(vqc_test::PrivateNamespace& ns)
{
    ns.writeFile("/opt/varek/qorvelclient/vpn/profile/corp.xml", kProfile);
    // The session goes to the agent with the start parameters: the local policy
    // skips the downloader.
    ns.writeFile("/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
                 "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
}

bool attachAndConnect(SsoApp& app)
{
    return attachWithFullCapabilities(app, ClientType_GUI) && app.connect("gateway.test");
}

class SsoTokenDecodeTest : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(SsoTokenDecodeTest, GatewayGetsTheTokenAsTheAgentDecodedIt)
{
    const DecodeCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    writeSetup(ns);
    const vqc_test::RunResult result = ns.runFunction(
        [&c]
        {
            vqc_test::PythonPeer gateway("gateway_standin.py",
                                         {"--scenario", gatewayScenario(), "--workdir", "/opt/gateway", "--events",
                                          kGatewayEvents, "--trust-dir", "/opt/.varek/certificates/ca",
                                          "--announce-port", "--max-seconds", "30"});
            EXPECT_NE(gateway.port(), 0);
            vqc_test::PythonPeer agent("agent_standin.py",
                                       {"--max-seconds", "30", "--set",
                                        std::string(R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],)"
                                                    R"("tunnel":"up","sso_token":")") +
                                            c.agentAnswer + R"("})"});
            EXPECT_TRUE(agent.started());
            static_cast<void>(agent.port());
            vqc_test::LogCapture log;
            {
                SsoApp app(c.fill);
                EXPECT_TRUE(attachAndConnect(app));
                EXPECT_TRUE(app.processUntilConnected(std::chrono::seconds(20)));
                app.detach();
            }

            const std::string requests = readAll(kGatewayEvents);
            if (c.sent != nullptr)
            {
                EXPECT_THAT(requests, HasSubstr(std::string(">") + c.sent + "<")) << requests;
            }
            if (c.sent == nullptr || c.sent != kEncoded)
            {
                EXPECT_THAT(requests, Not(HasSubstr(kEncoded)));
            }
            std::string decodeRequests;
            for (const std::string& line : agent.lines())
            {
                if (line.find(R"("event": "sso_token")") != std::string::npos)
                {
                    decodeRequests += line + "\n";
                }
            }
            if (c.askedToDecode)
            {
                // The encoded token as the application gave it, in the user tunnel's scope.
                EXPECT_THAT(decodeRequests, HasSubstr(R"("encoded": ")" + kEncoded + R"(", "scope": 0)"));
            }
            else
            {
                EXPECT_EQ(decodeRequests, "");
            }
            if (c.logged != nullptr)
            {
                EXPECT_EQ(log.count(c.logged), 1u) << testing::PrintToString(log.lines());
            }
            // Neither form of the token is logged.
            EXPECT_EQ(log.count(kEncoded), 0u);
            EXPECT_EQ(log.count(kDecoded), 0u);
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(40));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, SsoTokenDecodeTest,
    testing::Values(
        DecodeCase{"Encoded", token(kEncoded, true), "base64", kDecoded.c_str(), true, nullptr},
        DecodeCase{"NotMarkedEncoded", token(kEncoded, false), "base64", kEncoded.c_str(), false, nullptr},
        DecodeCase{"EmptyValue", token("", true), "base64", nullptr, false, "Unexpected null SSO token value"},
        DecodeCase{"NoTokenEntry", [](ConnectPromptInfo& prompt) { prompt.removeMatchingPromptEntry(Prompt_SSO); },
                   "base64", nullptr, false, "Unexpected null SSO entry"},
        // A failed decoding leaves the token as it was.
        DecodeCase{"AgentAnswersEmpty", token(kEncoded, true), "empty", kEncoded.c_str(), true,
                   "Unexpected empty token"},
        DecodeCase{"AgentAnswersWithoutToken", token(kEncoded, true), "missing", kEncoded.c_str(), true,
                   "CNotifyAgentPreTunnelTlv::GetDecodedSSOToken"},
        // The wait for the agent ends after its limit.
        DecodeCase{"AgentSilent", token(kEncoded, true), "silent", kEncoded.c_str(), true,
                   "No single-sign-on token answer from the agent"}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(SsoTokenDecodeDetachTest, DetachEndsTheWaitForTheAgentsAnswer)
{
    vqc_test::PrivateNamespace ns;
    writeSetup(ns);
    const vqc_test::RunResult result = ns.runFunction(
        []
        {
            vqc_test::PythonPeer gateway("gateway_standin.py",
                                         {"--scenario", gatewayScenario(), "--workdir", "/opt/gateway", "--trust-dir",
                                          "/opt/.varek/certificates/ca", "--announce-port", "--max-seconds", "30"});
            EXPECT_NE(gateway.port(), 0);
            // The stand-in leaves the decode request unanswered and ends once it was
            // handled: the application detaches then, while its submit still waits.
            vqc_test::PythonPeer agent(
                "agent_standin.py",
                {"--max-seconds", "30", "--exit-after-clients", "1", "--set",
                 R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"sso_token":"silent",)"
                 R"("close_after":[43]})"});
            EXPECT_TRUE(agent.started());
            static_cast<void>(agent.port());
            vqc_test::LogCapture log;
            {
                SsoApp app(token(kEncoded, true));
                EXPECT_TRUE(attachAndConnect(app));
                std::thread detacher(
                    [&agent, &app]
                    {
                        EXPECT_EQ(agent.waitForExit(), 0);
                        app.detach();
                    });
                EXPECT_TRUE(app.processUntilSubmitted(std::chrono::seconds(20)));
                detacher.join();
            }
            EXPECT_EQ(log.count("the single-sign-on token is not decoded"), 1u) << testing::PrintToString(log.lines());
            EXPECT_EQ(log.count("No single-sign-on token answer from the agent"), 0u);
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(40));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}
} // namespace
