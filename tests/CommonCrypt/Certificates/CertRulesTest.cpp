// Name matching and the profile certificate-match rules (distinguished names,
// key usage, extended key usage, certificate templates).

#include <gtest/gtest.h>

#include "Api/Config/CertificateMatch.h"
#include "Api/Config/DistinguishedName.h"
#include "Api/Config/TemplateIdentifier.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "CommonCrypt/Certificates/CSubjectAltName.h"
#include "CommonCrypt/Certificates/CVerifyDistName.h"
#include "CommonCrypt/Certificates/CVerifyExtKeyUsage.h"
#include "CommonCrypt/Certificates/CVerifyKeyUsage.h"
#include "CommonCrypt/Certificates/CVerifyServerName.h"
#include "CommonCrypt/Certificates/CVerifyTemplateIdentifier.h"
#include "SelfSignedCert.h"
#include "StatusCodes.h"

using vqc_test::makeSelfSigned;

namespace
{
constexpr long kNameFailed = CERTIFICATE_ERROR_VERIFY_NAME_FAILED;

// One row: the server name asked for, the certificate's DNS, IP and common names, and the status
// the check must return.
struct NameCase
{
    const char* server;
    std::list<std::string> dns;
    std::list<std::string> ips;
    std::list<std::string> cns;
    long expected;
};

class ServerNameTable : public testing::TestWithParam<NameCase>
{
};

// Fills the alternative names by hand, so the matching rules are tested without building or
// parsing a certificate.
TEST_P(ServerNameTable, MatchesAsExpected)
{
    const NameCase& c = GetParam();
    CSubjectAltName san;
    san.m_dnsNames = c.dns;
    san.m_ipAddresses = c.ips;
    EXPECT_EQ(CVerifyServerName::VerifyCertName(c.server, san, c.cns), c.expected) << c.server;
}

// Letter case is ignored on both sides. A star may follow a fixed prefix, so "gw*" covers "gw1",
// but "g*w" with text after the star does not match "gxw". The star has to be in the left-most
// label, and "*.example", with a single label after it, matches nothing here. An empty server name
// is a bad parameter, not a failed match.
INSTANTIATE_TEST_SUITE_P(
    Names, ServerNameTable,
    testing::Values(NameCase{"gw.corp.example", {"gw.corp.example"}, {}, {}, 0},
                    NameCase{"gw.corp.example", {"GW.Corp.EXAMPLE"}, {}, {}, 0},
                    NameCase{"GW.CORP.EXAMPLE", {"gw.corp.example"}, {}, {}, 0},
                    NameCase{"gw.corp.example", {"vpn.corp.example"}, {}, {}, kNameFailed},
                    // A wildcard covers exactly one whole left-most label.
                    NameCase{"a.corp.example", {"*.corp.example"}, {}, {}, 0},
                    NameCase{"a.b.corp.example", {"*.corp.example"}, {}, {}, kNameFailed},
                    NameCase{"corp.example", {"*.corp.example"}, {}, {}, kNameFailed},
                    NameCase{"gw1.corp.example", {"gw*.corp.example"}, {}, {}, 0},
                    NameCase{"vpn.corp.example", {"gw*.corp.example"}, {}, {}, kNameFailed},
                    NameCase{"a.example", {"*.example"}, {}, {}, kNameFailed},
                    NameCase{"gxw.corp.example", {"g*w.corp.example"}, {}, {}, kNameFailed},
                    NameCase{"gw.a.example", {"gw.*.example"}, {}, {}, kNameFailed},
                    // Addresses: only IP entries, compared as text; a wildcard never matches one.
                    NameCase{"10.1.2.3", {}, {"10.1.2.3"}, {}, 0},
                    NameCase{"10.1.2.3", {"*.1.2.3"}, {}, {}, kNameFailed},
                    NameCase{"10.1.2.4", {}, {"10.1.2.3"}, {}, kNameFailed},
                    NameCase{"2001:DB8:0:0:0:0:0:1", {}, {"2001:DB8:0:0:0:0:0:1"}, {}, 0},
                    NameCase{"gw.corp.example", {}, {"10.1.2.3"}, {"gw.corp.example"}, kNameFailed},
                    // Common names count only without DNS and IP entries.
                    NameCase{"gw.corp.example", {}, {}, {"gw.corp.example"}, 0},
                    NameCase{"gw.corp.example", {"other.example"}, {}, {"gw.corp.example"}, kNameFailed},
                    NameCase{"", {"gw.corp.example"}, {}, {}, CERTIFICATE_ERROR_BAD_PARAMETER}));

// The same common name gives opposite results: a DNS entry shuts it out, while an alternative name
// holding only an e-mail address leaves it in use, since only DNS and IP entries count.
TEST(ServerName, CertificateNameCheckIgnoresCommonNameWhenDnsNamesExist)
{
    auto withDns = makeSelfSigned("/CN=gw.corp.example", "-addext 'subjectAltName=DNS:other.example'");
    auto emailOnly = makeSelfSigned("/CN=gw.corp.example", "-addext 'subjectAltName=email:a@corp.example'");
    EXPECT_EQ(COpenSSLCertUtils::VerifyCertName(withDns.get(), "gw.corp.example"), kNameFailed);
    EXPECT_EQ(COpenSSLCertUtils::VerifyCertName(emailOnly.get(), "gw.corp.example"), 0);
}

// A rule text and the status it must give, shared by the key usage and distinguished name tables.
struct RuleCase
{
    const char* rule;
    long expected;
};

class KeyUsageTable : public testing::TestWithParam<std::pair<RuleCase, unsigned long>>
{
};

TEST_P(KeyUsageTable, ChecksBits)
{
    const auto& [c, bits] = GetParam();
    EXPECT_EQ(CVerifyKeyUsage::Verify(c.rule, bits), c.expected) << c.rule << " / " << bits;
}

// A number n from 1 to 8 stands for bit n-1: 8 is 0x80 and 6 is 0x20, so "8,6" needs 0xA0 and
// fails on 0x80 alone. 0 stands for 0x8000, the decipherOnly bit, which is why 0x8080 passes and
// 0x80 does not. The numbers 9 and 10 fail even with the low eight bits set, and so does a
// trailing comma. No usage bits at all is reported as not found, and an empty rule as a bad
// parameter.
INSTANTIATE_TEST_SUITE_P(KeyUsage, KeyUsageTable,
                         testing::Values(std::pair{RuleCase{"8,6", 0}, 0xA0UL},
                                         std::pair{RuleCase{"8,6", CERTIFICATE_ERROR_VERIFY_KEYUSAGE_FAILED}, 0x80UL},
                                         std::pair{RuleCase{"0", 0}, 0x8080UL},
                                         std::pair{RuleCase{"0", CERTIFICATE_ERROR_VERIFY_KEYUSAGE_FAILED}, 0x80UL},
                                         std::pair{RuleCase{"9", CERTIFICATE_ERROR_VERIFY_KEYUSAGE_FAILED}, 0xFFUL},
                                         std::pair{RuleCase{"10", CERTIFICATE_ERROR_VERIFY_KEYUSAGE_FAILED}, 0xFFUL},
                                         std::pair{RuleCase{"8,", CERTIFICATE_ERROR_VERIFY_KEYUSAGE_FAILED}, 0xFFUL},
                                         std::pair{RuleCase{"8", CERTIFICATE_ERROR_VERIFY_KEYUSAGE_NOT_FOUND}, 0UL},
                                         std::pair{RuleCase{"", CERTIFICATE_ERROR_BAD_PARAMETER}, 0x80UL}));

TEST(ExtKeyUsage, AllOrOne)
{
    // The OID of serverAuth. Rules may give a usage by name or by OID, while the certificate's
    // list holds OIDs.
    const std::list<std::string> serverOnly = {"1.3.6.1.5.5.7.3.1"};
    // Verify wants the whole list, so the absent clientAuth fails it; VerifyMatchOne is content
    // with serverAuth alone.
    EXPECT_EQ(CVerifyExtKeyUsage::Verify("serverAuth,clientAuth", serverOnly),
              CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_FAILED);
    EXPECT_EQ(CVerifyExtKeyUsage::VerifyMatchOne("serverAuth,clientAuth", serverOnly), 0);
    EXPECT_EQ(CVerifyExtKeyUsage::Verify("1.3.6.1.5.5.7.3.1", serverOnly), 0);
    // Names are case-sensitive: an unknown name adds nothing to require.
    EXPECT_EQ(CVerifyExtKeyUsage::Verify("ServerAuth", serverOnly), 0);
    // The same unknown name fails here, because it leaves nothing that could be the one match.
    EXPECT_EQ(CVerifyExtKeyUsage::VerifyMatchOne("ServerAuth", serverOnly),
              CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_FAILED);
    // A certificate without extended key usages gets its own status, distinct from one whose
    // usages do not fit.
    EXPECT_EQ(CVerifyExtKeyUsage::Verify("serverAuth", {}), CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_NOT_FOUND);
}

// Runs the rules against one certificate made once for the suite, since the rows only read it.
class DistNameTable : public testing::TestWithParam<RuleCase>
{
protected:
    static void SetUpTestSuite()
    {
        // release() takes the certificate out of its smart pointer, so the suite owns it from here
        // until TearDownTestSuite frees it.
        sm_cert = makeSelfSigned("/C=US/O=Acme Inc/OU=Engineering/OU=Labs/CN=alice").release();
    }
    static void TearDownTestSuite() { X509_free(sm_cert); }
    static X509* sm_cert;
};
X509* DistNameTable::sm_cert = nullptr;

// The certificate is self-signed, so its issuer equals its subject, and the ISSUER- rows can
// expect the same values.
TEST_P(DistNameTable, ChecksSubjectAndIssuer)
{
    EXPECT_EQ(CVerifyDistName::Verify(GetParam().rule, sm_cert), GetParam().expected) << GetParam().rule;
}

constexpr long kDnFailed = CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED;
// "=" compares exactly and "!" demands a difference; "^" ignores case, and "*" looks for the text
// anywhere, so "O*cme" fits "Acme Inc". A value without an attribute is an alternative to the one
// before it: "CN=bob,alice" accepts alice. Criteria with their own attribute must hold together,
// so "CN=alice,O=Other" fails. "OU!Labs" fails although the other OU differs, while "DC!anything"
// passes because the subject has no DC. Attribute names ignore case, but a leading space or a
// trailing comma fails the rule.
INSTANTIATE_TEST_SUITE_P(Rules, DistNameTable,
                         testing::Values(RuleCase{"CN=alice", 0}, RuleCase{"CN=Alice", kDnFailed},
                                         RuleCase{"CN=^ALICE", 0}, RuleCase{"cn=alice", 0}, RuleCase{"CN=bob,alice", 0},
                                         RuleCase{"CN=alice,O=Acme Inc", 0}, RuleCase{"CN=alice,O=Other", kDnFailed},
                                         RuleCase{"OU!Sales", 0}, RuleCase{"OU!Labs", kDnFailed},
                                         RuleCase{"DC!anything", 0}, RuleCase{"O*cme", 0},
                                         RuleCase{"O!*cme", kDnFailed}, RuleCase{"ISSUER-CN=alice", 0},
                                         RuleCase{"ISSUER-O=Other", kDnFailed}, RuleCase{" CN=alice", kDnFailed},
                                         RuleCase{"CN=alice,", kDnFailed}, RuleCase{"", kDnFailed},
                                         RuleCase{"alice", CERTIFICATE_ERROR_NULL_POINTER}, RuleCase{"XX=1", kDnFailed},
                                         RuleCase{"CN=", CERTIFICATE_ERROR_BAD_PARAMETER}));

TEST(TemplateIdentifier, NameAndInformationExtensions)
{
    // BMPString "User" as the template name; a template-information sequence whose OID is 1.3.6.1.4.1.311.21.8.1.2.
    auto named = makeSelfSigned("/CN=t", "-addext '1.3.6.1.4.1.311.20.2=ASN1:BMPSTRING:User'");
    // The third argument supplies an OpenSSL configuration, because ASN1:SEQUENCE:ti takes the
    // fields of the sequence from a section named ti.
    auto informed = makeSelfSigned("/CN=t", "-addext '1.3.6.1.4.1.311.21.7=ASN1:SEQUENCE:ti'",
                                   "[req]\ndistinguished_name=d\n[d]\n[ti]\noid=OID:1.3.6.1.4.1.311.21.8.1.2\n"
                                   "major=INT:100\n");
    auto plain = makeSelfSigned("/CN=t");
    // Template checks answer with tunnel scope status codes, not with the certificate codes that
    // the other rules use.
    constexpr long kFailed = TUNNELSCOPESTATUS_ERROR_TUNNEL_SCOPE_UNDEFINED;
    // In a template filter the operator follows the value. ">" looks for the text anywhere:
    // "311.21.8>" is found inside the longer OID. "User=,Machine=" sets two criteria that must
    // both hold, while "Machine=,User" offers User as an alternative. A trailing comma is accepted
    // here, unlike in a distinguished name rule, but an empty item in the middle is an error.
    // "User!" passes for a certificate without a template. The raw pointers borrow from the three
    // certificates above, which must outlive the table.
    const struct
    {
        X509* cert;
        const char* filter;
        long expected;
    } cases[] = {
        {named.get(), "User=", 0},
        {named.get(), "user=", kFailed},
        {named.get(), "User!", kFailed},
        {named.get(), "Us>", 0},
        {named.get(), "User=,Machine=", kFailed},
        {named.get(), "Machine=,User", 0},
        {named.get(), "User=,", 0},
        {informed.get(), "1.3.6.1.4.1.311.21.8.1.2=", 0},
        {informed.get(), "311.21.8>", 0},
        {plain.get(), "User=", kFailed},
        {plain.get(), "User!", 0},
        {plain.get(), "", TUNNELSCOPESTATUS_ERROR_BAD_PARAMETER},
        {plain.get(), "User=,,Machine=", TUNNELSCOPESTATUS_ERROR_TUNNEL_SCOPE_DEFINED},
        {plain.get(), "User", TUNNELSCOPESTATUS_ERROR_NULL_POINTER},
        {plain.get(), "=", TUNNELSCOPESTATUS_ERROR_BAD_PARAMETER},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CVerifyTemplateIdentifier::Verify(c.filter, c.cert), c.expected) << c.filter;
    }
}

// The criteria texts a profile's CertificateMatch section produces are read by the rules.
TEST(ProfileCertificateMatch, CriteriaFromProfileMatchTheCertificate)
{
    CertificateMatch match;
    // Feeds one element the way a parser would, first its name and then its text. Attributes go to
    // the element opened last, so they are set before the definition's child elements.
    auto element = [&match](const std::string& name, const std::string& value)
    {
        match.setActiveElement(name);
        match.setActiveElementValue(value);
    };
    match.setActiveElement(DistinguishedName::DistinguishedNm);
    match.setActiveElement(DistinguishedName::DistinguishedNmDef);
    // First definition: CN equals "ALICE" with case ignored, so the certificate's "alice" fits.
    match.setAttribute(DistinguishedName::Oper, DistinguishedName::Equal);
    match.setAttribute(DistinguishedName::Wildcard, DistinguishedName::Disabled);
    match.setAttribute(DistinguishedName::MatchCase, DistinguishedName::Disabled);
    element(DistinguishedName::DefinitionName, "CN");
    element(DistinguishedName::DefinitionPattern, "ALICE");
    // Opening the element again starts a second definition: O must not contain "Evil", with case
    // respected. The enclosing element is closed only after both.
    match.setActiveElement(DistinguishedName::DistinguishedNmDef);
    match.setAttribute(DistinguishedName::Oper, DistinguishedName::NotEqual);
    match.setAttribute(DistinguishedName::Wildcard, DistinguishedName::Enabled);
    match.setAttribute(DistinguishedName::MatchCase, DistinguishedName::Enabled);
    element(DistinguishedName::DefinitionName, "O");
    element(DistinguishedName::DefinitionPattern, "Evil");
    match.setEndElement(DistinguishedName::DistinguishedNm);
    element(CertificateMatch::MatchKey, "Digital_Signature");
    element(CertificateMatch::ExtendedMatchKey, "ClientAuth");

    auto cert = makeSelfSigned("/O=Acme/CN=alice", "-addext 'keyUsage=digitalSignature' "
                                                   "-addext 'extendedKeyUsage=clientAuth'");
    // The formatted texts go straight into the rules, so a change to the syntax on either side
    // breaks this test.
    const std::string dn = match.getFormattedDistinguishedName();
    EXPECT_EQ(CVerifyDistName::Verify(dn.c_str(), cert.get()), 0) << dn;
    EXPECT_EQ(COpenSSLCertUtils::VerifyKeyUsage(cert.get(), match.getFormattedMatchKey()), 0)
        << match.getFormattedMatchKey();
    EXPECT_EQ(COpenSSLCertUtils::VerifyExtKeyUsage(cert.get(), match.getFormattedExtendedMatchKey(), true), 0)
        << match.getFormattedExtendedMatchKey();

    // CN still fits, so the failure comes from O alone. "Evil Corp" is not equal to "Evil" but
    // contains it, which shows that the wildcard setting reached the rule.
    auto evil = makeSelfSigned("/O=Evil Corp/CN=alice");
    EXPECT_EQ(CVerifyDistName::Verify(dn.c_str(), evil.get()), CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED);
}
} // namespace
