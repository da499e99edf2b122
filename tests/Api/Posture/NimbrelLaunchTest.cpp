// Posture module acquisition and launch with signed stand-ins: the stand-in
// library (gzipped, as a gateway serves it) and the stand-in legacy stub are
// fetched, decompressed in process, checked for their code signature and run
// from the calling user's cache, inside a private namespace whose machine store
// trusts the test PKI. Tampered copies are refused. The request's cancel ends
// the wait for the stub (and the stub), and a cancelled request launches nothing.

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "Api/Posture/NimbrelAcquirer.h"
#include "Api/Posture/NimbrelLauncher.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "PostureFakes.h"
#include "PostureSigning.h"

namespace
{
using posture_test::FakeGateway;
using posture_test::FakeHost;

constexpr const char* kLibraryURL = "/CACHE/nimbrelkit/linux/libnimbrel.so.gz";
constexpr const char* kStubURL = "/+VRKQE+/nimbrelkit/install/binaries/";
constexpr const char* kLibraryRecord = "/opt/nimbrel-args.txt";
constexpr const char* kStubRecord = "/opt/stub-args.txt";
// The FIFO into which the stand-in stub of ticket "block" writes its process id.
constexpr const char* kStubStarted = "/opt/stub.fifo";

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only text closed by a line end counts: "a\nb" gives just "a", and an empty text gives no
    // lines.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start))
    {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// One attempt: data, host, gateway, launcher and acquirer, with the storage
// paths that the cache needs.
struct Attempt
{
    explicit Attempt(const std::string& ticket)
    {
        CStoragePath* storage = nullptr;
        EXPECT_EQ(CStoragePath::CreateSingletonInstance(storage), 0);
        posture_test::fillPostureAttempt(data, ticket);
        host.gateway = &gateway;
        host.makeVerifier = posture_test::collectiveVerifier;
    }
    // The path ends with a slash, so file names are appended to it directly.
    std::string cacheDir() const { return acquirer.getNimbrelCacheDir(); }

    FakeGateway gateway;
    FakeHost host;
    ConnectIfcData& data = host.attemptData;
    NimbrelLauncher launcher{host};
    // Built on host and launcher, so it is declared after both and destroyed before them.
    NimbrelAcquirer acquirer{host, launcher};
    // The token of the request the attempt runs for.
    CAbortToken abort;
};

class NimbrelLaunchTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The library and the stub are signed with this PKI, which has to be the one inNamespace
        // passes on for the launcher to accept them. All three are made once for the suite.
        sm_pki = new posture_test::SigningPki();
        sm_library = new std::string(sm_pki->signedLibrary(VQC_TEST_NIMBREL));
        sm_stub = new std::string(sm_pki->signedScript(VQC_TEST_STUB, "inst.sh"));
    }
    static void TearDownTestSuite()
    {
        delete sm_library;
        delete sm_stub;
        delete sm_pki;
    }
    void inNamespace(const std::function<void()>& body) { posture_test::expectInNamespace(m_ns, *sm_pki, body); }

    // A gateway that offers the library at version "4.1".
    static void offerLibrary(FakeGateway& gateway, const std::string& image)
    {
        // The line end has to be trimmed: the version is later compared with, and stored as, plain
        // "4.1".
        gateway.versionText = "4.1\r\n";
        // Entries of other platforms stand before and after the one wanted, and a blank and a
        // carriage return follow its location, so both the choice of the line and the trimming are
        // exercised.
        gateway.pathsText =
            std::string("win_x64: /CACHE/nimbrelkit/win/nimbrel.dll\nlinux_x64: ") + kLibraryURL + " \r\nmac: /x\n";
        gateway.files[kLibraryURL] = posture_test::gzip(image);
    }
    static void offerStub(FakeGateway& gateway, const std::string& script)
    {
        gateway.versionText = "4.1";
        // Without a paths file the acquirer turns to the legacy stub, which is served as it is and
        // not gzipped.
        gateway.pathsMissing = true;
        gateway.files[kStubURL] = script;
    }
    // The module in the user's cache at the version the gateway offers.
    static void cacheModule(const Attempt& attempt, const std::string& fileName, const std::string& image)
    {
        // The cache directory may not exist yet. A cached module counts as current only with both
        // its file and a version file that equals the offer; the library is stored here already
        // decompressed.
        std::filesystem::create_directories(attempt.cacheDir());
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the acquirer looks at it.
        std::ofstream(attempt.cacheDir() + fileName, std::ios::binary) << image;
        std::ofstream(attempt.cacheDir() + NimbrelAcquirer::kVersionFileName) << "4.1";
    }

    vqc_test::PrivateNamespace m_ns;
    static posture_test::SigningPki* sm_pki;
    static std::string* sm_library;
    static std::string* sm_stub;
};
posture_test::SigningPki* NimbrelLaunchTest::sm_pki = nullptr;
std::string* NimbrelLaunchTest::sm_library = nullptr;
std::string* NimbrelLaunchTest::sm_stub = nullptr;

TEST_F(NimbrelLaunchTest, SignedLibraryIsFetchedDecompressedVerifiedAndRunThenReusedFromCache)
{
    inNamespace(
        [&]
        {
            Attempt attempt("ticket-1");
            offerLibrary(attempt.gateway, *sm_library);
            ASSERT_TRUE(attempt.acquirer.processNimbrelData(attempt.abort));
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_NIMBREL_STUB_SUCCESS);
            EXPECT_TRUE(attempt.data.getUseNimbrelApi());
            EXPECT_EQ(attempt.data.getNimbrelStubUrl(), kLibraryURL) << "the location is trimmed";
            const std::string cache = attempt.cacheDir();
            // The compressed file is downloaded straight into the cache, inflated beside it and
            // then removed; only the library stays.
            EXPECT_EQ(attempt.gateway.destinations, std::vector<std::string>{cache + "libnimbrel.so.gz"});
            EXPECT_TRUE(std::filesystem::is_regular_file(cache + "libnimbrel.so"));
            EXPECT_FALSE(std::filesystem::exists(cache + "libnimbrel.so.gz"));
            EXPECT_EQ(posture_test::readAll(cache + "update.txt"), "4.1") << "written after the launch, no line end";
            EXPECT_TRUE(contains(attempt.host.notices, "Posture Assessment: Active"));

            const std::vector<std::string> record = linesOf(posture_test::readAll(kLibraryRecord));
            // The record is compared as a whole, so the order of the calls counts as well as the
            // values: initialisation first, then each option as number=value.
            const std::vector<std::string> expected = {
                "init",
                "37=ticket-1",
                "34=https://gw.example:8443/",
                "56=gw.example",
                "49=0",
                "50=",
                "53=sha1:AABBCC",
                "48=langselen",
                "51=/opt/varek/qorvelclient/bin/mirvakui -connect https://gw.example:8443/ -connectparam "
                "#nimbreltoken=tok-SECRET",
                "52=https://gw.example:8443/+VRKQE+/nimbrelkit/install/result.htm",
                "45=<context>",
                "30=<callback>",
            };
            EXPECT_EQ(record, expected);
            EXPECT_EQ(attempt.data.getZenprobeText(), "Checking your system") << "the user text of the scan";
            EXPECT_EQ(attempt.data.getNimbrelApiState(), NimbrelLauncher::kStateFinished);
            EXPECT_TRUE(attempt.data.isNimbrelApiInitialized());

            // The engine frees the library's work once per initialisation.
            EXPECT_EQ(attempt.launcher.freeNimbrelApi("Connection attempt started"), 0);
            // The second call reports success as well but does not reach the library, as the
            // single "free" in the record shows. The flag in the attempt's data is cleared with
            // the first.
            EXPECT_EQ(attempt.launcher.freeNimbrelApi("Deallocating"), 0);
            EXPECT_FALSE(attempt.data.isNimbrelApiInitialized());
            const std::vector<std::string> afterFree = linesOf(posture_test::readAll(kLibraryRecord));
            EXPECT_EQ(std::count(afterFree.begin(), afterFree.end(), "free"), 1);
            EXPECT_TRUE(NimbrelLauncher::isLibraryLoaded()) << "freeing does not unload";

            // The next attempt of the process finds the cache current and the library loaded.
            Attempt next("ticket-2");
            // The offer is still version 4.1, as in the cache. Had this image been downloaded
            // after all, it could not have been loaded, so a successful launch proves that the
            // cached library was used.
            offerLibrary(next.gateway, "not even an ELF image");
            ASSERT_TRUE(next.acquirer.launchNimbrelStub(next.abort));
            EXPECT_TRUE(next.gateway.destinations.empty()) << "nothing downloaded";
            EXPECT_TRUE(contains(linesOf(posture_test::readAll(kLibraryRecord)), "37=ticket-2"));
        });
}

TEST_F(NimbrelLaunchTest, TamperedLibraryIsRefusedAndLeavesNoVersion)
{
    inNamespace(
        [&]
        {
            Attempt attempt("ticket-1");
            // The byte is changed before the image is compressed, so it inflates without error and
            // only the signature check can refuse it.
            offerLibrary(attempt.gateway, posture_test::flipByte(*sm_library, 600));
            EXPECT_FALSE(attempt.acquirer.processNimbrelData(attempt.abort));
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_NIMBREL_FAILED);
            EXPECT_FALSE(NimbrelLauncher::isLibraryLoaded());
            // Without a version file the next attempt cannot take the refused module for a current
            // one.
            EXPECT_FALSE(std::filesystem::exists(attempt.cacheDir() + "update.txt"));
            EXPECT_TRUE(posture_test::readAll(kLibraryRecord).empty()) << "nothing of it ran";
            EXPECT_EQ(attempt.acquirer.logAndRetreiveNimbrelOrZenprobeErrorText(),
                      "Posture Assessment Failed: Nimbrel library signature verification failed.");
            EXPECT_TRUE(contains(attempt.host.notices, "Posture Assessment: Failed"));
        });
}

TEST_F(NimbrelLaunchTest, LibraryWithoutAnEntryPointIsNotKept)
{
    // Properly signed, so it passes the check and fails only when its functions are looked up.
    const std::string incomplete = sm_pki->signedLibrary(VQC_TEST_NIMBREL_INCOMPLETE);
    inNamespace(
        [&]
        {
            Attempt attempt("ticket-1");
            offerLibrary(attempt.gateway, incomplete);
            EXPECT_FALSE(attempt.acquirer.launchNimbrelStub(attempt.abort));
            EXPECT_EQ(attempt.acquirer.logAndRetreiveNimbrelOrZenprobeErrorText(),
                      "Posture Assessment Failed: Nimbrel initialization incomplete, required function is "
                      "unavailable.");
            EXPECT_FALSE(NimbrelLauncher::isLibraryLoaded()) << "no later launch may call what was not resolved";

            Attempt next("ticket-2");
            offerLibrary(next.gateway, *sm_library);
            // A version other than the first attempt's makes the acquirer fetch the complete
            // library, whatever the failed launch left in the cache.
            next.gateway.versionText = "4.2";
            EXPECT_TRUE(next.acquirer.launchNimbrelStub(next.abort)) << "the next launch checks and loads afresh";
        });
}

TEST_F(NimbrelLaunchTest, LibraryFailuresLeaveTheirTextForTheUser)
{
    const struct
    {
        const char* ticket;
        std::string image;
        std::string expected;
    } cases[] = {
        {"prelogin-slow", *sm_library,
         "Posture Assessment: Connection attempt has failed due to a slow network connection or network related "
         "issue. Please retry the connection."},
        {"prelogin-fail", *sm_library, "Posture Assessment Failed: Zenprobe Nimbrel prelogin verification failed."},
        {"run-fail", *sm_library, "Posture Assessment Failed: Firewall is not running"},
        {"run-fail", *sm_library, "Posture Assessment Failed: Zenprobe failed to complete without errors."},
        {"ticket", "not gzip", "Posture Assessment Failed: Error decompressing the Zenprobe Nimbrel library."},
    };
    for (const auto& c : cases)
    {
        inNamespace(
            [&]
            {
                Attempt attempt(c.ticket);
                offerLibrary(attempt.gateway, c.image);
                // The two "run-fail" rows have the same ticket and image, so the row is told by
                // its address. This works only while c is a reference; a copy would never match.
                const bool scanTextUsedFirst = &c == &cases[3];
                if (c.image == "not gzip")
                {
                    // offerLibrary compresses whatever it is given, which would make even this
                    // text a valid gzip file. The raw bytes have to replace it for the inflation
                    // to fail.
                    attempt.gateway.files[kLibraryURL] = "not gzip";
                }
                EXPECT_FALSE(attempt.acquirer.launchNimbrelStub(attempt.abort)) << c.ticket;
                if (scanTextUsedFirst)
                {
                    // The scan's own text is shown first, and reset; then the launcher's.
                    attempt.acquirer.logAndRetreiveNimbrelOrZenprobeErrorText();
                }
                EXPECT_EQ(attempt.acquirer.logAndRetreiveNimbrelOrZenprobeErrorText(), c.expected) << c.ticket;
                EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_NIMBREL_FAILED);
            });
    }
}

TEST_F(NimbrelLaunchTest, StubRunsWithWholeArgumentsAndItsExitStatusCounts)
{
    inNamespace(
        [&]
        {
            Attempt attempt("ticket with blanks");
            offerStub(attempt.gateway, *sm_stub);
            // Start before logon brings "zenprobe" into the arguments, which is looked for below.
            attempt.host.modes = OM_START_BEFORE_LOGON;
            ASSERT_TRUE(attempt.acquirer.launchNimbrelStub(attempt.abort));
            EXPECT_FALSE(attempt.data.getUseNimbrelApi());
            const std::vector<std::string> arguments = linesOf(posture_test::readAll(kStubRecord));
            // Fatal, because the lines after it read the first two arguments and the last one.
            ASSERT_GE(arguments.size(), 2u);
            EXPECT_EQ(arguments[0], "-ticket");
            EXPECT_EQ(arguments[1], "ticket with blanks");
            EXPECT_EQ(arguments.back(), "-langselen");
            EXPECT_TRUE(contains(arguments, "zenprobe"));
            EXPECT_EQ(posture_test::readAll(attempt.cacheDir() + "update.txt"), "4.1");

            Attempt failing("exit-3");
            offerStub(failing.gateway, *sm_stub);
            // The cache holds a stub at 4.1 from the launch above, so 4.2 forces a new download.
            // After the failure the file still says 4.1, and a later attempt at 4.2 will not take
            // the cached module for current.
            failing.gateway.versionText = "4.2";
            EXPECT_FALSE(failing.acquirer.launchNimbrelStub(failing.abort));
            EXPECT_EQ(failing.data.getNimbrelErrorText(), "Zenprobe failed to complete without errors.");
            EXPECT_EQ(posture_test::readAll(failing.cacheDir() + "update.txt"), "4.1")
                << "a module that failed is not recorded as current";
        });
}

TEST_F(NimbrelLaunchTest, TamperedStubIsNotStarted)
{
    inNamespace(
        [&]
        {
            Attempt attempt("ticket");
            // For the stub a failed check shows up as the general launch error, where the library
            // has a text of its own. The empty record proves that it did not start.
            offerStub(attempt.gateway, posture_test::flipByte(*sm_stub, sm_stub->size() / 2));
            EXPECT_FALSE(attempt.acquirer.launchNimbrelStub(attempt.abort));
            EXPECT_EQ(attempt.data.getNimbrelErrorText(), "Failed to Launch the Zenprobe Nimbrel stub.");
            EXPECT_TRUE(posture_test::readAll(kStubRecord).empty());
        });
}

// The request's cancel while the cached stub runs ends the wait and the stub at
// once; a request cancelled before its posture start launches neither module.
// Either way nothing is fetched in place of the cached module, and no failure is
// shown.
TEST_F(NimbrelLaunchTest, TheRequestsCancelEndsThePostureStart)
{
    inNamespace(
        [&]
        {
            // Has to exist before the stub runs, as the stub opens it by name and the test waits
            // on its other end.
            ASSERT_EQ(mkfifo(kStubStarted, 0600), 0);
            Attempt attempt("block");
            offerStub(attempt.gateway, *sm_stub);
            // With a current module in the cache nothing needs downloading, so a destination
            // recorded later could only come from a fetch made in place of the cancelled module.
            cacheModule(attempt, NimbrelAcquirer::kStubFileName, *sm_stub);
            // Processing blocks until the stub ends, so it runs on a second thread while this one
            // waits for the stub's start and then cancels.
            auto launching =
                std::async(std::launch::async, [&] { return attempt.acquirer.processNimbrelData(attempt.abort); });
            // Opening the FIFO returns once the stub has started and opened it.
            const pid_t stub = static_cast<pid_t>(std::stol(posture_test::readAll(kStubStarted)));
            EXPECT_TRUE(attempt.abort.abort());
            // The start still counts as unsuccessful, although the user is shown no failure.
            // Waiting for the result first ensures that the launcher has finished with its child
            // before the process is looked up.
            EXPECT_FALSE(launching.get());
            EXPECT_EQ(kill(stub, 0), -1) << "the stub was ended";
            EXPECT_EQ(errno, ESRCH);
            EXPECT_TRUE(attempt.gateway.destinations.empty());
            EXPECT_FALSE(contains(attempt.host.notices, "Posture Assessment: Failed"));
        });

    const struct
    {
        const char* name;
        bool library;
        const char* record;
    } cancelledBefore[] = {{"library", true, kLibraryRecord}, {"stub", false, kStubRecord}};
    for (const auto& c : cancelledBefore)
    {
        SCOPED_TRACE(c.name);
        // Empties what an earlier run may have recorded, so that anything found afterwards was
        // written by this case.
        m_ns.writeFile(c.record, "");
        inNamespace(
            [&]
            {
                Attempt attempt("ticket");
                if (c.library)
                {
                    offerLibrary(attempt.gateway, *sm_library);
                    // The module is current and properly signed, so nothing but the cancel can
                    // keep it from running.
                    cacheModule(attempt, NimbrelAcquirer::kLibraryFileName, *sm_library);
                }
                else
                {
                    offerStub(attempt.gateway, *sm_stub);
                    cacheModule(attempt, NimbrelAcquirer::kStubFileName, *sm_stub);
                }
                EXPECT_TRUE(attempt.abort.abort());
                EXPECT_FALSE(attempt.acquirer.processNimbrelData(attempt.abort));
                EXPECT_TRUE(posture_test::readAll(c.record).empty()) << "nothing of it ran";
                EXPECT_FALSE(NimbrelLauncher::isLibraryLoaded());
                EXPECT_TRUE(attempt.gateway.destinations.empty());
                EXPECT_FALSE(contains(attempt.host.notices, "Posture Assessment: Failed"));
            });
    }
}

TEST_F(NimbrelLaunchTest, DownloadFallsBackToATemporaryDirectoryThatIsRemoved)
{
    inNamespace(
        [&]
        {
            Attempt attempt("ticket");
            offerStub(attempt.gateway, *sm_stub);
            std::filesystem::create_directories(attempt.cacheDir());
            // An older version than the 4.1 on offer, so the acquirer has to download.
            std::ofstream(attempt.cacheDir() + "update.txt") << "3.0";
            // Makes the gateway fail each download into the cache, which leaves the temporary
            // directory as the second choice. Both tries appear in destinations, the failed one
            // first.
            attempt.gateway.failDestinationsUnder = attempt.cacheDir();
            ASSERT_TRUE(attempt.acquirer.launchNimbrelStub(attempt.abort));
            ASSERT_EQ(attempt.gateway.destinations.size(), 2u);
            const std::string temporary = attempt.gateway.destinations[1];
            EXPECT_TRUE(temporary.starts_with("/tmp/vpn")) << temporary;
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(temporary).parent_path()))
                << "removed after the launch";
            // The new stub never reached the cache, so its version may not be recorded there;
            // "4.1" would vouch for a module that the cache does not hold.
            EXPECT_EQ(posture_test::readAll(attempt.cacheDir() + "update.txt"), "3.0");
        });
}

TEST_F(NimbrelLaunchTest, VersionAndPathsFilesFromTheGateway)
{
    inNamespace(
        [&]
        {
            Attempt attempt("ticket");
            std::string version;
            // A file with only a line end and an empty file are told apart: the first gives no
            // version after trimming, the second has no content at all, and each has its own error
            // code.
            attempt.gateway.versionText = "\r\n";
            EXPECT_EQ(attempt.acquirer.getNimbrelAvailableVersion(version), CONNECTMGR_ERROR_UNEXPECTED);
            attempt.gateway.versionText = "";
            EXPECT_EQ(attempt.acquirer.getNimbrelAvailableVersion(version), CONNECTMGR_ERROR_UNKNOWN);
            attempt.gateway.versionMissing = true;
            EXPECT_FALSE(attempt.acquirer.launchNimbrelStub(attempt.abort));
            EXPECT_EQ(attempt.data.getNimbrelErrorText(),
                      "Unable to get the available Nimbrel version from the secure gateway.");
            // A version that cannot be had ends the launch with a text for the user, but without
            // the notice of a failed assessment.
            EXPECT_FALSE(contains(attempt.host.notices, "Posture Assessment: Failed"));

            const struct
            {
                // An entry counts only with its platform name, a colon and a closing line end. The
                // first three rows each lack one of these and fall back to the stub; the last is
                // found although the line before it has no colon.
                const char* paths;
                const char* fileName;
            } cases[] = {
                {"linux_x64:/lib.gz", "inst.sh"},
                {"win: /a\n", "inst.sh"},
                {"linux_x64 /lib.gz\n", "inst.sh"},
                {"other\nlinux_x64:/lib.gz\n", "libnimbrel.so"},
            };
            for (const auto& c : cases)
            {
                attempt.gateway.pathsText = c.paths;
                EXPECT_EQ(attempt.acquirer.getNimbrelDllFileInformation(), c.fileName) << c.paths;
            }
            // Left by the last row, the only one whose entry was accepted.
            EXPECT_EQ(attempt.data.getNimbrelStubUrl(), "/lib.gz");

            std::filesystem::create_directories(attempt.cacheDir());
            std::ofstream(attempt.cacheDir() + "update.txt") << "4.1\r\n";
            EXPECT_FALSE(attempt.acquirer.useCachedNimbrelStub("4.1", "inst.sh")) << "no module file";
            // The content does not matter here: this step asks only whether the file exists and
            // the version fits, and the signature is left to the launch.
            std::ofstream(attempt.cacheDir() + "inst.sh") << "x";
            EXPECT_TRUE(attempt.acquirer.useCachedNimbrelStub("4.1", "inst.sh"));
            // The versions have to be equal as a whole; comparing only the beginning would accept
            // "4.10" for the cached "4.1".
            EXPECT_FALSE(attempt.acquirer.useCachedNimbrelStub("4.10", "inst.sh"));
        });
}

TEST_F(NimbrelLaunchTest, BypassSendsTheFailureFeature)
{
    FakeGateway gateway;
    FakeHost host;
    ConnectIfcData& data = host.attemptData;
    host.gateway = &gateway;
    NimbrelLauncher launcher(host);
    NimbrelAcquirer acquirer(host, launcher);
    // Entered so that the last check means something: the bypass has to clear the user's
    // credentials from the data, not merely find none.
    data.addCredential("username", "someone");
    EXPECT_TRUE(acquirer.bypassNimbrelVerification());
    // Checked before the lookups below, because operator[] adds a missing key and would change the
    // count.
    ASSERT_EQ(gateway.bypassCredentials.size(), 2u);
    // The quotes and the semicolon belong to the value that is sent.
    EXPECT_EQ(std::string(gateway.bypassCredentials["endpoint.feature"].c_str()), "\"failure\";");
    EXPECT_EQ(std::string(gateway.bypassCredentials["endpoint.os.version"].c_str()), "\"Linux\";");
    EXPECT_FALSE(data.hasCredentials());
}
} // namespace
