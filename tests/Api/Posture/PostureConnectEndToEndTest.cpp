// "example connect" against the HTTPS test gateway and the agent stand-in, in a
// private namespace whose machine store trusts the test code signer: a gateway
// that demands a posture assessment (the signed test posture library is fetched,
// verified and run, the token poll gets the gateway's redirect, and the dialogue
// reaches "complete"), the same with a tampered library, and the usual road
// without the local policy's downloader bypass, where the gateway's signed
// downloader runs and asks the agent for its arguments.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GatewayReplies.h"
#include "PostureSigning.h"
#include "PythonPeer.h"

namespace
{
using testing::HasSubstr;
using testing::Not;

const std::string kPolicyPath = "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml";
const std::string kFiles = "/opt/gateway-files/";
const std::string kGatewayEvents = "/opt/gateway-events";
const std::string kAgentEvents = "/opt/agent-events";
const std::string kPassword = "s3cret-pw";
const std::string kSession = "S3SS10N-T0KEN";

using vqc_test::jsonEscaped;
using vqc_test::xmlReply;

// The body is pasted into the JSON as it stands, so callers escape it themselves: "4.1\\r\\n" in
// C++ becomes 4.1\r\n in the JSON, which decodes to a carriage return and line feed. A bare quote
// or line break would spoil the scenario.
std::string textRoute(const std::string& path, const std::string& body)
{
    return "\"" + path + R"(":{"status":200,"headers":{"Content-Type":"text/plain"},"body":")" + body + "\"}";
}

std::string fileRoute(const std::string& path, const std::string& file)
{
    return "\"" + path + R"(":{"status":200,"body_file":")" + kFiles + file + "\"}";
}

// The form, with the gateway's posture demand when asked.
std::string authRequest(bool posture)
{
    // Adjacent literals are joined before the conditional is evaluated, so all four elements
    // belong to the true branch. The token is later looked for in the poll's cookie, the ticket in
    // the library's 37= line.
    const std::string demand = posture ? "<zen-probe-token>tok-SECRET</zen-probe-token>"
                                         "<zen-probe-ticket>ticket-e2e</zen-probe-ticket>"
                                         "<zen-probe-base-uri>/+VRKQE+</zen-probe-base-uri>"
                                         "<zen-probe-wait-uri>/+VRKQE+/nimbrelkit/wait.html</zen-probe-wait-uri>"
                                       : "";
    return R"(<config-auth client="vpn" type="auth-request">)" + demand +
           R"(<auth id="main"><form><input type="text" name="username" label="Username:"/>)"
           R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";
}

// Must stay below kSession: these globals are built in order of definition, and an earlier
// kComplete would read a string not yet built. The base-package-uri is the stem of the downloader
// routes in the last test.
const std::string kComplete =
    R"(<config-auth client="vpn" type="complete"><session-token>)" + kSession +
    R"(</session-token><auth id="success"/><config client="vpn" type="private">)"
    R"(<base-package-uri>/CACHE/stc/1</base-package-uri><vpn-base-config>)"
    R"(<server-cert-hash>{sha1:good}</server-cert-hash></vpn-base-config></config></config-auth>)";

std::string policy(bool bypassDownloader)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkLocalPolicy>") + "<BypassDownloader>" +
           (bypassDownloader ? "true" : "false") + "</BypassDownloader></KestrelinkLocalPolicy>\n";
}

// GoogleTest makes a new fixture object for each test, so m_ns starts afresh. The check for an
// empty nimbrel-args.txt counts on this, since a file left by an earlier test would defeat it.
class PostureConnectEndToEnd : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sm_files = new posture_test::SignedGatewayFiles(VQC_TEST_NIMBREL, VQC_TEST_DOWNLOADER);
    }
    static void TearDownTestSuite() { delete sm_files; }

    // Runs "example connect" against the gateway's replies and routes and the agent
    // stand-in (which relays the downloader's request for its arguments).
    vqc_test::RunResult connect(const std::vector<std::string>& replies, const std::string& routes,
                                bool bypassDownloader, const std::string& library)
    {
        sm_files->install(m_ns, kFiles, library);
        m_ns.writeFile(kPolicyPath, policy(bypassDownloader));
        // Written for each run, but it shows only where the downloader runs: there the test
        // expects a second line, "gateway agent ok", which PostureGatewayTest, writing no such
        // file, does not.
        m_ns.writeFile("/opt/gateway-behaviour", "ask_agent");
        std::string responses;
        for (const std::string& reply : replies)
        {
            responses += (responses.empty() ? "" : ",") + xmlReply(reply);
        }
        // The client is given a host name without a port, so the listener has to be on 443, and
        // its address has to match the primary one in the agent's connect_host answer.
        const std::string scenario =
            R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
            R"("tls":{"cert":"good"},"responses":[)" +
            responses + R"(],"routes":{)" + routes + "}}]}";
        std::vector<std::string> argv = vqc_test::PythonPeer::commandLine(
            "gateway_standin.py", {"--scenario", scenario, "--workdir", "/opt/gateway", "--events", kGatewayEvents,
                                   "--trust-dir", "/opt/.varek/certificates/ca", "--max-seconds", "60", "--"});
        const std::vector<std::string> agent = vqc_test::PythonPeer::commandLine(
            "with_standin.py", {"--set",
                                R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],)"
                                R"("downloader_fifo":"/opt/agent-downloader.fifo"})",
                                "--events", kAgentEvents, "--max-seconds", "60", "--", EXAMPLE_PATH, "connect",
                                "gateway.test", "alice", kPassword});
        argv.insert(argv.end(), agent.begin(), agent.end());
        // The client's log goes to its output, which holds none of the attempt's secrets.
        return m_ns.run(argv, {{"VQC_LOGGING_OUTPUT", "STDOUT"}}, std::chrono::seconds(90));
    }

    // The linux_x64 line of paths.txt and the library's route must name the same path, because the
    // client learns from that line where to fetch the library.
    static std::string postureRoutes()
    {
        return textRoute("/+VRKQE+/nimbrelkit/install/binaries/update.txt", "4.1\\r\\n") + "," +
               textRoute("/CACHE/nimbrelkit/paths.txt", "linux_x64: /CACHE/nimbrelkit/linux/libnimbrel.so.gz\\n") +
               "," + fileRoute("/CACHE/nimbrelkit/linux/libnimbrel.so.gz", "libnimbrel.so.gz") +
               R"(,"/+VRKQE+/nimbrelkit/wait.html":{"status":302,"headers":{"Location":"/"}})";
    }

    // Covers the client's log as well, which connect sends to standard output. Pass only client
    // output: the gateway and agent event logs do hold such values, and the tests look for them
    // there.
    void expectNoSecretsIn(const std::string& text) const
    {
        EXPECT_THAT(text, Not(HasSubstr(kPassword)));
        EXPECT_THAT(text, Not(HasSubstr(kSession)));
        EXPECT_THAT(text, Not(HasSubstr("tok-SECRET")));
    }

    vqc_test::PrivateNamespace m_ns;
    static posture_test::SignedGatewayFiles* sm_files;
};
posture_test::SignedGatewayFiles* PostureConnectEndToEnd::sm_files = nullptr;

TEST_F(PostureConnectEndToEnd, PostureDemandRunsTheSignedLibraryAndTheDialogueCompletes)
{
    const vqc_test::RunResult result =
        connect({authRequest(true), kComplete}, postureRoutes(), true, sm_files->library);

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Posture Assessment: Active"));
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    expectNoSecretsIn(result.out);
    // The library's work ends, and the library is unloaded, before the client goes.
    const std::string library = m_ns.readFile("/opt/nimbrel-args.txt");
    EXPECT_THAT(library, HasSubstr("37=ticket-e2e\n"));
    EXPECT_THAT(library, testing::EndsWith("free\n"));
    EXPECT_THAT(result.out, HasSubstr("Freeing Nimbrel: Deallocating"));
    EXPECT_THAT(result.out, HasSubstr("Done unloading Nimbrel DLL for dealloc."));
    // The gateway serves 4.1 with a carriage return and line feed; the cached copy has to be
    // without them.
    EXPECT_EQ(m_ns.readFile(m_ns.home() + "/.varek/vpn/cache/update.txt"), "4.1");
    const std::string gateway = m_ns.readFile(kGatewayEvents);
    // The token poll carries the posture cookie; the answer carries the token.
    EXPECT_THAT(gateway, HasSubstr(R"("path": "/+VRKQE+/nimbrelkit/wait.html")"));
    EXPECT_THAT(gateway, HasSubstr(R"("cookie": "nimbrelkit=tok-SECRET")"));
    EXPECT_THAT(gateway, HasSubstr("zen-probe-token>tok-SECRET</zen-probe-token"));
    EXPECT_THAT(m_ns.readFile(kAgentEvents), HasSubstr(R"("cookie": ")" + kSession + "\""));
}

TEST_F(PostureConnectEndToEnd, PostureValuesOfAFormStartTheLibraryBeforeANewConnection)
{
    // The demand sits in attributes inside the auth element instead of in zen-probe elements. The
    // stuburl plus update.txt gives the first route of postureRoutes. No wait address is sent, yet
    // a poll of wait.html is expected, so the client has to supply that path itself.
    const std::string formDemand =
        R"(<config-auth client="vpn" type="auth-request"><auth id="main">)"
        R"(<nimbrel token="tok-SECRET" ticket="ticket-form"/>)"
        R"(<nimbrelLinux stuburl="/+VRKQE+/nimbrelkit/install/binaries/" )"
        R"(starturl="/+VRKQE+/nimbrelkit/install/result.htm"/><form>)"
        R"(<input type="text" name="username" label="Username:"/>)"
        R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";
    // Three replies instead of two: the demand is followed by a form without one, and only then by
    // the completion.
    const vqc_test::RunResult result =
        connect({formDemand, authRequest(false), kComplete}, postureRoutes(), true, sm_files->library);

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    EXPECT_THAT(m_ns.readFile("/opt/nimbrel-args.txt"), HasSubstr("37=ticket-form\n"));
    // The token poll waits for the answers to the form of the new connection.
    const std::string gateway = m_ns.readFile(kGatewayEvents);
    const std::size_t poll = gateway.find(R"("path": "/+VRKQE+/nimbrelkit/wait.html")");
    ASSERT_NE(poll, std::string::npos) << gateway;
    // The search starts at the first poll, so a password sent only before it does not count.
    EXPECT_NE(gateway.find("<password>", poll), std::string::npos);
}

TEST_F(PostureConnectEndToEnd, TamperedPostureLibraryIsRefusedAndTheAttemptEnds)
{
    // The byte is changed after signing, so the download succeeds and the signature check is what
    // has to fail.
    const vqc_test::RunResult result =
        connect({authRequest(true), kComplete}, postureRoutes(), true, posture_test::flipByte(sm_files->library, 700));

    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Posture Assessment Failed: Nimbrel library signature verification failed."));
    EXPECT_THAT(result.out, HasSubstr("Current State (4): Disconnected"));
    expectNoSecretsIn(result.out);
    // The library writes this file when it runs, so an empty read shows that it was not started.
    EXPECT_EQ(m_ns.readFile("/opt/nimbrel-args.txt"), "");
    EXPECT_THAT(m_ns.readFile(kGatewayEvents), Not(HasSubstr("wait.html")));
    EXPECT_THAT(m_ns.readFile(kAgentEvents), Not(HasSubstr("start_params")));
}

TEST_F(PostureConnectEndToEnd, WithoutTheBypassTheGatewayDownloaderCarriesTheSessionOn)
{
    // The keys need the doubled slash: the gateway_url expected below already ends in one, and a
    // suffix such as /binaries/update.txt adds another.
    const std::string routes = textRoute("/CACHE/stc/1//Linux_64", "") + "," +
                               textRoute("/CACHE/stc/1//binaries/update.txt", "9.0") + "," +
                               fileRoute("/CACHE/stc/1//binaries/mirvakdownloader.sh", "mirvakdownloader.sh");
    const vqc_test::RunResult result = connect({authRequest(false), kComplete}, routes, false, sm_files->library);

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Current State (1): Connected"));
    expectNoSecretsIn(result.out);
    // One argument, the invoked-by code of the command-line client; then the
    // agent's answer to the downloader's request.
    EXPECT_EQ(m_ns.readFile("/opt/downloader-runs.txt"), "gateway \"-ipc\ttc\"|1\ngateway agent ok\n");
    const std::string agent = m_ns.readFile(kAgentEvents);
    // Here the session reaches the agent through the downloader arguments checked below, not
    // through start_params.
    EXPECT_THAT(agent, Not(HasSubstr("start_params")));
    EXPECT_THAT(agent, HasSubstr(R"("kind": "dnldr_args", "id": 25)"));
    // A braced list needs a single element type, so plain literals are wrapped in std::string to
    // match the first element, a concatenation. The secondary address is empty because the
    // connect_host answer sets only a primary.
    for (const std::string& field :
         {R"("session_token": ")" + kSession + "\"",
          std::string(R"("gateway_url": "https://gateway.test/CACHE/stc/1/")"),
          std::string(R"("primary_address": "127.0.0.1", "secondary_address": "")"),
          std::string(R"("friendly_host": "gateway.test")"), std::string(R"("tunnel_state": 4)"),
          std::string(R"("operating_mode": 0)"), std::string(R"("connection_type": 1)")})
    {
        EXPECT_THAT(agent, HasSubstr(field)) << agent;
    }
    EXPECT_THAT(agent, HasSubstr("vpn-base-config"));
}
} // namespace
