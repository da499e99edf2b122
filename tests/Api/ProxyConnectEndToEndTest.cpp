// Runs "example connect" through an authenticating proxy (tinyproxy with basic
// authentication, started by the HTTPS test gateway) that the agent stand-in names
// for the gateway, in a private mount and network namespace: the proxy's prompt is
// answered from the client's input and the request goes again on a new connection
// whose CONNECT carries the credentials, and the agent model keeps them, so that
// the agent's own request for that proxy's credentials is answered without a
// prompt; credentials the proxy refuses end the attempt, asked for once.

#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GatewayReplies.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string kAgentEvents = "/opt/standin-events";
const std::string kGatewayEvents = "/opt/gateway-events";
const std::string kInput = "/opt/client-input";
const std::string kHosts = "/opt/hosts";
const std::string kPrompt = "User Message: Please enter the requested proxy credentials.\n";

const std::string kForm = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                          R"(<input type="text" name="username" label="Username:"/>)"
                          R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";
// The configuration names the gateway's certificate by its SHA-1 fingerprint.
const std::string kComplete =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N-T0KEN</session-token><auth id="success"/>)"
    R"(<config client="vpn" type="private"><vpn-base-config><server-cert-hash>{sha1:good}</server-cert-hash>)"
    R"(</vpn-base-config></config></config-auth>)";

class ProxyConnectEndToEnd : public testing::Test
{
protected:
    // input is the command-line client's standard input; agentScenario, further
    // members of the agent stand-in's scenario.
    vqc_test::RunResult connect(const std::string& input, const std::string& agentScenario = "")
    {
        m_namespace.writeFile(
            "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
            "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
        m_namespace.writeFile(kInput, input);
        // The proxy resolves the gateway's name itself.
        m_namespace.writeFile(kHosts, "127.0.0.1 localhost\n127.0.0.1 gateway.test\n");
        const std::string scenario =
            R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
            R"("tls":{"cert":"good"},"responses":[)" +
            vqc_test::xmlReply(kForm) + "," + vqc_test::xmlReply(kComplete) +
            R"(]}],"proxy":{"user":"proxy-user","password":"proxy-pw","allow":["main"]}})";
        std::vector<std::string> argv = {"/bin/sh", "-c",
                                         "mount --bind " + kHosts + " /etc/hosts && exec \"$@\" < " + kInput, "sh"};
        const std::vector<std::string> gateway = vqc_test::PythonPeer::commandLine(
            "gateway_standin.py", {"--scenario", scenario, "--workdir", "/opt/gateway", "--events", kGatewayEvents,
                                   "--trust-dir", "/opt/.varek/certificates/ca", "--max-seconds", "60", "--"});
        argv.insert(argv.end(), gateway.begin(), gateway.end());
        const std::vector<std::string> agent = vqc_test::PythonPeer::commandLine(
            "with_standin.py",
            {"--set",
             R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1","proxy":"127.0.0.1:{proxy_port}"}],)"
             R"("tunnel":"up")" +
                 agentScenario + "}",
             "--events", kAgentEvents, "--max-seconds", "60", "--", EXAMPLE_PATH, "connect", "gateway.test", "alice",
             "s3cret-pw"});
        argv.insert(argv.end(), agent.begin(), agent.end());
        return m_namespace.run(argv, {}, std::chrono::seconds(90));
    }

    std::string gatewayEvents() const { return m_namespace.readFile(kGatewayEvents); }
    std::string agentEvents() const { return m_namespace.readFile(kAgentEvents); }

    vqc_test::PrivateNamespace m_namespace;
};

TEST_F(ProxyConnectEndToEnd, ProxyCredentialsFromTheInputOpenTheWayToTheGateway)
{
    vqc_test::RunResult result = connect("proxy-user\nproxy-pw\n");

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::size_t prompt = result.out.find(kPrompt);
    ASSERT_NE(prompt, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Current State (1): Connected", prompt), std::string::npos) << result.out;
    EXPECT_THAT(m_namespace.readFile("/opt/gateway/tinyproxy.log"),
                HasSubstr("Established connection to host \"gateway.test\""));
    // The gateway's dialogue went on through the proxy; the proxy's password went
    // to the proxy only.
    EXPECT_THAT(gatewayEvents(), HasSubstr("auth-reply"));
    EXPECT_THAT(gatewayEvents(), Not(HasSubstr("proxy-pw")));
    EXPECT_THAT(result.out, Not(HasSubstr("proxy-pw")));
    EXPECT_THAT(agentEvents(), HasSubstr("start_params"));
}

// The agent's tunnel goes through the same proxy: its request for the proxy's
// credentials, made with the start parameters, is answered from what the user
// gave the client, enciphered, without a second prompt.
TEST_F(ProxyConnectEndToEnd, TheAgentGetsTheAnsweredCredentialsEnciphered)
{
    vqc_test::RunResult result =
        connect("proxy-user\nproxy-pw\n",
                R"(,"requests":[{"kind":"proxyauth","server":"127.0.0.1:{proxy_port}","realm":"Proxy",)"
                R"("after":"start_params"}])");

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find(kPrompt), result.out.rfind(kPrompt)) << result.out;
    std::string reply;
    std::istringstream events(agentEvents());
    for (std::string line; std::getline(events, line);)
    {
        if (line.find(R"("event": "reply")") != std::string::npos && line.find(R"("id": 6,)") != std::string::npos)
        {
            reply = line;
        }
    }
    ASSERT_FALSE(reply.empty()) << agentEvents();
    EXPECT_THAT(reply, HasSubstr(R"("request_id": 100)"));
    // User and password are there, enciphered (the authority is the enciphered empty text).
    EXPECT_THAT(reply, testing::ContainsRegex(R"("credentials": \[[1-9][0-9]*, [1-9][0-9]*, [1-9][0-9]*\])"));
    EXPECT_THAT(agentEvents(), Not(HasSubstr("proxy-pw")));
}

TEST_F(ProxyConnectEndToEnd, CredentialsTheProxyRefusesEndTheAttemptAskedForOnce)
{
    // More answers than questions: a client that asked again would go on reading.
    vqc_test::RunResult result = connect("proxy-user\nwrong\nproxy-user\nwrong\n");

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_EQ(result.out.find(kPrompt), result.out.rfind(kPrompt)) << result.out;
    EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected\n"));
    EXPECT_THAT(gatewayEvents(), Not(HasSubstr(R"("event": "request")")));
    EXPECT_THAT(agentEvents(), Not(HasSubstr("start_params")));
}
} // namespace
