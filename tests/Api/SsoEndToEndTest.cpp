// Single sign-on of "example connect" against the HTTPS test gateway and the agent
// stand-in, in a private mount and network namespace whose desktop opener is a
// recording stand-in: the login URL the opener gets, the auth-poll documents the
// gateway sees until it completes, and the groups this client refuses.

#include <regex>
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
const std::string kGatewayEvents = "/opt/gateway-events";
const std::string kAgentEvents = "/opt/agent-events";
const std::string kOpenerCalls = "/opt/opener-calls";

using vqc_test::jsonEscaped;
using vqc_test::xmlReply;

std::string authRequest(const std::string& auth)
{
    return R"(<config-auth client="vpn" type="auth-request"><auth id="main">)" + auth + "</auth></config-auth>";
}

// A group that signs on in the default browser with the given login URL.
std::string browserLogin(const std::string& loginUrl)
{
    return authRequest(R"(<form><input type="text" name="username" label="Username:"/></form>)"
                       "<sso-login>" +
                       loginUrl + "</sso-login><sso-hash-algorithm>sha256</sso-hash-algorithm>");
}

const std::string kPending = R"(<config-auth client="vpn" type="auth-pending"/>)";
const std::string kComplete =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N-T0KEN</session-token><auth id="success"/>)"
    R"(<config client="vpn" type="private"><vpn-base-config><server-cert-hash>{sha1:good}</server-cert-hash>)"
    "</vpn-base-config></config></config-auth>";

class SsoEndToEnd : public testing::Test
{
protected:
    // Runs the connect command with the gateway's replies in turn; the desktop
    // opener in /usr/bin is the recording stand-in.
    vqc_test::RunResult connect(const std::vector<std::string>& replies, const std::vector<std::string>& extra = {})
    {
        // The session goes to the agent with the start parameters: the local policy
        // skips the downloader.
        m_namespace.writeFile(
            "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
            "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
        std::string responses;
        for (const std::string& reply : replies)
        {
            responses += (responses.empty() ? "" : ",") + xmlReply(reply);
        }
        const std::string scenario =
            R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
            R"("tls":{"cert":"good"},"responses":[)" +
            responses + "]}]}";
        // The opener is found at its fixed place: a read-only overlay puts the
        // stand-in there inside this namespace only.
        std::vector<std::string> argv = {
            "/bin/sh", "-c",
            "mkdir -p /opt/opener && ln -s \"$0\" /opt/opener/xdg-open && "
            "mount -t overlay overlay -o ro,lowerdir=/opt/opener:/usr/bin /usr/bin && exec \"$@\"",
            std::string(VQC_PEERS_DIR) + "/opener_standin.sh"};
        const std::vector<std::string> gateway = vqc_test::PythonPeer::commandLine(
            "gateway_standin.py", {"--scenario", scenario, "--workdir", "/opt/gateway", "--events", kGatewayEvents,
                                   "--trust-dir", "/opt/.varek/certificates/ca", "--max-seconds", "60", "--"});
        argv.insert(argv.end(), gateway.begin(), gateway.end());
        const std::vector<std::string> agent = vqc_test::agentRunningConnect(EXAMPLE_PATH, kAgentEvents);
        argv.insert(argv.end(), agent.begin(), agent.end());
        argv.insert(argv.end(), extra.begin(), extra.end());
        return m_namespace.run(argv, {}, std::chrono::seconds(90));
    }

    std::string gatewayRequests() const { return m_namespace.readFile(kGatewayEvents); }
    std::string openerCalls() const { return m_namespace.readFile(kOpenerCalls); }

    vqc_test::PrivateNamespace m_namespace;
};

TEST_F(SsoEndToEnd, BrowserLoginPollsUntilTheGatewayCompletes)
{
    vqc_test::RunResult result = connect(
        {browserLogin("https://idp.test/login?s={session}&amp;again={session}"), kPending, kPending, kComplete});

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Checking status of browser based authentication..."));
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));

    // The opener gets the login URL as its only argument, the first "{session}"
    // replaced by the Base64 of the session hash (a SHA-256 in hex: 88 characters).
    std::smatch login;
    const std::string calls = openerCalls();
    ASSERT_TRUE(std::regex_match(
        calls, login, std::regex(R"(https://idp\.test/login\?s=([A-Za-z0-9+/]{86}==)&again=\{session\}\n--\n)")))
        << calls;

    // Every poll carries the session, its hash (the one in the URL) and the method.
    const std::string requests = gatewayRequests();
    const std::string pollHash = "<sso-session-hash>" + login[1].str() + "</sso-session-hash>";
    int polls = 0;
    for (std::size_t at = requests.find("auth-poll"); at != std::string::npos; at = requests.find("auth-poll", at + 1))
    {
        ++polls;
    }
    EXPECT_EQ(polls, 3) << requests;
    EXPECT_THAT(requests, HasSubstr(pollHash));
    EXPECT_THAT(requests, HasSubstr("<sso-hash-method>sha256</sso-hash-method>"));
    EXPECT_TRUE(std::regex_search(requests, std::regex(R"(<sso-session>[A-Za-z0-9+/]{86}==</sso-session>)")))
        << requests;
    EXPECT_THAT(m_namespace.readFile(kAgentEvents), HasSubstr(R"("cookie": "S3SS10N-T0KEN")"));
}

struct RefusalCase
{
    const char* name;
    std::vector<std::string> replies;
    std::string notice;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class SsoRefusedEndToEnd : public SsoEndToEnd, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(SsoRefusedEndToEnd, EndsWithTheReasonAndOpensNothing)
{
    const RefusalCase& c = GetParam();
    vqc_test::RunResult result = connect(c.replies);

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.notice));
    EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected"));
    EXPECT_EQ(openerCalls(), "");
    EXPECT_THAT(gatewayRequests(), Not(HasSubstr("auth-poll")));
    EXPECT_THAT(m_namespace.readFile(kAgentEvents), Not(HasSubstr("start_params")));
}

const std::string kEmbeddedLogin = R"(<sso-v2-login>https://idp.test/embedded</sso-v2-login>)"
                                   R"(<form><input type="sso" name="sso-token" label="x"/></form>)";

INSTANTIATE_TEST_SUITE_P(
    Groups, SsoRefusedEndToEnd,
    testing::Values(RefusalCase{"EmbeddedBrowserGroup",
                                {authRequest(kEmbeddedLogin)},
                                "The requested authentication type is not supported in Kestrelink CLI."},
                    // With other groups to pick, the prompt comes back with the refusal; this
                    // client has no other answer and gives up.
                    RefusalCase{
                        "EmbeddedBrowserGroupAmongOthers",
                        {authRequest(kEmbeddedLogin + R"(<form><select name="group_list" label="GROUP:">)"
                                                      R"(<option>sso</option><option>staff</option></select></form>)")},
                        "The requested authentication type is not supported in Kestrelink CLI."},
                    // Only https login URLs reach the opener.
                    RefusalCase{"PlainHttpLoginUrl",
                                {browserLogin("http://idp.test/login?s={session}")},
                                "Browser required for authentication failed to launch properly."},
                    RefusalCase{"LoginUrlWithoutSession",
                                {browserLogin("https://idp.test/login")},
                                "Browser required for authentication failed to launch properly."}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });
} // namespace
