// Interrupts "example connect" with SIGINT (Ctrl-C on its terminal) or SIGTERM,
// against the HTTPS test gateway and the agent stand-in in a private mount and
// network namespace (tests/peers/interrupt_run.py sends the interruption once the
// client's output shows how far the attempt has come): the attempt is cancelled
// through the API, so the gateway's session is logged out and the agent told,
// a tunnel the agent builds is taken down, the terminal keeps its echo, and the
// run ends with the status a shell expects (130 for SIGINT, 143 for SIGTERM).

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

const std::string kForm = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                          R"(<input type="text" name="username" label="Username:"/>)"
                          R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";
const std::string kClientCertRequest =
    R"(<config-auth client="vpn" type="auth-request"><client-cert-request/></config-auth>)";
// The gateway has authenticated the first certificate and asks for a second one.
const std::string kMultiCertRequest =
    R"(<config-auth client="vpn" type="auth-request" aggregate-auth-version="2"><cert-authenticated/>)"
    R"(<multiple-client-cert-request><hash-algorithm>sha256</hash-algorithm></multiple-client-cert-request>)"
    R"(</config-auth>)";
const std::string kComplete =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N-T0KEN</session-token><auth id="success"/>)"
    R"(<config client="vpn" type="private"><vpn-base-config><server-cert-hash>{sha1:good}</server-cert-hash>)"
    R"(</vpn-base-config></config></config-auth>)";

// The gateway's client certificates but the one of another issuer and the RSA
// one: the ECDSA certificate signs the handshake, and the one whose key is under
// a password is the second certificate, whose password the client asks for.
const std::string kEcdsaThenLocked =
    "<CertificateMatch><DistinguishedName>"
    "<DistinguishedNameDefinition Operator=\"NotEqual\" Wildcard=\"Disabled\" MatchCase=\"Enabled\">"
    "<Name>CN</Name><Pattern>client-other</Pattern></DistinguishedNameDefinition>"
    "<DistinguishedNameDefinition Operator=\"NotEqual\" Wildcard=\"Disabled\" MatchCase=\"Enabled\">"
    "<Name>CN</Name><Pattern>client-rsa</Pattern></DistinguishedNameDefinition>"
    "</DistinguishedName></CertificateMatch>";

class CliInterruptEndToEnd : public testing::Test
{
protected:
    // Runs "example connect" under interrupt_run.py with its options.
    vqc_test::RunResult connect(const std::string& clientInitialization, const std::string& clientCertMode,
                                const std::vector<std::string>& replies, const std::string& tunnel,
                                const std::vector<std::string>& interrupt)
    {
        m_namespace.writeFile(
            "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
            "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
        m_namespace.writeFile("/opt/varek/qorvelclient/vpn/profile/gateway.xml",
                              vqc_test::gatewayProfile(clientInitialization));
        std::string responses;
        for (const std::string& reply : replies)
        {
            responses += (responses.empty() ? "" : ",") + vqc_test::xmlReply(reply);
        }
        const std::string scenario =
            R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
            R"("tls":{"cert":"good","client_cert":")" +
            clientCertMode + R"("},"responses":[)" + responses + "]}]}";
        std::vector<std::string> argv = vqc_test::PythonPeer::commandLine(
            "gateway_standin.py", {"--scenario", scenario, "--workdir", "/opt/gateway", "--events", kGatewayEvents,
                                   "--trust-dir", "/opt/.varek/certificates/ca", "--client-store",
                                   m_namespace.home() + "/.varek/certificates", "--max-seconds", "60", "--"});
        const std::vector<std::string> agent = vqc_test::PythonPeer::commandLine(
            "with_standin.py",
            {"--set", R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"tunnel":")" + tunnel + "\"}",
             "--events", kAgentEvents, "--max-seconds", "60", "--"});
        argv.insert(argv.end(), agent.begin(), agent.end());
        std::vector<std::string> interrupted = vqc_test::PythonPeer::commandLine("interrupt_run.py", interrupt);
        argv.insert(argv.end(), interrupted.begin(), interrupted.end());
        for (const char* word : {EXAMPLE_PATH, "connect", "gateway.test", "alice", "s3cret-pw"})
        {
            argv.emplace_back(word);
        }
        return m_namespace.run(argv, {}, std::chrono::seconds(90));
    }

    std::string gatewayEvents() const { return m_namespace.readFile(kGatewayEvents); }
    std::string agentEvents() const { return m_namespace.readFile(kAgentEvents); }

    vqc_test::PrivateNamespace m_namespace;
};

struct PromptCase
{
    const char* name;
    std::vector<std::string> interrupt; // interrupt_run.py's options
    const char* end;                    // its report of the client's end
};

void PrintTo(const PromptCase& c, std::ostream* out)
{
    *out << c.name;
}

class InterruptedAtThePrompt : public CliInterruptEndToEnd, public testing::WithParamInterface<PromptCase>
{
};

// The gateway has authenticated the first certificate when the client waits for
// the password of the second one's key.
TEST_P(InterruptedAtThePrompt, LogsTheSessionOutTellsTheAgentAndRestoresTheTerminal)
{
    const PromptCase& c = GetParam();
    std::vector<std::string> interrupt = {"--after", "Please enter your Certificate store password."};
    interrupt.insert(interrupt.end(), c.interrupt.begin(), c.interrupt.end());
    vqc_test::RunResult result =
        connect(kEcdsaThenLocked, "optional", {kClientCertRequest, kMultiCertRequest, kComplete}, "up", interrupt);

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.end));
    EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected"));
    EXPECT_THAT(gatewayEvents(), HasSubstr("logout-reason>User canceled authentication.<"));
    EXPECT_THAT(agentEvents(), HasSubstr(R"("id": 32, "host": null)"));
    EXPECT_THAT(agentEvents(), Not(HasSubstr("start_params")));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedAtThePrompt,
    testing::Values(
        // No shell restores the terminal for the client here (as under dash).
        PromptCase{"CtrlCOnTheTerminal", {"--pty", "--echo-off", "--send", "ctrl-c"}, "exit 130\necho on\n"},
        // The client's input is an open pipe that holds nothing yet.
        PromptCase{"TermWhileReadingAPipe", {"--send", "TERM"}, "exit 143\n"}),
    [](const testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// The agent reports the tunnel coming up (its Connecting state follows the
// client's own) but no further: the client takes it down.
TEST_F(CliInterruptEndToEnd, TermWhileTheAgentBuildsTheTunnelTakesItDown)
{
    vqc_test::RunResult result =
        connect("", "none", {kForm, kComplete}, "connecting",
                {"--after", "Current State (0): Connecting", "--times", "2", "--send", "TERM"});

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("exit 143\n"));
    EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected\n"));
    EXPECT_THAT(agentEvents(), HasSubstr("start_params"));
    EXPECT_THAT(agentEvents(), HasSubstr(R"("id": 11, "event": "command")"));
}
} // namespace
