// Runs "example connect" to a gateway whose profile entry speaks IPsec, against the
// agent stand-in in a private mount and network namespace: the start parameters
// the agent receives, the enciphered user-authentication dialogue the agent runs
// with the client (the gateway's request for multiple certificates included), and
// the backup hosts the client moves to after a refusal or a failed connection.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GatewayReplies.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "TestPki.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string kEvents = "/opt/standin-events";
const std::string kProfile = "/opt/varek/qorvelclient/vpn/profile/demo.xml";
const std::string kContinue = R"("connect_host":[{"answer":"continue","primary":"198.51.100.1"}])";

std::string ipsecProfile(const std::string& method, const std::string& backups = "")
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkProfile><ServerList><HostEntry><HostName>Ipsec Gate</HostName>
<HostAddress>ipsec.example.test</HostAddress>
<PrimaryProtocol>IPsec<StandardAuthenticationOnly>true<AuthMethodDuringIKENegotiation>)" +
           method + R"(</AuthMethodDuringIKENegotiation><IKEIdentity>corp-id</IKEIdentity>
</StandardAuthenticationOnly></PrimaryProtocol>)" +
           backups + R"(</HostEntry></ServerList></KestrelinkProfile>
)";
}

// The stand-in's event lines of one kind, in order.
std::vector<std::string> eventLines(const std::string& log, const std::string& event)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < log.size())
    {
        std::size_t end = log.find('\n', from);
        end = end == std::string::npos ? log.size() : end;
        std::string line = log.substr(from, end - from);
        if (line.find(R"("event": ")" + event + R"(")") != std::string::npos)
        {
            lines.push_back(line);
        }
        from = end + 1;
    }
    return lines;
}

class IpsecEndToEnd : public testing::Test
{
protected:
    // With prefix, the command line runs under it (a shell that sets up the namespace first).
    vqc_test::RunResult connect(const std::string& profile, const std::string& scenario,
                                std::vector<std::string> prefix = {})
    {
        m_namespace.writeFile(kProfile, profile);
        std::vector<std::string> argv = vqc_test::PythonPeer::commandLine(
            "with_standin.py", {"--set", scenario, "--events", kEvents, "--max-seconds", "60"});
        argv.insert(argv.end(), {"--", EXAMPLE_PATH, "connect", "Ipsec Gate", "alice", "secret"});
        prefix.insert(prefix.end(), argv.begin(), argv.end());
        return m_namespace.run(prefix, {{"VQC_LOGGING_OUTPUT", "STDOUT"}}, std::chrono::seconds(90));
    }

    std::vector<std::string> events(const std::string& event) const
    {
        return eventLines(m_namespace.readFile(kEvents), event);
    }

    vqc_test::PrivateNamespace m_namespace;
};

struct MethodCase
{
    const char* name;
    const char* method; // the entry's AuthMethodDuringIKENegotiation
    int sent;           // the start parameters' authentication method
    bool identity;      // whether the IKE identity goes with it
};

void PrintTo(const MethodCase& c, std::ostream* out)
{
    *out << c.name;
}

class IpsecStartParameters : public IpsecEndToEnd, public testing::WithParamInterface<MethodCase>
{
};

TEST_P(IpsecStartParameters, CarryTheMethodAndTheIdentityOfTheEntry)
{
    const MethodCase& c = GetParam();
    vqc_test::RunResult result = connect(ipsecProfile(c.method), "{" + kContinue + "}");

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    const std::vector<std::string> start = events("start_params");
    ASSERT_EQ(start.size(), 1u) << m_namespace.readFile(kEvents);
    EXPECT_THAT(start[0], HasSubstr(R"("url": "ipsec.example.test")"));
    EXPECT_THAT(start[0], HasSubstr(R"("cookie": "")"));
    EXPECT_THAT(start[0], HasSubstr(R"("friendly_host": "Ipsec Gate")"));
    EXPECT_THAT(start[0], HasSubstr(R"("vpn_type": 2, "auth_method": )" + std::to_string(c.sent) +
                                    R"(, "ike_identity": )" + (c.identity ? R"("corp-id")" : "null")));
    const std::vector<std::string> notices = events("pre_tunnel");
    ASSERT_FALSE(notices.empty());
    EXPECT_THAT(notices[0], HasSubstr(R"("host": "ipsec.example.test", "protocol": "IPsec")"));
}

INSTANTIATE_TEST_SUITE_P(Methods, IpsecStartParameters,
                         testing::Values(MethodCase{"IkeRsa", "IKE-RSA", 3, false},
                                         MethodCase{"IkeEcdsa", "IKE-ECDSA", 4, false},
                                         MethodCase{"EapMd5", "EAP-MD5", 5, true},
                                         MethodCase{"EapMschapv2", "EAP-MSCHAPv2", 6, true},
                                         MethodCase{"EapGtc", "EAP-GTC", 7, true}, MethodCase{"Empty", "", 8, true},
                                         MethodCase{"Unknown", "EAP-Other", 8, true}),
                         [](const testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.name); });

// Every kind of request, one after the other, each sent once the reply to the one
// before came; the signing request names a certificate the attempt never offered
// and gets no reply, so the auth-complete request follows it at once.
const std::string kDialogue = R"({)" + kContinue + R"(,"user_auth":[
 {"kind":"agg_auth","xml":"<config-auth client=\"vpn\" type=\"auth-request\"><auth id=\"main\"><form><input type=\"text\" name=\"username\" label=\"Username:\"/><input type=\"password\" name=\"password\" label=\"Password:\"/></form></auth></config-auth>"},
 {"kind":"eap","message":"Enter your credentials","identity":"Username:","password":"Password:","verify":""},
 {"kind":"cert_thumbprint"},
 {"kind":"agg_auth_cert_thumbprint"},
 {"kind":"server_cert","address":"ipsec.example.test","chain":"3003020100"},
 {"kind":"cert_signing","thumbprint":"0123456789ABCDEF","data":"00112233","hash_alg":2,"reply":false},
 {"kind":"auth_complete","token":"T0KEN","auth_id":"ID","profile_uri":"","profile_hash":"","primary":"198.51.100.1","secondary":"","banner":""}
]})";

TEST_F(IpsecEndToEnd, EveryRequestKindGetsItsReply)
{
    vqc_test::RunResult result = connect(ipsecProfile("EAP-GTC"), kDialogue);

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    const std::vector<std::string> replies = events("user_auth_reply");
    ASSERT_EQ(replies.size(), 6u) << m_namespace.readFile(kEvents);
    // The relayed form is answered with an auth-reply document carrying the answers.
    EXPECT_THAT(replies[0], HasSubstr(R"("request_id": 200, "kind": 1, "xml": ")"));
    EXPECT_THAT(replies[0], HasSubstr("type=\\\"auth-reply\\\""));
    EXPECT_THAT(replies[0], HasSubstr("<username>alice</username>"));
    EXPECT_THAT(replies[0], HasSubstr(R"("banner_accepted": null)"));
    // The EAP prompt's answers go back as identity and password.
    EXPECT_THAT(replies[1], HasSubstr(R"("request_id": 201, "kind": 2)"));
    EXPECT_THAT(replies[1], HasSubstr(R"("identity": "alice", "password": "secret")"));
    // No client certificate is at hand: both thumbprint requests fail with the
    // connection manager's "unknown" status.
    EXPECT_THAT(replies[2], HasSubstr(R"("request_id": 202, "kind": 3)"));
    EXPECT_THAT(replies[2], HasSubstr(R"("status": 4265410586)"));
    EXPECT_THAT(replies[3], HasSubstr(R"("request_id": 203, "kind": 7)"));
    EXPECT_THAT(replies[3], HasSubstr(R"("status": 4265410586)"));
    // A chain that cannot be read is refused without asking the user.
    EXPECT_THAT(replies[4], HasSubstr(R"("request_id": 204, "kind": 6)"));
    EXPECT_THAT(replies[4], Not(HasSubstr(R"("status": 0,)")));
    EXPECT_THAT(result.out, Not(HasSubstr("Notice (Warn): Untrusted")));
    // The signing request (205) is not answered; auth complete succeeds.
    EXPECT_THAT(replies[5], HasSubstr(R"("request_id": 206, "kind": 5)"));
    EXPECT_THAT(replies[5], HasSubstr(R"("status": 0,)"));
    EXPECT_THAT(result.out, HasSubstr("Certificate thumbprint does not match expected value"));
    EXPECT_THAT(result.out, HasSubstr("Notice (Info): Establishing VPN session..."));
    // The credentials travel enciphered and are never logged.
    EXPECT_THAT(result.out, Not(HasSubstr("secret")));
}

TEST_F(IpsecEndToEnd, ASecondRequestReplacesTheFirst)
{
    // The first request is of a kind the client does not know: it stays pending
    // until the second one replaces it, and only the second is answered.
    vqc_test::RunResult result = connect(ipsecProfile("EAP-GTC"), "{" + kContinue + R"(,"user_auth":[
        {"kind":"unknown","reply":false},{"kind":"cert_thumbprint"}]})");

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::vector<std::string> replies = events("user_auth_reply");
    ASSERT_EQ(replies.size(), 1u) << m_namespace.readFile(kEvents);
    EXPECT_THAT(replies[0], HasSubstr(R"("request_id": 201, "kind": 3)"));
    EXPECT_THAT(result.out, HasSubstr("Unknown User Authentication type"));
    EXPECT_THAT(result.out, HasSubstr("Unexpected User Auth while User Auth is in progress"));
}

// Single sign-on in the default browser with the gateway's documents relayed by
// the agent: the browser gets the login URL, each poll document is the reply to
// the agent's pending request, and the gateway's "complete" ends the polling.
TEST_F(IpsecEndToEnd, BrowserLoginPollsThroughTheAgent)
{
    m_namespace.writeFile("/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
                          "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
    const std::string login = R"(<config-auth client=\"vpn\" type=\"auth-request\"><auth id=\"main\"><form>)"
                              R"(<input type=\"text\" name=\"username\" label=\"Username:\"/></form>)"
                              R"(<sso-login>https://idp.test/login?s={session}</sso-login>)"
                              R"(<sso-hash-algorithm>sha256</sso-hash-algorithm></auth></config-auth>)";
    const std::string pending = R"(<config-auth client=\"vpn\" type=\"auth-pending\"/>)";
    const std::string complete =
        R"(<config-auth client=\"vpn\" type=\"complete\"><session-token>T0KEN</session-token><auth id=\"success\"/>)"
        R"(<config client=\"vpn\" type=\"private\"><vpn-base-config></vpn-base-config></config></config-auth>)";
    const std::string scenario = "{" + kContinue + R"(,"user_auth":[{"kind":"agg_auth","xml":")" + login +
                                 R"("},{"kind":"agg_auth","xml":")" + pending + R"("},{"kind":"agg_auth","xml":")" +
                                 complete + R"("},{"kind":"auth_complete","primary":"198.51.100.1","secondary":""}]})";
    // The desktop opener is found at its fixed place: a read-only overlay puts the
    // recording stand-in there inside this namespace only.
    vqc_test::RunResult result =
        connect(ipsecProfile("EAP-Aggregate"), scenario,
                {"/bin/sh", "-c",
                 "mkdir -p /opt/opener && ln -s \"$0\" /opt/opener/xdg-open && "
                 "mount -t overlay overlay -o ro,lowerdir=/opt/opener:/usr/bin /usr/bin && exec \"$@\"",
                 std::string(VQC_PEERS_DIR) + "/opener_standin.sh"});

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Checking status of browser based authentication..."));
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    const std::string calls = m_namespace.readFile("/opt/opener-calls");
    EXPECT_THAT(calls, testing::StartsWith("https://idp.test/login?s=")) << calls;
    const std::string hash = calls.substr(25, calls.find('\n') - 25);
    const std::vector<std::string> replies = events("user_auth_reply");
    ASSERT_EQ(replies.size(), 4u) << m_namespace.readFile(kEvents);
    // Both polls answer the pending request with the session hash the browser got.
    for (int poll = 0; poll < 2; ++poll)
    {
        EXPECT_THAT(replies[poll], HasSubstr(R"("request_id": )" + std::to_string(200 + poll) + R"(, "kind": 1)"));
        EXPECT_THAT(replies[poll], HasSubstr("type=\\\"auth-poll\\\""));
        EXPECT_THAT(replies[poll], HasSubstr("<sso-session-hash>" + hash + "</sso-session-hash>"));
    }
    EXPECT_THAT(replies[2], HasSubstr("type=\\\"ack\\\""));
    EXPECT_THAT(replies[3], HasSubstr(R"("request_id": 203, "kind": 5)"));
}

// The gateway asks for multiple certificates through the agent: the first reply
// names the certificate of the IKE exchange (the agent then asks for its
// thumbprint), the second, once that one was accepted, carries the user's other
// certificate with its signature of the request (the agent asks for the signing
// certificate's thumbprint), and the attempt connects.
TEST_F(IpsecEndToEnd, MultipleCertificatesAreAnsweredThroughTheAgent)
{
    vqc_test::TestPki pki;
    for (const char* name : {"client-rsa", "client-ec"})
    {
        const std::string store = m_namespace.home() + "/.varek/certificates/client/";
        m_namespace.writeFile(store + name + ".pem", pki.text(std::string(name) + ".pem"));
        m_namespace.writeFile(store + "private/" + name + ".key", pki.text(std::string(name) + ".key"), 0600);
    }
    m_namespace.writeFile("/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
                          "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
    const std::string hello = R"(<config-auth client="vpn" type="hello" aggregate-auth-version="2"/>)";
    const auto request = [](bool accepted)
    {
        return std::string(R"(<config-auth client="vpn" type="auth-request" aggregate-auth-version="2">)") +
               (accepted ? "<cert-authenticated/>" : "") +
               "<multiple-client-cert-request><hash-algorithm>sha256</hash-algorithm>"
               "<hash-algorithm>SHA384</hash-algorithm></multiple-client-cert-request></config-auth>";
    };
    const std::string complete =
        R"(<config-auth client="vpn" type="complete"><session-token>T0KEN</session-token><auth id="success"/>)"
        R"(<config client="vpn" type="private"><vpn-base-config></vpn-base-config></config></config-auth>)";
    const auto relayed = [](const std::string& xml, const std::string& more = "")
    { return R"({"kind":"agg_auth","xml":")" + vqc_test::jsonEscaped(xml) + "\"" + more + "}"; };
    const std::string scenario = "{" + kContinue + R"(,"user_auth":[)" + relayed(hello) + "," +
                                 relayed(request(false)) + R"(,{"kind":"cert_thumbprint"},)" +
                                 relayed(request(true), R"(,"check_multi_cert":true)") +
                                 R"(,{"kind":"agg_auth_cert_thumbprint"},)" + relayed(complete) +
                                 R"(,{"kind":"auth_complete","primary":"198.51.100.1","secondary":""}]})";

    vqc_test::RunResult result = connect(ipsecProfile("EAP-Aggregate"), scenario);

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    const std::vector<std::string> replies = events("user_auth_reply");
    ASSERT_EQ(replies.size(), 7u) << m_namespace.readFile(kEvents);
    // The first pass: only the IKE certificate's block, and its thumbprint asked for.
    EXPECT_THAT(replies[1], HasSubstr("client-cert-sent-via-protocol"));
    EXPECT_THAT(replies[1], Not(HasSubstr("client-cert-auth-signature")));
    EXPECT_THAT(replies[1], HasSubstr(R"("thumbprint": "", "agg_thumbprint": null)"));
    const std::size_t at = replies[2].find(R"("thumbprint": ")") + 15;
    const std::string first = replies[2].substr(at, replies[2].find('"', at) - at);
    EXPECT_EQ(first.size(), 40u) << replies[2];
    // The second pass: the other certificate signed the request with the strongest
    // algorithm offered; the IKE certificate was accepted, so only the signing
    // certificate's thumbprint is asked for.
    EXPECT_THAT(replies[3], HasSubstr(R"("thumbprint": null, "agg_thumbprint": "")"));
    EXPECT_THAT(replies[3], HasSubstr(R"("multi_cert": {"verified": true)"));
    EXPECT_THAT(replies[3], HasSubstr("hash-algorithm-chosen=\\\"SHA384\\\""));
    EXPECT_THAT(replies[4], HasSubstr(R"("kind": 7)"));
    EXPECT_THAT(replies[4], Not(HasSubstr(first)));
    EXPECT_THAT(replies[4], Not(HasSubstr(R"("agg_thumbprint": null)")));
    EXPECT_THAT(replies[5], HasSubstr("type=\\\"ack\\\""));
}

// The relayed form for a new password gets answers its own rules refuse (the new
// password is shorter than the form allows): the user sees why and the form
// comes back, the answers are not relayed. The command-line client has no other
// answer and cancels: the agent relays the logout and is told to disconnect.
TEST_F(IpsecEndToEnd, RefusedAnswersToARelayedFormAreNotRelayed)
{
    const std::string form =
        R"(<config-auth client="vpn" type="auth-request"><auth id="password_new"><form>)"
        R"(<input type="text" name="username" label="Username:"/><input type="password" name="password" label="Password:"/>)"
        R"(<input type="password" name="new_password" label="New Password:"/>)"
        R"(<input type="password" name="verify_password" label="Verify Password:"/>)"
        R"(<input type="hidden" name="password_min" value="8"/></form></auth></config-auth>)";
    vqc_test::RunResult result =
        connect(ipsecProfile("EAP-Aggregate"), "{" + kContinue + R"(,"user_auth":[{"kind":"agg_auth","xml":")" +
                                                   vqc_test::jsonEscaped(form) + R"("}]})");

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Notice (Error): The new password is too short."));
    EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected"));
    const std::vector<std::string> replies = events("user_auth_reply");
    ASSERT_EQ(replies.size(), 1u) << m_namespace.readFile(kEvents);
    EXPECT_THAT(replies[0], AllOf(HasSubstr(R"(type=\"logout\")"), HasSubstr("User canceled authentication."),
                                  Not(HasSubstr("new_password"))));
    const std::vector<std::string> commands = events("command");
    ASSERT_FALSE(commands.empty()) << m_namespace.readFile(kEvents) << result.out;
    EXPECT_THAT(commands[0], HasSubstr(R"("id": 11)"));
    EXPECT_THAT(result.out, Not(HasSubstr("secret")));
}

struct RefusalCase
{
    const char* name;
    const char* answers;                    // the stand-in's "connect_host" list
    std::vector<std::string> notifiedHosts; // connect-host notices in order
    std::vector<std::string> startUrls;     // of the start parameters in order
    std::vector<std::string> notices;       // notices in this order, states in this order
    int exitStatus;
    const char* tunnels = ""; // further members of the stand-in's scenario: how tunnels go
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class IpsecRefused : public IpsecEndToEnd, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(IpsecRefused, MovesToTheBackupHostUnlessTheServerIsUnreachable)
{
    const RefusalCase& c = GetParam();
    const std::string backups = "<BackupServerList><HostAddress>backup1.example.test</HostAddress></BackupServerList>";
    vqc_test::RunResult result =
        connect(ipsecProfile("EAP-GTC", backups), std::string(R"({"connect_host":)") + c.answers + c.tunnels + "}");

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
    std::vector<std::string> hosts;
    for (const std::string& line : events("pre_tunnel"))
    {
        if (line.find(R"("id": 23,)") != std::string::npos)
        {
            const std::size_t at = line.find(R"("host": ")") + 9;
            hosts.push_back(line.substr(at, line.find('"', at) - at));
        }
    }
    EXPECT_EQ(hosts, c.notifiedHosts) << m_namespace.readFile(kEvents);
    const std::vector<std::string> start = events("start_params");
    ASSERT_EQ(start.size(), c.startUrls.size()) << m_namespace.readFile(kEvents);
    for (std::size_t i = 0; i < start.size(); ++i)
    {
        EXPECT_THAT(start[i], HasSubstr(R"("url": ")" + c.startUrls[i] + "\""));
        // Preferences and the friendly name stay those of the requested host.
        EXPECT_THAT(start[i], HasSubstr(R"("friendly_host": "Ipsec Gate")"));
    }
    // Notices keep their order among themselves, and states among themselves;
    // a notice and a state may reach the application in either order.
    std::size_t noticeFrom = 0;
    std::size_t stateFrom = 0;
    for (const std::string& line : c.notices)
    {
        std::size_t& from = line.starts_with("Notice") ? noticeFrom : stateFrom;
        const std::size_t at = result.out.find(line, from);
        ASSERT_NE(at, std::string::npos) << "missing '" << line << "' in order in:\n" << result.out;
        from = at + line.size();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, IpsecRefused,
    testing::Values(
        RefusalCase{"HostUnresolvedTriesTheBackup",
                    R"([{"answer":"stop","reason":2},{"answer":"continue","primary":"198.51.100.2"}])",
                    {"ipsec.example.test", "backup1.example.test"},
                    {"backup1.example.test"},
                    {"Notice (Warn): Failed contacting ipsec.example.test.  Trying backup backup1.example.test",
                     "Current State (1): Connected"},
                    0},
        // The agent reports that the connection to the host failed: the request
        // goes on with the backup host, and the failed attempt's Disconnected
        // state is not shown.
        RefusalCase{
            "FailedConnectionTriesTheBackup",
            R"([{"answer":"continue","primary":"198.51.100.1"},{"answer":"continue","primary":"198.51.100.2"}])",
            {"ipsec.example.test", "backup1.example.test"},
            {"ipsec.example.test", "backup1.example.test"},
            {"Notice (Warn): Failed contacting ipsec.example.test.  Trying backup backup1.example.test",
             "Current State (1): Connected"},
            0,
            R"(,"connect_failure":{"reason":1})"},
        // On a network the agent finds restricted, only a failure to resolve names
        // leaves the backup host worth trying.
        RefusalCase{"FailedConnectionWithoutNetworkEnds",
                    R"([{"answer":"continue","primary":"198.51.100.1"}])",
                    {"ipsec.example.test"},
                    {"ipsec.example.test"},
                    {"Current State (0): Connecting", "Current State (4): Disconnected"},
                    1,
                    R"(,"connect_failure":{"reason":1,"netenv":1})"},
        RefusalCase{
            "FailedNameResolutionTriesTheBackup",
            R"([{"answer":"continue","primary":"198.51.100.1"},{"answer":"continue","primary":"198.51.100.2"}])",
            {"ipsec.example.test", "backup1.example.test"},
            {"ipsec.example.test", "backup1.example.test"},
            {"Notice (Warn): Failed contacting ipsec.example.test.  Trying backup backup1.example.test",
             "Current State (1): Connected"},
            0,
            R"(,"connect_failure":{"reason":1,"netenv":4})"},
        // The management tunnel is still going: the whole request starts again.
        RefusalCase{"ManagementTunnelTerminatingStartsAgain",
                    R"([{"answer":"stop","reason":13},{"answer":"continue","primary":"198.51.100.1"}])",
                    {"ipsec.example.test", "ipsec.example.test"},
                    {"ipsec.example.test"},
                    {"Notice (Info): Contacting Ipsec Gate.", "Notice (Info): Contacting Ipsec Gate.",
                     "Current State (1): Connected"},
                    0},
        RefusalCase{"ServerUnreachableTriesNoBackup",
                    R"([{"answer":"stop","reason":9}])",
                    {"ipsec.example.test"},
                    {},
                    {"Notice (Warn): Unable to contact Ipsec Gate."},
                    1},
        RefusalCase{"BackupRefusedTooEndsTheAttempt",
                    R"([{"answer":"stop","reason":2},{"answer":"stop","reason":2}])",
                    {"ipsec.example.test", "backup1.example.test"},
                    {},
                    {"Notice (Warn): Failed contacting ipsec.example.test.  Trying backup backup1.example.test",
                     "Notice (Warn): Unable to contact backup1.example.test."},
                    1}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

} // namespace
