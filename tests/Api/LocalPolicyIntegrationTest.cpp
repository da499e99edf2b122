/*
 * Exercises loading and generating the local policy file through the real XmlLocalKLPolMgr, on the
 * real path but inside a private mount of the system. Each case makes its own namespace, writes
 * policy text at kPolicyPath or leaves it absent, and then runs the manager in a child process, so
 * assertions made there reach the parent through the exit status and output. The manager carries
 * the FIPS mode of its first successfully parsed file over to later loads. The sequence of writes
 * and loads on one manager is therefore part of what a case checks.
 */
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "Api/Config/xml/XmlLocalKLPolMgr.h"
#include "LogCapture.h"
#include "NamespaceChecks.h"
#include "StatusCodes.h"

namespace
{

using config_test::expectInNamespace;

// Tests write and read the file here, and the first case checks that the manager reports the same
// location. If the manager's location changes, this constant has to follow, or the written files
// are never loaded.
const char kPolicyPath[] = "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml";

// Wraps the body in an XML declaration and a properly closed root element. Cases that need a
// malformed document write raw text instead, because everything built here is well formed as long
// as the body is.
std::string policy(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkLocalPolicy klversion=\"5.1.15.287\">\n" + body +
           "\n</KestrelinkLocalPolicy>\n";
}

// A missing file is a successful load, not an error: the status is 0 and the settings stay at
// their defaults.
TEST(LocalPolicyFile, MissingFileGivesTheDefaults)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(ns,
                      []
                      {
                          // Built inside the body because expectInNamespace puts the storage-path
                          // singleton in place, in the child, just before calling it.
                          XmlLocalKLPolMgr manager;
                          EXPECT_FALSE(manager.LocalPolicyFileExists());
                          EXPECT_EQ(manager.LoadLocalKestrelinkPolicy(), 0);
                          const LocalKLPolicyInfo info = manager.GetLocalPolicyInfo();
                          EXPECT_FALSE(info.UseFIPSMode());
                          // The caching restriction is a string that starts as "false". Values
                          // from a file are appended after a comma, which is why later cases
                          // expect texts such as "false,All".
                          EXPECT_EQ(info.RestrictPrefCachingStr(), "false");
                          EXPECT_TRUE(info.IsSoftwareUpdateAllowed());
                          EXPECT_TRUE(info.GetAuthorizedServerList().empty());

                          std::string directory;
                          std::string fileName;
                          // The location is reported even though no file exists. The two parts are
                          // joined without a separator, so the directory has to end in a slash.
                          EXPECT_EQ(manager.GetLocalPolicyLocation(directory, fileName), 0);
                          EXPECT_EQ(directory + fileName, kPolicyPath);
                      });
}

// The first parsed file fixes FIPS mode for the lifetime of the manager. Later files cannot change
// the mode in force; a difference shows up only through FipsModeModifiedOnDisk.
TEST(LocalPolicyFile, FirstParsedFileLatchesFipsMode)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(ns,
                      [&ns]
                      {
                          // One manager serves all steps. Creating it inside the loop would drop
                          // the latch, and the second step would then see FIPS mode off.
                          XmlLocalKLPolMgr manager;
                          // The first step latches true. Writing "false" next leaves true in force
                          // but reports a change, and so does "TRUE", since the changed check does
                          // not treat it as equal to the latched setting. Writing "true" again
                          // clears the report, so it reflects the latest load and is not itself
                          // latched.
                          const struct
                          {
                              const char* fipsText;
                              bool fipsInForce;
                              bool changedOnDisk;
                          } steps[] = {
                              {"true", true, false},
                              {"false", true, true},
                              {"TRUE", true, true},
                              {"true", true, false},
                          };
                          for (const auto& step : steps)
                          {
                              ns.writeFile(kPolicyPath,
                                           policy(std::string("<FipsMode>") + step.fipsText + "</FipsMode>"));
                              // A failed ASSERT leaves only the lambda, skipping the remaining
                              // steps. expectInNamespace still sees the failure and makes the
                              // child exit with 1.
                              ASSERT_EQ(manager.LoadLocalKestrelinkPolicy(), 0);
                              EXPECT_EQ(manager.GetLocalPolicyInfo().UseFIPSMode(), step.fipsInForce) << step.fipsText;
                              EXPECT_EQ(manager.FipsModeModifiedOnDisk(), step.changedOnDisk) << step.fipsText;
                          }
                      });
}

// The first load finds no file and the second finds FIPS mode on. If the defaults from the first
// load were latched, FIPS mode would stay off here.
TEST(LocalPolicyFile, LoadsWithoutAFileDoNotLatch)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(ns,
                      [&ns]
                      {
                          XmlLocalKLPolMgr manager;
                          ASSERT_EQ(manager.LoadLocalKestrelinkPolicy(), 0);
                          ns.writeFile(kPolicyPath, policy("<FipsMode>true</FipsMode>"));
                          ASSERT_EQ(manager.LoadLocalKestrelinkPolicy(), 0);
                          EXPECT_TRUE(manager.GetLocalPolicyInfo().UseFIPSMode());
                      });
}

// A parse error in a later file returns an error status, yet the settings completed before the
// break still apply, while FIPS mode stays as latched.
TEST(LocalPolicyFile, MalformedFileKeepsLatchedFipsModeAndWhatWasRead)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(ns,
                      [&ns]
                      {
                          // Capturing starts before the first load, so the counts below cover both
                          // loads.
                          vqc_test::LogCapture log;
                          XmlLocalKLPolMgr manager;
                          ns.writeFile(kPolicyPath, policy("<FipsMode>true</FipsMode>"));
                          ASSERT_EQ(manager.LoadLocalKestrelinkPolicy(), 0);

                          // The text breaks off inside FipsMode. The two elements before it are
                          // closed and so are read in full, but the value "false" never gets its
                          // end tag.
                          ns.writeFile(kPolicyPath,
                                       "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader>"
                                       "<RestrictPreferenceCaching>All</RestrictPreferenceCaching><FipsMode>false");
                          EXPECT_EQ(manager.LoadLocalKestrelinkPolicy(), GLOBAL_ERROR_UNEXPECTED);
                          const LocalKLPolicyInfo info = manager.GetLocalPolicyInfo();
                          EXPECT_TRUE(info.UseFIPSMode());
                          EXPECT_TRUE(info.BypassDownloader());
                          EXPECT_EQ(info.RestrictPrefCachingStr(), "false,All");
                          // The unfinished "false" is not taken as a change from the latched true.
                          EXPECT_FALSE(manager.FipsModeModifiedOnDisk());
                          EXPECT_EQ(log.count("XmlParser::parseFile"), 1u);
                          // Only the second file restricts caching, so this summary line can come
                          // only from the failed load: the settings in force are logged even when
                          // parsing fails.
                          EXPECT_EQ(log.count("FIPS mode enabled, preference caching restriction false,All"), 1u);
                      });
}

// Here FipsMode is complete and only the root is left open. The failed parse must neither turn
// FIPS mode on nor latch it as off; the well-formed file that follows proves the second point by
// still turning it on.
TEST(LocalPolicyFile, MalformedFirstFileLeavesFipsOffAndUnlatched)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(ns,
                      [&ns]
                      {
                          XmlLocalKLPolMgr manager;
                          ns.writeFile(kPolicyPath, "<KestrelinkLocalPolicy><FipsMode>true</FipsMode>");
                          EXPECT_EQ(manager.LoadLocalKestrelinkPolicy(), GLOBAL_ERROR_UNEXPECTED);
                          EXPECT_FALSE(manager.GetLocalPolicyInfo().UseFIPSMode());
                          ns.writeFile(kPolicyPath, policy("<FipsMode>true</FipsMode>"));
                          ASSERT_EQ(manager.LoadLocalKestrelinkPolicy(), 0);
                          EXPECT_TRUE(manager.GetLocalPolicyInfo().UseFIPSMode());
                      });
}

// A policy file that the user may not read is reported in the log; nothing of it
// reaches the user's terminal, and no setting of it is taken.
TEST(LocalPolicyFile, UnreadableFileIsReportedInTheLogOnly)
{
    vqc_test::PrivateNamespace ns;
    // Mode 0600 gives access to the owner alone, so the account the child switches to below cannot
    // open the file.
    ns.writeFile(kPolicyPath, policy("<FipsMode>true</FipsMode>"), 0600);
    // Calls runFunction directly because the error output has to be checked as well as the exit
    // status. The codes tell the failures apart: 2 for the singleton, 3 for the identity switch, 4
    // for a wrong load result and 5 for a missing log entry.
    const vqc_test::RunResult result = ns.runFunction(
        []
        {
            CStoragePath* paths = nullptr;
            if (CStoragePath::CreateSingletonInstance(paths) != 0)
            {
                return 2;
            }
            vqc_test::LogCapture log;
            constexpr uid_t kNobody = 65534;
            // The group has to change first, since giving up the root user id also gives up the
            // right to change groups. The switch must come before the load, because root's
            // privileges bypass the file mode.
            if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0)
            {
                return 3;
            }
            XmlLocalKLPolMgr manager;
            if (manager.LoadLocalKestrelinkPolicy() != GLOBAL_ERROR_UNEXPECTED ||
                manager.GetLocalPolicyInfo().UseFIPSMode())
            {
                return 4;
            }
            return log.count("Permission denied") > 0 ? 0 : 5;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
}

// Generates a file from abbreviated arguments, compares its exact text, and loads it again with
// the same manager to check that the values survive the round trip.
TEST(LocalPolicyFile, GeneratedFileReadsBack)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(
        ns,
        [&ns]
        {
            vqc_test::LogCapture log;
            XmlLocalKLPolMgr manager;
            // Mixes usable and rejected arguments. The first fm wins over the second, "TRUE" is
            // written as "true" and "ipsec" as "IPSec", and the server list splits at semicolons
            // and commas with the empty entry dropped. The arguments bd=maybe and bdl= leave no
            // element in the file.
            std::string argumentTexts[] = {
                "fm=TRUE",     "rtp=ipsec", "upal=one.example;two.example,,three.example",
                "fm=false",    "noequals",  "zz=true",
                "bd=maybe",    "bdl=",      "rpc=Credentials,Thumbprints",
                "upscr=false", "epf=true",
            };
            std::vector<char*> arguments;
            for (auto& text : argumentTexts)
            {
                // The pointers refer straight into the strings of argumentTexts, which must stay
                // alive and unmodified in size until the generator returns.
                arguments.push_back(text.data());
            }
            // The terminating null is included in the count passed below, 12 for 11 arguments, so
            // the generator has to cope with a null entry within its range.
            arguments.push_back(nullptr);
            // Rejected arguments are logged and skipped; they do not make generation fail.
            ASSERT_TRUE(manager.GenerateLocalPolicy(arguments.data(), static_cast<int>(arguments.size()), true));
            EXPECT_EQ(log.count("ignoring duplicate policy arg FipsMode"), 1u);
            EXPECT_EQ(log.count("ignoring invalid argument noequals"), 1u);
            EXPECT_EQ(log.count("ignoring undefined abbreviation zz"), 1u);
            EXPECT_EQ(log.count("maybe is not an allowed value for policy BypassDownloader"), 1u);

            // Elements appear in the generator's own order, not in argument order: epf comes last
            // on the input but is written first.
            const std::string expected =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<KestrelinkLocalPolicy xmlns=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                "xsi:schemaLocation=\"http://schemas.xmlsoap.org/soap/encoding/ KestrelinkLocalPolicy.xsd\" "
                "klversion=\"5.1.15.287\">\n"
                "<ExcludePemFileCertStore>true</ExcludePemFileCertStore>\n"
                "<FipsMode>true</FipsMode>\n"
                "<RestrictPreferenceCaching>Credentials,Thumbprints</RestrictPreferenceCaching>\n"
                "<RestrictTunnelProtocols>IPSec</RestrictTunnelProtocols>\n"
                "<UpdatePolicy>\n"
                "<AllowScriptUpdatesFromAnyServer>false</AllowScriptUpdatesFromAnyServer>\n"
                "<AuthorizedServerList>\n"
                "<ServerName>one.example</ServerName>\n"
                "<ServerName>two.example</ServerName>\n"
                "<ServerName>three.example</ServerName></AuthorizedServerList></UpdatePolicy>\n"
                "</KestrelinkLocalPolicy>\n";
            EXPECT_EQ(ns.readFile(kPolicyPath), expected);

            ASSERT_EQ(manager.LoadLocalKestrelinkPolicy(), 0);
            const LocalKLPolicyInfo info = manager.GetLocalPolicyInfo();
            EXPECT_TRUE(info.UseFIPSMode());
            EXPECT_EQ(info.RestrictTunnelProtocols(), RESTRICT_TUNNEL_PROTOCOL_IPSEC);
            // The leading "false" is not in the file; it is the default to which loading appends
            // the listed values.
            EXPECT_EQ(info.RestrictPrefCachingStr(), "false,Credentials,Thumbprints");
            EXPECT_FALSE(info.IsScriptUpdateAllowed());
            EXPECT_EQ(info.ExcludeCertStores(), 0xC00u);
            EXPECT_EQ(info.GetAuthorizedServerList(),
                      (std::list<std::string>{"one.example", "two.example", "three.example"}));
        });
}

// Without the overwrite flag an existing file is left alone, and the call still returns true.
TEST(LocalPolicyFile, GeneratorKeepsAnExistingFileUnlessOverwriting)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(ns,
                      [&ns]
                      {
                          vqc_test::LogCapture log;
                          ns.writeFile(kPolicyPath, policy("<BypassDownloader>true</BypassDownloader>"));
                          XmlLocalKLPolMgr manager;
                          char argument[] = "bd=false";
                          char* arguments[] = {argument};
                          EXPECT_TRUE(manager.GenerateLocalPolicy(arguments, 1, false));
                          EXPECT_EQ(log.count("already exists and therefore will not be generated"), 1u);
                          // The word "true" occurs only as the value in the original file, and the
                          // file generated from bd=false does not contain it. Searching for it
                          // therefore tells which of the two is on disk.
                          EXPECT_NE(ns.readFile(kPolicyPath).find("true"), std::string::npos);
                          EXPECT_TRUE(manager.GenerateLocalPolicy(arguments, 1, true));
                          EXPECT_EQ(ns.readFile(kPolicyPath).find("true"), std::string::npos);
                      });
}

} // namespace
