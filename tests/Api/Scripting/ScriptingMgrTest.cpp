// The connect, disconnect and captive-portal scripts, run for real inside a private
// namespace: the scripts lie in the installation's script folder and report to
// the test through a FIFO in the home directory. Which scripts were launched is
// read from the log once the manager is gone (its end joins every script thread).

#include "Api/Scripting/ScriptingMgr.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"

namespace
{
// Both the files written for the tests and the expected log texts are built from this path, so it
// has to be the folder the manager itself searches.
const std::string kScriptDir = "/opt/varek/qorvelclient/vpn/script";
// Harness loads the preferences with the name corp.xml; a test that wants other settings
// overwrites this file before it starts its child.
const std::string kProfile = "/opt/varek/qorvelclient/vpn/profile/corp.xml";

// Both arguments go into the XML as plain text. The terminate element is nested inside
// EnableScripting, right behind its text: profile("true", "false") yields
// <EnableScripting>true<TerminateScriptOnNextEvent>false and so on.
std::string profile(const std::string& enable, const std::string& terminate)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ClientInitialization>"
           "<EnableScripting>" +
           enable + "<TerminateScriptOnNextEvent>" + terminate +
           "</TerminateScriptOnNextEvent></EnableScripting></ClientInitialization><ServerList><HostEntry>"
           "<HostName>Corp</HostName><HostAddress>corp.example.test</HostAddress></HostEntry></ServerList>"
           "</KestrelinkProfile>\n";
}

// The scripts' channel to the test: each script writes one line "<tag> <pid>".
std::string fifoPath(const vqc_test::PrivateNamespace& ns)
{
    // Scripts and Harness must use the same path: a script's redirection blocks in the shell until
    // someone has the FIFO open for reading.
    return ns.home() + "/scripts.fifo";
}

// A script that reports itself, then keeps running when asked.
std::string script(const vqc_test::PrivateNamespace& ns, const std::string& tag, bool keepRunning = false)
{
    // $$ is the shell's process id, and exec replaces the shell without changing that id, so the
    // reported number stays that of the running sleep and can be used with kill. The working
    // directory follows as a third field, which gives lines such as "OnConnect 4711
    // /opt/varek/qorvelclient/vpn/script".
    return "#!/bin/sh\necho \"" + tag + " $$ $(pwd)\" > " + fifoPath(ns) + "\n" +
           (keepRunning ? "exec sleep 60\n" : "");
}

std::string launched(const std::string& file)
{
    // Has to match the manager's log text character for character. Tests that expect a count of 0
    // would pass unnoticed if the wording drifted apart; those that expect 1 catch it.
    return "Launching script \"" + kScriptDir + "/" + file + "\".";
}

// The process-wide services the manager uses, set up inside the namespace's child.
class Harness
{
public:
    // The profile must already be written when a Harness is built, because the preferences are
    // loaded here. The manager is created last, after the services it uses.
    explicit Harness(const vqc_test::PrivateNamespace& ns, bool startBeforeLogon = false)
    {
        EXPECT_EQ(CStoragePath::CreateSingletonInstance(m_storage), 0);
        EXPECT_EQ(CExecutionContext::CreateMultitonInstance(m_context, CExecutionContext::API_IPC), 0);
        EXPECT_EQ(
            PreferenceMgr::createSingletonInstance(m_preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}), 0);
        EXPECT_EQ(m_preferences->loadPreferences("", "corp.xml", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE), 0);
        EXPECT_EQ(CScriptingMgr::createSingletonInstance(m_manager, startBeforeLogon), 0);
        // Without a full agent connection a connect event is dropped, as DisabledTest shows, so
        // the harness grants it from the start.
        m_manager->SetFullAgentConnection(true);
        // EEXIST is accepted because a test may run several children in one namespace, and a later
        // one can find the FIFO of an earlier one.
        EXPECT_TRUE(mkfifo(fifoPath(ns).c_str(), 0600) == 0 || errno == EEXIST);
        // Read and write: opening does not wait for a script, and reads never see
        // the end of the stream between two scripts.
        m_fifo = fopen(fifoPath(ns).c_str(), "r+");
        EXPECT_NE(m_fifo, nullptr);
    }
    ~Harness()
    {
        // The manager is null here when endManager has already released it.
        if (m_manager != nullptr)
        {
            m_manager->releaseInstance();
        }
        // The services go in reverse order of their creation, after the manager. The FIFO is
        // closed last: while the manager's end waits for its script threads, a script may still
        // need a reader to get past its echo.
        m_preferences->releaseInstance();
        m_context->releaseInstance();
        m_storage->releaseInstance();
        fclose(m_fifo);
    }

    // Dereferences the pointer, so it must not be called after endManager.
    CScriptingMgr& manager() { return *m_manager; }
    // Ends the manager: every script thread has ended afterwards.
    void endManager()
    {
        // Clearing the pointer keeps the destructor from releasing the same instance a second
        // time.
        m_manager->releaseInstance();
        m_manager = nullptr;
    }
    // Dispatches the queued-event signal as the API IPC thread's loop does.
    void pump() { EXPECT_EQ(m_context->WaitOnTimersAndEvents(true), 0); }
    // The session information and the preference reload of a connection.
    void earnConditions()
    {
        // A connect script needs both calls: with the session information alone nothing is
        // launched, as ConnectedBeforeTheConditionsWaitsForThem checks. The pump then dispatches
        // the signal under which a waiting event is looked at again.
        m_manager->SetInvokedBySBL(false);
        m_manager->PreferencesReloaded();
        pump();
    }
    // Tests follow this with nextLine or nextTag, which makes them wait until the script has
    // really run before they go on.
    void connect() { m_manager->TunnelStateChange(STATE_CONNECTING, STATE_CONNECTED); }
    void disconnect() { m_manager->TunnelStateChange(STATE_DISCONNECTING, STATE_DISCONNECTED); }
    // The next script's line; blocks until a script writes it.
    std::string nextLine()
    {
        // The buffer starts zeroed, so a failed read gives an empty string besides the recorded
        // failure. fgets keeps the line's newline, which the check of the working directory relies
        // on.
        char line[512] = {};
        EXPECT_NE(fgets(line, sizeof line, m_fifo), nullptr);
        return line;
    }
    // The tag of the next line, with its process id.
    std::string nextTag(int* pid = nullptr)
    {
        // %127s leaves one byte of the buffer for the terminating null. The working directory at
        // the end of the line is not parsed, hence the expected 2 conversions. If parsing fails,
        // the caller gets a pid of 0.
        char tag[128] = {};
        int id = 0;
        EXPECT_EQ(sscanf(nextLine().c_str(), "%127s %d", tag, &id), 2);
        if (pid != nullptr)
        {
            *pid = id;
        }
        return tag;
    }

private:
    // The create functions fill these pointers through references. Each one stands for one
    // acquisition that the harness has to give back.
    CStoragePath* m_storage = nullptr;
    CExecutionContext* m_context = nullptr;
    PreferenceMgr* m_preferences = nullptr;
    CScriptingMgr* m_manager = nullptr;
    FILE* m_fifo = nullptr;
};

// Runs the body in a child process, where the process-wide singletons start out fresh. Failures
// recorded in the child do not reach the parent's test result, so they are turned into exit status
// 1 and the child's output is attached to the parent's failure. An ASSERT in a body leaves just
// that lambda, yet still counts here. nextLine has no time limit of its own; the 30 seconds are
// the one limit given.
void expectInChild(const vqc_test::PrivateNamespace& ns, const std::function<void()>& body)
{
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(30));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

class ScriptingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Default setup: scripting enabled, a running script not terminated, one script for each
        // tunnel event and one file that is no script. Tests replace or add files before they call
        // expectInChild.
        m_ns.writeFile(kProfile, profile("true", "false"));
        m_ns.writeFile(kScriptDir + "/OnConnect.sh", script(m_ns, "OnConnect"), 0755);
        m_ns.writeFile(kScriptDir + "/OnDisconnect.sh", script(m_ns, "OnDisconnect"), 0755);
        m_ns.writeFile(kScriptDir + "/ReadMe.txt", "not a script\n");
    }
    vqc_test::PrivateNamespace m_ns;
};

// Reading the OnConnect line before disconnecting makes sure the first script has reported before
// the second event is raised, so the order of the lines is fixed.
TEST_F(ScriptingTest, ConnectAndDisconnectRunTheirScriptsInTheScriptFolder)
{
    expectInChild(m_ns,
                  [this]
                  {
                      Harness h(m_ns);
                      h.earnConditions();
                      h.connect();
                      // The compared prefix includes the blank after the tag, 9 + 1 = 10
                      // characters here and 12 + 1 = 13 for OnDisconnect, so a longer tag with the
                      // same beginning would not match.
                      EXPECT_EQ(h.nextLine().substr(0, 10), "OnConnect ");
                      h.disconnect();
                      // The whole line is kept because its last field is checked as well. The
                      // search text has a blank in front and a newline behind, so it matches the
                      // complete directory and not a subfolder of it.
                      const std::string line = h.nextLine();
                      EXPECT_EQ(line.substr(0, 13), "OnDisconnect ");
                      // Started in the script folder.
                      EXPECT_NE(line.find(" " + kScriptDir + "\n"), std::string::npos) << line;
                  });
}

TEST_F(ScriptingTest, ConnectedBeforeTheConditionsWaitsForThem)
{
    expectInChild(m_ns,
                  [this]
                  {
                      // Declared before the harness, so that it captures the log from the
                      // manager's creation to its end.
                      vqc_test::LogCapture log;
                      Harness h(m_ns);
                      // The agent's first report is CONNECTED; the session information
                      // follows, the preference reload comes last.
                      h.manager().TunnelStateChange(STATE_UNDEFINED, STATE_CONNECTED);
                      h.manager().SetInvokedBySBL(false);
                      h.pump();
                      // The session information alone does not start the waiting event; the pump
                      // has run, so a launch would have been triggered by now.
                      EXPECT_EQ(log.count("Launching script"), 0u);
                      h.manager().PreferencesReloaded();
                      h.pump();
                      EXPECT_EQ(h.nextTag(), "OnConnect");
                  });
}

struct GatewayNameCase
{
    const char* name;
    const char* gatewayName;
    // The file launched on connect, or null for none.
    const char* launchedFile;
};

// GoogleTest picks this up to describe a parameter; without it the struct would be shown as raw
// bytes, pointer values included.
void PrintTo(const GatewayNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class GatewayNameTest : public ScriptingTest, public testing::WithParamInterface<GatewayNameCase>
{
};

// For a name that must be refused, the proof is the absence of a launch in the log. Hence the log
// is read after the manager has ended, when no script thread can add to it.
TEST_P(GatewayNameTest, OnlyAPlainFileOfTheScriptFolderRuns)
{
    const GatewayNameCase& c = GetParam();
    m_ns.writeFile(kScriptDir + "/gateway.sh", script(m_ns, "Gateway"), 0755);
    // The targets in the subfolder and outside the script folder exist and are executable, so
    // those cases cannot pass just because the file is missing.
    m_ns.writeFile(kScriptDir + "/sub/OnConnect.sh", script(m_ns, "Sub"), 0755);
    m_ns.writeFile("/opt/varek/qorvelclient/vpn/outside.sh", script(m_ns, "Outside"), 0755);
    expectInChild(m_ns,
                  [this, &c]
                  {
                      vqc_test::LogCapture log;
                      {
                          Harness h(m_ns);
                          h.manager().SetOnConnectScriptName(c.gatewayName);
                          h.earnConditions();
                          h.connect();
                          // Waits for a line only when a script is expected; otherwise the read
                          // would block, since nothing writes to the FIFO.
                          if (c.launchedFile != nullptr)
                          {
                              h.nextLine();
                          }
                          h.endManager();
                      }
                      // The total and the count for the expected file are both 1, which together
                      // rule out that the folder's OnConnect.sh ran in addition to the gateway's
                      // script.
                      EXPECT_EQ(log.count("Launching script"), c.launchedFile != nullptr ? 1u : 0u);
                      if (c.launchedFile != nullptr)
                      {
                          EXPECT_EQ(log.count(launched(c.launchedFile)), 1u);
                      }
                  });
}

// The DotDot case contains no slash and names an existing directory, so it is not covered by the
// cases with a path in the name. The case names become part of the test names and must therefore
// be alphanumeric.
INSTANTIATE_TEST_SUITE_P(Names, GatewayNameTest,
                         testing::Values(GatewayNameCase{"Present", "gateway.sh", "gateway.sh"},
                                         // No fall-back to the folder's own OnConnect script.
                                         GatewayNameCase{"Missing", "missing.sh", nullptr},
                                         GatewayNameCase{"ParentFolder", "../outside.sh", nullptr},
                                         GatewayNameCase{"SubFolder", "sub/OnConnect.sh", nullptr},
                                         GatewayNameCase{"Absolute", "/opt/varek/qorvelclient/vpn/outside.sh", nullptr},
                                         GatewayNameCase{"DotDot", "..", nullptr}),
                         [](const testing::TestParamInfo<GatewayNameCase>& info) { return info.param.name; });

TEST_F(ScriptingTest, DisconnectClearsTheGatewayNamesAndTheConditions)
{
    m_ns.writeFile(kScriptDir + "/gateway.sh", script(m_ns, "Gateway"), 0755);
    expectInChild(m_ns,
                  [this]
                  {
                      Harness h(m_ns);
                      h.manager().SetOnConnectScriptName("gateway.sh");
                      h.earnConditions();
                      h.connect();
                      // Confirms that the gateway name was in force for the first connection;
                      // without this the later change to the folder's script would prove nothing.
                      EXPECT_EQ(h.nextTag(), "Gateway");
                      h.disconnect();
                      EXPECT_EQ(h.nextTag(), "OnDisconnect");
                      // The next connection earns its conditions anew and, without a
                      // gateway name, runs the folder's script.
                      h.connect();
                      // The order is reversed compared with the first connection: the connected
                      // state comes first and the conditions follow.
                      h.earnConditions();
                      // gateway.sh still exists and would report "Gateway", so this tag shows that
                      // the name was forgotten at the disconnect.
                      EXPECT_EQ(h.nextTag(), "OnConnect");
                  });
}

struct DisabledCase
{
    const char* name;
    // disable makes the manager drop events, enable takes exactly that back, so the same harness
    // can show both behaviours.
    std::function<void(CScriptingMgr&)> disable;
    std::function<void(CScriptingMgr&)> enable;
};

void PrintTo(const DisabledCase& c, std::ostream* os)
{
    *os << c.name;
}

class DisabledTest : public ScriptingTest, public testing::WithParamInterface<DisabledCase>
{
};

// The condition is off while the connect event arrives and on again before the next signal. An
// event that had merely been queued would be launched by that signal; a dropped one leaves no
// trace.
TEST_P(DisabledTest, EventIsDroppedNotRetried)
{
    const DisabledCase& c = GetParam();
    expectInChild(m_ns,
                  [this, &c]
                  {
                      vqc_test::LogCapture log;
                      {
                          Harness h(m_ns);
                          c.disable(h.manager());
                          h.earnConditions();
                          h.connect();
                          c.enable(h.manager());
                          // A later signal finds nothing queued.
                          h.manager().PreferencesReloaded();
                          h.pump();
                          // The disconnect script shows that scripts do run again, so the missing
                          // OnConnect launch is due to the dropped event and not to a manager that
                          // is still disabled.
                          h.disconnect();
                          EXPECT_EQ(h.nextTag(), "OnDisconnect");
                          h.endManager();
                      }
                      EXPECT_EQ(log.count(launched("OnConnect.sh")), 0u);
                  });
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, DisabledTest,
    testing::Values(DisabledCase{"NoFullAgentConnection", [](CScriptingMgr& m) { m.SetFullAgentConnection(false); },
                                 [](CScriptingMgr& m) { m.SetFullAgentConnection(true); }},
                    DisabledCase{"EnrollmentPending", [](CScriptingMgr& m) { m.SetSCEPAutoEnrollment(true); },
                                 [](CScriptingMgr& m) { m.SetSCEPAutoEnrollment(false); }}),
    [](const testing::TestParamInfo<DisabledCase>& info) { return info.param.name; });

TEST_F(ScriptingTest, NeverRunsInTheStartBeforeLogonClientOrWhenDisabled)
{
    // Replaces the profile of SetUp; it has to happen before the child loads its preferences.
    m_ns.writeFile(kProfile, profile("false", "false"));
    expectInChild(m_ns,
                  [this]
                  {
                      vqc_test::LogCapture log;
                      {
                          Harness disabled(m_ns);
                          // Every condition and both events are supplied, so the profile's setting
                          // is what holds the scripts back. No line is read, as none will come;
                          // the harness's end at the closing brace completes the log.
                          disabled.earnConditions();
                          disabled.connect();
                          disabled.disconnect();
                      }
                      EXPECT_EQ(log.count("Launching script"), 0u);
                  });
    // Scripting is enabled again, which leaves the start-before-logon argument as the reason why
    // the second child launches nothing, even though earnConditions calls SetInvokedBySBL(false).
    m_ns.writeFile(kProfile, profile("true", "false"));
    expectInChild(m_ns,
                  [this]
                  {
                      vqc_test::LogCapture log;
                      {
                          Harness startBeforeLogon(m_ns, true);
                          startBeforeLogon.earnConditions();
                          startBeforeLogon.connect();
                          startBeforeLogon.disconnect();
                      }
                      EXPECT_EQ(log.count("Launching script"), 0u);
                  });
}

class RunningScriptTest : public ScriptingTest, public testing::WithParamInterface<bool>
{
};

// OnConnect keeps running when OnDisconnect comes: terminated with
// TerminateScriptOnNextEvent "true", else abandoned and reaped at a later change.
TEST_P(RunningScriptTest, NextEventTerminatesOrAbandonsIt)
{
    const bool terminate = GetParam();
    m_ns.writeFile(kProfile, profile("true", terminate ? "true" : "false"));
    // Replaces the OnConnect script of SetUp by one that sleeps for 60 seconds after its report,
    // far longer than the test needs to raise the next event.
    m_ns.writeFile(kScriptDir + "/OnConnect.sh", script(m_ns, "OnConnect", true), 0755);
    expectInChild(m_ns,
                  [this, terminate]
                  {
                      vqc_test::LogCapture log;
                      Harness h(m_ns);
                      h.earnConditions();
                      h.connect();
                      int pid = 0;
                      ASSERT_EQ(h.nextTag(&pid), "OnConnect");
                      // Has to stop the test: kill with a pid of 0 would address the test's own
                      // process group, and the SIGKILL further down would hit the test itself.
                      ASSERT_GT(pid, 0);
                      h.disconnect();
                      EXPECT_EQ(h.nextTag(), "OnDisconnect");
                      if (terminate)
                      {
                          // Ended and reaped before OnDisconnect was looked for.
                          EXPECT_EQ(kill(pid, 0), -1);
                          EXPECT_EQ(errno, ESRCH);
                          EXPECT_EQ(log.count("Terminating script"), 1u);
                          return;
                      }
                      // The abandoned script has survived the disconnect event and its
                      // OnDisconnect script.
                      EXPECT_EQ(kill(pid, 0), 0);
                      EXPECT_EQ(log.count("Abandoning script"), 1u);
                      // Once it has ended, the next state change reaps it.
                      ASSERT_EQ(kill(pid, SIGKILL), 0);
                      siginfo_t info{};
                      // WNOWAIT waits for the end of the script but leaves it unreaped. Without
                      // that flag this call would collect the process itself and nothing would be
                      // left for the manager to reap.
                      ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
                      h.manager().TunnelStateChange(STATE_DISCONNECTED, STATE_CONNECTING);
                      // ECHILD means that this process has no such child any more. Had the state
                      // change not reaped it, waitpid would return the pid here.
                      EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
                      EXPECT_EQ(errno, ECHILD);
                  });
}

// testing::Bool runs the test with false and true; the names tell which of the two outcomes is
// expected.
INSTANTIATE_TEST_SUITE_P(TerminateScriptOnNextEvent, RunningScriptTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Terminate" : "Abandon"; });

// Each state is reported twice, and the repetition must not launch anything. No conditions are
// earned beforehand: unlike the connect script, these two do not wait for them.
TEST_F(ScriptingTest, CaptivePortalEnterAndExitRunOnceEach)
{
    m_ns.writeFile(kScriptDir + "/OnEnterCPRemediation.sh", script(m_ns, "Enter"), 0755);
    m_ns.writeFile(kScriptDir + "/OnExitCPRemediation.sh", script(m_ns, "Exit"), 0755);
    expectInChild(m_ns,
                  [this]
                  {
                      vqc_test::LogCapture log;
                      {
                          Harness h(m_ns);
                          h.manager().NetworkStateChange(NETENV_WEB_AUTH_REQUIRED, true);
                          EXPECT_EQ(h.nextTag(), "Enter");
                          h.manager().NetworkStateChange(NETENV_WEB_AUTH_REQUIRED, true);
                          h.manager().NetworkStateChange(NETENV_NETWORK_ACCESSIBLE, true);
                          EXPECT_EQ(h.nextTag(), "Exit");
                          h.manager().NetworkStateChange(NETENV_NETWORK_ACCESSIBLE, true);
                          h.endManager();
                      }
                      // Counted after the manager's end, so that a second launch caused by a
                      // repeated report would be in the log by now.
                      EXPECT_EQ(log.count(launched("OnEnterCPRemediation.sh")), 1u);
                      EXPECT_EQ(log.count(launched("OnExitCPRemediation.sh")), 1u);
                  });
}

// Uses a bare namespace instead of the fixture, since no script runs and no profile is read.
TEST(ScriptingSingleton, SecondInstanceIsRefusedAndCountsAreKept)
{
    vqc_test::PrivateNamespace ns;
    expectInChild(ns,
                  []
                  {
                      CScriptingMgr* first = nullptr;
                      // Without the API IPC thread's context there is nothing to signal.
                      EXPECT_NE(CScriptingMgr::createSingletonInstance(first, false), 0);
                      // A failed creation must leave the caller's pointer null, so that it cannot
                      // be mistaken for an instance to release.
                      EXPECT_EQ(first, nullptr);
                      CExecutionContext* context = nullptr;
                      ASSERT_EQ(CExecutionContext::CreateMultitonInstance(context, CExecutionContext::API_IPC), 0);
                      ASSERT_EQ(CScriptingMgr::createSingletonInstance(first, false), 0);
                      CScriptingMgr* second = nullptr;
                      EXPECT_NE(CScriptingMgr::createSingletonInstance(second, false), 0);
                      EXPECT_EQ(second, nullptr);
                      EXPECT_EQ(CScriptingMgr::acquireInstance(), first);
                      // One acquisition comes from the creation and one from acquireInstance; the
                      // refused second creation adds none, which gives 2.
                      EXPECT_EQ(CScriptingMgr::GetAcquisitionCount(), 2u);
                      first->releaseInstance();
                      first->releaseInstance();
                      // The two releases match the two acquisitions, so the instance is gone, and
                      // acquireInstance returns null instead of creating a new one.
                      EXPECT_EQ(CScriptingMgr::acquireInstance(), nullptr);
                      context->releaseInstance();
                  });
}
} // namespace
