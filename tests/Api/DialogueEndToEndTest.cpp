// Runs "example showGroups" and "example connect" against the agent stand-in and
// the HTTPS test gateway in a private mount and network namespace: the group
// lines of the gateway's first form, nothing answered to it, no tunnel asked for
// (neither when the gateway authenticates without a form), and the exit status;
// and the answers of a connect remembered for the next one, on the SSL road and
// on the IPsec road, where the agent relays the gateway's form.

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GatewayReplies.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string kAgentEvents = "/opt/standin-events";
const std::string kGatewayEvents = "/opt/gateway-events";

using vqc_test::jsonEscaped;
using vqc_test::xmlReply;

std::string authRequest(const std::string& form)
{
    return R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
           R"(<input type="text" name="username" label="Username:"/>)"
           R"(<input type="password" name="password" label="Password:"/>)" +
           form + "</form></auth></config-auth>";
}

struct GroupsCase
{
    const char* name;
    std::vector<std::string> replies; // the gateway's, in turn (XML, or a raw response)
    int exitStatus;
    std::vector<std::string> lines; // in this order
    std::vector<std::string> absent;
};

void PrintTo(const GroupsCase& c, std::ostream* out)
{
    *out << c.name;
}

// The agent stand-in's settings: the connect-host notice answered, and the tunnel
// brought up once the session is handed over.
const std::string kAgentBringsTheTunnelUp =
    R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"tunnel":"up"})";

class DialogueEndToEnd : public testing::Test
{
protected:
    // tls: the gateway's TLS settings; the client's certificate store holds the
    // gateway's client certificates. environment: the client's further variables.
    // agent: the agent stand-in's settings.
    vqc_test::RunResult run(const std::vector<std::string>& replies, const std::vector<std::string>& command,
                            const std::string& tls = R"({"cert":"good"})",
                            const std::map<std::string, std::string>& environment = {},
                            const std::string& agent = kAgentBringsTheTunnelUp)
    {
        // The session goes to the agent with the start parameters: the local policy
        // skips the downloader.
        m_namespace.writeFile(
            "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
            "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
        std::string responses;
        for (const std::string& reply : replies)
        {
            responses += (responses.empty() ? "" : ",") + (reply.front() == '{' ? reply : xmlReply(reply));
        }
        const std::string scenario =
            R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,"tls":)" + tls +
            R"(,"responses":[)" + responses + "]}]}";
        std::vector<std::string> argv = vqc_test::PythonPeer::commandLine(
            "gateway_standin.py", {"--scenario", scenario, "--workdir", "/opt/gateway", "--events", kGatewayEvents,
                                   "--trust-dir", "/opt/.varek/certificates/ca", "--client-store",
                                   m_namespace.home() + "/.varek/certificates", "--max-seconds", "60", "--"});
        const std::vector<std::string> standIn = vqc_test::PythonPeer::commandLine(
            "with_standin.py", {"--set", agent, "--events", kAgentEvents, "--max-seconds", "60", "--", EXAMPLE_PATH});
        argv.insert(argv.end(), standIn.begin(), standIn.end());
        argv.insert(argv.end(), command.begin(), command.end());
        return m_namespace.run(argv, environment, std::chrono::seconds(90));
    }

    vqc_test::PrivateNamespace m_namespace;
};

class ShowGroupsEndToEnd : public DialogueEndToEnd, public testing::WithParamInterface<GroupsCase>
{
};

TEST_P(ShowGroupsEndToEnd, PrintsTheFirstFormsGroupsAndAnswersNothing)
{
    const GroupsCase& c = GetParam();
    vqc_test::RunResult result = run(c.replies, {"showGroups", "gateway.test"});

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
    std::size_t from = 0;
    for (const std::string& line : c.lines)
    {
        const std::size_t at = result.out.find(line, from);
        ASSERT_NE(at, std::string::npos) << "missing '" << line << "' in order in:\n" << result.out;
        from = at + line.size();
    }
    for (const std::string& text : c.absent)
    {
        EXPECT_THAT(result.out, Not(HasSubstr(text)));
    }
    // The form is never answered, and no tunnel is asked for.
    const std::string requests = m_namespace.readFile(kGatewayEvents);
    EXPECT_THAT(requests, Not(HasSubstr("auth-reply"))) << requests;
    EXPECT_THAT(m_namespace.readFile(kAgentEvents), Not(HasSubstr("start_params")));
}

const std::string kTwoGroups =
    R"(<select name="group_list" label="GROUP:"><option>staff</option><option>eng</option></select>)";

INSTANTIATE_TEST_SUITE_P(Gateways, ShowGroupsEndToEnd,
                         testing::Values(
                             // The groups in the prompt's (sorted) order.
                             GroupsCase{"GroupList",
                                        {authRequest(kTwoGroups)},
                                        0,
                                        {"Contacting gateway.test.", "Group List: \n\teng\n\tstaff\n"},
                                        {"User Message"}},
                             // A form without a group list prints no group line.
                             GroupsCase{
                                 "NoGroupList", {authRequest("")}, 0, {"Contacting gateway.test."}, {"Group List:"}},
                             // The attempt fails before any form: the failure is shown and the run ends
                             // at once with status 1 instead of waiting for a prompt that cannot come.
                             GroupsCase{"GatewayAnswersNothing",
                                        {R"({"action":"close"})"},
                                        1,
                                        {"Contacting gateway.test.", "Unable to contact gateway.test."},
                                        {"Group List:"}}),
                         [](const testing::TestParamInfo<GroupsCase>& info) { return std::string(info.param.name); });

// The configuration names the gateway's certificate by its SHA-1 fingerprint.
const std::string kComplete =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N-T0KEN</session-token><auth id="success"/>)"
    R"(<config client="vpn" type="private"><vpn-base-config><server-cert-hash>{sha1:good}</server-cert-hash>)"
    R"(</vpn-base-config></config></config-auth>)";

// A gateway that authenticates on the client certificate has no form, so no
// groups: the listing ends with its session logged out, before any tunnel.
TEST_F(DialogueEndToEnd, ShowGroupsAgainstACertificateLoginStartsNoTunnel)
{
    m_namespace.writeFile("/opt/varek/qorvelclient/vpn/profile/gateway.xml",
                          vqc_test::gatewayProfile("<CertificateMatch><DistinguishedName>"
                                                   "<DistinguishedNameDefinition Operator=\"Equal\" "
                                                   "Wildcard=\"Disabled\" MatchCase=\"Enabled\"><Name>CN</Name>"
                                                   "<Pattern>client-rsa</Pattern></DistinguishedNameDefinition>"
                                                   "</DistinguishedName></CertificateMatch>"));
    const std::string clientCertRequest =
        R"(<config-auth client="vpn" type="auth-request"><client-cert-request/></config-auth>)";
    vqc_test::RunResult result = run({clientCertRequest, kComplete}, {"showGroups", "gateway.test"},
                                     R"({"cert":"good","client_cert":"optional"})");

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    // The notice and the Disconnected state after it may reach the client in either order.
    EXPECT_THAT(result.out,
                HasSubstr("Notice (Info): The secure gateway authenticated without a login form: it offers no group "
                          "list.\n"));
    EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("Group List")));
    EXPECT_THAT(result.out, Not(HasSubstr("Current State (1)")));
    const std::string agent = m_namespace.readFile(kAgentEvents);
    EXPECT_THAT(agent, Not(HasSubstr("start_params"))) << agent;
    // The agent hears that the attempt ended; the gateway, that its session did.
    EXPECT_THAT(agent, HasSubstr(R"("id": 32, "host": "gateway.test")")) << agent;
    EXPECT_THAT(m_namespace.readFile(kGatewayEvents), HasSubstr("logout-reason>Group list only.<"));
}

struct RememberCase
{
    const char* name;
    const char* profile;              // the gateway's profile entry, or null for none
    std::vector<std::string> replies; // the gateway's
    std::string agent;                // the agent stand-in's settings
};

void PrintTo(const RememberCase& c, std::ostream* out)
{
    *out << c.name;
}

class RememberedAnswers : public DialogueEndToEnd, public testing::WithParamInterface<RememberCase>
{
};

TEST_P(RememberedAnswers, ConnectRemembersTheUserNameAndGroupButNotThePassword)
{
    const RememberCase& c = GetParam();
    if (c.profile != nullptr)
    {
        m_namespace.writeFile("/opt/varek/qorvelclient/vpn/profile/gateway.xml", c.profile);
    }
    vqc_test::RunResult result =
        run(c.replies, {"connect", "gateway.test", "alice", "s3cret-pw", "eng"}, R"({"cert":"good"})", {}, c.agent);

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::string preferences = m_namespace.readFile(m_namespace.home() + "/.vpn/.kestrelink");
    EXPECT_THAT(preferences, AllOf(HasSubstr("<DefaultUser>alice</DefaultUser>"),
                                   HasSubstr("<DefaultGroup>eng</DefaultGroup>"), Not(HasSubstr("s3cret-pw"))))
        << preferences;
}

// On the IPsec road the agent relays the gateway's form and its "complete" reply,
// then reports the end of the authentication.
const std::string kRelayedComplete =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N-T0KEN</session-token><auth id="success"/>)"
    R"(<config client="vpn" type="private"><vpn-base-config></vpn-base-config></config></config-auth>)";
const char kIpsecProfile[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ServerList><HostEntry>"
                             "<HostName>gateway.test</HostName><HostAddress>gateway.test</HostAddress>"
                             "<PrimaryProtocol>IPsec</PrimaryProtocol></HostEntry></ServerList></KestrelinkProfile>\n";
const std::string kIpsecDialogue =
    R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"tunnel":"up","user_auth":[)"
    R"({"kind":"agg_auth","xml":")" +
    jsonEscaped(authRequest(kTwoGroups)) + R"("},{"kind":"agg_auth","xml":")" + jsonEscaped(kRelayedComplete) +
    R"("},{"kind":"auth_complete","primary":"127.0.0.1","secondary":""}]})";

INSTANTIATE_TEST_SUITE_P(
    Roads, RememberedAnswers,
    testing::Values(RememberCase{"Ssl", nullptr, {authRequest(kTwoGroups), kComplete}, kAgentBringsTheTunnelUp},
                    RememberCase{"Ipsec", kIpsecProfile, {}, kIpsecDialogue}),
    [](const testing::TestParamInfo<RememberCase>& info) { return std::string(info.param.name); });

// A form the gateway sends with error 9 (it refuses the connection) is shown for
// its error only: it is not answered, and the attempt ends with the gateway's text.
TEST_F(DialogueEndToEnd, ConnectRefusedByTheGatewayEndsWithItsText)
{
    const std::string refused = R"(<config-auth client="vpn" type="auth-request"><auth id="main">)"
                                R"(<error id="9">Access denied from this location.</error><form>)"
                                R"(<input type="text" name="username"/><input type="password" name="password"/>)"
                                R"(</form></auth></config-auth>)";
    vqc_test::RunResult result = run({refused}, {"connect", "gateway.test", "alice", "s3cret-pw"});

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Notice (Error): Access denied from this location.\n"));
    EXPECT_THAT(m_namespace.readFile(kGatewayEvents), Not(HasSubstr("auth-reply")));
    EXPECT_THAT(m_namespace.readFile(kAgentEvents), Not(HasSubstr("start_params")));
}

// A page that shows the PIN the token server assigned, met outside a token
// dialogue: the user sees the PIN; the log, written to standard output with the
// client's own lines, never holds it.
TEST_F(DialogueEndToEnd, AnAssignedPinIsShownButNeverLogged)
{
    const std::string assignedPin =
        R"(<config-auth client="vpn" type="auth-request"><auth id="syspin">)"
        R"(<banner>Your new PIN is 27182818. Enter the passcode it gives.</banner><form>)"
        R"(<input type="hidden" name="syspin" value="27182818"/>)"
        R"(<input type="password" name="password" label="Passcode:"/></form></auth></config-auth>)";
    vqc_test::RunResult result =
        run({authRequest(""), assignedPin, kComplete}, {"connect", "gateway.test", "alice", "s3cret-pw"},
            R"({"cert":"good"})", {{"VQC_LOGGING_OUTPUT", "STDOUT"}});

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("User Message: Your new PIN is 27182818. Enter the passcode it gives.\n"));
    EXPECT_THAT(result.out, HasSubstr("Message type prompt sent to the user: ****\n"));
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find("27182818") != std::string::npos)
        {
            EXPECT_EQ(line.rfind("User Message: ", 0), 0u) << line;
        }
    }
}
} // namespace
