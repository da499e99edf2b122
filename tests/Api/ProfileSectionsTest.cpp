/*
 * Parses client-initialization fragments and checks the settings built from them: certificate
 * matching, certificate enrollment, trusted servers and preferences. Most tests wrap a fragment
 * with profileText, pass it to parseProfile and read the sections from the resulting settings,
 * while a LogCapture opened beforehand shows which values were refused. The rule splitting, policy
 * ranks and number conversion are static functions and are called without a profile. Many inputs
 * differ from an accepted word only in case, because the result then depends on whether that value
 * is compared exactly.
 */
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "Api/Config/CertificateEnrollment.h"
#include "Api/Config/CertificateMatch.h"
#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/SecureTNDServerList.h"
#include "LogCapture.h"
#include "ParsedProfile.h"

namespace
{

using profile_test::parseProfile;
using profile_test::profileText;

// EXPECT_TRUE is used because the ASSERT macros return without a value and so cannot stand in a
// function that returns a pointer. A failed look-up is recorded with its id, and the test goes on
// with the pointer as the look-up left it, null at the start.
Preference* get(const HostInitSettings& settings, PreferenceId id)
{
    Preference* preference = nullptr;
    EXPECT_TRUE(settings.getPreferenceInfo()->getPreference(id, preference)) << id;
    return preference;
}

// Each kind of criterion is condensed into one comma-separated text. The profile mixes accepted,
// misspelt and incomplete items to show which are dropped, which are kept with a message and which
// are kept silently.
TEST(CertificateMatchSection, CriterionTexts)
{
    vqc_test::LogCapture log;
    const auto parsed = parseProfile(profileText(R"(
<CertificateMatch>
  <MatchKey>Digital_Signature</MatchKey><MatchKey>digital_signature</MatchKey><MatchKey>Key_Encipherment</MatchKey>
  <ExtendedMatchKey>ClientAuth</ExtendedMatchKey><ExtendedMatchKey>Bogus</ExtendedMatchKey>
  <CustomExtendedMatchKey>1.2.3.4</CustomExtendedMatchKey><CustomExtendedMatchKey>not-an-oid</CustomExtendedMatchKey>
  <MatchOnlyCertsWithEKU>TRUE</MatchOnlyCertsWithEKU><MatchOnlyCertsWithKU>true</MatchOnlyCertsWithKU>
  <DistinguishedName>
    <DistinguishedNameDefinition Wildcard="Enabled" Operator="Equal" MatchCase="Disabled">
      <Name>CN</Name><Pattern>Gate</Pattern>
    </DistinguishedNameDefinition>
    <DistinguishedNameDefinition Operator="notequal" MatchCase="enabled" Color="red">
      <Name>XY</Name><Pattern>p</Pattern>
    </DistinguishedNameDefinition>
    <DistinguishedNameDefinition><Name>O</Name></DistinguishedNameDefinition>
  </DistinguishedName>
  <TemplateIdentifier>
    <TemplateIdentifierDefinition>1.2.3</TemplateIdentifierDefinition>
    <TemplateIdentifierDefinition Operator="Include">4.5.6</TemplateIdentifierDefinition>
    <TemplateIdentifierDefinition Operator="NotEqual"/>
  </TemplateIdentifier>
</CertificateMatch>)"));
    ASSERT_EQ(parsed.status, 0);
    const CertificateMatch* match = parsed.settings->getCertificateMatch();
    ASSERT_NE(match, nullptr);
    // Names become numbers: Digital_Signature gives 8 and Key_Encipherment gives 6. The lower-case
    // digital_signature is not recognized, so it adds no second 8.
    EXPECT_EQ(match->getFormattedMatchKey(), "8,6");
    // ClientAuth is replaced by its object identifier and Bogus is dropped. Custom keys follow in
    // their own order and are not checked, so "not-an-oid" passes through unchanged.
    EXPECT_EQ(match->getFormattedExtendedMatchKey(), "1.3.6.1.5.5.7.3.2,1.2.3.4,not-an-oid");
    // Three definitions give only two texts, because the one for O has no Pattern. The unknown
    // name XY is logged but still used.
    EXPECT_EQ(match->getFormattedDistinguishedName(), "CN*^Gate,XY!^p");
    // The operator follows the identifier: a definition without an Operator attribute ends in =,
    // and Include gives >. The third definition has an operator but no text, so it leaves no
    // trace.
    EXPECT_EQ(match->getFormattedTemplateIdentifierMatching(), "1.2.3=,4.5.6>");
    // "TRUE" leaves the EKU flag off, while "true" turns the KU flag on.
    EXPECT_FALSE(match->isMatchOnlyCertsWithEKU());
    EXPECT_TRUE(match->isMatchOnlyCertsWithKU());
    EXPECT_EQ(log.count("Unrecognized certificate match key <digital_signature> found.  Ignoring."), 1u);
    EXPECT_EQ(log.count("Unrecognized certificate extended match key <Bogus> found.  Dropping."), 1u);
    EXPECT_EQ(log.count("Unrecognized distinguished name <XY> found.  Using anyway."), 1u);
    EXPECT_EQ(log.count("Unrecognized attribute name (Color)."), 1u);
    const std::string dump = match->dump();
    // Unlike the formatted key list, the dump shows the name beside its number.
    EXPECT_NE(dump.find("\n\tDigital_Signature\t(8)"), std::string::npos);
    EXPECT_NE(dump.find("Wildcard : Enabled\tOperator : EqualMatchCase : Disabled\n\tName : CN\tPattern : Gate\n"),
              std::string::npos);
    EXPECT_NE(dump.find("\n\tTemplate Value : 4.5.6\tOperator : Include\n"), std::string::npos);
}

// A section that is present but empty still yields an object, so callers can tell it from a
// missing one only by its content. An attribute on the section element itself is logged and
// otherwise has no effect.
TEST(CertificateMatchSection, EmptySectionAndStrayAttributes)
{
    vqc_test::LogCapture log;
    const auto parsed = parseProfile(profileText("<CertificateMatch Foo=\"1\"></CertificateMatch>"));
    const CertificateMatch* match = parsed.settings->getCertificateMatch();
    ASSERT_NE(match, nullptr);
    // Joining the four texts lets one comparison prove that every one of them is empty.
    EXPECT_EQ(match->getFormattedMatchKey() + match->getFormattedExtendedMatchKey() +
                  match->getFormattedDistinguishedName() + match->getFormattedTemplateIdentifierMatching(),
              "");
    // The dump prints each heading even when nothing stands below it.
    EXPECT_EQ(match->dump(), "\nMatch Key:\nExtended Match Key:\nCustom Match Key:\nDistinguished Name Matching:"
                             "\nTemplate Identifier Matching:");
    EXPECT_EQ(log.count("Unexpected attribute (name: Foo) (value: 1) received."), 1u);
}

TEST(CertificateEnrollmentSection, ValuesAndTheirChecks)
{
    vqc_test::LogCapture log;
    const auto parsed = parseProfile(profileText(R"(
<CertificateEnrollment>
  <CertificateExpirationThreshold>30days</CertificateExpirationThreshold>
  <CertificateExpirationThreshold>181</CertificateExpirationThreshold>
  <AutomaticSCEPHost Thumbprint="x">gate/scep</AutomaticSCEPHost>
  <CAURL PromptForChallengePW="True" Thumbprint="AB12" Extra="1">http://ca</CAURL>
  <KeySize>2048</KeySize>
  <CertificateImportStore>Machine</CertificateImportStore>
  <CertificateSCEP>
    <CAURL>http://ignored</CAURL>
    <Name_CN>%USER%</Name_CN><Company_O>Corp</Company_O><Name_CN>second</Name_CN>
    <KeySize>2048</KeySize><KeySize>3072</KeySize>
    <DisplayGetCertButton>true</DisplayGetCertButton>
  </CertificateSCEP>
</CertificateEnrollment>)"));
    const CertificateEnrollment* enrollment = parsed.settings->getCertificateEnrollment();
    ASSERT_NE(enrollment, nullptr);
    // The leading digits of "30days" are taken as 30. The later 181 lies above the limit of 180,
    // so it is logged and the earlier 30 stays.
    EXPECT_EQ(enrollment->GetExpirationThreshold(), 30u);
    EXPECT_EQ(log.count("Invalid CertificateEnrollment CertificateExpirationThreshold=\"181\" specified in profile. "
                        "Value from 0 to 180 expected."),
              1u);
    EXPECT_EQ(enrollment->GetAutomaticSCEPHost(), "gate/scep");
    // The two messages tell two cases apart: AutomaticSCEPHost takes no Thumbprint, so the
    // attribute is unexpected there, while CAURL does take attributes but does not know the name
    // Extra.
    EXPECT_EQ(log.count("Unexpected attribute (name: Thumbprint) (value: x) received."), 1u);
    EXPECT_EQ(log.count("Unrecognized attribute name (Extra)."), 1u);
    // The CAURL inside CertificateSCEP must not replace the one given directly in the section.
    EXPECT_EQ(enrollment->GetCAURL(), "http://ca");
    EXPECT_EQ(enrollment->GetCAThumbprint(), "AB12");
    // "True" does not count as true, so the prompt stays off.
    EXPECT_FALSE(enrollment->GetPromptForChallengePW());
    // Machine does not take effect here: the store reads All, just as it does for an empty
    // section.
    EXPECT_EQ(enrollment->GetCertImportStore(), "All");
    EXPECT_TRUE(enrollment->HasSCEPData());
    // The part of the element name after the underscore becomes the prefix, so Name_CN with
    // "second" gives "CN=second". Repeated names are all kept in document order, and %USER% is
    // stored without being expanded.
    EXPECT_EQ(enrollment->GetDNAttrList(), (std::list<std::string>{"CN=%USER%", "O=Corp", "CN=second"}));
    EXPECT_EQ(enrollment->GetKeySize(), 2048u);
    // The refused 3072 comes after 2048 and leaves it in place.
    EXPECT_EQ(log.count("Invalid CertificateSCEP KeySize=\"3072\" specified in profile."), 1u);
    EXPECT_TRUE(enrollment->GetDisplayGetCertButton());
}

TEST(CertificateEnrollmentSection, EmptySectionKeepsDefaults)
{
    const auto parsed = parseProfile(profileText("<CertificateEnrollment/>"));
    const CertificateEnrollment* enrollment = parsed.settings->getCertificateEnrollment();
    ASSERT_NE(enrollment, nullptr);
    EXPECT_EQ(enrollment->GetExpirationThreshold(), 0u);
    // The key size answers with a default of 1024 even though HasSCEPData reports that no SCEP
    // values were given.
    EXPECT_EQ(enrollment->GetKeySize(), 1024u);
    EXPECT_EQ(enrollment->GetCertImportStore(), "All");
    EXPECT_FALSE(enrollment->HasSCEPData());
    EXPECT_FALSE(enrollment->GetDisplayGetCertButton() || enrollment->GetCertAccessControl());
}

// A rule has the form server!port!hash. The server is required, while a missing or unusable port
// is replaced by 443 and the hash is returned in lower case.
TEST(TrustedServerList, RulesSplitIntoServerPortAndHash)
{
    struct Case
    {
        const char* rule;
        bool ok;
        const char* server;
        unsigned short port;
        const char* hash;
    };
    // An empty port and 70000, which does not fit an unsigned short, both become 443. With fewer
    // marks the parts overlap: "gw" serves as server and hash alike, and in "gw!99" the 99 is both
    // port and hash. A rule with nothing before the first mark fails, as does an empty one.
    const Case cases[] = {
        {"gw!8443!AB12", true, "gw", 8443, "ab12"},
        {"gw!!AB12", true, "gw", 443, "ab12"},
        {"gw!70000!AB12", true, "gw", 443, "ab12"},
        {"gw", true, "gw", 443, "gw"},
        {"gw!99", true, "gw", 99, "99"},
        {"!443!AB12", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rule);
        std::string server;
        unsigned short port = 0;
        std::string hash;
        ASSERT_EQ(SecureTNDServerList::getTrustedServerDetails(c.rule, server, port, hash), c.ok);
        // The outputs are compared only after success, so the last three columns of the failing
        // rows do not matter.
        if (c.ok)
        {
            EXPECT_EQ(server, c.server);
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(hash, c.hash);
        }
    }
}

// One profile covers values, flags and order together, because the place of a preference in the
// final list depends on the elements around it.
TEST(ClientInitialization, PreferencesAttributesAndOrder)
{
    vqc_test::LogCapture log;
    const auto parsed = parseProfile(profileText(R"(
<CertificatePinning>true</CertificatePinning>
<AutoConnectOnStart UserControllable="true">true</AutoConnectOnStart>
<LinuxLogonEnforcement UserControllable="true">SingleLogon</LinuxLogonEnforcement>
<ServiceDisable>TRUE</ServiceDisable>
<ProxySettings UserControllable="true">Override<PublicProxyServerAddress UserControllable="true">proxy:8080</PublicProxyServerAddress></ProxySettings>
<PPPExclusion UserControllable="false">Automatic<PPPExclusionServerIP UserControllable="true">10.1.1.1</PPPExclusionServerIP></PPPExclusion>
<BackupServerList><HostAddress>b1</HostAddress><HostAddress>b2</HostAddress></BackupServerList>
<CertificatePinList><Pin>P1</Pin><Pin>P2</Pin></CertificatePinList>
<LoadBalancingServerList><HostAddress>one</HostAddress><HostAddress>two</HostAddress></LoadBalancingServerList>
<Unknown Attr="1">x</Unknown>
<AutomaticVPNPolicy>true<TrustedNetworkPolicy>Pause</TrustedNetworkPolicy><UntrustedNetworkPolicy>Connect</UntrustedNetworkPolicy>
<TrustedHttpsServerList><TrustedHttpsServer><Address>a</Address><Port>443</Port><CertificateHash>1F2E</CertificateHash></TrustedHttpsServer></TrustedHttpsServerList>
</AutomaticVPNPolicy>)"));
    ASSERT_EQ(parsed.status, 0);
    const HostInitSettings& settings = *parsed.settings;

    const Preference* autoConnect = get(settings, AutoConnectOnStart);
    EXPECT_EQ(autoConnect->getPreferenceValue(), "true");
    EXPECT_TRUE(autoConnect->getPreferenceAttribute(Available));
    EXPECT_TRUE(autoConnect->getPreferenceAttribute(UserControllable));
    // The profile asks for user control, but this preference does not allow it: the request is
    // logged and the flag stays off.
    EXPECT_FALSE(get(settings, LinuxLogonEnforcement)->getPreferenceAttribute(UserControllable));
    EXPECT_EQ(log.count("Attempt to allow user control on LinuxLogonEnforcement"), 1u);
    // "TRUE" is not a word this check box accepts, so the value is refused and the preference
    // stays off.
    EXPECT_FALSE(settings.isEnabled(ServiceDisable));
    EXPECT_EQ(log.count("Unable to set value \"TRUE\" for preference \"ServiceDisable\""), 1u);
    EXPECT_EQ(get(settings, PublicProxyServerAddress)->getPreferenceValue(), "proxy:8080");
    EXPECT_TRUE(get(settings, ProxySettings)->getPreferenceAttribute(UserControllable));
    // The parent PPPExclusion says UserControllable="false", so the "true" on its child is refused
    // and logged.
    EXPECT_FALSE(get(settings, PPPExclusionServerIP)->getPreferenceAttribute(UserControllable));
    EXPECT_EQ(log.count("Child preference PPPExclusionServerIP cannot be User Controllable"), 1u);

    EXPECT_EQ(settings.getBackupServerList(), (std::list<std::string>{"b1", "b2"}));
    EXPECT_EQ(settings.getCertificatePinList(), (std::list<std::string>{"P1", "P2"}));
    // Names that are no preference here go to a name/value list holding one value for each name.
    // The second address therefore replaces the first, whereas the backup servers and pins above
    // are collected.
    EXPECT_EQ(settings.getAttributeValue("LoadBalancingServerList"), "two");
    EXPECT_EQ(settings.getAttributeValue("Unknown"), "x");
    EXPECT_EQ(log.count("Invalid preference ID or not handling attributes for element Unknown"), 1u);

    // Without trusted DNS rules the policy is hidden, though HTTPS servers are listed.
    EXPECT_FALSE(get(settings, AutomaticVPNPolicy)->getPreferenceAttribute(Available));
    EXPECT_EQ(log.count("Hiding AutomaticVpnPolicy Preference because no valid TND rules are configured."), 1u);
    EXPECT_TRUE(settings.isEnabledSecureTND());
    // Address, port and hash are joined with exclamation marks, the form that
    // getTrustedServerDetails takes apart again.
    EXPECT_EQ(get(settings, TrustedHttpsServerList)->getPreferenceValue(), "a!443!1F2E");

    // Named top-level preferences come first, in the order their elements end.
    std::list<unsigned> order;
    for (const Preference* preference : settings.getPreferenceInfo()->getListPreferences())
    {
        order.push_back(preference->getPreferenceId());
    }
    // These are PreferenceId values in the order CertificatePinning, AutoConnectOnStart,
    // LinuxLogonEnforcement, ServiceDisable, ProxySettings, PPPExclusion, AutomaticVPNPolicy.
    // ServiceDisable keeps its place although its value was refused, and nested children take
    // none.
    const std::list<unsigned> expectedStart = {62, 6, 18, 0, 20, 22, 24};
    EXPECT_EQ(std::list<unsigned>(order.begin(), std::next(order.begin(), 7)), expectedStart);
    // The top-level preferences the profile does not name follow the seven, so naming some changes
    // the order but drops none.
    EXPECT_EQ(order.size(), 22u);
}

TEST(ClientInitialization, MobilePolicyFeedsTheDeviceLockOnce)
{
    vqc_test::LogCapture log;
    const auto parsed = parseProfile(profileText(R"(
<MobilePolicy><DeviceLockRequired MaximumTimeoutMinutes="5" MinimumPasswordLength="8" PasswordComplexity="pin"/></MobilePolicy>
<DeviceLockRequired MaximumTimeoutMinutes="9">true</DeviceLockRequired>
<TrustedHttpsServerList><TrustedHttpsServer>text<Address>a</Address></TrustedHttpsServer></TrustedHttpsServerList>
<TrustedHttpsServerList><TrustedHttpsServer><Address>b</Address></TrustedHttpsServer></TrustedHttpsServerList>)"));
    ASSERT_EQ(parsed.status, 0);
    // The device-lock preferences are not valid here: their values land in the name/value list.
    EXPECT_EQ(parsed.settings->getAttributeValue("DeviceLockRequired"), "true");
    // Two DeviceLockRequired elements carry this attribute, but only one of them is reported.
    EXPECT_EQ(log.count("Unrecognized XML attribute received=\"MaximumTimeoutMinutes\""), 1u);
    EXPECT_EQ(log.count("TrustedHttpsServerList being defined a second time."), 1u);
    // A server with only an address still gets both marks, as in "a!!". The second list is logged
    // as a repeat, yet its server b is added behind a and does not replace it.
    EXPECT_EQ(get(*parsed.settings, TrustedHttpsServerList)->getPreferenceValue(), "a!!,!!,b!!");
}

TEST(ClientInitialization, PolicyRanksAndNumbers)
{
    vqc_test::LogCapture log;
    EXPECT_EQ(HostInitSettings::getTNDPRL("Connect"), 0u);
    EXPECT_EQ(HostInitSettings::getTNDPRL("DoNothing"), 3u);
    // An empty policy ranks 4, like an unknown one, but without a message. The zero count has to
    // be checked before the next call, because the log keeps growing.
    EXPECT_EQ(HostInitSettings::getTNDPRL(""), 4u);
    EXPECT_EQ(log.count("Undefined TND Policy"), 0u);
    // Policy names are compared with their case, so "connect" does not get the rank 0 of
    // "Connect".
    EXPECT_EQ(HostInitSettings::getTNDPRL("connect"), 4u);
    EXPECT_EQ(log.count("Undefined TND Policy setting value connect"), 1u);
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // 42x" gives 42 without a message.
    EXPECT_EQ(HostInitSettings::tstringToInt(" 42x"), 42u);
    EXPECT_EQ(HostInitSettings::tstringToInt("-3"), 0u);
    EXPECT_EQ(HostInitSettings::tstringToInt("abc"), 0u);
    // Only "-3" and "abc" are logged. Both return 0, so the message is what tells a failed
    // conversion from a real zero.
    EXPECT_EQ(log.count("Expected unsigned numerical value, unexpected value found"), 2u);
}

} // namespace
