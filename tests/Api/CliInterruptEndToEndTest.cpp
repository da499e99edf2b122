// Interrupts "example connect" with SIGINT (Ctrl-C on its terminal) or SIGTERM,
// against the HTTPS test gateway and the agent stand-in in a private mount and
// network namespace (tests/peers/interrupt_run.py sends the interruption once the
// client's output shows how far the attempt has come, once a peer holds its
// answer behind a named pipe, or once a downloader runs): the attempt
// is cancelled through the API once, so the gateway's session is logged out and
// nothing else reaches the gateway afterwards, the agent hears of the cancel once,
// a tunnel the agent was handed is taken down with one disconnect command, a
// running downloader is ended, the end is reported once, the terminal keeps its
// echo, and the run ends with the status a shell expects (130 for SIGINT, 143 for
// SIGTERM). A peer held until the client has ended shows that the cancel cuts the
// client's wait for it short: a client that still waits never ends.

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GatewayReplies.h"
#include "Posture/PostureSigning.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"

using testing::ElementsAreArray;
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

// The named pipes behind which a peer holds its answer (the gateway's "hold_until",
// the agent's "hold_tunnel_until" and "hold_until") until interrupt_run.py lets it
// go, once the client says that it cancels or once it has ended.
const std::string kGatewayGate = "/opt/gateway-gate";
const std::string kAgentGate = "/opt/agent-gate";
const std::string kCancelled = "Interrupted: ending the connection attempt.";

// The agent stand-in's answer to the connect-host notice, and the same answer held.
const std::string kContinue = R"("connect_host":[{"answer":"continue","primary":"127.0.0.1"}])";
const std::string kHeldContinue =
    R"("connect_host":[{"answer":"continue","primary":"127.0.0.1","hold_until":")" + kAgentGate + R"("}])";
const std::string kHeldTunnel = R"("hold_tunnel_until":")" + kAgentGate + "\"";
// The agent stand-in's session, quarantined: the engine follows the tunnel's
// CONNECTED with a state prompt.
const std::string kQuarantinedSession =
    R"("session_info":{"client_ipv4":"192.0.2.10","sg_addr":"198.51.100.1","sg_host":"gateway.test",)"
    R"("friendly_host":"gateway.test","tunneling_mode":0,"protocol":1,"operating_mode":0,"always_on":0,)"
    R"("quarantine":1})";
// The named pipe at which the client's test build holds at a named point of its
// signal watcher: by default once it has recorded the signal.
const std::string kSignalGate = "/opt/signal-gate";
// The watcher's point reached as the client is torn down, its exit status decided.
const char* const kWatcherStopped = "CLISignalWatcher.stopped";

// The gateway entry (named as "example connect" is told) with IPsec as its primary
// protocol, whose forms the agent relays.
const std::string kIpsecProfile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ServerList><HostEntry>"
    "<HostName>gateway.test</HostName><HostAddress>gateway.test</HostAddress><PrimaryProtocol>IPsec"
    "<StandardAuthenticationOnly>true<AuthMethodDuringIKENegotiation>EAP-Aggregate"
    "</AuthMethodDuringIKENegotiation></StandardAuthenticationOnly></PrimaryProtocol></HostEntry></ServerList>"
    "</KestrelinkProfile>\n";

// The gateway's downloader (tests/peers/posture/mirvakdownloader.sh), signed and
// served with its version among the files of the session's package; it writes its
// process id into kDownloaderStarted and waits to be ended.
const std::string kDownloaderStarted = "/opt/downloader.fifo";
const std::string kFiles = "/opt/gateway-files/";
const std::string kDownloaderRoutes =
    R"("/CACHE/stc/1//Linux_64":{"status":200,"body":""},)"
    R"("/CACHE/stc/1//binaries/update.txt":{"status":200,"headers":{"Content-Type":"text/plain"},"body":"9.0"},)"
    R"("/CACHE/stc/1//binaries/mirvakdownloader.sh":{"status":200,"body_file":")" +
    kFiles + R"(mirvakdownloader.sh"})";
// The installed downloader, which an IPsec attempt with aggregate authentication
// runs when the gateway names no package.
const std::string kInstalledDownloader = "/opt/varek/qorvelclient/bin/mirvakdownloader-cli";
const std::string kCompleteWithPackage =
    R"(<config-auth client="vpn" type="complete"><session-token>S3SS10N-T0KEN</session-token><auth id="success"/>)"
    R"(<config client="vpn" type="private"><base-package-uri>/CACHE/stc/1</base-package-uri><vpn-base-config>)"
    R"(<server-cert-hash>{sha1:good}</server-cert-hash></vpn-base-config></config></config-auth>)";

// A reply the gateway sends only once interrupt_run.py lets it go.
std::string heldReply(const std::string& body)
{
    std::string reply = vqc_test::xmlReply(body);
    reply.insert(1, R"("hold_until":")" + kGatewayGate + R"(",)");
    return reply;
}

// The kinds of the documents the gateway received, in order ("init", "auth-reply",
// "logout").
std::vector<std::string> requestKinds(const std::string& events)
{
    const std::string marker = R"(config-auth client=\"vpn\" type=\")";
    std::vector<std::string> kinds;
    std::size_t line = 0;
    while (line < events.size())
    {
        std::size_t end = events.find('\n', line);
        end = end == std::string::npos ? events.size() : end;
        const std::string record = events.substr(line, end - line);
        if (const std::size_t at = record.find(marker);
            at != std::string::npos && record.find(R"("event": "request")") != std::string::npos)
        {
            const std::size_t start = at + marker.size();
            kinds.push_back(record.substr(start, record.find('\\', start) - start));
        }
        line = end + 1;
    }
    return kinds;
}

std::size_t countOf(const std::string& text, const std::string& part, std::size_t from = 0)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part, from); at != std::string::npos; at = text.find(part, at + part.size()))
    {
        ++count;
    }
    return count;
}

const std::vector<std::string> kFormThenSession = {vqc_test::xmlReply(kForm), vqc_test::xmlReply(kComplete)};

// The gateway answers the cancel's logout with redirects, each a while after the
// request but well within the logout's bound, and never answers the last one: a
// logout whose bound covers each request alone, not the whole logout, would
// outlast the client's bound on its end.
const std::string kSlowRedirect = R"({"status":302,"headers":{"Location":"/logout-next"},"body":"","delay_ms":600})";
const std::vector<std::string> kSessionHeldThenLogoutRedirected = {
    vqc_test::xmlReply(kForm), heldReply(kComplete), kSlowRedirect, kSlowRedirect, kSlowRedirect,
    R"({"action":"stall"})"};

struct CancelCase
{
    const char* name;
    std::string profile = vqc_test::gatewayProfile("");
    const char* clientCert = "none";
    std::vector<std::string> replies = kFormThenSession; // the gateway's, in order
    std::string routes;                                  // the gateway's answers by path, every time
    bool downloader = false;                             // the local policy lets the gateway's downloader run
    bool installedDownloader = false;                    // the installed downloader runs instead
    std::vector<std::string> agent = {kContinue};        // the agent stand-in's scenario
    std::vector<std::string> interrupt;
    const char* end;                   // interrupt_run.py's report of the client's end
    std::vector<std::string> requests; // what the gateway received, by kind
    bool tunnelHandedOver = false;     // the agent was given the start parameters
    bool signalGate = false;           // the client's test build that holds at kSignalGate ...
    const char* gatePoint = nullptr;   // ... at this point, when not once it has recorded the signal
};

void PrintTo(const CancelCase& c, std::ostream* out)
{
    *out << c.name;
}

class CancelledConnect : public testing::TestWithParam<CancelCase>
{
protected:
    CancelledConnect()
    {
        for (const std::string& fifo : {kGatewayGate, kAgentGate, kDownloaderStarted})
        {
            EXPECT_EQ(mkfifo(m_namespace.hostPath(fifo).c_str(), 0600), 0);
        }
    }

    // The machine's trust in the code signer, and the signed downloader (the
    // gateway's, or the installed one) that blocks once it runs.
    void installDownloader(bool installed)
    {
        // Made once: the test PKI's signer takes a while.
        static const posture_test::SigningPki signing;
        m_namespace.writeFile("/opt/.varek/certificates/ca/root.pem", signing.pki().text("root.pem"));
        const std::string script = signing.signedScript(VQC_TEST_DOWNLOADER, "mirvakdownloader");
        if (installed)
        {
            m_namespace.writeFile(kInstalledDownloader, script, 0755);
            m_namespace.writeFile("/opt/installed-behaviour", "block");
            return;
        }
        m_namespace.writeFile(kFiles + "mirvakdownloader.sh", script);
        m_namespace.writeFile("/opt/gateway-behaviour", "block");
    }

    // Runs "example connect" under interrupt_run.py with the case's peers.
    vqc_test::RunResult connect(const CancelCase& c)
    {
        m_namespace.writeFile("/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
                              std::string("<KestrelinkLocalPolicy><BypassDownloader>") +
                                  (c.downloader || c.installedDownloader ? "false" : "true") +
                                  "</BypassDownloader></KestrelinkLocalPolicy>");
        if (c.downloader || c.installedDownloader)
        {
            installDownloader(c.installedDownloader);
        }
        m_namespace.writeFile("/opt/varek/qorvelclient/vpn/profile/gateway.xml", c.profile);
        std::string responses;
        for (const std::string& reply : c.replies)
        {
            responses += (responses.empty() ? "" : ",") + reply;
        }
        // What comes after the last reply: the answer to the logout.
        responses += R"(,{"status":200,"body":""})";
        const std::string scenario =
            R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
            R"("tls":{"cert":"good","client_cert":")" +
            std::string(c.clientCert) + R"("},"responses":[)" + responses + R"(],"routes":{)" + c.routes + "}}]}";
        std::vector<std::string> argv = vqc_test::PythonPeer::commandLine(
            "gateway_standin.py", {"--scenario", scenario, "--workdir", "/opt/gateway", "--events", kGatewayEvents,
                                   "--trust-dir", "/opt/.varek/certificates/ca", "--client-store",
                                   m_namespace.home() + "/.varek/certificates", "--max-seconds", "60", "--"});
        std::string members;
        for (const std::string& member : c.agent)
        {
            members += (members.empty() ? "" : ",") + member;
        }
        const std::vector<std::string> agent = vqc_test::PythonPeer::commandLine(
            "with_standin.py", {"--set", "{" + members + "}", "--events", kAgentEvents, "--max-seconds", "60", "--"});
        argv.insert(argv.end(), agent.begin(), agent.end());
        std::vector<std::string> interrupted = vqc_test::PythonPeer::commandLine("interrupt_run.py", c.interrupt);
        argv.insert(argv.end(), interrupted.begin(), interrupted.end());
        for (const char* word :
             {c.signalGate ? EXAMPLE_SIGNAL_GATE_PATH : EXAMPLE_PATH, "connect", "gateway.test", "alice", "s3cret-pw"})
        {
            argv.emplace_back(word);
        }
        std::map<std::string, std::string> environment;
        if (c.signalGate)
        {
            EXPECT_EQ(mkfifo(m_namespace.hostPath(kSignalGate).c_str(), 0600), 0);
            environment["VQC_TEST_SIGNAL_GATE"] = kSignalGate;
            if (c.gatePoint != nullptr)
            {
                environment["VQC_TEST_SIGNAL_GATE_POINT"] = c.gatePoint;
            }
        }
        return m_namespace.run(argv, environment, std::chrono::seconds(90));
    }

    vqc_test::PrivateNamespace m_namespace;
};

TEST_P(CancelledConnect, EndsTheAttemptOnceWithTheGatewayAndTheAgentTold)
{
    const CancelCase& c = GetParam();
    const vqc_test::RunResult result = connect(c);
    const std::string gateway = m_namespace.readFile(kGatewayEvents);
    const std::string agent = m_namespace.readFile(kAgentEvents);

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.end));
    // Cancelled once, and its end reported once.
    const std::size_t cancelled = result.out.find(kCancelled);
    ASSERT_NE(cancelled, std::string::npos) << result.out;
    EXPECT_EQ(countOf(result.out, kCancelled), 1u) << result.out;
    EXPECT_EQ(countOf(result.out, "Current State (4): Disconnected", cancelled), 1u) << result.out;
    // The gateway gets nothing after the cancel but one logout: never the form's answer.
    EXPECT_THAT(requestKinds(gateway), ElementsAreArray(c.requests)) << gateway;
    EXPECT_EQ(countOf(gateway, "logout-reason>User canceled authentication.<"),
              std::count(c.requests.begin(), c.requests.end(), "logout"));
    // The agent hears of the cancelled attempt once; a tunnel it was handed is
    // taken down with one disconnect command.
    EXPECT_EQ(countOf(agent, R"("id": 32, "host": null)"), 1u) << agent;
    const std::size_t handedOver = c.tunnelHandedOver ? 1 : 0;
    EXPECT_EQ(countOf(agent, R"("event": "start_params")"), handedOver) << agent;
    EXPECT_EQ(countOf(agent, R"("id": 11, "event": "command")"), handedOver) << agent;
}

const std::vector<std::string> kHandedOver = {"init", "auth-reply", "logout"};
// The first certificate goes with a new init document on a new connection.
const std::vector<std::string> kCertificatesThenLogout = {"init", "init", "logout"};
const std::vector<std::string> kCertificateReplies = {
    vqc_test::xmlReply(kClientCertRequest), vqc_test::xmlReply(kMultiCertRequest), vqc_test::xmlReply(kComplete)};

INSTANTIATE_TEST_SUITE_P(
    Moments, CancelledConnect,
    testing::Values(
        // The gateway holds its answer to the first request until the client has
        // ended: the cancel cuts the wait short, and as the gateway has told the
        // client of no session, there is nothing to log out.
        CancelCase{.name = "WhileTheGatewayHoldsTheInit",
                   .replies = {heldReply(kForm), vqc_test::xmlReply(kComplete)},
                   .interrupt = {"--held", kGatewayGate, "--release-at-end", "--send", "INT"},
                   .end = "exit 130\n",
                   .requests = {"init"}},
        // The gateway's answer to the first request comes once the client says that
        // it cancels: the form that comes late is not answered.
        CancelCase{.name = "BeforeTheInitsReply",
                   .replies = {heldReply(kForm), vqc_test::xmlReply(kComplete)},
                   .interrupt = {"--held", kGatewayGate, "--release-after", kCancelled, "--send", "INT"},
                   .end = "exit 130\n",
                   .requests = {"init"}},
        // The agent holds its answer to the connect-host notice until the client has
        // ended: no request reaches the gateway.
        CancelCase{.name = "WhileTheAgentHoldsTheConnectHostAnswer",
                   .agent = {kHeldContinue},
                   .interrupt = {"--held", kAgentGate, "--release-at-end", "--send", "TERM"},
                   .end = "exit 143\n",
                   .requests = {}},
        // The client waits at the form for the password of its second
        // certificate's key: on its terminal (no shell restores the terminal for
        // it here, as under dash), and with its input an open pipe that holds
        // nothing yet.
        CancelCase{.name = "CtrlCAtTheFormOnTheTerminal",
                   .profile = vqc_test::gatewayProfile(kEcdsaThenLocked),
                   .clientCert = "optional",
                   .replies = kCertificateReplies,
                   .interrupt = {"--after", "Please enter your Certificate store password.", "--pty", "--echo-off",
                                 "--send", "ctrl-c"},
                   .end = "exit 130\necho on\n",
                   .requests = kCertificatesThenLogout},
        CancelCase{.name = "TermAtTheFormWhileReadingAPipe",
                   .profile = vqc_test::gatewayProfile(kEcdsaThenLocked),
                   .clientCert = "optional",
                   .replies = kCertificateReplies,
                   .interrupt = {"--after", "Please enter your Certificate store password.", "--send", "TERM"},
                   .end = "exit 143\n",
                   .requests = kCertificatesThenLogout},
        // The gateway holds its answer to the form's answer (the session).
        CancelCase{.name = "AfterTheAnswer",
                   .replies = {vqc_test::xmlReply(kForm), heldReply(kComplete)},
                   .interrupt = {"--held", kGatewayGate, "--release-after", kCancelled, "--send", "TERM"},
                   .end = "exit 143\n",
                   .requests = kHandedOver},
        // The gateway holds its answer to the form's answer until the client has
        // ended; the cancel's logout is redirected, slowly, and its last request is
        // never answered: the logout's bound ends it in time for the end.
        CancelCase{.name = "LogoutRedirectedAndNeverAnswered",
                   .replies = kSessionHeldThenLogoutRedirected,
                   .interrupt = {"--held", kGatewayGate, "--release-at-end", "--send", "INT"},
                   .end = "exit 130\n",
                   .requests = kHandedOver},
        // The gateway's downloader runs (and would run on until it is ended) with the
        // session it was given.
        CancelCase{.name = "WhileTheDownloaderRuns",
                   .replies = {vqc_test::xmlReply(kForm), vqc_test::xmlReply(kCompleteWithPackage)},
                   .routes = kDownloaderRoutes,
                   .downloader = true,
                   .interrupt = {"--started", kDownloaderStarted, "--send", "INT"},
                   .end = "started process ended\nexit 130\n",
                   .requests = kHandedOver},
        // The agent holds back what it says of the tunnel after the start parameters
        // until the client has ended: the cancel does not wait for it (were the agent
        // let go earlier, its tunnel's coming up and going down on the disconnect
        // command would be shown as they come).
        CancelCase{.name = "AfterTheStartParameters",
                   .agent = {kContinue, kHeldTunnel},
                   .interrupt = {"--held", kAgentGate, "--release-at-end", "--send", "INT"},
                   .end = "exit 130\n",
                   .requests = kHandedOver,
                   .tunnelHandedOver = true},
        // The agent was handed the start parameters and brings the tunnel up, but
        // says so only once the client's notice of the cancel came: the cancel meets
        // a tunnel it was not told of, and its disconnect command takes it down.
        CancelCase{.name = "AsTheTunnelComesUp",
                   .agent = {kContinue, kHeldTunnel, R"("tunnel":"connecting","tunnel_after_cancel":true)"},
                   .interrupt = {"--held", kAgentGate, "--release-after", kCancelled, "--send", "TERM"},
                   .end = "exit 143\n",
                   .requests = kHandedOver,
                   .tunnelHandedOver = true},
        // IPsec: the gateway accepted the user through the agent, and the installed
        // downloader runs (and would run on until it is ended) in the agent's
        // auth-complete step. The agent says nothing of its tunnel after the dialogue:
        // its coming up and going down on the disconnect command would be shown as
        // they come, after the cancel's end.
        CancelCase{.name = "IpsecWhileTheDownloaderRuns",
                   .profile = kIpsecProfile,
                   .installedDownloader = true,
                   .agent = {kContinue, R"("tunnel":"silent")",
                             R"("user_auth":[{"kind":"agg_auth","xml":")" + vqc_test::jsonEscaped(kForm) +
                                 R"("},{"kind":"agg_auth","xml":")" + vqc_test::jsonEscaped(kComplete) +
                                 R"("},{"kind":"auth_complete","primary":"127.0.0.1","secondary":""}])"},
                   .interrupt = {"--started", kDownloaderStarted, "--send", "INT"},
                   .end = "started process ended\nexit 130\n",
                   .requests = {},
                   .tunnelHandedOver = true},
        // IPsec: the agent was handed the start parameters and holds what it says
        // of them (its authenticating state and the gateway's first form, which it
        // relays) until the client has ended; the gateway itself hears nothing.
        CancelCase{.name = "IpsecBeforeTheRelayedForm",
                   .profile = kIpsecProfile,
                   .agent = {kContinue, kHeldTunnel,
                             R"("user_auth":[{"kind":"agg_auth","xml":")" + vqc_test::jsonEscaped(kForm) + R"("}])"},
                   .interrupt = {"--held", kAgentGate, "--release-at-end", "--send", "INT"},
                   .end = "exit 130\n",
                   .requests = {},
                   .tunnelHandedOver = true}),
    [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// The signal is recorded while the agent holds what it says of the tunnel after
// the start parameters; the client's watcher then holds until the client has ended
// its request with the tunnel's CONNECTED (it says the interrupt came too late),
// which the agent reports for a quarantined session: the engine follows it with a
// state prompt. The tunnel came up before the interrupt was acted on, so the run
// ends with 0 and nothing takes the tunnel down, the prompt neither (whether the
// prompt comes in CONNECTED's delivery is the engine's timing).
TEST_F(CancelledConnect, AQuarantinedTunnelThatCameUpFirstStaysUp)
{
    const CancelCase c{.name = "QuarantinedTunnelCameUpFirst",
                       .agent = {kContinue, kHeldTunnel, kQuarantinedSession},
                       .interrupt = {"--held", kAgentGate, "--signal-held", kSignalGate, "--release-after",
                                     "Interrupted too late: the VPN tunnel is up.", "--send", "INT"},
                       .end = "exit 0\n",
                       .signalGate = true};
    const vqc_test::RunResult result = connect(c);
    const std::string agent = m_namespace.readFile(kAgentEvents);

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Remediation Required\n"));
    EXPECT_THAT(result.out, HasSubstr(c.end));
    EXPECT_THAT(result.out, Not(HasSubstr(kCancelled)));
    EXPECT_EQ(countOf(agent, R"("id": 11, "event": "command")"), 0u) << agent;
}

// The tunnel came up and the client is being torn down, its exit status decided,
// when the signal comes: the run still ends with that status, and nothing takes the
// tunnel down (a signal that ended the process there would say that the attempt
// was cancelled).
TEST_F(CancelledConnect, ASignalAsTheClientIsTornDownLeavesTheTunnelUp)
{
    const CancelCase c{.name = "SignalAsTheClientIsTornDown",
                       .interrupt = {"--held", kSignalGate, "--release-at-send", "--send", "INT"},
                       .end = "exit 0\n",
                       .signalGate = true,
                       .gatePoint = kWatcherStopped};
    const vqc_test::RunResult result = connect(c);
    const std::string agent = m_namespace.readFile(kAgentEvents);

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected\n"));
    EXPECT_THAT(result.out, HasSubstr(c.end));
    EXPECT_THAT(result.out, Not(HasSubstr("Interrupted")));
    EXPECT_EQ(countOf(agent, R"("event": "start_params")"), 1u) << agent;
    EXPECT_EQ(countOf(agent, R"("id": 32, "host": null)"), 0u) << agent;
    EXPECT_EQ(countOf(agent, R"("id": 11, "event": "command")"), 0u) << agent;
}
} // namespace
