/*
 * Checks the paths handed out by a reference-counted singleton and the texts of a user-agent
 * generator. Fixture tests take one holder before the body and give it back afterwards, while the
 * singleton tests count holders by hand; both rely on no instance being left over from the test
 * before. Paths under the install root are compared as fixed strings, whereas home-based paths
 * depend on the password database. That dependency is tested by rewriting the database inside a
 * private namespace, where results come back as an exit status.
 */
#include "Common/Foundation/Utility/CStoragePath.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Foundation/Utility/KLUserAgent.h"
#include "PrivateNamespace.h"
#include "StatusCodes.h"

namespace
{

const std::string kRoot = "/opt/varek/qorvelclient/";

class CStoragePathTest : public ::testing::Test
{
protected:
    // Adds one holder, which TearDown gives back. Without that balance the instance would outlive
    // the test, and a later singleton test that expects no instance at its start would fail.
    void SetUp() override { ASSERT_EQ(CStoragePath::CreateSingletonInstance(m_paths), 0); }
    void TearDown() override { m_paths->releaseInstance(); }

    CStoragePath* m_paths = nullptr;
};

TEST(CStoragePathSingleton, CountsItsHoldersAndGoesWithTheLast)
{
    // acquireInstance creates nothing: without an instance it returns null, so somebody must have
    // called CreateSingletonInstance first.
    ASSERT_EQ(CStoragePath::acquireInstance(), nullptr);
    CStoragePath* first = nullptr;
    CStoragePath* second = nullptr;
    ASSERT_EQ(CStoragePath::CreateSingletonInstance(first), 0);
    ASSERT_EQ(CStoragePath::CreateSingletonInstance(second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(CStoragePath::GetAcquisitionCount(), 2u);
    EXPECT_EQ(CStoragePath::acquireInstance(), first);
    EXPECT_EQ(CStoragePath::GetAcquisitionCount(), 3u);
    // Both pointers name the same object, so it does not matter through which one a hold is given
    // back; three holds minus these two leave one.
    first->releaseInstance();
    first->releaseInstance();
    EXPECT_EQ(CStoragePath::GetAcquisitionCount(), 1u);
    second->releaseInstance();
    EXPECT_EQ(CStoragePath::GetAcquisitionCount(), 0u);
    EXPECT_EQ(CStoragePath::acquireInstance(), nullptr);
}

TEST(CStoragePathSingleton, HoldersOnSeveralThreadsKeepTheCount)
{
    // This hold lasts until all threads are joined. It keeps the count above zero between the
    // rounds, so no acquireInstance in a worker can meet a missing instance and return null.
    CStoragePath* creator = nullptr;
    ASSERT_EQ(CStoragePath::CreateSingletonInstance(creator), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
    {
        threads.emplace_back(
            []
            {
                // Four threads make 4000 balanced pairs of acquire and release. A single lost
                // update would leave the final count at something other than 1.
                for (int round = 0; round < 1000; ++round)
                {
                    CStoragePath* held = CStoragePath::acquireInstance();
                    // A failed ASSERT returns from the lambda only, which is enough to avoid using
                    // a null pointer in this thread.
                    ASSERT_NE(held, nullptr);
                    EXPECT_EQ(held->GetMainPath(), kRoot);
                    held->releaseInstance();
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(CStoragePath::GetAcquisitionCount(), 1u);
    creator->releaseInstance();
    EXPECT_EQ(CStoragePath::acquireInstance(), nullptr);
}

TEST_F(CStoragePathTest, InstallPathsAreFixed)
{
    // The paths are computed while the table is built. Only the management scope adds "/mgmttun";
    // the unlisted scope 7 gets the same folder as the user scope. With false as first argument,
    // GetPreferencePath gives the global vpn folder whatever the user name or subpath.
    const struct
    {
        std::string actual;
        std::string expected;
    } cases[] = {
        {m_paths->GetMainPath(), kRoot},
        {m_paths->GetBinariesPath(), kRoot + "bin/"},
        {m_paths->GetVpnGlobalDataPath(), kRoot + "vpn/"},
        {m_paths->GetVpnProfilesPath(VPN_TUNNEL_SCOPE_USER), kRoot + "vpn/profile"},
        {m_paths->GetVpnProfilesPath(VPN_TUNNEL_SCOPE_MANAGEMENT), kRoot + "vpn/profile/mgmttun"},
        {m_paths->GetVpnProfilesPath(static_cast<VPN_TUNNEL_SCOPE>(7)), kRoot + "vpn/profile"},
        {m_paths->GetPhoneHomeDataPath(), kRoot + "Pelvandor/moduledata"},
        {m_paths->GetUIResourcesPath(), kRoot + "resources/"},
        {m_paths->GetUILogPath(), ""},
        {m_paths->GetPreferencePath(false, PREFERENCE_SUBPATH_UI, "anyone", false), kRoot + "vpn/"},
        {m_paths->GetPreferencePath(false, PREFERENCE_SUBPATH_VPN, "", true), kRoot + "vpn/"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST_F(CStoragePathTest, TempPathReportsWhenItDoesNotFit)
{
    std::string path;
    // The limit counts characters without a terminating NUL: "/tmp/" has five, so 4 is too small
    // and 5 fits. The path is filled in even when the error is returned.
    EXPECT_EQ(m_paths->GetOSTempPath(path, 4), CSTORAGEPATH_ERROR_TEMPPATH_TOO_BIG);
    EXPECT_EQ(path, "/tmp/");
    // Emptied so that the next check cannot pass on the text left by the failed call.
    path.clear();
    EXPECT_EQ(m_paths->GetOSTempPath(path, 5), 0);
    EXPECT_EQ(path, "/tmp/");
}

TEST_F(CStoragePathTest, UserWithoutPasswordEntryGetsNoPath)
{
    const std::string unknown = "no-such-user-vqc";
    // An unknown name must give an empty string in all three methods, not the path of another user
    // or a global folder.
    EXPECT_EQ(m_paths->GetUserProgramDataPath(unknown), "");
    EXPECT_EQ(m_paths->GetUserDataPath(PREFERENCE_SUBPATH_VPN, unknown, false), "");
    EXPECT_EQ(m_paths->GetPreferencePath(true, PREFERENCE_SUBPATH_VPN, unknown, false), "");
}

// Sets the home directory of the user's entry in the (private) password database.
bool SetHome(uid_t uid, const std::string& home)
{
    std::ifstream in("/etc/passwd");
    std::string line;
    std::ostringstream out;
    bool changed = false;
    while (std::getline(in, line))
    {
        std::vector<std::string> fields;
        std::istringstream split(line);
        // Splitting with getline yields no field after a final colon, so an entry with an empty
        // last field counts six fields and is copied unchanged by the test below.
        for (std::string field; std::getline(split, field, ':');)
        {
            fields.push_back(field);
        }
        if (fields.size() == 7 && fields[2] == std::to_string(uid))
        {
            fields[5] = home;
            line = fields[0];
            for (std::size_t i = 1; i < fields.size(); ++i)
            {
                line += ":" + fields[i];
            }
            changed = true;
        }
        out << line << "\n";
    }
    in.close();
    // The old content was read completely before this truncates the file. The temporary stream
    // flushes and closes at the end of the statement, so the next lookup sees the whole new text.
    std::ofstream("/etc/passwd", std::ios::trunc) << out.str();
    return changed;
}

// The real user's entry is read once for all the paths of an instance; a named
// user's is read on every call, and a new instance reads the entry again.
TEST(CStoragePathSingleton, RealUsersHomeIsReadOncePerInstance)
{
    vqc_test::PrivateNamespace ns;
    const vqc_test::RunResult result = ns.runFunction(
        []
        {
            CStoragePath* paths = nullptr;
            if (CStoragePath::CreateSingletonInstance(paths) != 0 || !SetHome(getuid(), "/first"))
            {
                return 10;
            }
            // Each check adds its own power of two, so a sum such as 5 points at the first and the
            // third check.
            int failures = 0;
            // The instance was created before "/first" was written, so this result shows that the
            // entry is read at first use and not at creation. It must come before the second
            // SetHome, as it is the call that fixes the remembered home.
            failures += paths->GetUserProgramDataPath("") == "/first/" ? 0 : 1;
            SetHome(getuid(), "/second");
            failures += paths->GetUserDataPath(PREFERENCE_SUBPATH_VPN, "", false) == "/first/.vpn/" ? 0 : 2;
            // Only for uid 0 is the name of the rewritten entry known here; for other users the
            // empty name skips the check.
            const std::string named = getuid() == 0 ? "root" : "";
            failures += named.empty() || paths->GetUserProgramDataPath(named) == "/second/" ? 0 : 4;
            // Giving back the only hold destroys the instance together with the home it remembers,
            // so the next one has to read "/second".
            paths->releaseInstance();
            if (CStoragePath::CreateSingletonInstance(paths) != 0)
            {
                return 11;
            }
            failures += paths->GetUserProgramDataPath("") == "/second/" ? 0 : 8;
            paths->releaseInstance();
            return failures;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.err;
}

TEST(KLUserAgent, TextPerFormat)
{
    const struct
    {
        // Kept as a plain int so that the table can hold values without a text of their own, 9 and
        // -1, which must give the fallback text.
        int format;
        const char* text;
    } cases[] = {
        {0, "Varek Kestrelink VPN Agent for Linux"},
        {1, "Kestrelink Linux_64 5.1.15.287"},
        {2, "Kestrelink Downloader Linux_64 5.1.15.287"},
        {3, "Kestrelink/5.1.15.287 (linux-64)"},
        {4, "PLOVIX/5.1.15.287"},
        {9, "Unknown Kestrelink UserAgent"},
        {-1, "Unknown Kestrelink UserAgent"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(KLUserAgent::GenerateUserAgent(static_cast<KL_USERAGENT_FORMAT>(c.format)), c.text) << c.format;
    }
}

} // namespace
