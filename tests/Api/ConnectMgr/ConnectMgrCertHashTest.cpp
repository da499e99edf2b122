// After login the gateway names the client certificate it accepted: its hash
// becomes the remembered thumbprint, and a gateway that names none leaves the
// attempt without a client certificate (no expiry warning, no certificate in
// the start parameters).

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Api/Certificates/CertObj.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "CertFakes.h"
#include "ConnectMgrFixture.h"
#include "PreferenceFixture.h"
#include "PrivateNamespace.h"

namespace
{
using cert_test::FakeCertificate;

// Each case gives the attempt a gateway configuration, as XML through completeWithConfig or as a
// cookie string, then calls rememberAuthenticatedClientCert and checks the stored thumbprint and
// the attempt's two certificate pointers. The fixture sets a certificate beforehand, so null
// pointers afterwards show that the call removed it. An empty expected hash therefore means two
// things: both pointers are null and the earlier thumbprint is unchanged.
struct HashCase
{
    const char* name;
    const char* config;       // the aggregate-authentication configuration, or null
    const char* configCookie; // the configuration cookie otherwise
    const char* expectedHash; // empty: the certificate is dropped
};

class CertHash : public ConnectMgrFixture<>, public testing::WithParamInterface<HashCase>
{
protected:
    void SetUp() override
    {
        ConnectMgrFixture::SetUp();
        data().setClientAuthCert(&m_cert, m_certificate.get());
    }

    // Must stay declared before m_cert, whose initializer takes this pointer; members are built in
    // declaration order and destroyed in reverse.
    std::unique_ptr<FakeCertificate> m_certificate{FakeCertificate::valid("mine", CERT_STORE_FILE_USER)};
    CertObj m_cert{m_certificate.get(), CertType_Thumbprint, false};
};

TEST_P(CertHash, AnnouncedHashIsRememberedOrTheCertificateDropped)
{
    const HashCase& c = GetParam();
    // A null config selects the cookie. configCookie is null in the XML cases, so it may be read
    // only in the other branch.
    if (c.config != nullptr)
    {
        completeWithConfig(c.config);
    }
    else
    {
        data().setConfigCookie(c.configCookie);
    }
    // A private namespace, where the preference files are the test's own.
    vqc_test::PrivateNamespace ns;
    ns.writeFile(cert_test::kProfileDir + "corp.xml", cert_test::profileXml(""));
    cert_test::withPreferences(ns,
                               [this, &c](PreferenceMgr&)
                               {
                                   std::shared_ptr<UserPreferences> user = m_mgr->getUserPreferences();
                                   // Returns from the lambda alone, before the null pointer would
                                   // be used below.
                                   ASSERT_NE(user, nullptr);
                                   // No case announces this value, so a kept thumbprint can be
                                   // told from a replaced one.
                                   user->setClientCertThumbprint("EARLIER");

                                   services().profileSync.rememberAuthenticatedClientCert();

                                   // "sh:EF56&ch:9A8B" must store 9A8B; "sh:EF56" alone must leave
                                   // EARLIER in place.
                                   const std::string expected = *c.expectedHash != '\0' ? c.expectedHash : "EARLIER";
                                   EXPECT_EQ(user->getClientCertThumbprint(), expected);
                                   EXPECT_EQ(data().getClientAuthCert(), *c.expectedHash != '\0' ? &m_cert : nullptr);
                                   EXPECT_EQ(data().getClientAuthCertificate(),
                                             *c.expectedHash != '\0' ? m_certificate.get() : nullptr);
                               });
}

// Cases with only a server hash, such as CD34, check that it is not taken for the client's. The
// names become test name suffixes, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Sources, CertHash,
    testing::Values(HashCase{"AggAuthConfig",
                             "<vpn-base-config><server-cert-hash>CD34</server-cert-hash>"
                             "<client-cert-hash>AB12CD</client-cert-hash></vpn-base-config>",
                             nullptr, "AB12CD"},
                    HashCase{"AggAuthConfigWithoutHash",
                             "<vpn-base-config><server-cert-hash>CD34</server-cert-hash></vpn-base-config>", nullptr,
                             ""},
                    HashCase{"AggAuthConfigWithoutBase", "<vpn-profile-manifest/>", nullptr, ""},
                    HashCase{"ConfigCookie", nullptr, "sh:EF56&ch:9A8B", "9A8B"},
                    HashCase{"ConfigCookieWithoutHash", nullptr, "sh:EF56", ""},
                    HashCase{"NoConfiguration", nullptr, "", ""}),
    [](const testing::TestParamInfo<HashCase>& info) { return info.param.name; });
} // namespace
