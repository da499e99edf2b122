// Runs "example connect" and "example disconnect" against the agent stand-in in a
// private mount and network namespace: the connect-host notice and the agent's
// answers, the failure notice the agent receives, and the exit status.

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
} // namespace
