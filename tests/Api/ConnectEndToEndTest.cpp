// Runs "example connect" and "example disconnect" against the agent stand-in in a
// private mount and network namespace: the connect-host notice and the agent's
// answers, the failure notice the agent receives, and the exit status; and the
// whole attempt against the HTTPS test gateway too: the form answered, the start
// parameters the agent receives, the tunnel's states, and the attempts that fail.

#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PrivateNamespace.h"
#include "PythonPeer.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string kEvents = "/opt/standin-events";

class ConnectEndToEnd : public testing::Test
{
protected:
    vqc_test::RunResult runExample(const std::string& scenario, const std::vector<std::string>& command)
    {
        std::vector<std::string> argv = vqc_test::PythonPeer::commandLine(
            "with_standin.py", {"--set", scenario, "--events", kEvents, "--max-seconds", "60"});
        argv.push_back("--");
        argv.push_back(EXAMPLE_PATH);
        argv.insert(argv.end(), command.begin(), command.end());
        return m_namespace.run(argv, {{"VQC_LOGGING_OUTPUT", "STDOUT"}}, std::chrono::seconds(90));
    }

    std::string events() const { return m_namespace.readFile(kEvents); }

    // How often the events name a pre-tunnel notice of the id.
    int preTunnelCount(int id) const
    {
        const std::string log = events();
        const std::string key = R"("id": )" + std::to_string(id) + R"(, "host": )";
        int count = 0;
        for (std::size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
        {
            ++count;
        }
        return count;
    }

    vqc_test::PrivateNamespace m_namespace;
};

const std::vector<std::string> kConnect = {"connect", "gw.example.test", "alice", "secret"};

struct RefusalCase
{
    const char* name;
    const char* answers; // the stand-in's "connect_host" list
    int connectHostNotices;
    std::vector<std::string> notices; // in this order
    int failureNoticeId;              // 21 failure, 32 cancelled
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectRefusedEndToEnd : public ConnectEndToEnd, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(ConnectRefusedEndToEnd, EndsDisconnectedTellsTheAgentAndExitsWithOne)
{
    const RefusalCase& c = GetParam();
    vqc_test::RunResult result = runExample(std::string(R"({"connect_host":)") + c.answers + "}", kConnect);

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    std::size_t from = 0;
    EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected\n"));
    for (const std::string& line : c.notices)
    {
        const std::size_t at = result.out.find(line, from);
        ASSERT_NE(at, std::string::npos) << "missing '" << line << "' in order in:\n" << result.out;
        from = at + line.size();
    }
    EXPECT_THAT(result.out, Not(HasSubstr("secret")));
    EXPECT_EQ(preTunnelCount(23), c.connectHostNotices) << events();
    EXPECT_EQ(preTunnelCount(c.failureNoticeId), 1) << events();
    EXPECT_THAT(events(), HasSubstr(R"("host": "gw.example.test", "protocol": "SSL")"));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectRefusedEndToEnd,
    testing::Values(
        // The gateway cannot be reached: the agent hears of a failed attempt.
        RefusalCase{"StopReason9",
                    R"([{"answer":"stop","reason":9}])",
                    1,
                    {"Notice (Info): Contacting gw.example.test.", "Notice (Warn): Unable to contact gw.example.test."},
                    21},
        // The management tunnel is still going: the request starts again after its delay.
        RefusalCase{"StopReason13ThenStopReason9",
                    R"([{"answer":"stop","reason":13},{"answer":"stop","reason":9}])",
                    2,
                    {"Notice (Info): Contacting gw.example.test.", "Notice (Info): Contacting gw.example.test.",
                     "Notice (Warn): Unable to contact gw.example.test."},
                    21},
        // The agent lets the attempt go on, but its address cannot be reached: the
        // agent hears of a failed attempt.
        RefusalCase{"ContinueToAnUnreachableGateway",
                    R"([{"answer":"continue","primary":"198.51.100.7","secondary":"198.51.100.8"}])",
                    1,
                    {"Notice (Info): Contacting gw.example.test.", "Notice (Warn): Unable to contact gw.example.test.",
                     "Notice (Error): Could not connect to server.  Please verify Internet connectivity and server "
                     "address."},
                    21}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(ConnectEndToEnd, EmptyHostAsksForAGatewayAndSendsNothing)
{
    vqc_test::RunResult result = runExample("{}", {"connect", "", "alice", "secret"});

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Please enter a secure gateway to connect to.\n"));
    EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected"));
    EXPECT_EQ(preTunnelCount(23), 0) << events();
}

TEST_F(ConnectEndToEnd, ConnectWhileConnectedIsRefusedAtOnce)
{
    vqc_test::RunResult result = runExample(R"({"states":[{"state":1}]})", kConnect);

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_EQ(preTunnelCount(23), 0) << events();
    // The tunnel stays up, and the application is not told otherwise.
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    EXPECT_THAT(result.out, Not(HasSubstr("Current State (4)")));
}

TEST_F(ConnectEndToEnd, DisconnectWhileConnectedSendsTheCommandAndWaitsForDisconnected)
{
    vqc_test::RunResult result = runExample(R"({"states":[{"state":1}]})", {"disconnect"});

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::size_t disconnecting = result.out.find("Current State (3): ");
    ASSERT_NE(disconnecting, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Current State (4): Disconnected", disconnecting), std::string::npos) << result.out;
    EXPECT_THAT(events(), HasSubstr(R"("id": 11, "event": "command")"));
}

TEST_F(ConnectEndToEnd, DisconnectWhileDisconnectedSendsNothing)
{
    vqc_test::RunResult result = runExample(R"({"states":[{"state":4}]})", {"disconnect"});

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected"));
    EXPECT_THAT(events(), Not(HasSubstr(R"("event": "command")")));
}
// --- The whole road: the HTTPS test gateway and the agent stand-in --------------

const std::string kGatewayEvents = "/opt/gateway-events";

std::string jsonEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        out += c == '"' ? std::string("\\\"") : std::string(1, c);
    }
    return out;
}

std::string xmlReply(const std::string& body)
{
    return R"({"status":200,"headers":{"Content-Type":"text/xml","X-Aggregate-Auth":"1"},"body":")" +
           jsonEscaped(body) + R"("})";
}

const std::string kForm = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                          R"(<input type="text" name="username" label="Username:"/>)"
                          R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";
const std::string kGroupForm =
    R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
    R"(<input type="text" name="username" label="Username:"/>)"
    R"(<input type="password" name="password" label="Password:"/>)"
    R"(<select name="group_list" label="GROUP:"><option>staff</option><option>eng</option></select>)"
    R"(</form></auth></config-auth>)";
const std::string kRefused = R"(<config-auth client="vpn" type="auth-request"><auth id="main">)"
                             R"(<error id="51">Login failed.</error><form>)"
                             R"(<input type="text" name="username" label="Username:"/>)"
                             R"(<input type="password" name="password" label="Password:"/></form></auth>)"
                             R"(</config-auth>)";
// The configuration names the gateway's certificate by its SHA-1 fingerprint.
std::string complete(const std::string& auth = R"(<auth id="success"/>)",
                     const std::string& hash = "<server-cert-hash>{sha1:good}</server-cert-hash>")
{
    return R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N-T0KEN</session-token>)" + auth +
           R"(<config client="vpn" type="private"><vpn-base-config>)" + hash +
           "</vpn-base-config></config></config-auth>";
}

struct RoadCase
{
    const char* name;
    std::vector<std::string> replies; // the gateway's, in turn
    const char* tunnel;               // the agent stand-in's "tunnel"
    std::vector<std::string> extraArguments;
    const char* certificate; // the gateway's
    int exitStatus;
    // In this order. A failure's notice and the Disconnected state after it may
    // reach the application in either order; a failed attempt's Disconnected
    // state is checked on its own.
    std::vector<std::string> lines;
    bool startParameters;
    const char* gatewaySaw = ""; // in the gateway's requests
};

void PrintTo(const RoadCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectRoadEndToEnd : public ConnectEndToEnd, public testing::WithParamInterface<RoadCase>
{
protected:
    vqc_test::RunResult connectThroughTheGateway(const RoadCase& c)
    {
        std::string responses;
        for (const std::string& reply : c.replies)
        {
            responses += (responses.empty() ? "" : ",") + (reply.front() == '{' ? reply : xmlReply(reply));
        }
        const std::string scenario =
            R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,"tls":{"cert":")" +
            std::string(c.certificate) + R"("},"responses":[)" + responses + "]}]}";
        std::vector<std::string> argv = vqc_test::PythonPeer::commandLine(
            "gateway_standin.py", {"--scenario", scenario, "--workdir", "/opt/gateway", "--events", kGatewayEvents,
                                   "--trust-dir", "/opt/.varek/certificates/ca", "--max-seconds", "60", "--"});
        const std::vector<std::string> agent = vqc_test::PythonPeer::commandLine(
            "with_standin.py",
            {"--set",
             std::string(R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"tunnel":")") + c.tunnel +
                 R"("})",
             "--events", kEvents, "--max-seconds", "60", "--", EXAMPLE_PATH, "connect", "gateway.test", "alice",
             "s3cret-pw"});
        argv.insert(argv.end(), agent.begin(), agent.end());
        argv.insert(argv.end(), c.extraArguments.begin(), c.extraArguments.end());
        return m_namespace.run(argv, {}, std::chrono::seconds(90));
    }

    std::string gatewayRequests() const { return m_namespace.readFile(kGatewayEvents); }
};

TEST_P(ConnectRoadEndToEnd, EndsAsTheGatewayAndTheAgentSay)
{
    const RoadCase& c = GetParam();
    vqc_test::RunResult result = connectThroughTheGateway(c);

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
    std::size_t from = 0;
    for (const std::string& line : c.lines)
    {
        const std::size_t at = result.out.find(line, from);
        ASSERT_NE(at, std::string::npos) << "missing '" << line << "' in order in:\n" << result.out;
        from = at + line.size();
    }
    if (c.exitStatus != 0)
    {
        EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected\n"));
    }
    EXPECT_THAT(result.out, Not(HasSubstr("s3cret-pw")));
    EXPECT_THAT(result.out, Not(HasSubstr("S3SS10N-T0KEN")));
    EXPECT_THAT(gatewayRequests(), HasSubstr(c.gatewaySaw));
    const std::string agentEvents = events();
    if (c.startParameters)
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(
            agentEvents, match,
            std::regex(
                R"re("url": "https://gateway.test", "cookie": "S3SS10N-T0KEN", "server_cert_hash": "([0-9A-F]{40})")re")))
            << agentEvents;
        EXPECT_THAT(agentEvents, HasSubstr(R"("invoked_by": "tc")"));
    }
    else
    {
        EXPECT_THAT(agentEvents, Not(HasSubstr("start_params")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ConnectRoadEndToEnd,
    testing::Values(RoadCase{"Connected",
                             {kForm, complete()},
                             "up",
                             {},
                             "good",
                             0,
                             {"Contacting gateway.test.", "Current State (0): Connecting",
                              "Current State (1): Connected"},
                             true},
                    // The same form again with the gateway's error: its text, exit 1, no second answer.
                    RoadCase{"WrongPassword",
                             {kForm, kRefused},
                             "up",
                             {},
                             "good",
                             1,
                             {"Contacting gateway.test.", "Login failed."},
                             false},
                    RoadCase{"GroupOnTheCommandLine",
                             {kGroupForm, complete()},
                             "up",
                             {"eng"},
                             "good",
                             0,
                             {"Current State (1): Connected"},
                             true,
                             "group-select>eng</group-select"},
                    RoadCase{"BannerAccepted",
                             {kForm, complete(R"(<auth id="success"><banner>Authorized use only.</banner></auth>)")},
                             "up",
                             {},
                             "good",
                             0,
                             {"Please respond to banner.", "Current State (1): Connected"},
                             true},
                    // Without the thumbprint nothing goes to the agent.
                    RoadCase{"NoServerCertHash",
                             {kForm, complete(R"(<auth id="success"/>)", "")},
                             "up",
                             {},
                             "good",
                             1,
                             {"Contacting gateway.test.", "was not able to establish a connection"},
                             false},
                    // The agent gives up on the tunnel while the client waits for it.
                    RoadCase{"DisconnectedDuringTheTunnelWait",
                             {kForm, complete()},
                             "down",
                             {},
                             "good",
                             1,
                             {"Current State (0): Connecting", "Current State (4): Disconnected"},
                             true},
                    RoadCase{"GatewayAnswersNothing",
                             {R"({"action":"close"})"},
                             "up",
                             {},
                             "good",
                             1,
                             {"Contacting gateway.test.", "Unable to contact gateway.test."},
                             false},
                    RoadCase{"UntrustedGatewayRefused",
                             {kForm, complete()},
                             "up",
                             {},
                             "self_signed",
                             1,
                             {"Contacting gateway.test.", "cannot confirm it is connected to your secure gateway"},
                             false}),
    [](const testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

} // namespace
