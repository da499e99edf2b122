// The decision on a gateway certificate the stores do not trust: the order of the
// refusals, the blocked notice, remembered and imported certificates, and the
// question put to the user with its import offer.
#include "Api/Certificates/ServerCertTrust.h"

#include <gtest/gtest.h>

#include "Api/Certificates/ApiCert.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "CertFakes.h"
#include "PreferenceFixture.h"
#include "StatusCodes.h"

namespace
{
using cert_test::FakeDecisionHost;
using cert_test::FakeStores;

// Drives ServerCertTrust through its outcomes: silent acceptance, refusal without a question, the
// blocked notice and the user's answer. The settings are read from real paths, so gateway() first
// writes the profile and policy into a private namespace, and withPreferences then loads them in a
// child process and runs the test body there. Each body builds its own Decision, sets the fake
// host's answers before the call, and afterwards reads the warnings, notices, imports and
// remembered thumbprint. The last test needs none of this, as it only converts reason bits.
const std::vector<unsigned char> kGatewayCert{'g', 'w'};
constexpr long kDisallowed = CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED;
// Stands for the user's no, but also for a blocked server, which is refused after its notice
// without the trust question.
constexpr long kDeclined = CERTIFICATE_ERROR_USER_DECLINED_UNTRUSTED_CERT_ACCEPTANCE;

std::string blockSetting(bool block)
{
    return std::string("<BlockUntrustedServers UserControllable=\"true\">") + (block ? "true" : "false") +
           "</BlockUntrustedServers>";
}

// A namespace whose profile allows untrusted servers unless block, with the local policy body.
std::unique_ptr<vqc_test::PrivateNamespace> gateway(bool block, const std::string& policy = "")
{
    auto ns = std::make_unique<vqc_test::PrivateNamespace>();
    ns->writeFile(cert_test::kProfileDir + "corp.xml", cert_test::profileXml(blockSetting(block)));
    // Without a policy body no file is written, so those cases run without a local policy of their
    // own.
    if (!policy.empty())
    {
        ns->writeFile(cert_test::kPolicyPath, cert_test::policyXml(policy));
    }
    return ns;
}

// The declaration order matters: data refers into host, and trust is built from host and apiCert,
// so both must come before it. One Decision stands for one connection attempt, and a thumbprint
// remembered in data lasts for later calls on it.
struct Decision
{
    FakeStores stores;
    FakeDecisionHost host;
    ApiCert apiCert;
    ConnectIfcData& data = host.attemptData;
    ServerCertTrust trust{host, apiCert};
};

TEST(ServerCertTrust, RefusalsComeBeforeAnyQuestion)
{
    struct Case
    {
        const char* name;
        std::uint32_t reasons;
        std::uint32_t modes;
        std::string policy;
    };
    // Bit 0x10, an untrusted source, can be accepted by the user when it comes alone. The first
    // row is therefore refused because of 0x40, and the last three because of the mode or the
    // policy.
    const Case cases[] = {
        {"revoked", 0x10 | 0x40, 0, ""},
        {"pin failure", 0x20000, 0, ""},
        {"malformed", 0x80, 0, ""},
        {"start before logon", 0x10, OM_START_BEFORE_LOGON, ""},
        {"always on", 0x10, OM_ALWAYS_ON, ""},
        {"strict trust", 0x10, 0, "<StrictCertificateTrust>true</StrictCertificateTrust>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto ns = gateway(false, c.policy);
        cert_test::withPreferences(*ns,
                                   [&](PreferenceMgr&)
                                   {
                                       Decision d;
                                       d.host.modes = c.modes;
                                       // The host would say yes if asked, so a refusal here shows
                                       // that the question was never reached.
                                       d.host.acceptWarning = true;
                                       EXPECT_EQ(d.trust.OnPeerCertVerificationError("gw", c.reasons, kGatewayCert),
                                                 kDisallowed);
                                       EXPECT_TRUE(d.host.warnings.empty());
                                       EXPECT_TRUE(d.host.blocked.empty());
                                       // A refused certificate must not be remembered, or a later
                                       // call in the same attempt would accept it silently.
                                       EXPECT_TRUE(d.data.getServerCertThumbprint().empty());
                                   });
    }
}

TEST(ServerCertTrust, UntrustedSourceIsOfferedForImportAndRememberedOnceAccepted)
{
    const auto ns = gateway(false);
    cert_test::withPreferences(*ns,
                               [](PreferenceMgr&)
                               {
                                   Decision d;
                                   d.host.acceptWarning = true;
                                   d.host.chooseImport = true;
                                   EXPECT_EQ(d.trust.OnPeerCertVerificationError("gw", 0x10, kGatewayCert), 0);
                                   ASSERT_EQ(d.host.warnings.size(), 1u);
                                   EXPECT_EQ(d.host.warnings[0].host, "gw");
                                   EXPECT_TRUE(d.host.warnings[0].importOffered);
                                   EXPECT_EQ(d.host.warnings[0].reasons, std::list<std::string>{"reason 0x10"});
                                   // The import goes to the user's file store, and happens because
                                   // the offer was both made and chosen.
                                   ASSERT_EQ(d.stores.state.imports.size(), 1u);
                                   EXPECT_EQ(d.stores.state.imports[0].second, unsigned{CERT_STORE_FILE_USER});
                                   EXPECT_EQ(d.data.getServerCertThumbprint(), cert_test::thumbprintOf("gw"));

                                   // The same certificate again in this attempt: accepted without asking.
                                   EXPECT_EQ(d.trust.OnPeerCertVerificationError("gw", 0x12, kGatewayCert), 0);
                                   // The second call reports 0x12, which is 0x10 plus the name
                                   // mismatch bit 0x2. The remembered thumbprint covers the new
                                   // reason too, so the count stays at one.
                                   EXPECT_EQ(d.host.warnings.size(), 1u);
                               });
}

TEST(ServerCertTrust, QuestionsImportOfferAndStoreLookUp)
{
    struct Case
    {
        const char* name;
        std::uint32_t reasons;
        bool inServerStore;
        bool accept;
        bool chooseImport;
        long importStatus;
        long expected;
        bool asked;
        // Compared with the warning only when one was shown. The silent row has true here, but it
        // expects no import because chooseImport is false.
        bool offered;
        bool remembered;
    };
    const long importFailure = CERTSTORE_ERROR_BAD_PARAMETER;
    // Import is offered for 0x10 alone; 0x12 and 0x4 give a question without the offer. The server
    // store works the same way: an imported certificate passes silently with 0x10, but the added
    // mismatch in 0x12 brings the question back. A silent pass through the store leaves the
    // thumbprint empty, and a failed import returns its own error and remembers nothing, although
    // the user accepted.
    const Case cases[] = {
        {"name mismatch: no import offer", 0x12, false, true, true, 0, 0, true, false, true},
        {"declined", 0x10, false, false, false, 0, kDeclined, true, true, false},
        {"imported before: silent", 0x10, true, false, false, 0, 0, false, true, false},
        {"imported before, name mismatch: asked", 0x12, true, false, false, 0, kDeclined, true, false, false},
        {"import fails", 0x10, false, true, true, importFailure, importFailure, true, true, false},
        {"expired", 0x4, false, true, false, 0, 0, true, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto ns = gateway(false);
        cert_test::withPreferences(
            *ns,
            [&](PreferenceMgr&)
            {
                Decision d;
                if (c.inServerStore)
                {
                    d.stores.state.serverStore.push_back("gw");
                }
                // The fake records an import even when told to fail, so the failing row still
                // expects one entry.
                d.stores.state.importStatus = c.importStatus;
                d.host.acceptWarning = c.accept;
                d.host.chooseImport = c.chooseImport;
                EXPECT_EQ(d.trust.OnPeerCertVerificationError("gw", c.reasons, kGatewayCert), c.expected);
                // ASSERT, not EXPECT, because the next check indexes the first warning.
                ASSERT_EQ(d.host.warnings.size(), c.asked ? 1u : 0u);
                if (c.asked)
                {
                    EXPECT_EQ(d.host.warnings[0].importOffered, c.offered);
                }
                EXPECT_EQ(d.data.getServerCertThumbprint().empty(), !c.remembered);
                // Import only when offered and chosen.
                EXPECT_EQ(d.stores.state.imports.size(), c.offered && c.chooseImport && c.accept ? 1u : 0u);
            });
    }
}

TEST(ServerCertTrust, BlockedServerIsRefusedEvenWhenTheUserStopsBlocking)
{
    const auto ns = gateway(true);
    cert_test::withPreferences(*ns,
                               [](PreferenceMgr& preferences)
                               {
                                   Decision d;
                                   // The answer changes the preference for later attempts only:
                                   // this one still ends in kDeclined, and no trust question
                                   // follows the notice.
                                   d.host.stopBlockingAnswer = true;
                                   EXPECT_EQ(d.trust.OnPeerCertVerificationError("gw", 0x10, kGatewayCert), kDeclined);
                                   EXPECT_EQ(d.host.blocked, std::vector<std::string>{"gw"});
                                   EXPECT_TRUE(d.host.warnings.empty());
                                   std::string value;
                                   // Read from the manager in the child, this shows the change in
                                   // memory; the check after withPreferences shows that it also
                                   // reached the user's file.
                                   EXPECT_EQ(preferences.getPreferenceValue(BlockUntrustedServers, value), 0);
                                   EXPECT_EQ(value, "false");
                               });
    EXPECT_NE(ns->readFile(cert_test::userFilePath(*ns)).find("<BlockUntrustedServers>false</BlockUntrustedServers>"),
              std::string::npos)
        << ns->readFile(cert_test::userFilePath(*ns));
}

TEST(ServerCertTrust, ConfirmReasonEnumsFollowTheBitOrder)
{
    // The list runs from the lowest bit up, whatever the order in the expression: 0x2 gives the
    // name mismatch before 0x10 gives untrusted. Bit 0x400 adds no entry.
    EXPECT_EQ(ServerCertTrust::GetCertConfirmReasonEnums(0x10 | 0x2 | 0x400),
              (std::list<CertConfirmReason>{CertConfirmReason_NameMismatch, CertConfirmReason_Untrusted}));
    EXPECT_TRUE(ServerCertTrust::GetCertConfirmReasonEnums(0).empty());
    // 0x3000 is two bits, 0x1000 and 0x2000, so with 0x1 three reasons come back, the lowest bit
    // first.
    EXPECT_EQ(ServerCertTrust::GetCertConfirmReasonEnums(0x3000 | 0x1),
              (std::list<CertConfirmReason>{CertConfirmReason_Other, CertConfirmReason_SignatureAlgorithm,
                                            CertConfirmReason_KeyTooShort}));
    EXPECT_EQ(ServerCertTrust::createCertConfirmEnumMap().size(), 12u);
}

} // namespace
