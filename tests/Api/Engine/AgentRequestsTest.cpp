// The agent's requests that the API answers, through the real engine and agent
// link against the agent stand-in in a private namespace. The stand-in sends its
// requests after the first state and stops once the expected answers came, so the
// test waits for its end rather than for a time.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Model/PromptEntry.h"
#include "FullCapabilityAttach.h"
#include "PrivateNamespace.h"
#include "PromptingApp.h"
#include "PythonPeer.h"

using testing::HasSubstr;

namespace
{
const std::string kProfilePath = "/opt/varek/qorvelclient/vpn/profile/demo.xml";

void expectInChild(const vqc_test::PrivateNamespace& ns, const std::function<void()>& body)
{
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(40));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

// One gateway and the profile's choice on local LAN access.
std::string profile(const char* localLan)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ClientInitialization>") +
           "<LocalLanAccess>" + localLan +
           "</LocalLanAccess></ClientInitialization><ServerList>"
           "<HostEntry><HostName>First Gate</HostName><HostAddress>first.example.test</HostAddress></HostEntry>"
           "</ServerList></KestrelinkProfile>\n";
}

// The stand-in's event lines that contain every one of the texts.
std::vector<std::string> eventsWith(vqc_test::PythonPeer& agent, const std::vector<std::string>& texts)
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

void attach(RecordingApp& app)
{
    ASSERT_TRUE(attachWithFullCapabilities(app, ClientType_CLI));
}

struct LocalLanCase
{
    const char* name;
    const char* preference;
    int answer;
};

class LocalLanTest : public testing::TestWithParam<LocalLanCase>
{
};

// The answer is 1 whatever the profile prefers.
TEST_P(LocalLanTest, AnswersOneAndConnectsWhenTheAgentAsks)
{
    const LocalLanCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfilePath, profile(c.preference));
    expectInChild(ns,
                  [&c]
                  {
                      vqc_test::PythonPeer agent(
                          "agent_standin.py",
                          {"--max-seconds", "30", "--set",
                           R"({"requests":[{"kind":"initiate_connect"},{"kind":"local_lan","after":"connect_host"}],
                               "stop_after_answers":2,
                               "connect_host":[{"answer":"silent"}]})"});
                      ASSERT_TRUE(agent.started());
                      static_cast<void>(agent.port());
                      // The event model: the connection runs on the connection manager's thread.
                      RecordingApp app;
                      attach(app);
                      EXPECT_EQ(agent.waitForExit(), 0);

                      const auto replies = eventsWith(agent, {"\"event\": \"reply\"", "\"id\": 7"});
                      ASSERT_EQ(replies.size(), 1u);
                      EXPECT_THAT(replies[0], HasSubstr("\"request_id\": 101"));
                      EXPECT_THAT(replies[0], HasSubstr("\"local_lan\": " + std::to_string(c.answer)));
                      // The agent's connect request went to the default host.
                      EXPECT_EQ(eventsWith(agent, {"pre_tunnel", "first.example.test"}).size(), 1u);
                      app.detach();
                  });
}

INSTANTIATE_TEST_SUITE_P(Preference, LocalLanTest,
                         testing::Values(LocalLanCase{"PreferenceTrue", "true", 1},
                                         LocalLanCase{"PreferenceFalse", "false", 1}),
                         [](const testing::TestParamInfo<LocalLanCase>& info) { return info.param.name; });

TEST(AgentRequestsTest, ProxyCredentialsAreAskedForAndSentEnciphered)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfilePath, profile("false"));
    expectInChild(ns,
                  []
                  {
                      // A realm makes the request a Basic one whatever its scheme says.
                      vqc_test::PythonPeer agent(
                          "agent_standin.py",
                          {"--max-seconds", "30", "--set",
                           R"({"requests":[{"kind":"proxyauth","server":"proxy.example.test:3128","realm":"Corp",
                                  "scheme":"NTLM","domain":"gw.example.test"}],
                     "stop_after_answers":1})"});
                      ASSERT_TRUE(agent.started());
                      static_cast<void>(agent.port());
                      PromptingApp app;
                      attach(app);

                      ConnectPromptInfo* prompt =
                          app.waitForPrompt(std::chrono::seconds(20), ConnectPromptType_ProxyAuthentication);
                      ASSERT_NE(prompt, nullptr);
                      EXPECT_EQ(prompt->getConnectPromptType(), ConnectPromptType_ProxyAuthentication);
                      EXPECT_TRUE(prompt->isAgentRequest());
                      ASSERT_NE(prompt->getPromptEntry("proxyuser"), nullptr);
                      ASSERT_NE(prompt->getPromptEntry("proxypswd"), nullptr);
                      EXPECT_EQ(prompt->getPromptEntry("proxyauthority"), nullptr);
                      prompt->getPromptEntry("proxyuser")->setValue("alice");
                      prompt->getPromptEntry("proxypswd")->setValue("s3cret@word");
                      app.UserSubmit();
                      EXPECT_EQ(agent.waitForExit(), 0);

                      const auto replies = eventsWith(agent, {"\"event\": \"reply\"", "\"id\": 6"});
                      ASSERT_EQ(replies.size(), 1u) << testing::PrintToString(agent.lines());
                      EXPECT_THAT(replies[0], HasSubstr("\"request_id\": 100"));
                      EXPECT_THAT(replies[0], testing::Not(HasSubstr("s3cret")));
                      EXPECT_THAT(replies[0], testing::Not(HasSubstr("\"credentials\": [0")));
                      EXPECT_THAT(app.events(), testing::Contains(HasSubstr("host gw.example.test")));
                      app.detach();
                  });
}
TEST(AgentRequestsTest, HeldCredentialsAnswerOnlyTheSameProxy)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfilePath, profile("false"));
    expectInChild(
        ns,
        []
        {
            // The first request's prompt is open when the second, for the same proxy,
            // comes: that one is answered at once from the settings held for it. The
            // third names another proxy: it gets its own prompt instead of the first
            // proxy's settings.
            vqc_test::PythonPeer agent(
                "agent_standin.py", {"--max-seconds", "30", "--set",
                                     R"({"requests":[{"kind":"proxyauth","server":"proxy-a.example.test","realm":"A"},
                                 {"kind":"proxyauth","server":"PROXY-A.example.test","realm":"A"},
                                 {"kind":"proxyauth","server":"proxy-b.example.test","realm":"B",
                                  "error":"Proxy B wants your credentials."}],
                     "stop_after_answers":2})"});
            ASSERT_TRUE(agent.started());
            static_cast<void>(agent.port());
            PromptingApp app;
            attach(app);

            ConnectPromptInfo* prompt = app.waitForPrompt(
                std::chrono::seconds(20), ConnectPromptType_ProxyAuthentication, "Proxy B wants your credentials.");
            ASSERT_NE(prompt, nullptr);
            prompt->getPromptEntry("proxyuser")->setValue("bob");
            prompt->getPromptEntry("proxypswd")->setValue("other");
            app.UserSubmit();
            EXPECT_EQ(agent.waitForExit(), 0);

            const auto replies = eventsWith(agent, {"\"event\": \"reply\"", "\"id\": 6"});
            ASSERT_EQ(replies.size(), 2u) << testing::PrintToString(agent.lines());
            EXPECT_THAT(replies[0], HasSubstr("\"request_id\": 101"));
            EXPECT_THAT(replies[1], HasSubstr("\"request_id\": 102"));
            app.detach();
        });
}
} // namespace
