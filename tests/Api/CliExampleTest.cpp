#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Runs the command-line client, built over the engine test double, with the
// given arguments and engine script; the test build bounds a request to 1.5 s,
// but for the rows that interrupt a request.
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

struct RunOptions
{
    const char* program = EXAMPLE_FAKE_PATH;
    bool readCmdline = false;
    std::string input;          // the client's standard input (a file that holds it) when not empty
    std::string interruptAfter; // once the output shows this text, ...
    int interruptSignal = 0;    // ... the client is sent this signal
};

ExampleRun runExample(const std::vector<std::string>& args, const std::string& script, const RunOptions& options = {})
{
    const std::string& input = options.input;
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
        std::vector<char*> argv{const_cast<char*>(options.program)};
        for (const std::string& arg : args)
        {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(options.program, argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    ExampleRun run;
    char buffer[4096];
    ssize_t count = 0;
    bool interrupted = false;
    while ((count = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
    {
        run.out.append(buffer, static_cast<size_t>(count));
        if (options.interruptSignal != 0 && !interrupted && run.out.find(options.interruptAfter) != std::string::npos)
        {
            interrupted = true;
            kill(pid, options.interruptSignal);
        }
        if (options.readCmdline && run.cmdline.empty())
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

// No text of mustNotContain appears, and the lines of contains appear in this order.
void expectOutput(const std::string& out, const std::vector<std::string>& contains,
                  const std::vector<std::string>& mustNotContain)
{
    for (const std::string& text : mustNotContain)
    {
        EXPECT_EQ(out.find(text), std::string::npos) << "'" << text << "' in:\n" << out;
    }
    size_t from = 0;
    for (const std::string& line : contains)
    {
        const size_t at = out.find(line, from);
        ASSERT_NE(at, std::string::npos) << "missing '" << line << "' in order in:\n" << out;
        from = at + line.size();
    }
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
    expectOutput(run.out, c.contains, c.mustNotContain);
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
        // SIGINT as the client leaves the service once the result is printed: the
        // exit status is the command's.
        Case{"SignalAfterTheStateIsPrinted", {"state"}, "detach=signal", 0, "Tunnel down\n" + kInitial, {}, {}},
        Case{"SignalAfterTheStatsArePrinted", {"stats"}, "tunnel=up,detach=signal", 0, "", {"VPN Stats:", "1234"}, {}},
        Case{"SignalAfterTheStatsAreFoundMissing",
             {"stats"},
             "detach=signal",
             0,
             "Tunnel not up, no stats to print.\n",
             {},
             {}},
        Case{"SignalAfterTheDisconnect",
             {"disconnect"},
             "tunnel=up,detach=signal",
             0,
             "",
             {"Current State (4): Disconnected\n"},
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
        // SIGINT as the engine is torn down after the tunnel came up: the exit
        // status is decided by then, and the signal does not end the process.
        Case{"SignalAsTheEngineIsTornDownAfterConnected",
             {"connect", "gw", "alice", "secret"},
             "destroy=signal",
             0,
             "",
             {"Current State (1): Connected\n"},
             {"Interrupted"}},
        Case{"NoAnswerTimesOut",
             {"connect", "gw", "alice", "secret"},
             "connect=silent",
             1,
             "",
             {kInitial, "No answer from the vpn service in time, check log\n"},
             {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// SIGINT or SIGTERM during "connect", sent once the attempt's CONNECTING state is
// printed (a connect made while a tunnel is up: once its CONNECTED state is). The
// engine double acts at the program's named point reached once its
// watcher has recorded the signal and before it wakes the request's wait (or in
// its cancel), so each order of the signal and the engine's news is forced. The
// exit status says what the interrupt left: 130/143 only once the cancel's end
// came, 0 only with the tunnel up, else 1; the watcher's last-resort exit (a
// cancel or a detach that does not return) ends with what is settled by then.
struct InterruptCase
{
    const char* name;
    std::string script;
    int signal;
    int status;
    std::vector<std::string> contains;       // lines that must appear, in this order
    std::vector<std::string> once;           // lines that must appear exactly once
    std::vector<std::string> mustNotContain; // texts that must not appear
    std::string interruptAfter = "Current State (0): ";
};

void PrintTo(const InterruptCase& c, std::ostream* out)
{
    *out << c.name;
}

class CliExampleInterrupt : public ::testing::TestWithParam<InterruptCase>
{
};

TEST_P(CliExampleInterrupt, ExitStatusSaysWhatTheInterruptLeft)
{
    const InterruptCase& c = GetParam();
    // The program's own request bound: the run ends by the signal's handling.
    const ExampleRun run = runExample(
        {"connect", "gw", "alice", "secret"}, c.script,
        {.program = EXAMPLE_FAKE_LONG_BOUND_PATH, .interruptAfter = c.interruptAfter, .interruptSignal = c.signal});
    EXPECT_EQ(run.status, c.status) << run.out;
    expectOutput(run.out, c.contains, c.mustNotContain);
    for (const std::string& line : c.once)
    {
        const size_t at = run.out.find(line);
        EXPECT_TRUE(at != std::string::npos && run.out.find(line, at + 1) == std::string::npos)
            << "not once: '" << line << "' in:\n"
            << run.out;
    }
}

const std::string kCancelling = "Interrupted: ending the connection attempt.\n";
const std::string kCancelAsked = "Notice (Info): cancel asked\n";
const std::string kTooLate = "Interrupted too late: the VPN tunnel is up.\n";
const std::string kConnected = "Current State (1): Connected\n";
const std::string kWatcherExit = "The request did not end in time after the interruption.\n";
const std::string kStatePrompt = "User Message: To attempt a normal connection please reconnect.\n";
const std::string kStatePromptAnswered = "state prompt answered";

INSTANTIATE_TEST_SUITE_P(
    Orders, CliExampleInterrupt,
    ::testing::Values(
        // The login prompt reaches the program after the signal, before its cancel
        // runs: the prompt is cancelled, never answered, and the attempt cancelled once.
        InterruptCase{"PromptAfterTheSignalIsCancelled",
                      "connect=prompt-at-signal",
                      SIGINT,
                      130,
                      {kCancelling, kInitial},
                      {kCancelling, kCancelAsked, "Notice (Info): prompt cancelled\n"},
                      {"User Message:", "submitted user", kTooLate}},
        // CONNECTED is delivered before the interrupt is acted on: too late, no cancel.
        InterruptCase{"ConnectedBeforeTheInterruptIsActedOn",
                      "connect=connected-at-signal",
                      SIGTERM,
                      0,
                      {kConnected, kTooLate},
                      {kTooLate},
                      {kCancelling, kCancelAsked}},
        // The interrupt is acted on first: CONNECTED afterwards is no end, the
        // cancel's DISCONNECTED is.
        InterruptCase{"ConnectedAfterTheCancelIsNoEnd",
                      "connect=held,cancel=late-connected",
                      SIGINT,
                      130,
                      {kCancelling, kConnected, kInitial},
                      {kCancelling, kCancelAsked},
                      {kTooLate}},
        InterruptCase{"CancelWithoutAnEndInTime",
                      "connect=held,cancel=silent",
                      SIGTERM,
                      1,
                      {kCancelling, "The interrupted request did not end in time, check log\n"},
                      {kCancelAsked},
                      {}},
        // The watcher's last-resort exit.
        InterruptCase{
            "WatcherExitWithoutAnOutcome", "connect=held,cancel=stuck", SIGINT, 1, {kWatcherExit}, {}, {kCancelling}},
        InterruptCase{"WatcherExitAfterTheCancelsEnd",
                      "connect=held,detach=stuck",
                      SIGTERM,
                      143,
                      {kCancelling, kInitial, kWatcherExit},
                      {kCancelAsked},
                      {}},
        InterruptCase{"WatcherExitAfterTheTunnelCameUpTooLate",
                      "connect=connected-at-signal,detach=stuck",
                      SIGINT,
                      0,
                      {kConnected, kTooLate, kWatcherExit},
                      {},
                      {kCancelAsked}},
        // A quarantined session's CONNECTED comes with its state prompt in one
        // delivery: too late, and the prompt neither cancels the tunnel nor is
        // answered.
        InterruptCase{"QuarantinedTunnelsStatePromptIsLeftUnanswered",
                      "connect=connected-prompt-at-signal",
                      SIGINT,
                      0,
                      {kConnected, kStatePrompt, kTooLate},
                      {kTooLate},
                      {kCancelling, kCancelAsked, kStatePromptAnswered}},
        // CONNECTED and DISCONNECTED in one delivery: no tunnel is left, so the
        // interrupt was not too late for one.
        InterruptCase{"TunnelDownInTheSameDeliveryIsNoTunnel",
                      "connect=connected-down-at-signal",
                      SIGTERM,
                      1,
                      {kConnected, kInitial},
                      {},
                      {kTooLate, kCancelling, kCancelAsked}},
        // A connect made while a tunnel is up: a prompt that comes after the signal
        // does not cancel that tunnel.
        InterruptCase{"PromptWhileUpLeavesTheTunnel",
                      "tunnel=up,stats=held,stateprompt=at-signal",
                      SIGINT,
                      1,
                      {kConnected, kStatePrompt},
                      {},
                      {kCancelling, kCancelAsked, kTooLate, kStatePromptAnswered},
                      "Current State (1): "}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

// A connect made while a tunnel is up starts no attempt: interrupted before it
// learnt where that tunnel goes, the run ends with 1 (the tunnel stays up), not as
// if an attempt had been ended.
TEST(CliExampleInterruptWhileUp, EndsWithoutAnOutcomeAndLeavesTheTunnel)
{
    const ExampleRun run = runExample(
        {"connect", "gw", "alice", "secret"}, "tunnel=up,stats=held",
        {.program = EXAMPLE_FAKE_LONG_BOUND_PATH, .interruptAfter = "Current State (1): ", .interruptSignal = SIGINT});
    EXPECT_EQ(run.status, 1) << run.out;
    expectOutput(run.out, {kConnected}, {kCancelling, kCancelAsked, kTooLate});
}

// A proxy that asks again has refused the credentials: the client answers its
// prompt once from the input, however much the input holds, and the attempt ends.
TEST(CliExampleProxy, CredentialsTheProxyRefusesAreNotAskedForAgain)
{
    const ExampleRun run =
        runExample({"connect", "gw", "alice", "secret"}, "connect=proxy", {.input = "u1\np1\nu2\np2\nu3\np3\n"});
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
    const ExampleRun run = runExample({"connect", "gw", "alice", "s3cr3t-pw"}, "connect=silent", {.readCmdline = true});
    ASSERT_FALSE(run.cmdline.empty());
    EXPECT_EQ(run.cmdline.find("s3cr3t-pw"), std::string::npos);
    EXPECT_NE(run.cmdline.find("alice"), std::string::npos);
}
} // namespace
