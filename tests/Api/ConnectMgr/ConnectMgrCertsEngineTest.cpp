// The untrusted-server question through the real engine: an application that
// accepts the self-signed certificate of the HTTPS test gateway sees the attempt
// go on to the tunnel, with the agent stand-in, in a private mount and network
// namespace. Without the event model the attempt runs inside connect(), and the
// application answers inside its callback.

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "RecordingApp.h"

using testing::Contains;
using testing::HasSubstr;

namespace
{
const std::string kGatewayEvents = "/opt/gateway-events";

// The application of a user who accepts an untrusted server, without importing it.
class AcceptingApp : public RecordingApp
{
public:
    AcceptingApp() : RecordingApp(false) {}

    void CertWarningCB(const std::string& server, const std::list<std::string>& errors, bool importAllowed) override
    {
        RecordingApp::CertWarningCB(server, errors, importAllowed);
        for (const std::string& reason : errors)
        {
            RecordingApp::NoticeCB("reason " + reason, MsgType_Info, false);
        }
        setCertWarningResponse(true, false);
    }
};

TEST(ConnectMgrCertsEngine, AcceptedUntrustedGatewayLeadsToTheTunnel)
{
    vqc_test::PrivateNamespace ns;
    // Untrusted servers are put to the user instead of being blocked.
    ns.writeFile(ns.home() + "/.vpn/AllowUntrustedServers", "");
    const vqc_test::RunResult result = ns.runFunction(
        [&ns]
        {
            const std::string complete =
                R"(<config-auth client=\"vpn\" type=\"complete\"><session-token>S3SS10N</session-token>)"
                R"(<auth id=\"success\"/><config client=\"vpn\" type=\"private\"><vpn-base-config>)"
                R"(<server-cert-hash>{sha1:self_signed}</server-cert-hash></vpn-base-config></config></config-auth>)";
            const std::string scenario =
                R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
                R"("tls":{"cert":"self_signed"},"responses":[{"status":200,"headers":{"Content-Type":"text/xml",)"
                R"("X-Aggregate-Auth":"1"},"body":")" +
                complete + R"("}]}]})";
            vqc_test::PythonPeer gateway("gateway_standin.py",
                                         {"--scenario", scenario, "--workdir", "/opt/gateway", "--events",
                                          kGatewayEvents, "--max-seconds", "60", "--announce-port"});
            vqc_test::PythonPeer agent(
                "agent_standin.py",
                {"--max-seconds", "60", "--set",
                 R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"tunnel":"up"})"});
            // Each blocks until its stand-in listens (the agent's first line is its
            // listening event).
            if (!gateway.started() || gateway.port() == 0 || !agent.started())
            {
                ADD_FAILURE() << "the stand-ins did not start";
                return 1;
            }
            static_cast<void>(agent.port());

            AcceptingApp app;
            app.setStandaloneConnection(true);
            app.hasFullCapabilities();
            app.setStandaloneConnection(false);
            EXPECT_TRUE(app.attach(ClientType_GUI, true, true, false));
            EXPECT_TRUE(app.connect("gateway.test"));

            const std::vector<std::string> events = app.events();
            // Asked once, with the reason and the import offer.
            EXPECT_EQ(std::count(events.begin(), events.end(), "warning gateway.test 1 1"), 1);
            EXPECT_THAT(events, Contains("notice reason Certificate is from an untrusted source."));
            EXPECT_EQ(app.getCurrentVPNState(), CONNECTED);
            // The agent got the session before it reported the tunnel up.
            const std::vector<std::string>& agentLines = agent.lines();
            EXPECT_TRUE(std::any_of(agentLines.begin(), agentLines.end(),
                                    [](const std::string& line)
                                    {
                                        return line.find(R"("event": "start_params")") != std::string::npos &&
                                               line.find(R"("cookie": "S3SS10N")") != std::string::npos;
                                    }));
            EXPECT_THAT(ns.readFile(kGatewayEvents), HasSubstr(R"("event": "request")"));
            app.detach();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(60));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}
} // namespace
