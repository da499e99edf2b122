// The client profile the gateway names: where it comes from (configuration
// cookie or aggregate-authentication configuration), the check of the local
// copy's hash, and the reload that makes the gateway the default host.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "ConnectMgrFixture.h"
#include "PrivateNamespace.h"
#include "StatusCodes.h"

namespace
{
using testing::Contains;

// Ends with a slash because the tests append bare file names to it. It is an absolute path, so it
// is written to just inside inNamespace; used outside, it would reach the machine's own folder.
const std::string kProfileDir = "/opt/varek/qorvelclient/vpn/profile/";

using ProfileSync = ConnectMgrFixture<>;

TEST_F(ProfileSync, ConfigurationCookieGivesLocationFileAndHash)
{
    struct Case
    {
        const char* cookie;
        const char* location;
        const char* file;
    };
    for (const Case& c : {Case{"bu:https://gw.test/base&fu:profiles/corp.xml&fh:AB12",
                               "https://gw.test/base/profiles/corp.xml", "corp.xml"},
                          Case{"bu:https://gw.test/base/&fu:profiles/corp.xml&fh:AB12",
                               "https://gw.test/base/profiles/corp.xml", "corp.xml"},
                          Case{"fu:corp.xml&fh:AB12", "/corp.xml", "corp.xml"}})
    {
        // The rounds share one attempt, so each cookie has to replace the last whole: a base left
        // over from the second case would show up in the third case's location.
        m_mgr->getConnectIfcData().setConfigCookie(c.cookie);
        std::string file;
        std::string hash;
        std::string location;
        ASSERT_EQ(services().profileSync.getProfileConfiguredOnSG(file, hash, location), 0) << c.cookie;
        EXPECT_EQ(location, c.location) << c.cookie;
        EXPECT_EQ(file, c.file) << c.cookie;
        EXPECT_EQ(hash, "AB12") << c.cookie;
    }
}

// Here the uri is handed back as the location unchanged, with no base put in front, and the file
// is again its last part.
TEST_F(ProfileSync, AggregateAuthenticationConfigurationNamesTheProfileOfTheTunnelKind)
{
    completeWithConfig(R"(<vpn-base-config><server-cert-hash>CD34</server-cert-hash></vpn-base-config>
<vpn-profile-manifest><vpn rev="1.0"><file type="profile" service-type="user">
<uri>/profiles/corp.xml</uri><hash type="sha1">AB12</hash></file></vpn></vpn-profile-manifest>)");
    std::string file;
    std::string hash;
    std::string location;
    ASSERT_EQ(services().profileSync.getProfileConfiguredOnSG(file, hash, location), 0);
    EXPECT_EQ(file, "corp.xml");
    EXPECT_EQ(hash, "AB12");
    EXPECT_EQ(location, "/profiles/corp.xml");
    EXPECT_EQ(services().profileSync.getServerCertHashFromSGConfig(hash), 0);
    EXPECT_EQ(hash, "CD34");

    // The stored configuration stays as it was and just the mode changes, so the entry is chosen
    // at each call. The manifest lists a "user" profile alone, which leaves nothing for the
    // management tunnel.
    m_host.setOperatingMode(OM_MANAGEMENT_TUNNEL);
    EXPECT_EQ(services().profileSync.getProfileConfiguredOnSG(file, hash, location), CONNECTMGR_ERROR_UNEXPECTED);
    // The variable still held "corp.xml" from the call that succeeded, so this shows that a failed
    // lookup clears the name.
    EXPECT_EQ(file, "");
}

TEST_F(ProfileSync, ServerCertificateHashOfTheCookieOrNone)
{
    // A non-empty start value proves that the failing call empties the output and doesn't leave
    // the old hash for the caller to use.
    std::string hash = "stale";
    EXPECT_EQ(services().profileSync.getServerCertHashFromSGConfig(hash), CONNECTMGR_ERROR_UNEXPECTED);
    EXPECT_EQ(hash, "");
    m_mgr->getConnectIfcData().setConfigCookie("sh:EF56&fu:corp.xml");
    EXPECT_EQ(services().profileSync.getServerCertHashFromSGConfig(hash), 0);
    EXPECT_EQ(hash, "EF56");
}

// Runs body in a private namespace, where the profile folder is the test's own.
void inNamespace(const std::function<void()>& body)
{
    vqc_test::PrivateNamespace ns;
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            // A failed ASSERT inside body leaves just that lambda, so the outcome is read from
            // HasFailure and carried back as the exit status: 1 for any failure, 0 otherwise.
            body();
            return testing::Test::HasFailure() ? 1 : 0;
        },
        std::chrono::seconds(60));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps the bytes exactly as given, which the digest test depends on. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

TEST_F(ProfileSync, LocalCopyMatchesOnlyTheUpperCaseDigest)
{
    inNamespace(
        [this]
        {
            CStoragePath* paths = nullptr;
            ASSERT_EQ(CStoragePath::CreateSingletonInstance(paths), 0);
            // SHA-1 of "abc".
            writeFile(kProfileDir + "corp.xml", "abc");
            EXPECT_EQ(services().profileSync.verifyProfileHash("corp.xml", "A9993E364706816ABA3E25717850C26C9CD0D89D"),
                      0);
            // The comparison is case-sensitive and covers the whole digest: the right digits in
            // lower case fail, and so does the correct six-digit prefix below.
            EXPECT_EQ(services().profileSync.verifyProfileHash("corp.xml", "a9993e364706816aba3e25717850c26c9cd0d89d"),
                      CONNECTMGR_ERROR_PROFILE_MISMATCH);
            EXPECT_EQ(services().profileSync.verifyProfileHash("corp.xml", "A9993E"),
                      CONNECTMGR_ERROR_PROFILE_MISMATCH);
            // An empty expected hash accepts whatever the file contains, but the file must exist,
            // as the next check shows. An empty file name succeeds even with "AB", which no SHA-1
            // digest could equal.
            EXPECT_EQ(services().profileSync.verifyProfileHash("corp.xml", ""), 0);
            EXPECT_EQ(services().profileSync.verifyProfileHash("missing.xml", ""), CONNECTMGR_ERROR_PROFILE_MISMATCH);
            EXPECT_EQ(services().profileSync.verifyProfileHash("", "AB"), 0);
            paths->releaseInstance();
        });
}

TEST_F(ProfileSync, GatewayKnownByItsAddressBecomesTheDefaultHostByName)
{
    inNamespace(
        [this]
        {
            CStoragePath* paths = nullptr;
            ASSERT_EQ(CStoragePath::CreateSingletonInstance(paths), 0);
            writeFile(kProfileDir + "corp.xml",
                      R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkProfile><ServerList><HostEntry><HostName>Corp VPN</HostName>
<HostAddress>vpn.corp.test</HostAddress></HostEntry></ServerList></KestrelinkProfile>
)");
            PreferenceMgr* preferences = nullptr;
            ASSERT_EQ(
                PreferenceMgr::createSingletonInstance(preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}),
                0);

            // The entry shares just its address with the profile's host; its name differs on
            // purpose. The expected "Corp VPN" can therefore come only from the profile, found by
            // way of "vpn.corp.test".
            HostProfile entry(true);
            entry.setHostName("elsewhere");
            entry.setHostAddress("vpn.corp.test");
            EXPECT_EQ(services().profileSync.reloadPreferencesAfterUpdates("corp.xml", "10.0.0.1", entry), 0);
            EXPECT_THAT(m_host.calls(), Contains("default host: Corp VPN"));

            // Released in reverse order of creation, so the storage paths outlast the preference
            // manager.
            preferences->releaseInstance();
            paths->releaseInstance();
        });
}
} // namespace
