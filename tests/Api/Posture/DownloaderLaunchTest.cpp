// The downloader launch with a signed stand-in downloader: the installed one when
// it suffices, else the gateway's script, each checked for its signature and
// given one argument that carries no session data; the wait for either ends on
// the manager's stop or a cancel, with the downloader ended (and the script
// removed), and an attempt already cancelled starts none.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "Api/Posture/DownloaderLauncher.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "CommonCrypt/CodeSign/Manifest/CInstalledManifestInfo.h"
#include "PostureFakes.h"
#include "PostureSigning.h"

namespace
{
using posture_test::FakeGateway;
using posture_test::FakeHost;

// Starts real downloader processes through DownloaderLauncher in a private namespace, with a fake
// host and gateway supplying the attempt's data, version and script. The behaviour files tell a
// started script how to end ("exit 2", "block"), and each run adds a line to kRuns, so a test
// compares the launch status, the recorded runs and what the gateway was asked for. SetUp installs
// a good downloader at version 4.1; tests change files through m_ns before they enter the
// namespace. A cancel arrives through the attempt's CAbortToken, the manager's stop through
// setCancelWaitEvent.
constexpr const char* kInstalled = "/opt/varek/qorvelclient/bin/mirvakdownloader-cli";
constexpr const char* kRuns = "/opt/downloader-runs.txt";
// The quotes and tabs are part of the text, which reaches the downloader as a single argument.
// buildDownloaderCmdLine(true) gives this one and buildDownloaderCmdLine(false) the one below,
// without -cd.
constexpr const char* kInstalledArgument = "\"-ipc\ttc\t-cd\"";
constexpr const char* kGatewayArgument = "\"-ipc\ttc\"";
constexpr const char* kSession = "SESSION-COOKIE";

struct Attempt
{
    Attempt()
    {
        CStoragePath* storage = nullptr;
        // A non-fatal check, because the ASSERT macros return from the function and so cannot be
        // used in a constructor.
        EXPECT_EQ(CStoragePath::CreateSingletonInstance(storage), 0);
        data.setHost("https://gw.example/");
        data.setAuthCookie(kSession);
        data.setConfigCookie("bu:/CACHE/stc/&iu:1");
        host.gateway = &gateway;
        host.makeVerifier = posture_test::collectiveVerifier;
    }
    // Parent directory of the script fetched last.
    std::string scriptDirectory() const
    {
        // Needs at least one fetch, since back() on an empty vector is undefined. Tests in which
        // the installed downloader may suffice look at destinations first.
        return std::filesystem::path(gateway.destinations.back()).parent_path().string();
    }
    FakeGateway gateway;
    FakeHost host;
    // A reference into host, so host has to be declared before it, as it has to be before
    // launcher. Changes made through data are what the launcher finds at its host.
    ConnectIfcData& data = host.attemptData;
    DownloaderLauncher launcher{host};
    // The token of the request the attempt runs for.
    CAbortToken abort;
};

class DownloaderLaunchTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Made once for the suite and shared by its tests. The script has to be signed by the same
        // PKI that inNamespace passes on, or even the untouched downloader would be refused.
        sm_pki = new posture_test::SigningPki();
        sm_script = new std::string(sm_pki->signedScript(VQC_TEST_DOWNLOADER, "mirvakdownloader"));
    }
    static void TearDownTestSuite()
    {
        delete sm_script;
        delete sm_pki;
    }
    // The installed downloader at version 4.1 and the gateway's script.
    void SetUp() override
    {
        m_ns.writeFile(kInstalled, *sm_script, 0755);
        // The version the gateway's is measured against: 4.0 and 4.1 leave the installed
        // downloader in use, 4.2 does not.
        m_ns.writeFile("/opt/varek/qorvelclient/update.txt", "4.1\n");
    }
    // Code inside body opens paths such as /opt/downloader.fifo directly; code outside it reaches
    // the same files through m_ns.
    void inNamespace(const std::function<void()>& body) { posture_test::expectInNamespace(m_ns, *sm_pki, body); }
    static void offer(FakeGateway& gateway, const std::string& version, const std::string& script)
    {
        gateway.packageVersion = version;
        gateway.files[DownloaderLauncher::kScriptName] = script;
    }
    std::vector<std::string> runs() const
    {
        std::vector<std::string> lines;
        std::istringstream text(m_ns.readFile(kRuns));
        // The line ends are dropped and an empty file gives an empty vector, not one empty line,
        // so runs().empty() means that no downloader was started.
        for (std::string line; std::getline(text, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }
    // Has to match the line the script writes character by character, real tabs included:
    // run("gateway", kGatewayArgument) is the word gateway, a blank, the quoted argument and |1.
    static std::string run(const char* who, const char* argument) { return std::string(who) + " " + argument + "|1"; }
    // Runs launch on a thread of its own, interrupts the downloader once it runs (a
    // downloader whose behaviour is "block" has written its process id), and
    // returns launch's status; the interrupted downloader has been ended by then.
    static long interruptRunningDownloader(const std::function<long()>& launch, const std::function<void()>& interrupt)
    {
        // The FIFO has to exist before the launch thread starts, because the downloader opens it
        // by name as soon as it runs.
        EXPECT_EQ(mkfifo("/opt/downloader.fifo", 0600), 0);
        // The launch blocks until its downloader ends, so it needs a thread of its own to leave
        // this one free to interrupt it.
        auto waiting = std::async(std::launch::async, launch);
        // Opening the FIFO returns once the downloader has started and opened it.
        const pid_t downloader = static_cast<pid_t>(std::stol(posture_test::readAll("/opt/downloader.fifo")));
        // Comes after the process id has been read, so it meets a running downloader and not one
        // still to be started.
        interrupt();
        const long status = waiting.get();
        // Signal 0 only asks whether the process exists. A child that has ended but has not been
        // waited for would still be found, so ESRCH also shows that the launcher reaped it. The
        // question makes sense only after get(), when the launch has returned.
        EXPECT_EQ(kill(downloader, 0), -1) << "the downloader was ended";
        EXPECT_EQ(errno, ESRCH);
        return status;
    }

    vqc_test::PrivateNamespace m_ns;
    static posture_test::SigningPki* sm_pki;
    static std::string* sm_script;
};
posture_test::SigningPki* DownloaderLaunchTest::sm_pki = nullptr;
std::string* DownloaderLaunchTest::sm_script = nullptr;

TEST_F(DownloaderLaunchTest, InstalledOrGatewayDownloaderByVersionAndExitStatus)
{
    const struct
    {
        const char* name;
        // The spellings differ on purpose: a line end after "4.0" does no harm, and "4,2" with a
        // comma still counts as newer than 4.1.
        const char* gatewayVersion;
        // Exit status 2 is the installed downloader's request for the gateway's one. Another
        // failure, such as 3, ends the launch with an error and without a second try.
        const char* installedBehaviour;
        const char* gatewayBehaviour;
        long expected;
        // The expected lines in the order of the starts. Two appear only where the installed
        // downloader hands over; a newer gateway version skips the installed one altogether.
        std::vector<std::string> runs;
    } cases[] = {
        {"installed is current", "4.0\r\n", "exit 0", "exit 0", 0, {run("installed", kInstalledArgument)}},
        {"installed asks for the gateway's",
         "4.1",
         "exit 2",
         "exit 0",
         0,
         {run("installed", kInstalledArgument), run("gateway", kGatewayArgument)}},
        {"installed fails",
         "4.1",
         "exit 3",
         "exit 0",
         CONNECTMGR_ERROR_UNEXPECTED,
         {run("installed", kInstalledArgument)}},
        {"gateway offers a newer one", "4,2", "exit 0", "exit 0", 0, {run("gateway", kGatewayArgument)}},
        {"gateway's fails",
         "4.2",
         "exit 0",
         "exit 5",
         CONNECTMGR_ERROR_DOWNLOADER_ABNORMAL_EXIT,
         {run("gateway", kGatewayArgument)}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_ns.writeFile("/opt/installed-behaviour", c.installedBehaviour);
        m_ns.writeFile("/opt/gateway-behaviour", c.gatewayBehaviour);
        // The files of m_ns outlive a case, so the record is emptied or the runs of the previous
        // case would be counted again.
        m_ns.writeFile(kRuns, "");
        inNamespace(
            [&]
            {
                Attempt attempt;
                offer(attempt.gateway, c.gatewayVersion, *sm_script);
                EXPECT_EQ(attempt.launcher.launchDownloader(attempt.abort), c.expected);
                // No script is fetched where the installed downloader settles the matter, and
                // scriptDirectory() may not be called then.
                if (!attempt.gateway.destinations.empty())
                {
                    EXPECT_FALSE(std::filesystem::exists(attempt.scriptDirectory())) << "script directory removed";
                }
            });
        EXPECT_EQ(runs(), c.runs);
        EXPECT_EQ(m_ns.readFile(kRuns).find(kSession), std::string::npos) << "no session on a command line";
    }
}

TEST_F(DownloaderLaunchTest, AggregateAuthenticationWithoutPackageUsesTheInstalledOne)
{
    // Status 2 asks for the gateway's downloader, as in the table above. With the aggregate marker
    // set there is none to get, so the launch ends with an error and the 9.9 on offer is not even
    // looked at.
    m_ns.writeFile("/opt/installed-behaviour", "exit 2");
    inNamespace(
        [&]
        {
            Attempt attempt;
            offer(attempt.gateway, "9.9", *sm_script);
            attempt.data.setAggAuthMarker("1");
            EXPECT_EQ(attempt.launcher.launchDownloader(attempt.abort), CONNECTMGR_ERROR_NO_REMOTE_DOWNLOADER);
            EXPECT_TRUE(attempt.gateway.fetched.empty());
        });
    EXPECT_EQ(runs(), std::vector<std::string>{run("installed", kInstalledArgument)});
}

TEST_F(DownloaderLaunchTest, ManifestCoreEntryPrefersTheInstalledOne)
{
    inNamespace(
        [&]
        {
            // Written inside the namespace, where the launcher will look for it. Without the
            // entry, version 9.9 would beat the installed 4.1; with it, the installed downloader
            // is chosen before versions are compared.
            CInstalledManifestInfo manifest(MANIFEST_DATA_PATH_CURRENT);
            manifest.AddInstalledEntry("VPNCore", 17, "4.1");
            ASSERT_EQ(manifest.WriteFile(), 0);
            Attempt attempt;
            offer(attempt.gateway, "9.9", *sm_script);
            EXPECT_TRUE(attempt.launcher.useCachedDownloader());
            EXPECT_TRUE(attempt.gateway.fetched.empty()) << "the gateway's version is not even asked for";
        });
}

TEST_F(DownloaderLaunchTest, TamperedDownloadersAreNotStarted)
{
    // One byte of the signed body changed.
    const std::string tampered = posture_test::flipByte(*sm_script, sm_script->find("who=gateway"));
    m_ns.writeFile(kInstalled, tampered, 0755);
    inNamespace(
        [&]
        {
            Attempt attempt;
            offer(attempt.gateway, "4.0", tampered);
            // The two launches are called directly, so that each refusal is seen by itself: the
            // installed downloader's shows as status 1, the gateway's as the verification error.
            EXPECT_EQ(attempt.launcher.launchCachedDownloader(attempt.abort), 1u);
            unsigned exitStatus = 0;
            EXPECT_EQ(attempt.launcher.launchRemoteDownloader(attempt.abort, exitStatus),
                      CERTIFICATE_ERROR_SIGN_VERIFY_FAILED);
            // scriptDirectory() relies on a fetch, so this also shows that the script was
            // downloaded, refused and then cleared away.
            EXPECT_FALSE(std::filesystem::exists(attempt.scriptDirectory()));
        });
    EXPECT_TRUE(runs().empty());
}

TEST_F(DownloaderLaunchTest, StopEndsTheWaitAndTheScript)
{
    m_ns.writeFile("/opt/gateway-behaviour", "block");
    inNamespace(
        [&]
        {
            Attempt attempt;
            offer(attempt.gateway, "9.9", *sm_script);
            unsigned exitStatus = 0;
            // Calling launchRemoteDownloader directly leaves out the choice by version. The token
            // is never aborted here: the stop alone has to end the wait.
            EXPECT_EQ(interruptRunningDownloader(
                          [&] { return attempt.launcher.launchRemoteDownloader(attempt.abort, exitStatus); },
                          [&] { attempt.launcher.setCancelWaitEvent(); }),
                      PROCESS_API_ERROR_WAIT_INTERRUPTED);
            EXPECT_FALSE(std::filesystem::exists(attempt.scriptDirectory()));
        });
}

// The attempt's request is cancelled before a downloader would start: before
// the launch, or while the gateway's version or script is fetched (before the
// launch registers its wake with the request's token). No downloader starts.
TEST_F(DownloaderLaunchTest, ACancelledAttemptStartsNoDownloader)
{
    const struct
    {
        const char* name;
        const char* gatewayVersion;
        // With 4.1 the cancel comes during the version fetch, when the installed downloader would
        // have been next; with 4.2 that fetch passes and the cancel comes during the script's.
        const char* cancelledDuring; // the fetch during which the cancel comes; none: before the launch
    } cases[] = {
        {"before the launch", "4.1", nullptr},
        {"installed one suffices", "4.1", "package update.txt"},
        {"gateway offers a newer one", "4.2", DownloaderLauncher::kScriptName},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_ns.writeFile(kRuns, "");
        inNamespace(
            [&]
            {
                Attempt attempt;
                offer(attempt.gateway, c.gatewayVersion, *sm_script);
                if (c.cancelledDuring == nullptr)
                {
                    EXPECT_TRUE(attempt.abort.abort());
                }
                attempt.gateway.onFetch = [&](const std::string& name)
                {
                    if (c.cancelledDuring != nullptr && name == c.cancelledDuring)
                    {
                        EXPECT_TRUE(attempt.abort.abort());
                    }
                };
                EXPECT_EQ(attempt.launcher.launchDownloader(attempt.abort), PROCESS_API_ERROR_WAIT_INTERRUPTED);
                // A launch cancelled beforehand asks the gateway for nothing. In the other cases
                // something must have been fetched, or the hook would never have had its chance to
                // cancel.
                EXPECT_EQ(attempt.gateway.fetched.empty(), c.cancelledDuring == nullptr);
                if (!attempt.gateway.destinations.empty())
                {
                    EXPECT_FALSE(std::filesystem::exists(attempt.scriptDirectory())) << "script directory removed";
                }
            });
        EXPECT_TRUE(runs().empty());
    }
}

// The request's cancel (its token aborted) while the installed downloader runs
// ends its wait and the downloader, and the gateway's script is not fetched after
// it.
TEST_F(DownloaderLaunchTest, CancelEndsTheInstalledDownloader)
{
    m_ns.writeFile("/opt/installed-behaviour", "block");
    inNamespace(
        [&]
        {
            Attempt attempt;
            offer(attempt.gateway, "4.1", *sm_script);
            // Written by the interrupt, which runs on this thread and not on the launch thread, so
            // reading it afterwards needs no lock.
            bool cancelled = false;
            EXPECT_EQ(interruptRunningDownloader([&] { return attempt.launcher.launchDownloader(attempt.abort); },
                                                 [&] { cancelled = attempt.abort.abort(); }),
                      PROCESS_API_ERROR_WAIT_INTERRUPTED);
            EXPECT_TRUE(cancelled);
            EXPECT_TRUE(attempt.gateway.destinations.empty()) << "the gateway's script is not fetched";
        });
    // A single line: the downloader did start, and the cancel was not taken for a request to run
    // the gateway's.
    EXPECT_EQ(runs(), std::vector<std::string>{run("installed", kInstalledArgument)});
}

TEST_F(DownloaderLaunchTest, CommandLineNeedsTheSessionAndNamesTheClient)
{
    Attempt attempt;
    EXPECT_EQ(attempt.launcher.buildDownloaderCmdLine(true), kInstalledArgument);
    // The steps build on each other. Without the configuration cookie there is no command line,
    // the aggregate marker makes up for it, and without the session cookie not even the marker
    // helps.
    attempt.data.clearConfigCookie();
    EXPECT_EQ(attempt.launcher.buildDownloaderCmdLine(false), "") << "neither configuration nor aggregate marker";
    attempt.data.setAggAuthMarker("1");
    EXPECT_EQ(attempt.launcher.buildDownloaderCmdLine(false), kGatewayArgument);
    attempt.data.clearAuthCookie();
    EXPECT_EQ(attempt.launcher.buildDownloaderCmdLine(false), "");

    const struct
    {
        // Several modes may be set at once and the order of precedence decides: start before logon
        // wins over GUI, GUI over CLI, and "mc" is left when none of these is set, as with OM_FIPS
        // alone.
        std::uint32_t modes;
        const char* code;
    } codes[] = {
        {OM_START_BEFORE_LOGON | OM_GUI_CLIENT, "vg"},
        {OM_GUI_CLIENT | OM_CLI_CLIENT, "gc"},
        {OM_CLI_CLIENT, "tc"},
        {OM_FIPS, "mc"},
    };
    for (const auto& c : codes)
    {
        attempt.host.modes = c.modes;
        EXPECT_EQ(attempt.launcher.getInvokedByCode(), c.code);
    }
}
} // namespace
