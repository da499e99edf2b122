// The manifests and the version file at their fixed install paths, inside a
// private mount namespace, and the preference manager's copy of the legacy user
// file, which waits while the legacy product's core is installed.

#include <gtest/gtest.h>

#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "CommonCrypt/CodeSign/Manifest/CInstalledManifestInfo.h"
#include "PrivateNamespace.h"

namespace
{
// Absolute paths that must equal those the tested classes use. The tests create them through
// PrivateNamespace.
const std::string kLegacyManifest = "/opt/varek/kestrelink/VPNManifest.dat";
const std::string kCurrentManifest = "/opt/varek/qorvelclient/VPNManifest.dat";
const std::string kUpdateFile = "/opt/varek/qorvelclient/update.txt";

// Four bytes, lowest first: word(17) is 11 00 00 00 in hex.
std::string word(std::uint32_t value)
{
    std::string bytes;
    for (unsigned i = 0; i < 4; ++i)
    {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// A whole manifest with one record: the header 1 and 0, the type, then version and name. Each
// length counts the closing NUL, so "4.10.0" is stored with length 7 and an empty version with
// length 1.
std::string manifestWith(std::uint32_t type, const std::string& version, const std::string& name)
{
    return word(1) + word(0) + word(type) + word(static_cast<std::uint32_t>(version.size() + 1)) + version + '\0' +
           word(static_cast<std::uint32_t>(name.size() + 1)) + name + '\0';
}

// Runs body in a forked child inside the namespace, with the storage-path singleton in place.
void expectInNamespace(const vqc_test::PrivateNamespace& ns, const std::function<void()>& body)
{
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            CStoragePath* paths = nullptr;
            if (CStoragePath::CreateSingletonInstance(paths) != 0)
            {
                // Tells a missing singleton (2) from a failed check in body (1).
                return 2;
            }
            body();
            paths->releaseInstance();
            // A check that fails in the child is recorded in the child's memory and not in the
            // parent's test, so the exit status has to carry it over.
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

TEST(InstalledManifest, LegacyCoreAndCurrentManifestAtTheirInstallPaths)
{
    // An empty text means that the file is not written, and type 0 that the core is not listed. A
    // legacy record counts only if it has a version, and a core in the current manifest does not
    // count as a legacy one.
    const struct
    {
        const char* name;
        std::string legacy;
        std::string current;
        bool legacyCore;
        ManifestFileType currentType;
    } cases[] = {
        {"no manifests", "", "", false, 0},
        {"legacy core installed", manifestWith(1, "4.10.0", "VPNCore"), "", true, 0},
        {"legacy core without a version", manifestWith(1, "", "VPNCore"), "", false, 0},
        {"only the current install lists the core", "", manifestWith(17, "5.1.2", "VPNCore"), false, 17},
    };
    for (const auto& c : cases)
    {
        // A new namespace for each case, so a manifest from one case is not there in the next.
        vqc_test::PrivateNamespace ns;
        if (!c.legacy.empty())
        {
            ns.writeFile(kLegacyManifest, c.legacy);
        }
        if (!c.current.empty())
        {
            ns.writeFile(kCurrentManifest, c.current);
        }
        expectInNamespace(
            ns,
            [&c]
            {
                EXPECT_EQ(CInstalledManifestInfo::IsInstalledVersionCorvaxOrEarlier(), c.legacyCore) << c.name;
                EXPECT_EQ(CInstalledManifestInfo(MANIFEST_DATA_PATH_CURRENT).GetInstalledType("VPNCore"), c.currentType)
                    << c.name;
            });
    }
}

TEST(InstalledManifest, UpdateFileVersion)
{
    // The version comes from the first line alone, with leading spaces and the carriage return
    // dropped and commas turned into dots. An empty file and a missing one give the same empty
    // text.
    const struct
    {
        const char* name;
        const char* contents; // null: no file
        const char* expected;
    } cases[] = {
        {"commas and spaces", "  5,1,2,42\nrest of the file\n", "5.1.2.42"},
        {"dots and a carriage return", "5.1.0.7\r\n", "5.1.0.7"},
        {"empty file", "", ""},
        {"no file", nullptr, ""},
    };
    for (const auto& c : cases)
    {
        vqc_test::PrivateNamespace ns;
        if (c.contents != nullptr)
        {
            ns.writeFile(kUpdateFile, c.contents);
        }
        expectInNamespace(ns, [&c]
                          { EXPECT_EQ(CInstalledManifestInfo::GetLocalUpdateTxtVersion(), c.expected) << c.name; });
    }
}

TEST(InstalledManifest, LegacyUserFileWaitsWhileTheLegacyCoreIsInstalled)
{
    const std::string legacyFile = "<?xml version=\"1.0\"?>\n<KestrelinkPreferences/>\n";
    // The two runs differ only in the legacy manifest, so it alone explains whether the file is
    // copied.
    for (const bool legacyCore : {true, false})
    {
        vqc_test::PrivateNamespace ns;
        ns.writeFile(ns.home() + "/.kestrelink", legacyFile);
        if (legacyCore)
        {
            ns.writeFile(kLegacyManifest, manifestWith(1, "4.10.0", "VPNCore"));
        }
        expectInNamespace(ns,
                          []
                          {
                              PreferenceMgr* manager = nullptr;
                              // If this fails, ASSERT leaves just the lambda. releaseInstance is
                              // then not called on a manager that was not created, and the helper
                              // still reports the failure through its exit status.
                              ASSERT_EQ(PreferenceMgr::createSingletonInstance(manager, false, nullptr,
                                                                               VPN_TUNNEL_SCOPE_USER, true, {}),
                                        0);
                              manager->releaseInstance();
                          });
        // Read after the child has ended. An empty text means that no copy was made.
        EXPECT_EQ(ns.readFile(ns.home() + "/.vpn/.kestrelink"), legacyCore ? "" : legacyFile) << legacyCore;
    }
}

} // namespace
