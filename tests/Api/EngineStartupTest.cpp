// Start-up of the real engine inside a private namespace: the operating modes it
// takes from the local policy, and the default host it keeps in the user's
// preference file.

#include <string>

#include <gtest/gtest.h>

#include "PrivateNamespace.h"
#include "RecordingApp.h"
#include "TwoGateProfile.h"

namespace
{
const std::string kPolicyPath = "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml";
const std::string kProfilePath = "/opt/varek/qorvelclient/vpn/profile/demo.xml";

// Runs body in a forked child inside the namespace; failed expectations in the
// child fail the test and show the child's output.
void expectInChild(const vqc_test::PrivateNamespace& ns, const std::function<void()>& body)
{
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

struct PolicyCase
{
    const char* name;
    const char* body;
    bool fips;
    bool strict;
};

class PolicyModesTest : public testing::TestWithParam<PolicyCase>
{
};

TEST_P(PolicyModesTest, StartUpRecordsTheModesThePolicyAsksFor)
{
    const PolicyCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kPolicyPath, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkLocalPolicy>\n") +
                                  c.body + "\n</KestrelinkLocalPolicy>\n");
    expectInChild(ns,
                  [&c]
                  {
                      RecordingApp app;
                      EXPECT_EQ(app.isOperatingMode(OM_FIPS), c.fips);
                      EXPECT_EQ(app.isOperatingMode(OM_STRICT_CERT_TRUST), c.strict);
                  });
}

INSTANTIATE_TEST_SUITE_P(
    Policies, PolicyModesTest,
    testing::Values(PolicyCase{"Empty", "", false, false}, PolicyCase{"Fips", "<FipsMode>true</FipsMode>", true, false},
                    PolicyCase{"StrictTrust", "<StrictCertificateTrust>true</StrictCertificateTrust>", false, true},
                    // A restricted server-certificate store also means strict trust.
                    PolicyCase{"RestrictedStore", "<RestrictServerCertStore>true</RestrictServerCertStore>", false,
                               true}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

struct DefaultHostCase
{
    const char* name;
    bool withProfile;
    const char* given; // to setDefaultHost
    const char* shown; // getDefaultHostName afterwards
};

class SetDefaultHostTest : public testing::TestWithParam<DefaultHostCase>
{
};

TEST_P(SetDefaultHostTest, StoresOnlyAHostTheProfilesKnowInTheirSpelling)
{
    const DefaultHostCase& c = GetParam();
    vqc_test::PrivateNamespace ns;
    if (c.withProfile)
    {
        ns.writeFile(kProfilePath, kTwoGateProfile);
    }
    ns.writeFile(ns.home() + "/.vpn/.kestrelink", R"(<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkPreferences><DefaultHostName>Second Gate</DefaultHostName></KestrelinkPreferences>
)");
    expectInChild(ns,
                  [&c]
                  {
                      RecordingApp app;
                      std::string host = c.given;
                      app.setDefaultHost(host);
                      EXPECT_EQ(app.getDefaultHostName(), c.shown);
                  });
}

INSTANTIATE_TEST_SUITE_P(Hosts, SetDefaultHostTest,
                         testing::Values(DefaultHostCase{"ByName", true, "first gate", "First Gate"},
                                         DefaultHostCase{"ByAddress", true, "FIRST.example.test", "First Gate"},
                                         // A host no profile lists leaves the stored default as it was.
                                         DefaultHostCase{"Unlisted", true, "elsewhere.example.test", "Second Gate"},
                                         // Without profile hosts any host is stored as given.
                                         DefaultHostCase{"NoProfile", false, "own.example.test", "own.example.test"}),
                         [](const testing::TestParamInfo<DefaultHostCase>& info) { return info.param.name; });
} // namespace
