#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Runs the command-line client, built over the engine test double, with the
// given arguments and engine script; the test build bounds a request to 1.5 s.
namespace
{
const std::string kUsage = "usage: example [connect <host> <username> <pswd>, disconnect, stats, state, hosts, "
                           "defaultHost, showGroups <host>]\n";

struct ExampleRun
{
    std::string out;
    int status = -1;
    std::string cmdline; // the child's command line as the process list shows it
};

// input, when given, is the client's standard input (a file that holds it).
ExampleRun runExample(const std::vector<std::string>& args, const std::string& script, bool readCmdline = false,
                      const std::string& input = "")
{
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    FILE* inputFile = nullptr;
    if (!input.empty())
    {
        inputFile = tmpfile();
        EXPECT_NE(inputFile, nullptr);
        fputs(input.c_str(), inputFile);
        rewind(inputFile);
    }
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(pipeFds[1], STDOUT_FILENO);
        if (inputFile != nullptr)
        {
            dup2(fileno(inputFile), STDIN_FILENO);
        }
        close(pipeFds[0]);
        close(pipeFds[1]);
        setenv("VQC_FAKE_ENGINE", script.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(EXAMPLE_FAKE_PATH)};
        for (const std::string& arg : args)
        {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(EXAMPLE_FAKE_PATH, argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    ExampleRun run;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
    {
        run.out.append(buffer, static_cast<size_t>(count));
        if (readCmdline && run.cmdline.empty())
        {
            std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
            std::stringstream text;
            text << in.rdbuf();
            run.cmdline = text.str();
        }
    }
    close(pipeFds[0]);
    if (inputFile != nullptr)
    {
        fclose(inputFile);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
}

struct Case
{
    const char* name;
    std::vector<std::string> args;
    std::string script;
    int status;
    std::string exactOut;                    // compared whole when not empty
    std::vector<std::string> contains;       // lines that must appear, in this order
    std::vector<std::string> mustNotContain; // texts that must not appear
};

class CliExampleTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(CliExampleTest, PrintsAndExitsAsExpected)
{
    const Case& c = GetParam();
    const ExampleRun run = runExample(c.args, c.script);
    EXPECT_EQ(run.status, c.status) << run.out;
    if (!c.exactOut.empty())
    {
        EXPECT_EQ(run.out, c.exactOut);
    }
    size_t from = 0;
    for (const std::string& line : c.contains)
    {
        const size_t at = run.out.find(line, from);
        ASSERT_NE(at, std::string::npos) << "missing '" << line << "' in order in:\n" << run.out;
        from = at + line.size();
    }
    for (const std::string& text : c.mustNotContain)
    {
        EXPECT_EQ(run.out.find(text), std::string::npos) << run.out;
    }
}

const std::string kInitial = "Current State (4): Disconnected\n";

INSTANTIATE_TEST_SUITE_P(
    Commands, CliExampleTest,
    ::testing::Values(
        Case{"NoArguments", {}, "", 0, kUsage, {}, {}},
        Case{"Hosts", {"hosts", "ignored"}, "hosts=gw1;gw2,attach=fail", 0, "Host List:\n\tgw1\n\tgw2\n\t\n", {}, {}},
        Case{"NoHosts", {"hosts"}, "", 0, "Host List:\n\t\n", {}, {}},
        Case{"DefaultHost", {"defaultHost"}, "default=gw1,attach=fail", 0, "Default host: gw1\n", {}, {}},
        Case{"AttachFails", {"state"}, "attach=fail", 1, "Failed to contact vpn service, check log\n", {}, {}},
        Case{"StateDown", {"state"}, "", 0, "Tunnel down\n" + kInitial, {}, {}},
        Case{"StateUp", {"state", "x"}, "tunnel=up", 0, "Tunnel up\nCurrent State (1): Connected\n", {}, {}},
        // A state reported again before the request ends is not printed twice.
        Case{"StateReportedTwice",
             {"state"},
             "tunnel=up,statereports=2",
             0,
             "Tunnel up\nCurrent State (1): Connected\n",
             {},
             {}},
        Case{"StatsWithoutTunnel", {"stats"}, "", 0, "Tunnel not up, no stats to print.\n", {}, {}},
        Case{"StatsWithTunnel", {"stats"}, "tunnel=up", 0, "", {"VPN Stats:", "1234"}, {}},
        Case{"Disconnect",
             {"disconnect"},
             "tunnel=up",
             0,
             "Current State (1): Connected\nCurrent State (3): Disconnect in progress\nCurrent State (4): "
             "Disconnected\n",
             {},
             {}},
        Case{"Connect",
             {"connect", "gw", "alice", "secret"},
             "",
             0,
             "",
             {kInitial, "Current State (0): ", "User Message: ", "Current State (1): Connected\n",
              "Notice (Info): submitted user=alice group= password=yes\n"},
             {"secret"}},
        Case{"ConnectWithGroup",
             {"connect", "gw", "alice", "secret", "Staff"},
             "groups=Staff;Guests",
             0,
             "",
             {"User Message: ", "Current State (1): Connected\n",
              "Notice (Info): submitted user=alice group=Staff password=yes\n"},
             {}},
        Case{"ConnectFailsAfterConnecting",
             {"connect", "gw", "alice", "secret"},
             "connect=fail",
             1,
             "",
             {kInitial, "Current State (0): ", "Current State (4): Disconnected\n"},
             {}},
        Case{"UntrustedServerIsRefusedWithItsReasons",
             {"connect", "gw", "alice", "secret"},
             "connect=untrusted",
             1,
             "",
             {"Refused the certificate of the untrusted server gw:\n",
              "\tCertificate does not match the server name.\n\tCertificate is from an untrusted source.\n",
              "Current State (4): Disconnected\n", "Notice (Info): certificate answer accepted=no import=no\n"},
             {}},
        Case{"ConnectTooFewWords", {"connect", "gw", "alice"}, "", 0, kUsage, {}, {}},
        Case{"ConnectExtraWordsReported",
             {"connect", "gw", "alice", "secret", "Staff", "extra1", "extra2"},
             "",
             1,
             "Unexpected arguments after the group: extra1 extra2\n" + kUsage,
             {},
             {}},
        Case{"ShowGroups",
             {"showGroups", "gw"},
             "groups=Guests;Staff",
             0,
             "",
             {"Group List: \n\tGuests\n\tStaff\n"},
             {}},
        Case{"ShowGroupsWrongArity", {"showGroups"}, "", 0, kUsage, {}, {}},
        Case{"ShowGroupsTooMany", {"showGroups", "gw", "x"}, "", 0, kUsage, {}, {}},
        Case{"UnknownCommand", {"Connect"}, "", 0, kUsage, {}, {}},
        Case{"NoAnswerTimesOut",
             {"connect", "gw", "alice", "secret"},
             "connect=silent",
             1,
             "",
             {kInitial, "No answer from the vpn service in time, check log\n"},
             {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A proxy that asks again has refused the credentials: the client answers its
// prompt once from the input, however much the input holds, and the attempt ends.
TEST(CliExampleProxy, CredentialsTheProxyRefusesAreNotAskedForAgain)
{
    const ExampleRun run =
        runExample({"connect", "gw", "alice", "secret"}, "connect=proxy", false, "u1\np1\nu2\np2\nu3\np3\n");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("Notice (Info): submitted proxy user=u1 password=yes\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("user=u2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("The proxy refused the credentials.\nCurrent State (4): Disconnected\n"), std::string::npos)
        << run.out;
}

// The engine asks again for a certificate import's password it refused, with an
// error notice: the command line has one password, so it answers once and the
// attempt ends.
TEST(CliExamplePassword, ARefusedImportPasswordIsAnsweredOnce)
{
    const ExampleRun run = runExample({"connect", "gw", "alice", "secret"}, "connect=import");
    EXPECT_EQ(run.status, 1) << run.out;
    const std::string answered = "Notice (Info): submitted import password=yes\n";
    ASSERT_NE(run.out.find(answered), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(answered), run.out.rfind(answered)) << run.out;
    EXPECT_NE(run.out.find("The password for the certificate import is not correct.\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Current State (4): Disconnected\n", run.out.find(answered)), std::string::npos) << run.out;
}

TEST(CliExamplePassword, PasswordIsGoneFromTheProcessList)
{
    const ExampleRun run = runExample({"connect", "gw", "alice", "s3cr3t-pw"}, "connect=silent", true);
    ASSERT_FALSE(run.cmdline.empty());
    EXPECT_EQ(run.cmdline.find("s3cr3t-pw"), std::string::npos);
    EXPECT_NE(run.cmdline.find("alice"), std::string::npos);
}
} // namespace
