// Classifying a CA's certificates into a bundle, and fingerprints.

#include "CommonCrypt/SCEP/libscep/ScepBundle.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScepTestCerts.h"

using scep_test::makeCa;
using scep_test::makeCert;
using scep_test::TestCert;

namespace
{

// Key usage decides the role of an RA certificate in a bundle: both usages together serve for
// everything, a single one makes half of a pair.
constexpr const char* kGeneral = "digitalSignature,keyEncipherment";
constexpr const char* kEncryption = "keyEncipherment";
constexpr const char* kSignature = "digitalSignature";

// A stack of (unowned) certificates as a CA's answer.
struct Answer
{
    explicit Answer(std::initializer_list<const TestCert*> certs) : stack(sk_X509_new_null())
    {
        for (const TestCert* cert : certs)
        {
            // sk_X509_push stores the pointer without taking a reference, so the TestCert objects
            // have to outlive the Answer.
            sk_X509_push(stack, cert->cert.get());
        }
    }
    // Frees the stack alone. sk_X509_pop_free would also release certificates that the TestCert
    // objects still own.
    ~Answer() { sk_X509_free(stack); }
    STACK_OF(X509) * stack;
};

class ScepBundle : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The CAs come first because the certificates below are signed by them. Five of the six
        // belong to or hang from "Bundle CA" or stand alone as "Other CA"; the last has the other
        // issuer so that a mismatched pair can be built.
        sm_ca = new TestCert(makeCa("Bundle CA"));
        sm_otherCa = new TestCert(makeCa("Other CA"));
        sm_general = new TestCert(makeCert("RA general", sm_ca, false, kGeneral));
        sm_encryption = new TestCert(makeCert("RA encryption", sm_ca, false, kEncryption));
        sm_signature = new TestCert(makeCert("RA signature", sm_ca, false, kSignature));
        sm_otherSignature = new TestCert(makeCert("Other RA signature", sm_otherCa, false, kSignature));
    }
    static void TearDownTestSuite()
    {
        for (TestCert* cert : {sm_ca, sm_otherCa, sm_general, sm_encryption, sm_signature, sm_otherSignature})
        {
            delete cert;
        }
    }

    static TestCert* sm_ca;
    static TestCert* sm_otherCa;
    static TestCert* sm_general;
    static TestCert* sm_encryption;
    static TestCert* sm_signature;
    static TestCert* sm_otherSignature;
};

TestCert* ScepBundle::sm_ca = nullptr;
TestCert* ScepBundle::sm_otherCa = nullptr;
TestCert* ScepBundle::sm_general = nullptr;
TestCert* ScepBundle::sm_encryption = nullptr;
TestCert* ScepBundle::sm_signature = nullptr;
TestCert* ScepBundle::sm_otherSignature = nullptr;

// Compares content and not addresses, since a bundle may hold its own copies. A null on either
// side counts as different, so a missing certificate fails the test instead of crashing it.
bool same(X509* a, X509* b)
{
    return a != nullptr && b != nullptr && X509_cmp(a, b) == 0;
}

TEST_F(ScepBundle, SelfSignedCaAloneServesForEverything)
{
    Answer answer{sm_ca};
    ScepBundlePtr bundle = scep_stack_to_bundle(answer.stack, true);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->kind, SCEP_BUNDLE_CA_ONLY);
    EXPECT_TRUE(same(scep_cacert_get(bundle.get()), sm_ca->cert.get()));
    EXPECT_TRUE(same(scep_enccert_get(bundle.get()), sm_ca->cert.get()));
    EXPECT_TRUE(same(scep_sigcert_get(bundle.get()), sm_ca->cert.get()));
    // One certificate answers for three roles but is counted once.
    EXPECT_EQ(scep_cert_bundle_count(bundle.get()), 1);
}

TEST_F(ScepBundle, GeneralPurposeRaEnciphersAndSigns)
{
    // The RA comes before the CA here and after it in the next test, so the position in the answer
    // must not decide the role.
    Answer answer{sm_general, sm_ca};
    ScepBundlePtr bundle = scep_stack_to_bundle(answer.stack, true);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->kind, SCEP_BUNDLE_GENERAL_RA);
    EXPECT_TRUE(same(scep_cacert_get(bundle.get()), sm_ca->cert.get()));
    EXPECT_TRUE(same(scep_enccert_get(bundle.get()), sm_general->cert.get()));
    EXPECT_TRUE(same(scep_sigcert_get(bundle.get()), sm_general->cert.get()));
}

TEST_F(ScepBundle, EncryptionAndSignaturePair)
{
    Answer answer{sm_ca, sm_encryption, sm_signature};
    ScepBundlePtr bundle = scep_stack_to_bundle(answer.stack, true);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->kind, SCEP_BUNDLE_ENC_SIG_PAIR);
    EXPECT_TRUE(same(scep_enccert_get(bundle.get()), sm_encryption->cert.get()));
    EXPECT_TRUE(same(scep_sigcert_get(bundle.get()), sm_signature->cert.get()));
    // The CA and the two halves of the pair are separate certificates, so the count is 3.
    EXPECT_EQ(scep_cert_bundle_count(bundle.get()), 3);
}

TEST_F(ScepBundle, RefusedAnswers)
{
    // A pair issued by two different CAs of the answer.
    Answer splitPair{sm_ca, sm_otherCa, sm_encryption, sm_otherSignature};
    // The encryption half is signed by "Bundle CA" and the signature half by "Other CA". Both
    // issuers are present, so each half would verify on its own; the refusal comes from their not
    // sharing an issuer.
    EXPECT_EQ(scep_stack_to_bundle(splitPair.stack, true), nullptr);
    // Two CAs and nothing to choose by, with or without verification.
    Answer twoCas{sm_ca, sm_otherCa};
    EXPECT_EQ(scep_stack_to_bundle(twoCas.stack, true), nullptr);
    EXPECT_EQ(scep_stack_to_bundle(twoCas.stack, false), nullptr);
    // An RA the answer's CA did not sign.
    Answer foreignRa{sm_otherCa, sm_general};
    // The general RA was signed by "Bundle CA", which this answer does not contain.
    EXPECT_EQ(scep_stack_to_bundle(foreignRa.stack, true), nullptr);
    Answer empty{};
    // An empty answer gives null, not an empty bundle.
    EXPECT_EQ(scep_stack_to_bundle(empty.stack, true), nullptr);
}

TEST_F(ScepBundle, NonCaCertificateOnlyAsAllowedProxy)
{
    // The plain constructor refuses a certificate that is not a CA in the CA's place. With the
    // last argument true in the next call, the same certificate is accepted and returned as the
    // CA.
    EXPECT_EQ(scep_cert_bundle_new(sm_general->cert.get(), nullptr, nullptr), nullptr);
    ScepBundlePtr bundle = scep_cert_bundle_new_with_check_policy(sm_general->cert.get(), nullptr, nullptr, true);
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(same(scep_cacert_get(bundle.get()), sm_general->cert.get()));
    // Both general: refused.
    EXPECT_EQ(scep_cert_bundle_new(sm_ca->cert.get(), sm_general->cert.get(), sm_general->cert.get()), nullptr);
}

TEST_F(ScepBundle, MissingTopOfTheChainStillGivesABundle)
{
    // Signed by "Bundle CA", which is left out of the answer below. Verification must therefore
    // accept an intermediate as the top of what was sent.
    const TestCert intermediate = makeCa("Intermediate CA", sm_ca);
    const TestCert ra = makeCert("RA under intermediate", &intermediate, false, kGeneral);
    // Holds the addresses of the two local certificates, which are declared earlier and so
    // destroyed later.
    Answer answer{&intermediate, &ra};
    ScepBundlePtr bundle = scep_stack_to_bundle(answer.stack, true);
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(same(scep_cacert_get(bundle.get()), intermediate.cert.get()));
}

TEST_F(ScepBundle, FingerprintsAreComparedInFull)
{
    X509* ca = sm_ca->cert.get();
    const std::string sha1 = scep_cert_fingerprint(ca, SCEP_HASH_SHA1);
    // SHA-1 gives 20 bytes and SHA-256 gives 32, printed as two upper-case digits per byte: 40 and
    // 64 characters.
    ASSERT_EQ(sha1.size(), 40u);
    EXPECT_EQ(sha1.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(scep_cert_fingerprint(ca, SCEP_HASH_SHA256).size(), 64u);
    // An identifier that selects no hash gives an empty text instead of a fingerprint.
    EXPECT_EQ(scep_cert_fingerprint(ca, 0), "");
    // A match is reported as 3 and a mismatch as 0, so the result is not a plain true or 1.
    EXPECT_EQ(scep_cert_verify_fingerprint(ca, sha1.c_str(), SCEP_HASH_SHA1), 3);
    std::string lower = sha1;
    for (char& c : lower)
    {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Eight correct leading digits, the right digits in lower case, one digit too many and no
    // digits must all fail. A comparison limited to the length of the given text would accept the
    // first and the last of these.
    for (const std::string& wrong : {sha1.substr(0, 8), lower, sha1 + "0", std::string()})
    {
        EXPECT_EQ(scep_cert_verify_fingerprint(ca, wrong.c_str(), SCEP_HASH_SHA1), 0) << wrong;
    }
}

TEST_F(ScepBundle, PemRoundTripAndStore)
{
    Answer answer{sm_general, sm_ca};
    ScepBundlePtr bundle = scep_stack_to_bundle(answer.stack, true);
    ASSERT_NE(bundle, nullptr);
    const std::string pem = scep_bundle_to_pem(bundle.get());
    // The kind is not taken from the first bundle: the text is read back and its certificates are
    // classified again, so equal kinds show that the roles survive the round trip.
    ScepBundlePtr again = scep_pem_to_bundle(pem, true);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->kind, SCEP_BUNDLE_GENERAL_RA);
    EXPECT_NE(bundle_to_store(bundle.get()), nullptr);
    EXPECT_EQ(scep_pem_to_bundle("no certificates here", true), nullptr);
}

TEST_F(ScepBundle, MergeKeepsOneOfEachAndRaNamesMatchInFull)
{
    ScepX509StackPtr into(sk_X509_new_null());
    // The owning stack releases its certificates at the end, so it receives a duplicate and not
    // the suite's shared certificate.
    sk_X509_push(into.get(), X509_dup(sm_ca->cert.get()));
    STACK_OF(X509)* from = sk_X509_new_null();
    sk_X509_push(from, X509_dup(sm_ca->cert.get()));
    sk_X509_push(from, X509_dup(sm_general->cert.get()));
    EXPECT_EQ(x509_stack_merge(from, into.get()), 1);
    // One certificate in the target and two in the source make three, less the CA that both
    // contain. The two CA entries are separate duplicates, so they are recognised by content and
    // not by address.
    EXPECT_EQ(sk_X509_num(into.get()), 2);

    // The unit has to match in full: a text one character shorter or longer is not taken for an
    // RA.
    const std::pair<const char*, bool> units[] = {{"SCEP-RA1", true}, {"SCEP-RA", false}, {"SCEP-RA12", false}};
    for (const auto& [unit, isRa] : units)
    {
        ScepX509NamePtr name = scep_test::nameOf("ra");
        // The first -1 lets OpenSSL measure the text, the second appends the entry at the end, and
        // 0 gives it a name component of its own.
        X509_NAME_add_entry_by_txt(name.get(), "OU", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(unit), -1,
                                   -1, 0);
        EXPECT_EQ(scep_name_is_ra(name.get()), isRa) << unit;
    }
    // A name without an organizational unit is an ordinary "no", not an error.
    EXPECT_FALSE(scep_name_is_ra(scep_test::nameOf("no unit").get()));
}

} // namespace
