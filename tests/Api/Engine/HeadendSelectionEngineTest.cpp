// Headend selection as the engine runs it, through the HTTP module, against three
// test gateways and the agent stand-in in a private namespace: the selection at
// attach offers the fastest gateway as the default host and has the agent save
// the selection cache; the agent's own host-selection request is answered once,
// with the address of the gateway chosen.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AhsNamespace.h"
#include "FullCapabilityAttach.h"
#include "LogCapture.h"
#include "PromptingApp.h"
#include "PythonPeer.h"
#include "RecordingApp.h"

using ahs_test::Gateway;
using ahs_test::listener;
using testing::HasSubstr;

namespace
{
const std::vector<std::pair<std::string, std::string>> kThreeGates = {
    {"Gate A", "127.0.0.2"}, {"Gate B", "127.0.0.3"}, {"Gate C", "127.0.0.4"}};

// The stand-in's event lines that contain every one of the texts.
std::vector<std::string> linesWith(vqc_test::PythonPeer& agent, const std::vector<std::string>& texts)
{
    std::vector<std::string> found;
    for (const std::string& line : agent.lines())
    {
        if (std::all_of(texts.begin(), texts.end(),
                        [&](const std::string& text) { return line.find(text) != std::string::npos; }))
        {
            found.push_back(line);
        }
    }
    return found;
}

// The gateways of kThreeGates, each answering after its own delay: B first, then C, then A.
std::string threeDelayedGateways()
{
    return R"({"listeners":[)" + listener("a", "127.0.0.2", 443, 300) + "," + listener("b", "127.0.0.3", 443, 50) +
           "," + listener("c", "127.0.0.4", 443, 150) + "]}";
}

// Everything the gateways saw of the probes.
std::size_t probesSeen(const Gateway& gateway)
{
    return gateway.events("request").size() + gateway.events("handshake_failed").size() +
           gateway.events("connection_error").size();
}

// What a test runs against. The files are written before the namespace's child
// starts, an empty one not at all; prepare runs in the child once the gateways
// are up, before the agent stand-in starts; the stand-in's settings, when given,
// replace its defaults.
struct Scenario
{
    std::string profile = ahs_test::profile(kThreeGates);
    std::string global = ahs_test::globalFile("");
    std::string policy;
    std::string gateways = threeDelayedGateways();
    std::function<void(const Gateway&)> prepare;
    std::string agentSettings;
};

// Runs body(app, agent, gateway, log) in a private namespace with the scenario's
// files, a network, the gateways and the agent stand-in, once app (an App) is
// attached with every capability; detaches app after it. log holds the process's
// log from before the attach.
template <class App = PromptingApp, class Body> void runScenario(const Scenario& scenario, const Body& body)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(ahs_test::kProfileDir + "corp.xml", scenario.profile);
    for (const auto& [path, contents] :
         {std::pair{ahs_test::kGlobalPath, scenario.global}, std::pair{ahs_test::kPolicyPath, scenario.policy}})
    {
        if (!contents.empty())
        {
            ns.writeFile(path, contents);
        }
    }
    ahs_test::inNamespace(ns,
                          [&]
                          {
                              ahs_test::makeNetwork();
                              Gateway gateway(scenario.gateways);
                              if (scenario.prepare)
                              {
                                  scenario.prepare(gateway);
                              }
                              std::vector<std::string> arguments = {"--max-seconds", "60"};
                              if (!scenario.agentSettings.empty())
                              {
                                  arguments.insert(arguments.end(), {"--set", scenario.agentSettings});
                              }
                              vqc_test::PythonPeer agent("agent_standin.py", arguments);
                              ASSERT_TRUE(agent.started());
                              static_cast<void>(agent.port());

                              vqc_test::LogCapture log;
                              App app;
                              ASSERT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
                              body(app, agent, gateway, log);
                              app.detach();
                          });
}

// The agent asks for a host once the first selection had it save the cache, so
// the request comes while that selection ends or after it. The local-LAN
// request behind it is handled once the host-selection request was, with the
// selection it may start; its answer ends the stand-in.
TEST(HeadendSelectionEngine, AttachSelectsTheFastestGatewayAndAnswersTheAgentsRequest)
{
    runScenario({.agentSettings = R"({"requests":[{"kind":"host_selection","after":"preference_update"},
                                                  {"kind":"local_lan","after":"preference_update"}],
                                      "stop_after_answers":2})"},
                [](PromptingApp& app, vqc_test::PythonPeer& agent, Gateway&, const vqc_test::LogCapture& log)
                {
                    EXPECT_EQ(agent.waitForExit(), 0);

                    const auto updates = linesWith(agent, {"\"event\": \"preference_update\""});
                    ASSERT_FALSE(updates.empty());
                    EXPECT_THAT(updates.front(), HasSubstr("KnownHeadends"));
                    // One answer, whichever selection gave it.
                    const auto replies = linesWith(agent, {"\"event\": \"reply\"", "\"id\": 22,"});
                    ASSERT_EQ(replies.size(), 1u) << testing::PrintToString(agent.lines());
                    EXPECT_THAT(replies.front(), HasSubstr("\"host\": \"127.0.0.3\""));

                    // A request that came after the first selection had ended started one of its
                    // own; it shows its result too.
                    const std::size_t selections = app.getAHSState() == 1 ? 2 : 1;
                    EXPECT_TRUE(app.waitForNotice(std::chrono::seconds(30), "Automatically selected server: Gate B",
                                                  selections));
                    EXPECT_TRUE(app.isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION));
                    EXPECT_EQ(app.getDefaultHostName(), "Gate B");
                    EXPECT_EQ(log.count("OGS is enabled"), 1u);
                    EXPECT_GE(log.count("OGS selected host 'Gate B'"), 1u);
                    EXPECT_GE(log.count("OGS saving cache to preferences."), 1u);
                });
}

TEST(HeadendSelectionEngine, WithCachingRestrictedAConnectWaitsForTheSelection)
{
    runScenario<RecordingApp>(
        {.policy = ahs_test::localPolicy("AutomaticServerSelection"),
         .agentSettings = R"({"connect_host":[{"answer":"silent"}],"stop_after_answers":1})"},
        [](RecordingApp& app, vqc_test::PythonPeer& agent, Gateway& gateway, const vqc_test::LogCapture&)
        {
            // Without automatic connection on start, attach starts no selection.
            EXPECT_EQ(app.getAHSState(), 0);
            EXPECT_EQ(probesSeen(gateway), 0u);

            // The user's connect starts a selection instead; the connection to the
            // gateway it chose follows when it ends.
            EXPECT_FALSE(app.connect("Gate A"));
            EXPECT_EQ(agent.waitForExit(), 0);
            const auto notices = linesWith(agent, {"\"event\": \"pre_tunnel\""});
            ASSERT_EQ(notices.size(), 1u) << testing::PrintToString(agent.lines());
            EXPECT_THAT(notices.front(), HasSubstr("\"host\": \"127.0.0.3\""));
            EXPECT_GT(probesSeen(gateway), 0u);
        });
}
// The global file names the gateway's proxy, whose port is known once the
// gateway runs.
TEST(HeadendSelectionEngine, AnAuthenticatingProxyAsksTheUserAndTheSelectionRunsWithTheAnswer)
{
    runScenario({.profile = ahs_test::profile(kThreeGates, ahs_test::kSelectionEnabled,
                                              "<ProxySettings>Override</ProxySettings>"),
                 .global = "",
                 .gateways = R"({"listeners":[)" + listener("a", "127.0.0.2", 443, 0) +
                             R"(],"proxy":{"user":"u","password":"p","allow":["a"]}})",
                 .prepare =
                     [](const Gateway& gateway)
                 {
                     vqc_test::writeFile(ahs_test::kGlobalPath,
                                         ahs_test::globalFile("<ProxyHost>127.0.0.1</ProxyHost><ProxyPort>" +
                                                              gateway.proxyPort() + "</ProxyPort>"));
                 }},
                [](PromptingApp& app, vqc_test::PythonPeer&, Gateway& gateway, const vqc_test::LogCapture&)
                {
                    ConnectPromptInfo* prompt =
                        app.waitForPrompt(std::chrono::seconds(30), ConnectPromptType_ProxyAuthentication);
                    ASSERT_NE(prompt, nullptr);
                    EXPECT_EQ(prompt->getRequestContext(), 1);
                    EXPECT_EQ(app.getAHSState(), 0);
                    ASSERT_NE(prompt->getPromptEntry("proxyuser"), nullptr);
                    prompt->getPromptEntry("proxyuser")->setValue("u");
                    prompt->getPromptEntry("proxypswd")->setValue("p");
                    app.UserSubmit();

                    EXPECT_TRUE(app.waitForNotice(std::chrono::seconds(30), "Automatically selected server: Gate A"));
                    EXPECT_EQ(app.getDefaultHostName(), "Gate A");
                    EXPECT_GT(probesSeen(gateway), 0u);
                });
}
TEST(HeadendSelectionEngine, SavedPreferencesThatEnableSelectionStartOne)
{
    const std::string path = ahs_test::kProfileDir + "corp.xml";
    runScenario(
        {.profile =
             ahs_test::profile(kThreeGates, "<EnableAutomaticServerSelection>false</EnableAutomaticServerSelection>"),
         // The profile read at attach was written well before the change below.
         // The profiles are read again only when a file's modification time, in
         // whole seconds, changes: a rewrite in the second of the first write
         // would go unseen.
         .prepare = [&path](const Gateway&)
         { std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1)); }},
        [&path](PromptingApp& app, vqc_test::PythonPeer&, Gateway&, const vqc_test::LogCapture&)
        {
            EXPECT_FALSE(app.isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION));

            // The profile now turns selection on; saving its preferences starts one.
            vqc_test::writeFile(path, ahs_test::profile(kThreeGates));
            EXPECT_TRUE(app.syncProfileChange("corp.xml"));
            EXPECT_TRUE(app.isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION));
            EXPECT_TRUE(app.waitForNotice(std::chrono::seconds(30), "Automatically selected server: Gate B"));
            // The selection's own prompt; a state prompt of the agent's may follow it.
            EXPECT_TRUE(app.waitForShownPrompt(std::chrono::seconds(30), ConnectPromptType_StateAndHost,
                                               "Ready to connect.", 1))
                << testing::PrintToString(app.events());
        });
}
// The agent reports a tunnel, so attach starts no selection (it selects only while
// disconnected): the next DISCONNECTED is the first trigger.
const char kTunnelUp[] = R"({"states":[{"state":1,"sub":0,"netenv":32,"netctrl":2,"nettype":1}]})";

// A DISCONNECTED the engine reports itself starts a selection; a refresh of the
// application's view does not.
TEST(HeadendSelectionEngine, DisconnectedStartsASelectionUnlessItOnlyUpdatesTheView)
{
    runScenario({.agentSettings = kTunnelUp},
                [](PromptingApp& app, vqc_test::PythonPeer&, Gateway&, const vqc_test::LogCapture&)
                {
                    ASSERT_TRUE(app.isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION));
                    ASSERT_EQ(app.getAHSState(), 0);

                    app.setState(DISCONNECTED, CONNECTED, VPNSS_NORMAL, true, true);
                    EXPECT_EQ(app.getAHSState(), 0);
                    app.setState(DISCONNECTED, CONNECTED, VPNSS_NORMAL, true, false);
                    EXPECT_NE(app.getAHSState(), 0);
                    EXPECT_TRUE(app.waitForNotice(std::chrono::seconds(30), "Automatically selected server: Gate B"));
                });
}

// The agent's DISCONNECTED reaches the engine twice, as the state and as the
// agent link's own trigger: one selection runs. The selection has the agent
// save its cache; the request that follows is handled after the DISCONNECTED
// message, so its answer ends the stand-in once both triggers were handled.
TEST(HeadendSelectionEngine, TheAgentsDisconnectedRunsOneSelection)
{
    runScenario({.agentSettings = R"({"states":[{"state":1,"sub":0,"netenv":32,"netctrl":2,"nettype":1}],
                     "requests":[{"kind":"local_lan","after":"preference_update"}],"stop_after_answers":1})"},
                [](PromptingApp& app, vqc_test::PythonPeer& agent, Gateway&, const vqc_test::LogCapture&)
                {
                    ASSERT_EQ(app.getAHSState(), 0);
                    app.disconnect();
                    EXPECT_EQ(agent.waitForExit(), 0);
                    EXPECT_TRUE(app.waitForNotice(std::chrono::seconds(30), "Automatically selected server: Gate B"));

                    const std::vector<std::string> events = app.events();
                    EXPECT_EQ(
                        std::count(events.begin(), events.end(), "prompt Searching for optimal server. Please wait..."),
                        1)
                        << testing::PrintToString(events);
                });
}

// While the agent authenticates a tunnel (the application sees DISCONNECTED), an
// Always On client's selection delivers its placeholder host, which refreshes the
// state, whose prompt delivers the placeholder again: the refresh is not repeated
// from within itself, and the selection ends as usual.
TEST(HeadendSelectionEngine, AlwaysOnSelectionWhileTheAgentAuthenticatesEnds)
{
    runScenario(
        {.agentSettings =
             R"({"policy":{"always_on":true},"states":[{"state":7,"sub":0,"netenv":32,"netctrl":2,"nettype":1}]})"},
        [](PromptingApp& app, vqc_test::PythonPeer&, Gateway&, const vqc_test::LogCapture&)
        {
            ASSERT_TRUE(app.isOperatingMode(OM_ALWAYS_ON));
            EXPECT_TRUE(app.waitForNotice(std::chrono::seconds(30), "Automatically selected server: Gate B"));
        });
}
} // namespace
