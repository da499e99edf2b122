// The certificate object over a store certificate, and the engine's access to the
// stores: validity and expiry, thumbprints, PIN, signing and the agent's
// description; listings by key type and validity, store-type removal and the
// server-certificate import stores chosen by the local policy.
#include "Api/Certificates/CertObj.h"

#include <gtest/gtest.h>

#include "Api/Certificates/ApiCert.h"
#include "CertFakes.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "LogCapture.h"
#include "PreferenceFixture.h"
#include "StatusCodes.h"

namespace
{
using cert_test::FakeCertificate;
using cert_test::FakeStores;
using cert_test::thumbprintOf;

// A fixed instant keeps the boundary cases exact to the second. It suits only the functions that
// take the time as an argument; the tests that go through a CertObj object build their dates
// around the real clock instead.
constexpr std::time_t kNow = 1'800'000'000;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

// The three functions get the current time from the caller and disagree at the boundary. With
// not-after equal to now, isValidAt already says false and the remaining days are -1, but
// certificateErrorAt still returns 0, because the expired error needs not-after to lie before now.
// Code that reads only the error would miss that second.
TEST(CertObjValidity, BoundariesOfTheValidityPeriod)
{
    struct Case
    {
        const char* name;
        std::int64_t notBefore;
        std::int64_t notAfter;
        bool valid;
        unsigned error;
        // Whole days, rounded down: 36 hours are 129600 seconds, and 129600 / 86400 = 1.5 gives 1.
        // Once not-after is no longer ahead of now the result is -1, so 0 is left to mean less
        // than a day.
        long days;
    };
    const Case cases[] = {
        {"36 hours left", kNow - kDay, kNow + 36 * kHour, true, 0, 1},
        {"not-after exactly now", kNow - kDay, kNow, false, 0, -1},
        {"expired", kNow - 2 * kDay, kNow - 1, false, CertObj::kCertErrorExpired, -1},
        // Validity looks only at not-after; the error tells a certificate not yet valid.
        {"not yet valid", kNow + 1, kNow + 30 * kDay, true, CertObj::kCertErrorNotYetValid, 30},
        {"not-before exactly now", kNow, kNow + kDay, true, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CertObj::isValidAt(c.notAfter, kNow), c.valid);
        EXPECT_EQ(CertObj::certificateErrorAt(c.notBefore, c.notAfter, kNow), c.error);
        EXPECT_EQ(CertObj::daysUntilExpiredAt(c.notAfter, kNow), c.days);
    }
}

TEST(CertObjValidity, NotYetValidCertificateCountsAsValidButHasItsError)
{
    // CertObj reads the clock itself here, so the dates keep a margin of days and the time the
    // test takes to run cannot change the outcome.
    const std::time_t now = std::time(nullptr);
    FakeCertificate future("future", CERT_STORE_FILE_USER, now + 10 * kDay, now + 40 * kDay);
    CertObj cert(&future, CertType_Thumbprint, false);
    EXPECT_TRUE(cert.isCertificateValid());
    EXPECT_EQ(cert.getCertificateError(), CertObj::kCertErrorNotYetValid);

    // Both dates are 0, which by the dates alone would count as expired. The unreadable error
    // shows that a failed read is told apart from expiry, while the other getters fall back to
    // false, -1 and a fixed text.
    FakeCertificate unreadable("broken", CERT_STORE_FILE_USER, 0, 0);
    unreadable.m_unreadable = true;
    CertObj broken(&unreadable, CertType_Thumbprint, false);
    EXPECT_FALSE(broken.isCertificateValid());
    EXPECT_EQ(broken.getCertificateError(), CertObj::kCertErrorUnreadable);
    EXPECT_EQ(broken.getDaysUntilExpired(), -1);
    EXPECT_EQ(broken.toString(), "Failed getting properties");
}

// The PIN goes straight through to the store certificate, and a successful validity check wipes it
// there. A caller that needs the PIN for a later operation therefore has to set it after checking
// validity, not before.
TEST(CertObj, ValidCertificateForgetsItsPinByDefault)
{
    std::unique_ptr<FakeCertificate> store(FakeCertificate::valid("user", CERT_STORE_FILE_USER));
    CertObj cert(store.get(), CertType_Thumbprint, false);
    cert.setCertPin("1234");
    EXPECT_EQ(store->m_password, "1234");
    EXPECT_TRUE(cert.isCertificateValid());
    EXPECT_EQ(store->m_password, "<cleared>");
    EXPECT_EQ(cert.getCertThumbprint(), thumbprintOf("user"));
    EXPECT_EQ(cert.toString(), "Subject Name: CN=user\nIssuer Name : CN=Test Issuer\nStore : store-1024");
}

TEST(CertObj, LookUpByThumbprint)
{
    FakeStores stores;
    stores.state.listing.push_back(FakeCertificate::valid("alice", CERT_STORE_FILE_USER));

    // A lookup that finds nothing still yields an object that can be queried: the status holds the
    // reason, and the getters answer with null, empty strings and 0. Callers have to test
    // getStatus before they use the certificate.
    CertObj missing(thumbprintOf("nobody"), CertType_Thumbprint, false);
    EXPECT_EQ(missing.getStatus(), CERTIFICATE_ERROR_NO_SUCH_ENTRY);
    EXPECT_EQ(missing.getClientCertificate(), nullptr);
    EXPECT_EQ(missing.getCertThumbprint(), "");
    EXPECT_EQ(missing.toString(), "");
    EXPECT_EQ(missing.GetStoreType(), 0u);

    CertObj first(thumbprintOf("alice"), CertType_Thumbprint, false);
    CertObj second(thumbprintOf("alice"), CertType_Thumbprint, false);
    ASSERT_EQ(first.getStatus(), 0);
    EXPECT_EQ(first.getCertThumbprint(), thumbprintOf("alice"));
    EXPECT_FALSE(first == second); // opened separately: two store objects

    // Two wrappers around one store object are equal, while the two lookups above differ although
    // their thumbprints match. Equality is thus identity of the store object, and code that looks
    // for the same certificate has to compare thumbprints.
    CertObj wrapA(first.getClientCertificate(), CertType_Thumbprint, false);
    CertObj wrapB(first.getClientCertificate(), CertType_Thumbprint, false);
    EXPECT_TRUE(wrapA == wrapB);
}

// One HashAndSignData makes two calls to the store certificate, the first to learn the size and
// the second to fill the buffer, so the second call's arguments are checked. The vector ends as
// long as the signature, 7 bytes for "sig:key", with no unused tail.
TEST(CertObj, SigningSizesTheOutputToTheSignature)
{
    std::unique_ptr<FakeCertificate> store(FakeCertificate::valid("key", CERT_STORE_FILE_USER));
    CertObj cert(store.get(), CertType_Thumbprint, false);
    std::vector<unsigned char> signature;
    ASSERT_EQ(cert.HashAndSignData({'a', 'b'}, signature, HASH_ALG_SHA256), 0);
    EXPECT_EQ(std::string(signature.begin(), signature.end()), "sig:key");
    ASSERT_EQ(store->m_signCalls.size(), 2u);
    EXPECT_EQ(store->m_signCalls[1].data, "ab");
    EXPECT_EQ(store->m_signCalls[1].alg, HASH_ALG_SHA256);
    EXPECT_EQ(store->m_signCalls[1].padding, RSA_PADDING_PKCS1);

    // The store's failure code comes back unchanged, which lets the caller tell a wrong password
    // from other failures.
    store->m_signStatus = CERTIFICATE_ERROR_BAD_PASSWORD;
    EXPECT_EQ(cert.HashAndSignData({'a'}, signature, HASH_ALG_SHA256), CERTIFICATE_ERROR_BAD_PASSWORD);

    // Without a store certificate the operations fail by code instead of dereferencing null, but
    // the codes differ: signing reports a null pointer, the certificate information reports not
    // initialized. Callers should not test for just one of them.
    CertObj empty(static_cast<CCertificate*>(nullptr), CertType_None, false);
    EXPECT_EQ(empty.HashAndSignData({'a'}, signature, HASH_ALG_SHA256), CERTIFICATE_ERROR_NULL_POINTER);
    CCertificateInfoTlv info;
    EXPECT_EQ(empty.GetCertificateInfo(info, true), CERTIFICATE_ERROR_NOT_INITIALIZED);
    EXPECT_FALSE(empty.isCertificateValid());
}

// A store whose listing returns certificates of every key type, validity and store.
struct Listing
{
    Listing()
    {
        const std::time_t now = std::time(nullptr);
        // The order matters, because the tests compare the kept names in sequence. There is one
        // certificate for each reason to be kept or dropped: key type, validity and store.
        stores.state.listing = {
            FakeCertificate::valid("rsa", CERT_STORE_FILE_USER, 30, CERT_KEY_RSA),
            FakeCertificate::valid("ec", CERT_STORE_NSS, 30, CERT_KEY_ECDSA),
            FakeCertificate::valid("unknown", CERT_STORE_FILE_USER, 30, CERT_KEY_UNKNOWN),
            new FakeCertificate("expired", CERT_STORE_FILE_USER, now - 40 * kDay, now - kDay),
            new FakeCertificate("future", CERT_STORE_FILE_USER, now + kDay, now + 40 * kDay),
            FakeCertificate::valid("machine", CERT_STORE_FILE_MACHINE, 30, CERT_KEY_RSA),
        };
    }
    static std::vector<std::string> names(const std::list<CertObj*>& certs)
    {
        std::vector<std::string> out;
        for (CertObj* cert : certs)
        {
            // The cast holds because the certificates in these lists all come from the fake
            // stores. A CertObj whose lookup failed has a null certificate and must not be passed
            // in.
            out.push_back(static_cast<FakeCertificate*>(cert->getClientCertificate())->m_name);
        }
        return out;
    }
    // Must stay above apiCert: ApiCert opens the stores in its constructor, so the fake ones have
    // to be in place by then. The listing can still be filled in the constructor body, since it is
    // read when getCertList is called.
    FakeStores stores;
    ApiCert apiCert;
};

TEST(ApiCert, ListingKeepsValidCertificatesOfUsableKeyTypes)
{
    struct Case
    {
        const char* storeType;
        USER_AUTH_METHOD method;
        unsigned int mask;
        // A key of unknown type is kept when the method names one key type, RSA or ECDSA, but
        // dropped when the method is 0, where RSA and ECDSA keys both pass. The NSS store counts
        // as a user store, hence "ec" under "User", and the unrecognised name "Elsewhere" is
        // treated like "All".
        std::vector<std::string> kept;
    };
    // Only the expired certificate is left out: one not yet valid (an RSA key in the
    // user's file store) is listed.
    const Case cases[] = {
        {"User", USER_AUTH_METHOD_IKE_RSA, ApiCert::kUserStores, {"rsa", "unknown", "future"}},
        {"User", USER_AUTH_METHOD_IKE_ECDSA, ApiCert::kUserStores, {"ec", "unknown"}},
        {"All", static_cast<USER_AUTH_METHOD>(0), ApiCert::kAllStores, {"rsa", "ec", "future", "machine"}},
        {"Machine", static_cast<USER_AUTH_METHOD>(0), ApiCert::kMachineStores, {"machine"}},
        {"Elsewhere", static_cast<USER_AUTH_METHOD>(0), ApiCert::kAllStores, {"rsa", "ec", "future", "machine"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.storeType) + " " + std::to_string(c.method));
        // A new listing for each case keeps the last mask and the certificates of one case out of
        // the next.
        Listing listing;
        vqc_test::LogCapture log;
        const auto kept = listing.apiCert.getCertList(nullptr, c.storeType, PROTOCOL_TYPE_SSL, c.method, false);
        EXPECT_EQ(Listing::names(kept), c.kept);
        EXPECT_EQ(listing.stores.state.lastListingMask, c.mask);
        EXPECT_EQ(log.count("Number of certificates found"), 1u);
    }
}

TEST(ApiCert, ThumbprintsAndStoreTypeRemoval)
{
    Listing listing;
    // Thumbprints are checked against the certificates kept by the last listing, so even a good
    // one is refused until getCertList has run. The expired certificate stays refused afterwards,
    // because the listing dropped it.
    EXPECT_FALSE(listing.apiCert.isClientThumbprintValid(thumbprintOf("rsa")));
    std::list<CertObj*> certs = listing.apiCert.getCertList("All");
    EXPECT_TRUE(listing.apiCert.isClientThumbprintValid(thumbprintOf("rsa")));
    EXPECT_FALSE(listing.apiCert.isClientThumbprintValid(thumbprintOf("expired")));
    EXPECT_TRUE(listing.apiCert.isClientThumbprintValid(thumbprintOf("future")));

    // The same pointer now stands twice in a row at the end. A removal that skipped the element
    // after an erased one would leave a copy behind, so one call has to take out both.
    CertObj* machine = certs.back();
    certs.push_back(machine);
    EXPECT_EQ(listing.apiCert.RemoveCertOfType("Machine", certs), 0);
    EXPECT_EQ(Listing::names(certs), (std::vector<std::string>{"rsa", "ec", "future"}));
    // Unlike getCertList, which widens an unknown store name to all stores, removal refuses it and
    // leaves the list alone. Falling back to "All" here would empty the list because of a mistyped
    // name.
    EXPECT_EQ(listing.apiCert.RemoveCertOfType("Nowhere", certs), CERTIFICATE_ERROR_BAD_PARAMETER);
    EXPECT_EQ(certs.size(), 3u);
    EXPECT_EQ(listing.apiCert.RemoveCertOfType("All", certs), 0);
    EXPECT_TRUE(certs.empty());
}

TEST(ApiCert, ServerImportStoresFollowTheLocalPolicy)
{
    struct Case
    {
        const char* name;
        std::string policy;
        // The store mask that goes with the import. The PEM file store of the user comes first,
        // NSS takes its place when the policy excludes the file store, and 0 remains when both are
        // excluded.
        unsigned int importStore;
        bool logsNoStore;
    };
    const Case cases[] = {
        {"no exclusion", "", CERT_STORE_FILE_USER, false},
        {"PEM store excluded", "<ExcludePemFileCertStore>true</ExcludePemFileCertStore>", CERT_STORE_NSS, false},
        {"both excluded",
         "<ExcludePemFileCertStore>true</ExcludePemFileCertStore>"
         "<ExcludeFirefoxNSSCertStore>true</ExcludeFirefoxNSSCertStore>",
         0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        vqc_test::PrivateNamespace ns;
        // Profile and policy have to be on disk before withPreferences runs, and ApiCert has to be
        // built inside the callback, because its constructor already picks the import stores from
        // the policy.
        ns.writeFile(cert_test::kProfileDir + "corp.xml", cert_test::profileXml(""));
        ns.writeFile(cert_test::kPolicyPath, cert_test::policyXml(c.policy));
        cert_test::withPreferences(
            ns,
            [&](PreferenceMgr&)
            {
                vqc_test::LogCapture log;
                FakeStores stores;
                ApiCert apiCert;
                // The stores are opened, and the missing ones told, before any operation.
                EXPECT_EQ(stores.state.helperMasks.size(), 1u);
                EXPECT_EQ(log.count("No certificate store available for server certificate import."),
                          c.logsNoStore ? 1u : 0u);
                EXPECT_EQ(log.count("No certificate store available to find imported server certificate."),
                          c.logsNoStore ? 1u : 0u);
                EXPECT_EQ(apiCert.ImportServerCert({'g', 'w'}), 0);
                ASSERT_EQ(stores.state.imports.size(), 1u);
                EXPECT_EQ(stores.state.imports[0].second, c.importStore);
                // An empty certificate is refused before the policy matters: the import gives a
                // bad parameter and the search gives false, in all three cases.
                EXPECT_EQ(apiCert.ImportServerCert({}), CERTIFICATE_ERROR_BAD_PARAMETER);
                EXPECT_FALSE(apiCert.FindServerCert({}));
            });
    }
}

TEST(ApiCert, ServerVerificationTakesThePinsAndTheStoresOfThePolicy)
{
    struct Case
    {
        const char* name;
        std::string policy;
        // The stores that may vouch for a server. The restriction in the policy narrows the three
        // stores to the machine's file store, which leaves out certificates the user added.
        unsigned int mask;
    };
    const Case cases[] = {
        {"machine, user and NSS stores", "", CERT_STORE_FILE_MACHINE | CERT_STORE_FILE_USER | CERT_STORE_NSS},
        {"machine store only", "<RestrictServerCertStore>true</RestrictServerCertStore>", CERT_STORE_FILE_MACHINE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        vqc_test::PrivateNamespace ns;
        ns.writeFile(cert_test::kProfileDir + "corp.xml",
                     cert_test::profileXml("<CertificatePinning>true</CertificatePinning>"
                                           "<CertificatePinList><Pin>profile-pin</Pin></CertificatePinList>"));
        ns.writeFile(cert_test::kPolicyPath, cert_test::policyXml(c.policy));
        cert_test::withPreferences(ns,
                                   [&](PreferenceMgr&)
                                   {
                                       FakeStores stores;
                                       // The planted reasons and status have to come out
                                       // unchanged. The reasons are filled in even though the
                                       // status is a failure, so the caller has something to show
                                       // when it asks the user.
                                       stores.state.verifyReasons = 0x10;
                                       stores.state.verifyStatus = CERTIFICATE_ERROR_VERIFY_SERVERCERT_FAILED_ASKUSER;
                                       ApiCert apiCert;
                                       unsigned int reasons = 0;
                                       EXPECT_EQ(apiCert.VerifyServerCertificate({'c'}, CERT_CONTEXT_IPSEC,
                                                                                 "gate.corp.example", reasons,
                                                                                 CERT_VERIFY_REVOCATION_NONE, false),
                                                 CERTIFICATE_ERROR_VERIFY_SERVERCERT_FAILED_ASKUSER);
                                       EXPECT_EQ(reasons, 0x10u);
                                       EXPECT_EQ(stores.state.lastVerifyMask, c.mask);
                                       // The call passes no pins, so this one can only have come
                                       // from the profile.
                                       EXPECT_EQ(stores.state.pins, std::list<std::string>{"profile-pin"});
                                   });
    }
}

TEST(ApiCert, WithoutStoresEveryOperationSaysNotInitialized)
{
    // This maker fails to open the stores, so ApiCert is left without a helper and each operation
    // has to check for that itself. The replacement is process-wide and also affects ApiCert
    // objects built elsewhere while it is set.
    CCertHelperFactory::SetMaker(
        [](long& status, unsigned int, const std::string&) -> std::unique_ptr<ICertHelper>
        {
            status = CERTSTORE_ERROR_NOT_INITIALIZED;
            return nullptr;
        });
    vqc_test::LogCapture log;
    ApiCert apiCert;
    std::string fingerprint;
    EXPECT_EQ(apiCert.GetFingerprint({'x'}, fingerprint, HASH_ALG_SHA1), CERTIFICATE_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(apiCert.ImportServerCert({'x'}), CERTIFICATE_ERROR_NOT_INITIALIZED);
    EXPECT_FALSE(apiCert.FindServerCert({'x'}));
    EXPECT_TRUE(apiCert.getCertList("All").empty());
    // The log uses two spellings that differ in one capital letter, and the count tells them
    // apart. Changing either message breaks one of these two checks.
    EXPECT_GE(log.count("ApiCert not initialized"), 2u);
    EXPECT_EQ(log.count("ApiCert not Initialized"), 2u);
    EXPECT_EQ(log.count("CCertHelper::CCertHelper"), 1u) << "opened once, at construction";
    // Puts the shared factory back, or later tests in the same process would get the failing
    // maker. The checks above are all EXPECT, which carry on after a failure; an ASSERT could
    // return before this line.
    CCertHelperFactory::SetMaker({});
}

} // namespace
