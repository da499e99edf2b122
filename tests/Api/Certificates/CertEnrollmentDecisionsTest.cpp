// The enrollment questions over a profile's CertificateEnrollment settings: the
// expiry warning at its threshold, automatic enrollment for the host being
// connected, and the get-certificate offer in the prompt.
#include "Api/Certificates/CertEnrollmentDecisions.h"

#include <gtest/gtest.h>

#include "Api/Certificates/CertObj.h"
#include "Api/Config/UserPreferences.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "CertFakes.h"
#include "PreferenceFixture.h"

namespace
{
using cert_test::FakeCertificate;
using cert_test::FakeDecisionHost;

const std::string kScep = "<CertificateSCEP><Name_CN>%USER%</Name_CN>"
                          "<DisplayGetCertButton>true</DisplayGetCertButton></CertificateSCEP>";

// The threshold is written even when it is 0, while the automatic host and the SCEP block appear
// only when asked for. So enrollment(0, false) gives settings that exist but hold no SCEP data,
// which differs from passing no settings at all.
std::string enrollment(unsigned threshold, bool scep, const std::string& automaticHost = "")
{
    return "<CertificateEnrollment><CertificateExpirationThreshold>" + std::to_string(threshold) +
           "</CertificateExpirationThreshold>" +
           (automaticHost.empty() ? "" : "<AutomaticSCEPHost>" + automaticHost + "</AutomaticSCEPHost>") +
           (scep ? kScep : "") + "</CertificateEnrollment>";
}

// Each call builds its own namespace and profile, so the cases of a table cannot influence one
// another. The body runs inside the callback, while the preferences are loaded, and gets a host
// already holding the profile manager and the user's preferences.
void inProfile(const std::string& clientInitialization, const std::string& hostEntries,
               const std::function<void(FakeDecisionHost&)>& body)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(cert_test::kProfileDir + "corp.xml", cert_test::profileXml(clientInitialization, hostEntries));
    cert_test::withPreferences(
        ns,
        [&](PreferenceMgr& preferences)
        {
            FakeDecisionHost host;
            // A failed assertion here leaves only this lambda: the body is skipped and the failure
            // is recorded against the current case.
            ASSERT_EQ(preferences.getProfileMgr(host.profiles), 0);
            ASSERT_EQ(preferences.getParsedPreferenceFile(PreferenceScopeUser, host.userPreferences), 0);
            body(host);
        });
}

TEST(CertEnrollmentDecisions, ExpiryWarningAtTheThreshold)
{
    struct Case
    {
        const char* name;
        unsigned threshold;
        bool scep;
        long daysLeft; // below 0: expired
        // Empty means that no notice at all may be given.
        std::string warning;
    };
    // A warning is due when the days left do not exceed the threshold, the certificate has not
    // expired and enrollment would not renew it. Thus 12 days warn at thresholds 30 and 12 but not
    // at 10, where the limit is not yet reached.
    const Case cases[] = {
        {"12 days under a 30-day threshold", 30, false, 12, "Your VPN client certificate will expire in 12 days."},
        {"renewed by enrollment: silent", 30, true, 12, ""},
        {"above the threshold", 10, false, 12, ""},
        {"exactly at the threshold", 12, false, 12, "Your VPN client certificate will expire in 12 days."},
        {"already expired", 30, false, -1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        inProfile(enrollment(c.threshold, c.scep), "",
                  [&](FakeDecisionHost& host)
                  {
                      const std::time_t now = std::time(nullptr);
                      // The expired certificate was valid for about 25 hours (90000 seconds) and
                      // ended one second ago, so it lies just past the boundary. The smart pointer
                      // owns the certificate and is declared before cert, so it outlives the
                      // object built on it.
                      std::unique_ptr<FakeCertificate> store(
                          c.daysLeft >= 0 ? FakeCertificate::valid("client", CERT_STORE_FILE_USER, c.daysLeft)
                                          : new FakeCertificate("client", CERT_STORE_FILE_USER, now - 90000, now - 1));
                      CertObj cert(store.get(), CertType_Thumbprint, false);
                      ConnectIfcData data;
                      CertEnrollmentDecisions decisions(host, data, false);
                      decisions.warnClientCertExpiry(&cert);
                      if (c.warning.empty())
                      {
                          EXPECT_TRUE(host.notices.empty());
                      }
                      else
                      {
                          ASSERT_EQ(host.notices.size(), 1u);
                          EXPECT_EQ(host.notices[0].first, c.warning);
                          EXPECT_EQ(host.notices[0].second, MsgType_Error);
                      }
                      // The next question takes no certificate argument, so the requested
                      // certificate is first put into the attempt data.
                      data.setClientCertRequested(true);
                      data.setClientAuthCert(&cert, cert.getClientCertificate());
                      // Enrollment settings play no part in this answer: the row that stays silent
                      // because of enrollment still expects true, as 30 >= 12. The sign is tested
                      // before the cast, so an expired certificate never has its -1 turned into a
                      // large unsigned number.
                      EXPECT_EQ(decisions.displayGetCertFromExpirationThreshold(),
                                c.daysLeft >= 0 && c.threshold >= static_cast<unsigned>(c.daysLeft));
                  });
    }
}

TEST(CertEnrollmentDecisions, AutomaticEnrollmentForTheConnectHost)
{
    // The automatic host is the entry's address and group joined by a slash, written in a
    // different case from both, so a case-sensitive comparison would fail the first row.
    const std::string entry = "<HostEntry><HostName>Scep</HostName><HostAddress>scep.corp.example</HostAddress>"
                              "<UserGroup>Staff</UserGroup>"
                              "<AutomaticSCEPHost>SCEP.corp.example/staff</AutomaticSCEPHost></HostEntry>";
    struct Case
    {
        const char* name;
        bool certAuthFailed;
        std::uint32_t modes;
        bool enroll;
    };
    const Case cases[] = {
        {"address and group match, ignoring case", true, 0, true},
        {"certificate authentication did not fail", false, 0, false},
        {"management tunnel", true, OM_MANAGEMENT_TUNNEL, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The profile's general settings name no automatic host, so a match can come only from the
        // host entry.
        inProfile(enrollment(0, true), entry,
                  [&](FakeDecisionHost& host)
                  {
                      // The host is given by its entry name and not by its address, so the entry
                      // has to be looked up to find the address and group.
                      host.connectHost = "Scep";
                      host.modes = c.modes;
                      // A marker value: enrolling is expected to clear the default group, and
                      // declining must leave it as it was.
                      host.userPreferences->setDefaultGroup("Guests");
                      ConnectIfcData data;
                      CertEnrollmentDecisions decisions(host, data, c.certAuthFailed);
                      // Only the first row has failed authentication and no operating mode, so it
                      // alone needs enrollment.
                      EXPECT_EQ(decisions.needsCertEnrollment(), c.certAuthFailed && c.modes == 0);
                      EXPECT_EQ(decisions.ShouldAutoSCEPEnroll(true), c.enroll);
                      EXPECT_EQ(host.userPreferences->getDefaultGroup(), c.enroll ? "" : "Guests");
                  });
    }
}

TEST(CertEnrollmentDecisions, GetCertificateOfferInThePrompt)
{
    struct Case
    {
        const char* name;
        std::string settings;
        bool offered;
    };
    // The last two rows differ in whether enrollment settings exist at all; neither may lead to an
    // offer.
    const Case cases[] = {
        {"SCEP data with the button", enrollment(0, true), true},
        {"no SCEP data", enrollment(0, false), false},
        {"no enrollment settings", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        inProfile(c.settings, "",
                  [&](FakeDecisionHost& host)
                  {
                      ConnectIfcData data;
                      // Supplies the address in every row, so a missing offer is due to the
                      // profile's settings and not to a lack of an address.
                      data.setEnrollmentCAHref("https://ca.example/");
                      ConnectPromptInfo prompt("Connect");
                      CertEnrollmentDecisions(host, data, true).updateConnectPromptForManualSCEP("Corp", prompt);
                      EXPECT_EQ(prompt.hasEnrollmentCA(), c.offered);
                      // The offer moves the address from the attempt data to the prompt, so after
                      // the call exactly one of the two holds it.
                      EXPECT_EQ(data.hasEnrollmentCAHref(), !c.offered);
                  });
    }
}

} // namespace
