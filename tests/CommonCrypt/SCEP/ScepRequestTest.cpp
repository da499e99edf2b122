// The request side: PKCS#10 extensions, subject names from text, transaction ids,
// nonces and authorization data.

#include "CommonCrypt/SCEP/libscep/ScepRequest.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <string>

#include <gtest/gtest.h>

#include "CommonCrypt/SCEP/libscep/ScepExchange.h"
#include "ScepTestCerts.h"

namespace
{

// Checks the pieces a request is built from by creating them through the library and reading them
// back with OpenSSL. Most PKCS#10 tests share one RSA key and pass through extensions(), which
// turns a request's extension list into name and text pairs that can be compared in order. Others
// read names, authorization data or issuer-and-subject pairs back and compare them with the input.
// Refusals show up as null, 0, false or an empty vector, and are mostly tried beside a valid call
// that differs in one argument.
class ScepRequest : public testing::Test
{
protected:
    // Runs before each test in the same process, so scep_init has to keep succeeding when it is
    // called again.
    void SetUp() override { ASSERT_EQ(scep_init(), SCEP_SUCCESS); }

    static EVP_PKEY* key()
    {
        // Generated on first use and kept until the program ends, which spares each test an RSA
        // generation. Callers borrow the pointer and must not free it.
        static ScepKeyPtr shared(EVP_RSA_gen(1024));
        return shared.get();
    }

    // The request's extensions as OpenSSL prints them, by short name, in order.
    static std::vector<std::pair<std::string, std::string>> extensions(X509_REQ* request)
    {
        std::vector<std::pair<std::string, std::string>> out;
        // The stack is a new one owned by the caller, hence the pop_free at the end. A request
        // without extensions gives null, for which the count is -1, so the loop is skipped and the
        // result is empty.
        STACK_OF(X509_EXTENSION)* list = X509_REQ_get_extensions(request);
        for (int index = 0; index < sk_X509_EXTENSION_num(list); ++index)
        {
            X509_EXTENSION* extension = sk_X509_EXTENSION_value(list, index);
            BIO* text = BIO_new(BIO_s_mem());
            // An extension type that OpenSSL cannot print leaves the text empty, but its name is
            // still listed.
            X509V3_EXT_print(text, extension, 0, 0);
            char* data = nullptr;
            const long length = BIO_get_mem_data(text, &data);
            const char* name = OBJ_nid2sn(OBJ_obj2nid(X509_EXTENSION_get_object(extension)));
            // A trailing "!" marks a critical extension, so one string comparison covers both name
            // and criticality. The text is built with its length because the BIO's buffer is not
            // null-terminated.
            out.emplace_back(std::string(name) + (X509_EXTENSION_get_critical(extension) ? "!" : ""),
                             std::string(data, static_cast<std::size_t>(length)));
            BIO_free(text);
        }
        sk_X509_EXTENSION_pop_free(list, X509_EXTENSION_free);
        return out;
    }
};

TEST_F(ScepRequest, DefaultUsagesAreCriticalAndNoValidityWithoutOne)
{
    ScepX509NamePtr subject = scep_test::nameOf("client");
    ScepX509ReqPtr request = p10_enrollment_request_new(key(), SCEP_HASH_SHA256, subject.get(), "pw", nullptr, nullptr,
                                                        nullptr, nullptr, 0, false, nullptr);
    ASSERT_NE(request, nullptr);
    const auto found = extensions(request.get());
    // The exact count also proves that zero validity, the false flag and the null texts add no
    // further extensions.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].first, "keyUsage!");
    EXPECT_EQ(found[0].second, "Digital Signature, Non Repudiation, Key Encipherment, Data Encipherment");
    EXPECT_EQ(found[1].first, "extendedKeyUsage!");
    EXPECT_EQ(found[1].second, "TLS Web Server Authentication, TLS Web Client Authentication");
    // The request is signed with the key it carries, so that same key verifies it.
    EXPECT_EQ(X509_REQ_verify(request.get(), key()), 1);
    // The challenge password is an attribute of the request and not an extension, so it has to be
    // looked up separately. A missing attribute would give a negative index.
    EXPECT_GE(X509_REQ_get_attr_by_NID(request.get(), NID_pkcs9_challengePassword, -1), 0);
}

TEST_F(ScepRequest, GivenExtensionsInOrderWithTheAltNameLast)
{
    ScepX509NamePtr subject = scep_test::nameOf("client");
    ScepAuthzPtr authz = scep_authz_create(reinterpret_cast<const unsigned char*>("token"), 5, 0);
    ScepX509ReqPtr request =
        p10_enrollment_request_new(key(), SCEP_HASH_SHA256, subject.get(), "pw", authz.get(), "digitalSignature",
                                   "clientAuth", "CA:FALSE", 86400, true, "DNS:client.example,IP:10.0.0.1");
    ASSERT_NE(request, nullptr);
    const auto found = extensions(request.get());
    std::vector<std::string> names;
    for (const auto& [name, text] : found)
    {
        names.push_back(name);
    }
    // None of the names ends in "!": usages given by the caller are not made critical here, unlike
    // the defaults used when the texts are null.
    EXPECT_EQ(names, (std::vector<std::string>{"keyUsage", "extendedKeyUsage", "basicConstraints", "authzBlob",
                                               "validity", "subjectKeyIdentifier", "subjectAltName"}));
    // OpenSSL prints the "IP:" entry as "IP Address:", so the text differs from the input although
    // the content is the same.
    EXPECT_EQ(found.back().second, "DNS:client.example, IP Address:10.0.0.1");
    // Refusals: no subject, no digest, a bad extension text.
    EXPECT_EQ(p10_enrollment_request_new(key(), SCEP_HASH_SHA256, nullptr, "pw", nullptr, nullptr, nullptr, nullptr, 0,
                                         false, nullptr),
              nullptr);
    // Everything but the digest number 9 is valid here, so the null result can be put down to it.
    EXPECT_EQ(p10_enrollment_request_new(key(), 9, subject.get(), "pw", nullptr, nullptr, nullptr, nullptr, 0, false,
                                         nullptr),
              nullptr);
    EXPECT_EQ(p10_enrollment_request_new(key(), SCEP_HASH_SHA256, subject.get(), "pw", nullptr, "noSuchUsage", nullptr,
                                         nullptr, 0, false, nullptr),
              nullptr);
}

TEST_F(ScepRequest, TransactionIdIsTheKeysSha1OrRandom)
{
    ScepX509NamePtr subject = scep_test::nameOf("client");
    ScepX509ReqPtr request = p10_enrollment_request_new(key(), SCEP_HASH_SHA256, subject.get(), "pw", nullptr, nullptr,
                                                        nullptr, nullptr, 0, false, nullptr);
    unsigned char* der = nullptr;
    // Hashes the DER of the whole public key structure, algorithm identifier included, and not
    // just the key bits. Using the same key again therefore gives the same transaction id.
    const int length = i2d_PUBKEY(key(), &der);
    const std::string expected = scep_fingerprint(der, static_cast<std::size_t>(length), SCEP_HASH_SHA1);
    OPENSSL_free(der);
    EXPECT_EQ(scep_transaction_id_create(request.get()), expected);
    // Without a request there is no key to hash. The random id keeps the same length: a SHA-1 is
    // 20 bytes, which makes 40 hex digits.
    const std::string first = scep_transaction_id_create(nullptr);
    EXPECT_EQ(first.size(), 40u);
    EXPECT_NE(first, scep_transaction_id_create(nullptr));
}

// A slash-form input and the one-line form OpenSSL should print for the parsed name.
struct NameCase
{
    const char* text;
    const char* oneline; // null: no name
};

TEST_F(ScepRequest, SlashFormNames)
{
    // "\\/" in the source is an escaped slash that stays in the value, and "+" joins two
    // attributes into one name component. A lone "/" gives an empty name, which is not the same as
    // null. An unknown attribute or an empty value is skipped, so "/CN=x/Nonsense=y/O=" keeps just
    // CN. A part without "=", a dangling backslash or a missing leading slash refuses the entire
    // text.
    const NameCase cases[] = {
        {"/CN=a\\/b/O=Org", "CN = a/b, O = Org"},
        {"/CN=one+OU=two/C=DE", "CN = one + OU = two, C = DE"},
        {"/", ""},
        {"/CN=x/Nonsense=y/O=", "CN = x"},
        {"/CN", nullptr},
        {"/CN=x\\", nullptr},
        {"CN=x", nullptr},
    };
    for (const NameCase& c : cases)
    {
        ScepX509NamePtr name = scep_x509_name_create(c.text);
        if (c.oneline == nullptr)
        {
            EXPECT_EQ(name, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(name, nullptr) << c.text;
        BIO* text = BIO_new(BIO_s_mem());
        // Clearing ASN1_STRFLGS_ESC_MSB prints bytes above 127 as they are instead of as escapes.
        X509_NAME_print_ex(text, name.get(), 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
        char* data = nullptr;
        const long length = BIO_get_mem_data(text, &data);
        EXPECT_EQ(std::string(data, static_cast<std::size_t>(length)), c.oneline) << c.text;
        BIO_free(text);
    }
}

TEST_F(ScepRequest, AuthorizationDataIsSharedOncePerSlot)
{
    scep_test::TestCert ca = scep_test::makeCa("CA");
    ScepBundlePtr bundle = scep_cert_bundle_new(ca.cert.get(), nullptr, nullptr);
    ScepRequestPtr request = scep_request_new(SCEP_HASH_SHA256, SCEP_CIPHER_DES3, bundle.get());
    ASSERT_NE(request, nullptr);
    ScepAuthzPtr first = scep_authz_create(reinterpret_cast<const unsigned char*>("a"), 1, 0);
    ScepAuthzPtr second = scep_authz_create(reinterpret_cast<const unsigned char*>("b"), 1, 0);
    EXPECT_EQ(scep_request_p7_authz_set(request.get(), first), 3);
    // One reference is the local variable and the other is held by the request.
    EXPECT_EQ(first.use_count(), 2);
    // The slot is already taken, so the second blob is refused. Its count staying at 1 shows that
    // the failed call kept no reference.
    EXPECT_EQ(scep_request_p7_authz_set(request.get(), second), 0);
    EXPECT_EQ(second.use_count(), 1);
    // Destroying the request must drop its reference, which leaves the local one.
    request.reset();
    EXPECT_EQ(first.use_count(), 1);
}

TEST_F(ScepRequest, RequestNeedsBundleWithEncryptionCertAndSelectors)
{
    scep_test::TestCert ca = scep_test::makeCa("CA");
    ScepBundlePtr bundle = scep_cert_bundle_new(ca.cert.get(), nullptr, nullptr);
    EXPECT_EQ(scep_request_new(SCEP_HASH_SHA256, SCEP_CIPHER_DES3, nullptr), nullptr);
    EXPECT_EQ(scep_request_new(0, SCEP_CIPHER_DES3, bundle.get()), nullptr);
    EXPECT_EQ(scep_request_new(SCEP_HASH_SHA256, 0, bundle.get()), nullptr);
    ScepRequestPtr request = scep_request_new(SCEP_HASH_SHA256, SCEP_CIPHER_DES3, bundle.get());
    ASSERT_NE(request, nullptr);
    // A new request starts at -1, so an answer that was never judged cannot be mistaken for status
    // 0, success.
    EXPECT_EQ(request->reply.pkiStatus, -1);
    // A signer certificate must belong to the key.
    scep_test::TestCert other = scep_test::makeCert("other", nullptr, false, nullptr);
    // The key and certificate are each usable but do not belong together. The refusal leaves the
    // request in a state where the matching pair is accepted next.
    EXPECT_EQ(scep_request_p7_siginfo_set(request.get(), key(), other.cert.get()), 0);
    EXPECT_EQ(scep_request_p7_siginfo_set(request.get(), other.key.get(), other.cert.get()), 3);
    // The length argument decides, not the text: "abc" with length 0 counts as empty.
    EXPECT_EQ(scep_request_p7_transid_set(request.get(), "abc", 0), 0);
}

TEST_F(ScepRequest, NoncesCompareByLengthAndBytes)
{
    const unsigned char bytes[] = {1, 2, 3, 4};
    const scep_nonce_t four = *scep_nonce_create(4, bytes);
    // Shares its first three bytes with `four`, so a comparison over the shorter length would call
    // them equal.
    const scep_nonce_t three = *scep_nonce_create(3, bytes);
    EXPECT_EQ(compare_nonce(four, *scep_nonce_create(4, bytes)), 0);
    EXPECT_NE(compare_nonce(four, three), 0);
    EXPECT_EQ(nonce_to_str(four), "01020304");
    // Null bytes ask for random ones of the given length.
    const auto random = scep_nonce_create(16, nullptr);
    ASSERT_TRUE(random.has_value());
    EXPECT_EQ(random->bytes.size(), 16u);
}

TEST_F(ScepRequest, CertificateFromAConfigurationMarksUsagesCritical)
{
    ScepConfPtr configuration =
        create_ext_nconf("client", "digitalSignature", "critical,clientAuth", "CA:FALSE", nullptr, "DNS:c.example");
    ASSERT_NE(configuration, nullptr);
    ScepX509NamePtr subject = scep_test::nameOf("configured");
    std::unique_ptr<ASN1_INTEGER, ScepOpenSslFree<ASN1_INTEGER_free>> serial(scep_x509_int_create(7));
    ScepAuthzPtr authz = scep_authz_create(reinterpret_cast<const unsigned char*>("blob"), 4, 1);
    ScepX509Ptr certificate =
        scep_x509_create(serial.get(), subject.get(), key(), 0, authz.get(), configuration.get(), "client");
    ASSERT_NE(certificate, nullptr);
    for (const int nid : {NID_key_usage, NID_ext_key_usage, NID_basic_constraints})
    {
        // The search starts after index -1, that is, at the first extension. A negative result
        // means it is absent, and the assertion stops before X509_get_ext would be given such an
        // index.
        const int index = X509_get_ext_by_NID(certificate.get(), nid, -1);
        ASSERT_GE(index, 0) << OBJ_nid2sn(nid);
        EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(certificate.get(), index)), 1) << OBJ_nid2sn(nid);
    }
    EXPECT_GE(X509_get_ext_by_NID(certificate.get(), NID_subject_alt_name, -1), 0);
    EXPECT_GE(X509_get_ext_by_NID(certificate.get(), NID_subject_key_identifier, -1), 0);
    ScepAuthzPtr back = scep_X509_get_authz(certificate.get());
    // The blob must come back with its critical flag as well as its bytes. It went in with 1 here,
    // whereas the request test further down covers 0.
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->value, authz->value);
    EXPECT_EQ(back->critical, 1);
    // Self-signed: its own issuer, verified by its own key.
    ScepX509Ptr selfSigned = scep_x509_selfsigned_create(serial.get(), subject.get(), key(), 60, SCEP_HASH_SHA256);
    ASSERT_NE(selfSigned, nullptr);
    EXPECT_EQ(X509_verify(selfSigned.get(), key()), 1);
    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(selfSigned.get()), subject.get()), 0);
    // A serial number is required: the other arguments worked above, and null in its place refuses
    // the certificate.
    EXPECT_EQ(scep_x509_create(nullptr, subject.get(), key(), 0, nullptr), nullptr);
}

TEST_F(ScepRequest, AuthorizationDataTravelsInTheRequest)
{
    ScepX509NamePtr subject = scep_test::nameOf("client");
    // Seven bytes starting with a zero: two escapes plus the five letters of "token". Code that
    // treated the blob as a C string would see it as empty.
    ScepAuthzPtr authz = scep_authz_create(reinterpret_cast<const unsigned char*>("\x00\x01token"), 7, 0);
    ScepX509ReqPtr request = p10_enrollment_request_new(key(), SCEP_HASH_SHA256, subject.get(), "pw", authz.get(),
                                                        nullptr, nullptr, nullptr, 0, false, nullptr);
    ScepAuthzPtr back = scep_X509_REQ_get_authz(request.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->value, authz->value);
    EXPECT_EQ(back->critical, 0);
    ScepX509ReqPtr without = p10_enrollment_request_new(key(), SCEP_HASH_SHA256, subject.get(), "pw", nullptr, nullptr,
                                                        nullptr, nullptr, 0, false, nullptr);
    // Null tells a request without authorization data apart from one that carries it.
    EXPECT_EQ(scep_X509_REQ_get_authz(without.get()), nullptr);
}

TEST_F(ScepRequest, IssuerAndSubjectRoundTripAndRefusals)
{
    ScepX509NamePtr issuer = scep_test::nameOf("issuer");
    ScepX509NamePtr subject = scep_test::nameOf("subject");
    const std::vector<unsigned char> der = i2d_PKCS7_ISSUER_AND_SUBJECT(issuer.get(), subject.get());
    ASSERT_FALSE(der.empty());
    ScepX509NamePtr readIssuer;
    ScepX509NamePtr readSubject;
    ASSERT_TRUE(d2i_PKCS7_ISSUER_AND_SUBJECT(der.data(), der.size(), readIssuer, readSubject));
    EXPECT_EQ(X509_NAME_cmp(readIssuer.get(), issuer.get()), 0);
    EXPECT_EQ(X509_NAME_cmp(readSubject.get(), subject.get()), 0);
    ScepX509NamePtr empty(X509_NAME_new());
    // An empty vector signals failure here, since a successful encoding always has at least its
    // header bytes.
    EXPECT_TRUE(i2d_PKCS7_ISSUER_AND_SUBJECT(issuer.get(), empty.get()).empty());
    // Well-formed DER, with an outer length of 4 that covers two empty names of 2 bytes each. It
    // is refused for its content and not for its structure.
    const std::vector<unsigned char> emptySubject = {0x30, 0x04, 0x30, 0x00, 0x30, 0x00};
    EXPECT_FALSE(d2i_PKCS7_ISSUER_AND_SUBJECT(emptySubject.data(), emptySubject.size(), readIssuer, readSubject));
    // Cutting off the last byte makes the outer length point past the end of the input.
    EXPECT_FALSE(d2i_PKCS7_ISSUER_AND_SUBJECT(der.data(), der.size() - 1, readIssuer, readSubject));
}

TEST_F(ScepRequest, RsaKeysDefaultTo2048Bits)
{
    // Zero bits asks for the default size rather than being an error.
    ScepKeyPtr made = rsa_keypair_new(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(made.get()), 2048);
}

} // namespace
