/*
 * Launches real programs, mostly small shell scripts in a temporary directory, and checks what the
 * process API reports about them. The fixture shares one API object and one attribute set: a test
 * fills in the attributes, Launch stores the process id there, and WaitForProcess or Terminate
 * then uses it. Pipes inherited by the children carry their output back and signal that they are
 * ready. A fake verifier stands in for signature checking and can replace the file in the middle
 * of a check. Several tests need to run as root and assert this first.
 */
#include "Common/Foundation/Process/CProcessApi.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Common/Foundation/Events/CCEvent.h"
#include "IVerifyFileSignature.h"
#include "ProcessTestSupport.h"
#include "StatusCodes.h"

namespace
{

using process_test::ExitScript;
using process_test::RunInChild;
using process_test::TempDir;
using process_test::WriteFile;

// An arbitrary failure for the fake verifier to return; Launch must hand back exactly this code.
constexpr long kSignerMismatch = 0xFE210020;
// All bits set means a wait without a time limit.
constexpr unsigned int kInfinite = 0xFFFFFFFF;

// A verifier that records what it was asked and can act on the file while it checks.
class FakeVerifier : public IVerifyFileSignature
{
public:
    // Launch is expected to use the overload with a list of signers, so this one answers with an
    // error.
    long IsValid(const char*, const char*, unsigned long, const char*, const char*) override
    {
        return GLOBAL_ERROR_NOT_IMPLEMENTED;
    }
    long IsValid(const char* file, std::vector<const char*> signerNames, unsigned long earliestSigningTime,
                 const char* originalName, const char* fileVersion) override
    {
        ++calls;
        checkedFile = file;
        // Reads through the path that was passed in, and before whileChecking runs, so the record
        // holds the contents from before any replacement.
        std::ifstream in(file);
        checkedContents.assign(std::istreambuf_iterator<char>(in), {});
        signers.assign(signerNames.begin(), signerNames.end());
        epoch = earliestSigningTime;
        // A null is stored as visible text, which keeps an attribute that was not set apart from
        // an empty one.
        original = originalName != nullptr ? originalName : "(null)";
        version = fileVersion != nullptr ? fileVersion : "(null)";
        if (whileChecking)
        {
            whileChecking();
        }
        return result;
    }
    long GetTimestamp(const char*, unsigned long&) override { return GLOBAL_ERROR_NOT_IMPLEMENTED; }

    long result = 0;
    // Runs inside the check, which lets a test change the file between the start of the check and
    // its result.
    std::function<void()> whileChecking;
    int calls = 0;
    std::string checkedFile;
    std::string checkedContents;
    std::vector<std::string> signers;
    unsigned long epoch = 0;
    std::string original;
    std::string version;
};

// A pipe whose ends children inherit; the test reads what they write to it.
class TestPipe
{
public:
    // Plain pipe() sets no close-on-exec flag, so both descriptors stay open in the launched
    // programs.
    TestPipe() { EXPECT_EQ(pipe(m_ends), 0); }
    ~TestPipe()
    {
        close(m_ends[0]);
        closeWriteEnd();
    }
    // A copy would close the same two descriptors a second time.
    TestPipe(const TestPipe&) = delete;
    TestPipe& operator=(const TestPipe&) = delete;

    // The descriptor number as text, ready to be put into a shell redirection such as ">&5".
    std::string writeEnd() const { return std::to_string(m_ends[1]); }
    std::string readEnd() const { return std::to_string(m_ends[0]); }
    // Blocks until the given text arrives; false when it does not.
    bool expect(const std::string& text)
    {
        std::string received(text.size(), '\0');
        // Makes a single read, so the text has to arrive in one piece, as a short echo does. A
        // shorter read counts as a mismatch.
        return read(m_ends[0], received.data(), received.size()) == static_cast<ssize_t>(text.size()) &&
               received == text;
    }
    // Everything written until every writer has closed the pipe.
    std::string readAll()
    {
        // This process holds a write end as well; while it is open, read would never return 0 and
        // the loop below would not end.
        closeWriteEnd();
        std::string text;
        char buffer[512];
        ssize_t count = 0;
        while ((count = read(m_ends[0], buffer, sizeof(buffer))) > 0)
        {
            text.append(buffer, count);
        }
        return text;
    }

private:
    void closeWriteEnd()
    {
        if (m_ends[1] >= 0)
        {
            close(m_ends[1]);
            // Marks the end as closed, so the destructor does not close a number that may since
            // belong to another file.
            m_ends[1] = -1;
        }
    }
    int m_ends[2] = {-1, -1};
};

class CProcessApiTest : public ::testing::Test
{
protected:
    // Launches and waits without a limit; the child's exit status, or -1 when the launch failed.
    int Run(const std::vector<const char*>& arguments)
    {
        // The attributes are kept between calls, so a setting made for one run also applies to the
        // next one in the same test.
        const long launched = m_api.Launch(m_attributes, arguments);
        EXPECT_EQ(launched, 0);
        if (launched != 0)
        {
            return -1;
        }
        unsigned int exitCode = 0;
        // The wait's own result must be 0 here, also when the program exits with an error; that
        // status comes back separately in exitCode.
        EXPECT_EQ(m_api.WaitForProcess(m_attributes.m_pid, exitCode, nullptr, false, kInfinite), 0);
        return static_cast<int>(exitCode);
    }

    TempDir m_dir;
    CProcessApi m_api;
    CProcessApi::ProcessAttributes m_attributes;
};

// A set makes the comparison independent of the order in which the lines are printed.
std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        lines.insert(line);
    }
    return lines;
}

TEST_F(CProcessApiTest, ProgramPathIsTheDirectoryJoinedWithTheFirstArgument)
{
    WriteFile(m_dir / "tool", ExitScript(7));
    const std::string slashed = m_dir.path() + "/";
    const std::string full = m_dir / "tool";
    // The directory is given without and with a trailing slash, and then as null with a full path
    // as the program. All three must reach the same script, which exits with 7.
    const struct
    {
        const char* directory;
        const char* program;
    } cases[] = {{m_dir.path().c_str(), "tool"}, {slashed.c_str(), "tool"}, {nullptr, full.c_str()}};
    for (const auto& c : cases)
    {
        m_attributes.m_pszDirectory = c.directory;
        EXPECT_EQ(Run({c.program}), 7) << (c.directory ? c.directory : "(null)") << " + " << c.program;
    }
}

TEST_F(CProcessApiTest, ChildStatusTellsWhyTheProgramDidNotStart)
{
    WriteFile(m_dir / "not-executable", ExitScript(0), 0644);
    const std::string missing = m_dir / "missing";
    const std::string notExecutable = m_dir / "not-executable";
    // Launch itself succeeds in these cases, because the failure happens in the child. The exit
    // status carries the reason: 238 for a missing file, 239 for one that exists but cannot be
    // executed, including a directory.
    const struct
    {
        std::string program;
        int status;
    } cases[] = {{missing, 238}, {notExecutable, 239}, {m_dir.path(), 239}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(Run({c.program.c_str()}), c.status) << c.program;
    }
}

TEST_F(CProcessApiTest, RefusedLaunchesStartNothing)
{
    // The row with a bare program name is refused only for a privileged caller;
    // UnprivilegedLaunchSearchesPath shows the other side.
    ASSERT_EQ(geteuid(), 0u) << "these cases need a privileged launcher";
    char noEquals[] = "NOEQUALS";
    char noName[] = "=value";
    char* badEntry[] = {noEquals, nullptr};
    char* unnamedEntry[] = {noName, nullptr};
    // Each row breaks one precondition; a row without a setUp function leaves the attributes at
    // their defaults.
    const struct
    {
        const char* name;
        std::vector<const char*> arguments;
        std::function<void(CProcessApi::ProcessAttributes&)> setUp;
        long expected;
    } cases[] = {
        {"no arguments", {}, nullptr, PROCESS_API_ERROR_BAD_PARAMETER},
        {"null program", {nullptr}, nullptr, PROCESS_API_ERROR_BAD_PARAMETER},
        {"bare name in a privileged launch", {"true"}, nullptr, PROCESS_API_ERROR_BAD_PARAMETER},
        {"unknown user",
         {"/bin/true"},
         [](CProcessApi::ProcessAttributes& a)
         {
             a.m_bRunAsUser = true;
             a.m_pszUserName = "no-such-user-vqc";
         },
         PROCESS_API_ERROR_USER_NOT_FOUND},
        {"environment entry without =",
         {"/bin/true"},
         [&](auto& a) { a.m_ppEnvironment = badEntry; },
         PROCESS_API_ERROR_BAD_PARAMETER},
        {"environment entry without name",
         {"/bin/true"},
         [&](auto& a) { a.m_ppEnvironment = unnamedEntry; },
         PROCESS_API_ERROR_BAD_PARAMETER},
        {"signature check without verifier",
         {"/bin/true"},
         [](auto& a) { a.m_bVerifySignature = true; },
         PROCESS_API_ERROR_BAD_HANDLE},
    };
    for (const auto& c : cases)
    {
        // Fresh attributes for each row, so that the settings of one case cannot cause the refusal
        // of the next.
        CProcessApi::ProcessAttributes attributes;
        // A made-up id, so that the 0 checked below proves the refused launch cleared it.
        attributes.m_pid = 12345;
        if (c.setUp)
        {
            c.setUp(attributes);
        }
        EXPECT_EQ(m_api.Launch(attributes, c.arguments), c.expected) << c.name;
        EXPECT_EQ(attributes.m_pid, 0) << c.name;
    }
}

TEST_F(CProcessApiTest, UnprivilegedLaunchSearchesPath)
{
    WriteFile(m_dir / "tool", ExitScript(7));
    const std::string path = m_dir.path();
    // Privileges cannot be regained once dropped, so this runs in a child process and leaves the
    // test program as it was.
    const int status = RunInChild(
        [&path]
        {
            // The order matters: groups and group id are changed while still root, since after
            // setuid the process may no longer change them.
            CHILD_CHECK(setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
            // The temporary directory is the whole search path, so the bare name "tool" can only
            // be found there.
            setenv("PATH", path.c_str(), 1);
            CProcessApi api;
            CProcessApi::ProcessAttributes attributes;
            CHILD_CHECK(api.Launch(attributes, "tool", nullptr) == 0);
            unsigned int exitCode = 0;
            CHILD_CHECK(api.WaitForProcess(attributes.m_pid, exitCode, nullptr, false, kInfinite) == 0);
            CHILD_CHECK(exitCode == 7);
            return 0;
        });
    EXPECT_EQ(status, 0);
}

TEST_F(CProcessApiTest, FailedSignatureCheckRunsNothing)
{
    // The script would create this file, so its absence shows that the program never ran.
    const std::string marker = m_dir / "ran";
    WriteFile(m_dir / "tool", "#!/bin/sh\ntouch " + marker + "\n");
    FakeVerifier verifier;
    verifier.result = kSignerMismatch;
    ASSERT_EQ(m_api.SetVerifyFileSignature(&verifier), 0);
    m_attributes.m_bVerifySignature = true;
    m_attributes.m_pszSignerName = "Expected Signer";

    // The verifier's code is passed on unchanged instead of being turned into a general launch
    // error.
    EXPECT_EQ(m_api.Launch(m_attributes, std::vector<const char*>{(m_dir / "tool").c_str()}), kSignerMismatch);
    EXPECT_EQ(m_attributes.m_pid, 0);
    EXPECT_EQ(verifier.calls, 1);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(m_api.SetVerifyFileSignature(nullptr), PROCESS_API_ERROR_BAD_PARAMETER);
}

TEST_F(CProcessApiTest, VerifierReceivesTheAttributesOfTheCheck)
{
    WriteFile(m_dir / "tool", ExitScript(0));
    FakeVerifier verifier;
    EXPECT_EQ(0, m_api.SetVerifyFileSignature(&verifier));
    m_attributes.m_bVerifySignature = true;
    EXPECT_EQ(Run({(m_dir / "tool").c_str()}), 0);
    // With no signer name set the verifier gets an empty list, not a list holding a null.
    EXPECT_TRUE(verifier.signers.empty());
    EXPECT_EQ(verifier.epoch, CProcessApi::DEFAULT_SIGNING_EPOCH);
    EXPECT_EQ(verifier.original, "(null)");
    EXPECT_EQ(verifier.version, "(null)");

    m_attributes.m_pszSignerName = "Signer";
    m_attributes.m_pszOriginalName = "tool.sh";
    m_attributes.m_pszFileVersion = "1.2";
    m_attributes.m_signingEpoch = 42;
    EXPECT_EQ(Run({(m_dir / "tool").c_str()}), 0);
    EXPECT_EQ(verifier.signers, std::vector<std::string>{"Signer"});
    EXPECT_EQ(verifier.epoch, 42u);
    EXPECT_EQ(verifier.original, "tool.sh");
    EXPECT_EQ(verifier.version, "1.2");
    EXPECT_EQ(verifier.checkedContents, ExitScript(0));
}

// The file is replaced while the verifier checks it: what runs must be what was checked.
TEST_F(CProcessApiTest, TheVerifiedFileIsTheFileThatRuns)
{
    const std::string checked = m_dir / "checked";
    const std::string sh = "/bin/sh";
    // In the first two rows the checked file is the program itself. In the third, index 1 selects
    // the script that is handed to /bin/sh. The expected statuses 5 and 1 belong to the file that
    // was checked; the replacement exits with 9.
    const struct
    {
        const char* name;
        std::function<void()> writeVerified; // writes the file that is checked
        std::vector<const char*> arguments;
        std::uint32_t verifyArgIndex;
        int expected;
    } cases[] = {
        {"script", [&] { WriteFile(checked, ExitScript(5)); }, {checked.c_str()}, 0, 5},
        {"binary", [&] { std::filesystem::copy_file("/bin/false", checked); }, {checked.c_str()}, 0, 1},
        {"script named by an argument",
         [&] { WriteFile(checked, ExitScript(5)); },
         {sh.c_str(), checked.c_str()},
         1,
         5},
    };
    for (const auto& c : cases)
    {
        // Removes the file left by the previous round; copy_file would fail if its target already
        // existed.
        std::filesystem::remove(checked);
        c.writeVerified();
        FakeVerifier verifier;
        // Renaming puts a different file under the checked path in one step, while a descriptor
        // opened before it still refers to the old file. A launch that opened the path again after
        // the check would therefore run the replacement and exit with 9.
        verifier.whileChecking = [&]
        {
            WriteFile(m_dir / "swapped", ExitScript(9));
            std::filesystem::rename(m_dir / "swapped", checked);
        };
        // Set again in each round, because the verifier of the previous round no longer exists.
        EXPECT_EQ(0, m_api.SetVerifyFileSignature(&verifier));
        m_attributes.m_bVerifySignature = true;
        m_attributes.m_verifyArgIndex = c.verifyArgIndex;
        EXPECT_EQ(Run(c.arguments), c.expected) << c.name;
        // The path now holds the replacement, so this check covers that file and 9 is the right
        // status.
        EXPECT_EQ(Run(c.arguments), 9) << c.name << ": a new check of the replaced file runs it";
    }
}

TEST_F(CProcessApiTest, DetachedLaunchReturnsNoProcessIdAndTheProgramRuns)
{
    TestPipe output;
    // The shell prints the id of its parent, which shows whose child the program is.
    const std::string command = "echo $PPID >&" + output.writeEnd();
    m_attributes.m_bDetach = true;
    m_attributes.m_pid = 12345;
    EXPECT_EQ(m_api.Launch(m_attributes, "/bin/sh", "-c", command.c_str(), nullptr), 0);
    EXPECT_EQ(m_attributes.m_pid, 0);
    // With no process id there is nothing to wait for; reading until the pipe closes waits for the
    // program instead.
    const std::string parent = output.readAll();
    ASSERT_FALSE(parent.empty());
    EXPECT_NE(std::stoi(parent), getpid()) << "the program must not be this process's child";
}

TEST_F(CProcessApiTest, ChildSwitchedToAUserGetsOnlyItsOwnEnvironment)
{
    ASSERT_EQ(geteuid(), 0u) << "switching user needs privilege";
    char extra[] = "VQC_EXTRA=1";
    char* entries[] = {extra, nullptr};
    // Each set is the complete expected output: the user id from id -u and every environment
    // variable. A display adds DISPLAY and also XAUTHORITY, which points into the user's home
    // directory.
    const struct
    {
        const char* display;
        std::set<std::string> expected;
    } cases[] = {
        {nullptr, {"65534", "VQC_EXTRA=1"}},
        {":5", {"65534", "VQC_EXTRA=1", "DISPLAY=:5", "XAUTHORITY=/nonexistent/.Xauthority"}},
    };
    // Set in this process only to show that it does not reach the child; the exact comparison
    // below would reveal it.
    setenv("VQC_INHERITED", "1", 1);
    for (const auto& c : cases)
    {
        TestPipe output;
        const std::string command = "id -u >&" + output.writeEnd() + "; env >&" + output.writeEnd();
        m_attributes.m_bRunAsUser = true;
        m_attributes.m_pszUserName = "nobody";
        m_attributes.m_pszDisplay = c.display;
        m_attributes.m_pszWorkingDirectory = "/";
        m_attributes.m_ppEnvironment = entries;
        ASSERT_EQ(Run({"/bin/sh", "-c", command.c_str()}), 0);
        std::set<std::string> lines = Lines(output.readAll());
        lines.erase("PWD=/"); // the shell's own
        EXPECT_EQ(lines, c.expected) << (c.display ? c.display : "(no display)");
    }
    unsetenv("VQC_INHERITED");
}

TEST_F(CProcessApiTest, ExtraEntryReplacesAnInheritedVariable)
{
    setenv("VQC_VARIABLE", "old", 1);
    char entry[] = "VQC_VARIABLE=new";
    char* entries[] = {entry, nullptr};
    m_attributes.m_ppEnvironment = entries;
    TestPipe output;
    const std::string command = "env >&" + output.writeEnd();
    ASSERT_EQ(Run({"/bin/sh", "-c", command.c_str()}), 0);
    // Both checks are needed: the new value must be there, and the old one must not remain as a
    // second entry of the same name.
    const std::string text = output.readAll();
    EXPECT_NE(text.find("VQC_VARIABLE=new\n"), std::string::npos);
    EXPECT_EQ(text.find("VQC_VARIABLE=old"), std::string::npos);
    unsetenv("VQC_VARIABLE");
}

TEST_F(CProcessApiTest, WaitForProcessSeparatesItsResultFromTheExitStatus)
{
    // A normal exit gives result 0 and the program's status. A program killed by a signal has no
    // exit status, so the wait returns an error and sets exitCode to 1. Each command is waited for
    // with and without a limit, and both must agree.
    const struct
    {
        const char* command;
        unsigned int timeoutMs;
        long result;
        unsigned int exitCode;
    } cases[] = {
        {"exit 3", kInfinite, 0, 3},
        {"exit 3", 10000, 0, 3},
        {"kill -9 $$", kInfinite, PROCESS_API_ERROR_WAIT_TIMEOUT, 1},
        {"kill -9 $$", 10000, PROCESS_API_ERROR_WAIT_TIMEOUT, 1},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(m_api.Launch(m_attributes, "/bin/sh", "-c", c.command, nullptr), 0);
        // A value that no row expects, so the check below shows that the wait wrote the exit code.
        unsigned int exitCode = 77;
        EXPECT_EQ(m_api.WaitForProcess(m_attributes.m_pid, exitCode, nullptr, false, c.timeoutMs), c.result)
            << c.command << " " << c.timeoutMs;
        EXPECT_EQ(exitCode, c.exitCode) << c.command << " " << c.timeoutMs;
    }
}

TEST_F(CProcessApiTest, WaitThatRunsOutLeavesTheChildRunning)
{
    ASSERT_EQ(m_api.Launch(m_attributes, "/bin/sleep", "30", nullptr), 0);
    const int pid = m_attributes.m_pid;
    unsigned int exitCode = 0;
    // A limit of 0 only looks once, while 60 ms really waits; neither may end or reap the child.
    EXPECT_EQ(m_api.WaitForProcess(pid, exitCode, nullptr, false, 0), PROCESS_API_ERROR_WAIT_TIMEOUT);
    EXPECT_EQ(m_api.WaitForProcess(pid, exitCode, nullptr, false, 60), PROCESS_API_ERROR_WAIT_TIMEOUT);
    EXPECT_EQ(m_api.IsRunning(pid), 0);
    EXPECT_EQ(m_api.Terminate(pid), 0);
    // Signal 0 only tests whether the process exists. An ended child that was not reaped would
    // still be found, so the failure shows that Terminate also collected it.
    EXPECT_EQ(kill(pid, 0), -1) << "terminated and reaped";
}

TEST_F(CProcessApiTest, CancelEventInterruptsTheWait)
{
    long status = -1;
    CCEvent cancel(status, -1, CCEvent::READ_HANDLE, "cancel");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(m_api.Launch(m_attributes, "/bin/sleep", "30", nullptr), 0);
    // The event may be set before or after the wait below begins; either order must interrupt it.
    std::thread canceller([&cancel] { EXPECT_EQ(0, cancel.SetEvent(true)); });
    unsigned int exitCode = 0;
    EXPECT_EQ(m_api.WaitForProcess(m_attributes.m_pid, exitCode, &cancel, false, kInfinite),
              PROCESS_API_ERROR_WAIT_INTERRUPTED);
    canceller.join();
    // The interrupted wait leaves the child running, so the test has to end it itself.
    EXPECT_EQ(m_api.Terminate(m_attributes.m_pid), 0);
}

TEST_F(CProcessApiTest, TerminateKillsAProcessThatIgnoresSigterm)
{
    TestPipe ready;
    // An ignored signal stays ignored across exec, so sleep ignores SIGTERM too and keeps the
    // shell's process id.
    const std::string command = "trap '' TERM; echo ready >&" + ready.writeEnd() + "; exec sleep 60";
    ASSERT_EQ(m_api.Launch(m_attributes, "/bin/sh", "-c", command.c_str(), nullptr), 0);
    // Without this wait the signal could arrive before the trap is set and end the shell in the
    // ordinary way.
    ASSERT_TRUE(ready.expect("ready\n"));
    EXPECT_EQ(m_api.Terminate(m_attributes.m_pid), 0);
    EXPECT_EQ(kill(m_attributes.m_pid, 0), -1);
}

TEST_F(CProcessApiTest, ProcessIdsThatAddressGroupsAreRefused)
{
    // To kill, 0 means the caller's own process group and -1 every process it may signal, so both
    // must be refused before any system call uses them.
    for (int pid : {0, -1})
    {
        unsigned int exitCode = 0;
        EXPECT_EQ(m_api.WaitForProcess(pid, exitCode, nullptr, false, 0), PROCESS_API_ERROR_BAD_PARAMETER);
        EXPECT_EQ(m_api.Terminate(pid), PROCESS_API_ERROR_BAD_PARAMETER);
        EXPECT_EQ(m_api.IsRunning(pid), PROCESS_API_ERROR_BAD_PARAMETER);
    }
}

TEST_F(CProcessApiTest, IsRunningReapsAnEndedChild)
{
    ASSERT_EQ(m_api.Launch(m_attributes, "/bin/true", nullptr), 0);
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped, so the checks below start from a
    // certain zombie.
    ASSERT_EQ(waitid(P_PID, m_attributes.m_pid, &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(m_api.ProcessIsAlive(m_attributes.m_pid)) << "a zombie is not alive";
    // The first call finds the ended child and reaps it; after that the id is no longer a child of
    // this process, hence the different code on the next line.
    EXPECT_EQ(m_api.IsRunning(m_attributes.m_pid), PROCESS_API_ERROR_NOTRUNNING);
    EXPECT_EQ(m_api.IsRunning(m_attributes.m_pid), PROCESS_API_ERROR_UNKNOWN);
}

TEST_F(CProcessApiTest, ProcessIsAliveReadsTheStateAfterTheWholeName)
{
    // A command name may hold ") Z": only the last parenthesis ends it. The script
    // says it runs, then waits on a pipe that never delivers.
    TestPipe ready;
    // This process keeps the write end open, so the script's read blocks instead of seeing the end
    // of the input.
    TestPipe never;
    // Stopping at the first parenthesis would take the Z in the name for the state letter and
    // report a running process as a zombie.
    const std::string program = m_dir / "x) Z y";
    WriteFile(program, "#!/bin/sh\necho ready >&" + ready.writeEnd() + "\nread line <&" + never.readEnd() + "\n");
    ASSERT_EQ(m_api.Launch(m_attributes, program.c_str(), nullptr), 0);
    ASSERT_TRUE(ready.expect("ready\n"));
    EXPECT_TRUE(m_api.ProcessIsAlive(m_attributes.m_pid));
    EXPECT_TRUE(m_api.ProcessIsAlive(m_api.GetCurrentProcessId()));
    // INT_MAX is above the highest process id Linux assigns, so no such process can exist.
    EXPECT_FALSE(m_api.ProcessIsAlive(INT_MAX));
    EXPECT_EQ(m_api.Terminate(m_attributes.m_pid), 0);
}

TEST_F(CProcessApiTest, ProcessPathNameFitsTheBuffer)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    char buffer[PATH_MAX] = {};
    EXPECT_EQ(m_api.GetProcessPathName(getpid(), buffer, sizeof(buffer)), 0);
    EXPECT_EQ(buffer, self);
    // Filled with x and without a terminator, so the check below also shows that one is written:
    // five bytes hold four characters and the closing zero.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(m_api.GetProcessPathName(getpid(), small, sizeof(small)), 0);
    EXPECT_EQ(std::string(small), self.substr(0, 4));
    EXPECT_EQ(m_api.GetProcessPathName(INT_MAX, buffer, sizeof(buffer)), PROCESS_API_ERROR_PROCESS_NOT_FOUND);
    EXPECT_EQ(m_api.GetProcessPathName(getpid(), nullptr, 10), PROCESS_API_ERROR_BAD_PARAMETER);
}

TEST(CProcessApiPriority, SetThreadPriorityHandsBackTheOldValueEvenWhenItIsMinusOne)
{
    ASSERT_EQ(geteuid(), 0u) << "raising the priority needs privilege";
    // Priorities are per thread: change them on a thread of its own.
    std::thread worker(
        []
        {
            ASSERT_EQ(setpriority(PRIO_PROCESS, 0, -1), 0);
            int priority = 3;
            EXPECT_EQ(CProcessApi::SetThreadPriority(priority), 0);
            // The argument carries the new value 3 in and the old value -1 out. getpriority also
            // returns -1 on failure, so an old value of -1 must not be mistaken for an error.
            EXPECT_EQ(priority, -1);
            EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 3);
        });
    worker.join();
}

} // namespace
