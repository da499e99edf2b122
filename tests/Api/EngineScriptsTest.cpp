// The connect script through the real engine and agent link, inside a private
// namespace: once the client is attached, the agent stand-in reports the tunnel
// CONNECTING and CONNECTED and then, asked for it, a session started before logon
// with the profile's gateway, which names its OnConnect script (the session's
// host delivered while the tunnel is up reloads the preferences); the script
// reports to the test through a FIFO.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "PythonPeer.h"
#include "RecordingApp.h"

namespace
{
const std::string kScriptDir = "/opt/varek/qorvelclient/vpn/script";
const char kProfile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkProfile>
  <ClientInitialization><EnableScripting>true</EnableScripting></ClientInitialization>
  <ServerList><HostEntry><HostName>Corp</HostName><HostAddress>vpn.example.test</HostAddress></HostEntry></ServerList>
</KestrelinkProfile>
)";

std::string script(const std::string& fifo, const std::string& tag)
{
    return "#!/bin/sh\necho " + tag + " > " + fifo + "\n";
}

TEST(EngineScripts, GatewayNamedOnConnectScriptRunsWhenTheTunnelIsUp)
{
    vqc_test::PrivateNamespace ns;
    const std::string fifo = ns.home() + "/scripts.fifo";
    ns.writeFile("/opt/varek/qorvelclient/vpn/profile/corp.xml", kProfile);
    ns.writeFile(kScriptDir + "/OnConnect.sh", script(fifo, "OnConnect"), 0755);
    ns.writeFile(kScriptDir + "/corp-connect.sh", script(fifo, "Gateway"), 0755);
    const vqc_test::RunResult result = ns.runFunction(
        [&fifo]
        {
            EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            FILE* reports = fopen(fifo.c_str(), "r+");
            EXPECT_NE(reports, nullptr);
            vqc_test::PythonPeer agent(
                "agent_standin.py",
                {"--max-seconds", "30", "--set",
                 R"({"states":[{"state":4},{"state":0},{"state":1}],)"
                 R"("session_info":{"invoked_by":"vg","on_connect_script":"corp-connect.sh","friendly_host":"Corp"}})"});
            EXPECT_TRUE(agent.started());
            static_cast<void>(agent.port());
            {
                vqc_test::LogCapture log;
                RecordingApp app;
                app.setStandaloneConnection(true);
                app.hasFullCapabilities();
                app.setStandaloneConnection(false);
                // Chooses the profile that enables scripting, as a profile change does;
                // before attach the agent cannot be told, which does not matter here.
                static_cast<void>(app.syncProfileChange("corp.xml"));
                EXPECT_TRUE(app.attach(ClientType_CLI, true, true, false));
                char line[64] = {};
                EXPECT_NE(fgets(line, sizeof line, reports), nullptr);
                EXPECT_STREQ(line, "Gateway\n");
                // The script follows the host's delivery, whose preferences may change
                // the modes: the state was refreshed once after the agent's own report.
                EXPECT_EQ(log.count("VPN state: Connected"), 2u);
                app.detach();
            }
            fclose(reports);
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(30));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}
} // namespace
