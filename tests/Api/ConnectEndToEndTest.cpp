// Runs "example connect" and "example disconnect" against the agent stand-in in a
// private mount and network namespace: the connect-host notice and the agent's
// answers, the failure notice the agent receives, and the exit status; and the
// whole attempt against the HTTPS test gateway too: the form answered, the start
// parameters the agent receives, the tunnel's states, and the attempts that fail,
// whose end does not wait for a gateway that holds its reply.

#include <sys/stat.h>

#include <filesystem>
#include <regex>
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
        return m_namespace.run(argv, {}, std::chrono::seconds(90));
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

struct TunnelUpCase
{
    const char* name;
    const char* host; // asked for while the tunnel to gw.example.test is up
    int exitStatus;
    const char* line;
};

void PrintTo(const TunnelUpCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectWhileConnected : public ConnectEndToEnd, public testing::WithParamInterface<TunnelUpCase>
{
};

// No attempt is made while a tunnel is up: the request is met when the tunnel goes
// to the host asked for; for another host the reason names the host the tunnel
// goes to, and nothing the client keeps names the other one.
TEST_P(ConnectWhileConnected, EndsAsTheTunnelThatIsUpMeetsTheRequest)
{
    const TunnelUpCase& c = GetParam();
    vqc_test::RunResult result = runExample(R"({"states":[{"state":1}],"session_info":{"sg_host":"gw.example.test"}})",
                                            {"connect", c.host, "alice", "secret"});

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.line));
    EXPECT_EQ(preTunnelCount(23), 0) << events();
    // The tunnel stays up, and the application is not told otherwise.
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    EXPECT_THAT(result.out, Not(HasSubstr("Current State (4)")));
    EXPECT_THAT(result.out, Not(HasSubstr("Connected to other")));
    EXPECT_THAT(m_namespace.readFile(m_namespace.home() + "/.vpn/.kestrelink"), Not(HasSubstr("other")));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ConnectWhileConnected,
    testing::Values(TunnelUpCase{"SameHost", "GW.example.test", 0,
                                 "The VPN tunnel to gw.example.test is already up.\n"},
                    TunnelUpCase{"OtherHost", "other.example.test", 1,
                                 "Not connecting to other.example.test: the VPN tunnel to gw.example.test is up; "
                                 "disconnect it first.\n"}),
    [](const testing::TestParamInfo<TunnelUpCase>& info) { return std::string(info.param.name); });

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
// The named pipe at which the agent stand-in holds a state (its "hold_until")
// until the gateway has the request whose reply it holds (its "release").
const std::string kGatewayHolds = "/opt/gateway-holds";

using vqc_test::jsonEscaped;
using vqc_test::xmlReply;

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
const std::string kCertificateRequest =
    R"(<config-auth client="vpn" type="auth-request"><client-cert-request/></config-auth>)";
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
    // The agent stand-in's "connect_host" answers, one per notice.
    std::string agentAnswers = R"([{"answer":"continue","primary":"127.0.0.1"}])";
    const char* backupHosts = ""; // the gateway's backup hosts in its profile entry
    const char* names = "";       // further names of the gateway's certificate (JSON list items)
    const char* url = "https://gateway.test";
    const char* agentSaw = "";      // in the agent's events
    const char* agentScenario = ""; // further members of the agent stand-in's scenario
    const char* nowhere = "";       // in neither the output nor the agent's events
    int answers = -1;               // when not -1, how many answers (auth-reply) the gateway got

    // The settings of the profile's ClientInitialization.
    const char* clientInitialization = "";
    // The gateway's request for a client certificate in its TLS handshake; unless
    // "none", the user's store holds the gateway's client certificates.
    const char* clientCert = "none";
    // When not -1, how many logout documents the gateway got.
    int logouts = -1;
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
        // These cases hand the session to the agent with the start parameters: the
        // local policy skips the downloader.
        m_namespace.writeFile(
            "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
            "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
        if (c.backupHosts[0] != '\0' || c.clientInitialization[0] != '\0')
        {
            const std::string settings =
                c.clientInitialization[0] == '\0'
                    ? ""
                    : std::string("<ClientInitialization>") + c.clientInitialization + "</ClientInitialization>";
            const std::string backups = c.backupHosts[0] == '\0'
                                            ? ""
                                            : std::string("<BackupServerList>") + c.backupHosts + "</BackupServerList>";
            m_namespace.writeFile("/opt/varek/qorvelclient/vpn/profile/road.xml",
                                  "<KestrelinkProfile>" + settings +
                                      "<ServerList><HostEntry><HostName>gateway.test</HostName>"
                                      "<HostAddress>gateway.test</HostAddress>" +
                                      backups + "</HostEntry></ServerList></KestrelinkProfile>");
        }
        EXPECT_EQ(mkfifo(m_namespace.hostPath(kGatewayHolds).c_str(), 0600), 0);
        std::string responses;
        for (const std::string& reply : c.replies)
        {
            responses += (responses.empty() ? "" : ",") + (reply.front() == '{' ? reply : xmlReply(reply));
        }
        const std::string scenario =
            R"({"host":"gateway.test","names":[)" + std::string(c.names) +
            R"(],"listeners":[{"name":"main","address":"127.0.0.1","port":443,"tls":{"cert":")" + c.certificate +
            R"(","client_cert":")" + c.clientCert + R"("},"responses":[)" + responses + "]}]}";
        std::vector<std::string> gateway = {"--scenario",    scenario,
                                            "--workdir",     "/opt/gateway",
                                            "--events",      kGatewayEvents,
                                            "--trust-dir",   "/opt/.varek/certificates/ca",
                                            "--max-seconds", "60"};
        if (std::string(c.clientCert) != "none")
        {
            gateway.insert(gateway.end(), {"--client-store", m_namespace.home() + "/.varek/certificates"});
        }
        gateway.emplace_back("--");
        std::vector<std::string> argv = vqc_test::PythonPeer::commandLine("gateway_standin.py", gateway);
        const std::vector<std::string> agent = vqc_test::PythonPeer::commandLine(
            "with_standin.py",
            {"--set",
             R"({"connect_host":)" + c.agentAnswers + R"(,"tunnel":")" + c.tunnel + "\"" + c.agentScenario + "}",
             "--events", kEvents, "--max-seconds", "60", "--", EXAMPLE_PATH, "connect", "gateway.test", "alice",
             "s3cret-pw"});
        argv.insert(argv.end(), agent.begin(), agent.end());
        argv.insert(argv.end(), c.extraArguments.begin(), c.extraArguments.end());
        return m_namespace.run(argv, {}, std::chrono::seconds(90));
    }

    std::string gatewayRequests() const { return m_namespace.readFile(kGatewayEvents); }

    // How often text occurs in events.
    static int countOf(const std::string& events, const std::string& text)
    {
        int count = 0;
        for (std::size_t at = events.find(text); at != std::string::npos; at = events.find(text, at + 1))
        {
            ++count;
        }
        return count;
    }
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
    if (c.answers != -1)
    {
        EXPECT_EQ(countOf(gatewayRequests(), R"(type=\"auth-reply\")"), c.answers) << gatewayRequests();
    }
    if (c.logouts != -1)
    {
        EXPECT_EQ(countOf(gatewayRequests(), R"(type=\"logout\")"), c.logouts) << gatewayRequests();
    }
    const std::string agentEvents = events();
    if (c.startParameters)
    {
        std::smatch match;
        ASSERT_TRUE(
            std::regex_search(agentEvents, match,
                              std::regex(std::string(R"re("url": ")re") + c.url +
                                         R"re(", "cookie": "S3SS10N-T0KEN", "server_cert_hash": "([0-9A-F]{40})")re")))
            << agentEvents;
        EXPECT_THAT(agentEvents, HasSubstr(R"("invoked_by": "tc")"));
    }
    else
    {
        EXPECT_THAT(agentEvents, Not(HasSubstr("start_params")));
    }
    EXPECT_THAT(agentEvents, HasSubstr(c.agentSaw));
    if (c.nowhere[0] != '\0')
    {
        EXPECT_THAT(result.out, Not(HasSubstr(c.nowhere)));
        EXPECT_THAT(agentEvents, Not(HasSubstr(c.nowhere)));
    }
}

// A connect opens the user's NSS database with the certificate stores: a user
// who has none (and no browser profile) is given one, kept to the user alone.
TEST_F(ConnectRoadEndToEnd, ConnectMakesTheUsersNssDatabase)
{
    const RoadCase c{"Connected", {kForm, complete()}, "up", {}, "good", 0, {"Current State (1): Connected"}, true};
    const std::string nssdb = m_namespace.home() + "/.varek/certificates/nssdb";
    ASSERT_FALSE(std::filesystem::exists(m_namespace.hostPath(nssdb)));
    const vqc_test::RunResult result = connectThroughTheGateway(c);

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    const std::filesystem::path made = m_namespace.hostPath(nssdb);
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_TRUE(std::filesystem::exists(made / "cert9.db"));
    EXPECT_EQ(std::filesystem::status(made).permissions(), std::filesystem::perms::owner_all);
}

// Addresses on the namespace's loopback where nothing listens: a connection
// there is refused at once.
const std::string kUnreachableGateway = R"({"answer":"continue","primary":"127.0.0.3","secondary":"127.0.0.4"})";
const std::string kUnreachableBackup = R"({"answer":"continue","primary":"127.0.0.5"})";
const std::string kGateway = R"({"answer":"continue","primary":"127.0.0.1"})";
const char kBackups[] = "<HostAddress>backup1.test</HostAddress><HostAddress>backup2.test</HostAddress>";

// A reply the gateway never sends ("stall": it answers nothing until it stops,
// once "example" has ended): a client whose end waits for it never ends by itself,
// and the gateway's bound ends the run as a failure (exit 124, after 60 s). The
// transport's own limits on such a request are set out of that reach: the login's
// requests get the profile's authentication time-out of 120 s, and a login with a
// certificate gives every request of the attempt, its logout too, 120 s to connect
// and 120 s to receive.
const std::string kNeverAnswered = R"({"action":"stall"})";
// The same reply never sent, once the gateway has let the agent stand-in's held
// state go.
const std::string kNeverAnsweredThenTheAgent = R"({"action":"stall","release":")" + kGatewayHolds + R"("})";
const char kAuthenticationTimeout[] = "<AuthenticationTimeout>120</AuthenticationTimeout>";
const char kCertificateLogin[] =
    "<CertificateMatch><DistinguishedName><DistinguishedNameDefinition Operator=\"Equal\" Wildcard=\"Disabled\" "
    "MatchCase=\"Enabled\"><Name>CN</Name><Pattern>client-rsa</Pattern></DistinguishedNameDefinition>"
    "</DistinguishedName></CertificateMatch>";
// The agent reports CONNECTING and then DISCONNECTED while the gateway holds a reply.
const std::string kAgentEndsTheAttempt =
    R"(,"states":[{"state":4},{"state":0,"hold_until":")" + kGatewayHolds + R"("},{"state":4}])";
// The configuration without the thumbprint of the gateway's certificate, which
// the client refuses.
const std::string kNoServerCertHash = complete(R"(<auth id="success"/>)", "");

// A page of the older form dialogue (no aggregate authentication: the answers go
// form-encoded) that ends its connection, so every request goes on a new one.
std::string formDialoguePage(const std::string& page, const std::string& moreHeaders = "")
{
    return R"({"status":200,"headers":{"Content-Type":"text/xml","X-Quilvane-Version":"1","Connection":"close")" +
           moreHeaders + R"(},"body":")" + jsonEscaped(R"(<?xml version="1.0" encoding="UTF-8"?>)" + page) + R"("})";
}

// The older form dialogue's logon form.
const std::string kFormDialogueLogon = formDialoguePage(
    R"(<auth id="main"><form method="post" action="/"><input type="text" name="username" label="Username:"/>)"
    R"(<input type="password" name="password" label="Password:"/></form></auth>)");

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ConnectRoadEndToEnd,
    testing::Values(
        RoadCase{"Connected",
                 {kForm, complete()},
                 "up",
                 {},
                 "good",
                 0,
                 {"Contacting gateway.test.", "Current State (0): Connecting", "Current State (1): Connected"},
                 true},
        // The same form again with the gateway's error: the command line has one
        // password, so its text is shown and the attempt cancelled (the gateway is
        // logged out of) without a second answer; exit 1.
        RoadCase{.name = "WrongPassword",
                 .replies = {kForm, kRefused},
                 .tunnel = "up",
                 .extraArguments = {},
                 .certificate = "good",
                 .exitStatus = 1,
                 .lines = {"Contacting gateway.test.", "Notice (Error): Login failed.", "User Message: Login failed."},
                 .startParameters = false,
                 .gatewaySaw = R"(type=\"logout\")",
                 .answers = 1},
        // After the form the gateway asks for a client certificate in its reply,
        // although its TLS handshake asked for none: the client has none to offer,
        // tells the gateway so on a new connection, and goes on as it answers.
        RoadCase{.name = "CertificateAskedForAfterTheForm",
                 .replies = {kForm, kCertificateRequest, complete()},
                 .tunnel = "up",
                 .extraArguments = {},
                 .certificate = "good",
                 .exitStatus = 0,
                 .lines = {"Contacting gateway.test.",
                           "Notice (Warn): No valid certificates available for authentication.",
                           "Current State (1): Connected"},
                 .startParameters = true,
                 .gatewaySaw = "client-cert-fail",
                 .answers = 1},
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
        RoadCase{
            "UntrustedGatewayRefused",
            {kForm, complete()},
            "up",
            {},
            "self_signed",
            1,
            {"Contacting gateway.test.", "Refused the untrusted server gateway.test: untrusted servers are blocked."},
            false},
        // The primary address refuses: the secondary one is tried without a
        // new notice, and goes first in the start parameters.
        RoadCase{"SecondaryAddress",
                 {kForm, complete()},
                 "up",
                 {},
                 "good",
                 0,
                 {"Contacting gateway.test.", "Current State (1): Connected"},
                 true,
                 R"("local": "127.0.0.1")",
                 R"([{"answer":"continue","primary":"127.0.0.3","secondary":"127.0.0.1"}])",
                 "",
                 "",
                 "https://gateway.test",
                 R"("primary": "127.0.0.1")"},
        // Both addresses refuse, then the first backup host: the second one answers.
        RoadCase{"BackupHosts",
                 {kForm, complete()},
                 "up",
                 {},
                 "good",
                 0,
                 {"Contacting gateway.test.", "Failed contacting gateway.test.  Trying backup backup1.test",
                  "Failed contacting backup1.test.  Trying backup backup2.test", "Current State (1): Connected"},
                 true,
                 R"("server_name": "backup2.test")",
                 "[" + kUnreachableGateway + "," + kUnreachableBackup + "," + kGateway + "]",
                 kBackups,
                 R"("backup2.test")",
                 "https://backup2.test",
                 R"("host": "backup2.test", "protocol": "SSL")"},
        // No backup host answers either: the attempt ends with the last one.
        RoadCase{"NoBackupHostAnswers",
                 {kForm, complete()},
                 "up",
                 {},
                 "good",
                 1,
                 {"Failed contacting gateway.test.  Trying backup backup1.test",
                  "Failed contacting backup1.test.  Trying backup backup2.test", "Unable to contact backup2.test."},
                 false,
                 "",
                 "[" + kUnreachableGateway + "," + kUnreachableBackup + "]",
                 kBackups,
                 "",
                 "",
                 // The failure is reported for the host the user asked for.
                 R"("id": 21, "host": "gateway.test")"},
        // The gateway sends the client on to another of its names: the agent
        // hears of the new host, and the session is handed over for it.
        RoadCase{"RedirectToASecondGateway",
                 {R"({"status":302,"headers":{"Location":"https://gw2.test/"}})", kForm, complete()},
                 "up",
                 {},
                 "good",
                 0,
                 {"Contacting gateway.test.", "Current State (1): Connected"},
                 true,
                 R"("server_name": "gw2.test")",
                 "[" + kGateway + "]",
                 "",
                 R"("gw2.test")",
                 "https://gw2.test/",
                 R"("host": "gw2.test", "protocol": "SSL")"},
        // The agent reports that the tunnel failed: an SSL attempt moved to its
        // backup hosts in its conversation with the gateway, so the request ends.
        RoadCase{"FailedTunnelTriesNoBackupHost",
                 {kForm, complete()},
                 "up",
                 {},
                 "good",
                 1,
                 {"Contacting gateway.test.", "Current State (0): Connecting"},
                 true,
                 "",
                 "[" + kGateway + "]",
                 kBackups,
                 "",
                 "https://gateway.test",
                 R"("event": "connect_failure_sent")",
                 R"(,"connect_failure":{"reason":1})",
                 "backup1.test"},
        // The failed attempt logs the gateway out, which never answers: the end
        // does not wait for it.
        RoadCase{.name = "FailedAttemptsLogoutNeverAnswered",
                 .replies = {kCertificateRequest, kNoServerCertHash, kNeverAnswered},
                 .tunnel = "up",
                 .extraArguments = {},
                 .certificate = "good",
                 .exitStatus = 1,
                 .lines = {"Notice (Info): Connection attempt has failed.", "was not able to establish a connection"},
                 .startParameters = false,
                 .clientInitialization = kCertificateLogin,
                 .clientCert = "optional",
                 .logouts = 1},
        // The gateway answers that logout a while later.
        RoadCase{.name = "FailedAttemptsLogoutAnsweredLate",
                 .replies = {kForm, kNoServerCertHash, R"({"status":200,"body":"","delay_ms":1000})"},
                 .tunnel = "up",
                 .extraArguments = {},
                 .certificate = "good",
                 .exitStatus = 1,
                 .lines = {"Notice (Info): Connection attempt has failed.", "was not able to establish a connection"},
                 .startParameters = false,
                 .logouts = 1},
        // The agent ends the attempt while the gateway holds its answer to the
        // first request: the end does not wait for it, and no form comes.
        RoadCase{.name = "AgentEndsTheAttemptWhileTheGatewayHoldsTheInit",
                 .replies = {kNeverAnsweredThenTheAgent},
                 .tunnel = "up",
                 .extraArguments = {},
                 .certificate = "good",
                 .exitStatus = 1,
                 .lines = {"Current State (0): Connecting", "Current State (4): Disconnected"},
                 .startParameters = false,
                 .agentScenario = kAgentEndsTheAttempt.c_str(),
                 .nowhere = "User Message",
                 .answers = 0,
                 .clientInitialization = kAuthenticationTimeout,
                 .logouts = 0},
        // ... its answer to the form's answers: the gateway's session is logged out.
        RoadCase{.name = "AgentEndsTheAttemptWhileTheGatewayHoldsTheAnswerToTheForm",
                 .replies = {kForm, kNeverAnsweredThenTheAgent, R"({"status":200,"body":""})"},
                 .tunnel = "up",
                 .extraArguments = {},
                 .certificate = "good",
                 .exitStatus = 1,
                 .lines = {"Current State (0): Connecting", "Current State (4): Disconnected"},
                 .startParameters = false,
                 .agentScenario = kAgentEndsTheAttempt.c_str(),
                 .answers = 1,
                 .clientInitialization = kAuthenticationTimeout,
                 .logouts = 1},
        // The older form dialogue's answers get a page that ends the login without
        // the session cookie: no session came and nothing more is asked, so the
        // attempt fails instead of waiting, and the agent hears that it ended. A
        // document of the kind "complete" (its session token is no session in this
        // dialogue) ...
        RoadCase{.name = "FormDialogueCompleteWithoutTheSessionCookie",
                 .replies = {kFormDialogueLogon, formDialoguePage(complete(""))},
                 .tunnel = "up",
                 .extraArguments = {},
                 .certificate = "good",
                 .exitStatus = 1,
                 .lines = {"Contacting gateway.test.", "Notice (Error): Connection attempt has failed."},
                 .startParameters = false,
                 .agentSaw = R"("id": 32, )"},
        // ... and the form dialogue's own success page.
        RoadCase{.name = "FormDialogueSuccessPageWithoutTheSessionCookie",
                 .replies = {kFormDialogueLogon, formDialoguePage(R"(<auth id="success"/>)")},
                 .tunnel = "up",
                 .extraArguments = {},
                 .certificate = "good",
                 .exitStatus = 1,
                 .lines = {"Contacting gateway.test.", "Notice (Error): Connection attempt has failed."},
                 .startParameters = false,
                 .agentSaw = R"("id": 32, )"}),
    [](const testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

// The older form dialogue with a backup host in the profile, and a gateway that
// closes the connection without a reply each time the answers are posted: the
// new connection fetches the form with a GET and the form is answered again; the
// GET after the second time gets no reply either, and the attempt moves to the
// backup host. The backup host's first request carries no answer, and each host
// gets the password only in answer to its own form.
TEST_F(ConnectRoadEndToEnd, AnswersGoOnlyToTheHostWhoseFormTheyAnswer)
{
    const std::string& logonForm = kFormDialogueLogon;
    const std::string noReply = R"({"action":"close"})";
    // The session, and the configuration cookie with the thumbprint of the
    // gateway's certificate.
    const std::string success =
        formDialoguePage(R"(<auth id="success"/>)",
                         R"(,"Set-Cookie":["gatelet=S3SS10N-T0KEN; path=/","gateletc=sh:{sha1:good}; path=/"])");
    const RoadCase c{.name = "FormDialogueClosesOnTheAnswers",
                     .replies = {logonForm, noReply, logonForm, noReply, noReply, logonForm, success},
                     .tunnel = "up",
                     .certificate = "good",
                     .agentAnswers = "[" + kGateway + "]",
                     .backupHosts = kBackups,
                     .names = R"("backup1.test")"};
    const vqc_test::RunResult result = connectThroughTheGateway(c);

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    // Each request: the host it went to, its method, and whether it carries the
    // password. Both hosts are the gateway stand-in, told apart by the name the
    // client asked for in its handshake.
    struct Seen
    {
        std::string host;
        std::string method;
        bool password;
    };
    const std::vector<Seen> expected = {{"gateway.test", "POST", false}, {"gateway.test", "POST", true},
                                        {"gateway.test", "GET", false},  {"gateway.test", "POST", true},
                                        {"gateway.test", "GET", false},  {"backup1.test", "GET", false},
                                        {"backup1.test", "POST", true}};
    std::vector<std::string> requests;
    std::istringstream lines(gatewayRequests());
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find(R"("event": "request")") != std::string::npos)
        {
            requests.push_back(line);
        }
    }
    ASSERT_EQ(requests.size(), expected.size()) << gatewayRequests();
    for (std::size_t at = 0; at < expected.size(); ++at)
    {
        EXPECT_THAT(requests[at], HasSubstr(R"("server_name": ")" + expected[at].host + "\"")) << at;
        EXPECT_THAT(requests[at], HasSubstr(R"("method": ")" + expected[at].method + "\"")) << at;
        EXPECT_EQ(requests[at].find("s3cret-pw") != std::string::npos, expected[at].password) << requests[at];
    }
}

} // namespace
