// Certificates of the test PKI: fingerprints against the openssl command,
// properties, TLS client signing checked by openssl pkeyutl, and the PKCS#7 and
// PKCS#12 containers (legacy ciphers and the CSP name included).

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "Common/TLV/CCertificateInfoTlv.h"
#include "CommonCrypt/Certificates/CCertHelper.h"
#include "CommonCrypt/Certificates/CCertPKCS12OpenSSL.h"
#include "CommonCrypt/Certificates/CCertPKCS7.h"
#include "CommonCrypt/Certificates/CFileCertStore.h"
#include "CommonCrypt/Certificates/CFileCertificate.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"
#include "InMemoryCrypt.h"
#include "LogCapture.h"
#include "SelfSignedCert.h"
#include "StatusCodes.h"
#include "TestPki.h"

namespace
{
// Builds the test PKI and the key manager once per suite and shares them between its tests.
// SigningTable inherits the set-up, so GoogleTest runs it a second time for that suite. The tests
// also share the PKI directory, where fixed names such as digest.bin, sig.bin and csp.p12 are
// overwritten, so a test has to write such a file before it lets openssl read it.
class PkiTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sm_crypt = new vqc_test::InMemoryCrypt();
        sm_pki = new vqc_test::TestPki();
    }
    static void TearDownTestSuite()
    {
        // Deletion runs in the reverse order of creation. The pointers go back to null so that the
        // next suite built on this fixture doesn't start with dangling ones.
        delete sm_pki;
        sm_pki = nullptr;
        delete sm_crypt;
        sm_crypt = nullptr;
    }

    // Decodes the named PKI certificate through its DER form, without a store behind it.
    // GoogleTest's fatal assertions need a void function, so a failed Open is recorded here with
    // EXPECT and the caller still gets the unopened object.
    static std::unique_ptr<COpenSSLCertificate> open(const std::string& name)
    {
        long status = 0;
        auto cert = std::make_unique<COpenSSLCertificate>(status);
        const std::vector<unsigned char> der = sm_pki->der(name);
        EXPECT_EQ(cert->Open(static_cast<unsigned int>(der.size()), der.data()), 0) << name;
        return cert;
    }

    // A file certificate whose key lies in keyFile.
    static std::unique_ptr<CFileCertificate> fileCert(const std::string& certName, const std::string& keyFile)
    {
        long status = 0;
        X509* x = sm_pki->x509(certName);
        auto cert = std::make_unique<CFileCertificate>(status, CERT_STORE_FILE_USER, x, sm_pki->path(certName),
                                                       sm_pki->path(keyFile));
        // Gives back the reference that x509() handed over. The certificate object is used long
        // after this, so it must not depend on the caller's reference.
        X509_free(x);
        EXPECT_EQ(status, 0);
        return cert;
    }

    // Puts bytes into the PKI directory, where the shell commands find them by their bare name.
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before a
    // following openssl command reads the file.
    static void writeFile(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        std::ofstream(sm_pki->path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Both objects are owned by the suite and are valid from SetUpTestSuite to TearDownTestSuite.
    // The static helpers above use sm_pki without checking it.
    static vqc_test::InMemoryCrypt* sm_crypt;
    static vqc_test::TestPki* sm_pki;
};
vqc_test::InMemoryCrypt* PkiTest::sm_crypt = nullptr;
vqc_test::TestPki* PkiTest::sm_pki = nullptr;

// Produces the 32 raw bytes that the signing tests pass on as an already computed hash. SignHash
// gets this digest, not the text.
std::vector<unsigned char> sha256(const std::string& text)
{
    std::vector<unsigned char> digest(32);
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

TEST_F(PkiTest, FingerprintsEqualOpensslOutput)
{
    for (const char* name : {"server-valid.pem", "client-ec.pem", "root.pem"})
    {
        auto cert = open(name);
        for (const auto& [alg, option] : {std::pair{HASH_ALG_SHA1, "-sha1"}, std::pair{HASH_ALG_SHA256, "-sha256"}})
        {
            std::string expected =
                sm_pki->shell(std::string("openssl x509 -noout -fingerprint ") + option + " -in " + name);
            // openssl prints a label, an equals sign and colon-separated hex, so "...=0A:1B" plus
            // a newline ends up as "0A1B". Without an equals sign find() gives npos, npos + 1
            // wraps to 0, the whole output stays and the comparison fails.
            expected = expected.substr(expected.find('=') + 1);
            expected.erase(
                std::remove_if(expected.begin(), expected.end(), [](char c) { return c == ':' || c == '\n'; }),
                expected.end());
            std::string text;
            // The qualified name starts the lookup in the base class, so a function of the same
            // name in COpenSSLCertificate can't hide the overload that returns text. It also calls
            // the base version without virtual dispatch.
            ASSERT_EQ(cert->CCertificate::GetFingerprint(text, alg), 0);
            EXPECT_EQ(text, expected) << name << " " << option;
        }
    }
}

TEST_F(PkiTest, PropertiesOfAServerCertificate)
{
    auto cert = open("server-valid.pem");
    CERT_PROPERTIES* props = nullptr;
    ASSERT_EQ(cert->GetProperties(props), 0);
    EXPECT_EQ(props->commonName, "gw.corp.example");
    EXPECT_EQ(props->company, "Test PKI");
    EXPECT_EQ(props->issuer, "CN=Test Intermediate CA, O=Test PKI");
    // std::list compares element by element, so the order of the names in the certificate counts
    // as well as their values.
    EXPECT_EQ(props->dnsNames, (std::list<std::string>{"gw.corp.example", "*.corp.example"}));
    EXPECT_EQ(props->ipAddresses, (std::list<std::string>{"10.1.2.3"}));
    EXPECT_EQ(props->keyType, CERT_KEY_RSA);
    EXPECT_EQ(props->keySize, 2048u);
    EXPECT_EQ(props->keyUsage, 0xA0u);
    EXPECT_EQ(props->certType, CERT_TYPE_USER);
    // A SHA-1 digest has 20 bytes, which makes 40 hex digits; the length therefore also shows that
    // there are no separators.
    EXPECT_EQ(props->sha1Fingerprint.size(), 40u);
    EXPECT_GT(props->notAfter, props->notBefore);
    // FreeProperties takes the pointer by reference and resets it, so the caller can't go on using
    // the released structure.
    EXPECT_EQ(cert->FreeProperties(props), 0);
    EXPECT_EQ(props, nullptr);

    eCertType type = CERT_TYPE_UNKNOWN;
    // The unique_ptr that open() returns is a temporary. It lives until the end of the statement,
    // which is long enough because the type is copied into a local variable.
    EXPECT_EQ(open("root.pem")->GetCertType(type), 0);
    EXPECT_EQ(type, CERT_TYPE_SELF_SIGNED);
    EXPECT_EQ(open("inter.pem")->GetCertType(type), 0);
    EXPECT_EQ(type, CERT_TYPE_CA);

    CCertificateInfoTlv info;
    EXPECT_EQ(cert->GetCertificateInfo(info), 0);
    EXPECT_EQ(cert->GetDetailStrings(0x800).front(), "Store: OpenSSL");
}

// The same certificate is refused for a server and accepted for code signing. This shows that the
// result depends on the requested context and that the refusal isn't caused by a certificate that
// is broken in general.
TEST_F(PkiTest, UsagePolicyPerContext)
{
    EXPECT_EQ(open("server-valid.pem")->VerifyUsagePolicy(CERT_CONTEXT_SERVER), 0);
    EXPECT_EQ(open("server-wrongpurpose.pem")->VerifyUsagePolicy(CERT_CONTEXT_SERVER),
              CERTIFICATE_ERROR_VERIFY_POLICY_FAILED);
    EXPECT_EQ(open("server-wrongpurpose.pem")->VerifyUsagePolicy(CERT_CONTEXT_CODE_SIGNING), 0);
}

TEST_F(PkiTest, PinsAreUpperCaseSha512OfThePublicKey)
{
    auto cert = open("server-valid.pem");
    // Computes the pin independently of the tested code: extract the public key, convert it to its
    // DER structure and hash that with SHA-512. The -r option prints the hash first and then a
    // file name, so cut keeps the first field.
    const std::string spkiHash = sm_pki->shell("openssl x509 -in server-valid.pem -pubkey -noout | openssl pkey "
                                               "-pubin -outform DER | openssl dgst -sha512 -r | cut -d' ' -f1");
    // SHA-512 gives 64 bytes, or 128 hex digits. Cutting there drops the newline that the shell
    // output ends with.
    std::string expected = spkiHash.substr(0, 128);
    std::transform(expected.begin(), expected.end(), expected.begin(), ::toupper);
    std::string pin;
    std::string names;
    // The first argument is the list of accepted pins; the matching pin and the certificate's name
    // come back through the other two.
    EXPECT_EQ(cert->VerifyCertificatePinPolicy({expected}, pin, names), 0);
    EXPECT_EQ(pin, expected);
    EXPECT_EQ(names, "gw.corp.example");
    std::string lower = expected;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // The digest is the same and just the letter case differs, so this fails because pins are
    // compared case-sensitively. Configured pins must be in upper case.
    EXPECT_EQ(cert->VerifyCertificatePinPolicy({lower}, pin, names), CERTIFICATE_ERROR_VERIFY_CERT_PIN_CHECK_FAILED);
}

// One row of the signing table: what to sign with, how to pad, and the options under which openssl
// has to accept the result. The padding and pkeyopts must describe the same scheme, otherwise a
// correct signature is rejected.
struct SignCase
{
    // The file name also selects the signature format in the test: a name containing "-ec" is
    // handled as ECDSA.
    const char* cert;
    const char* key;
    eRSAPaddingType padding;
    bool padHere; // pad with AddRSAPaddingToDigest and sign with padding 0, as the TLS transport does
    const char* pkeyopts;
};

class SigningTable : public PkiTest, public testing::WithParamInterface<SignCase>
{
};

// Signs a digest through CFileCertificate and lets the openssl command verify it with the
// certificate's public key, so that signing isn't judged by the library code that produced the
// signature.
TEST_P(SigningTable, OpensslAcceptsTheSignature)
{
    const SignCase& c = GetParam();
    auto cert = fileCert(c.cert, c.key);
    const std::vector<unsigned char> digest = sha256("handshake transcript");
    // A copy, because padding replaces the digest in place. The bare digest is still needed at the
    // end, since openssl verifies against that and not against the padded block.
    std::vector<unsigned char> input = digest;
    eRSAPaddingType padding = c.padding;
    if (c.padHere)
    {
        // The padding needs the public key, because the block has to be as long as the modulus: 32
        // digest bytes become 256 for a 2048-bit key. X509_get0_pubkey returns a pointer owned by
        // the X509, so the certificate is freed after the call.
        X509* x = sm_pki->x509(c.cert);
        const long padded =
            COpenSSLCertUtils::AddRSAPaddingToDigest(input, X509_get0_pubkey(x), HASH_ALG_SHA256, c.padding);
        X509_free(x);
        ASSERT_EQ(padded, 0);
        // The block is complete now. Asking SignHash for padding as well would pad it twice.
        padding = RSA_PADDING_NONE;
    }
    unsigned int sigLen = 0;
    // A null buffer with length 0 is the size query. It answers with the insufficient-buffer
    // status and stores the largest possible signature size in sigLen.
    ASSERT_EQ(cert->SignHash(input.data(), static_cast<unsigned int>(input.size()), nullptr, sigLen, HASH_ALG_SHA256,
                             padding),
              CERTIFICATE_ERROR_INSUFFICIENT_BUFFER);
    const unsigned int maxSize = sigLen;
    // Offers 16 bytes more than needed to show that SignHash reports the real length. With an RSA
    // key that needs 256 bytes, 272 go in and 256 must come out; a sigLen left untouched would
    // fail the check against maxSize.
    sigLen += 16;
    std::vector<unsigned char> signature(sigLen);
    ASSERT_EQ(cert->SignHash(input.data(), static_cast<unsigned int>(input.size()), signature.data(), sigLen,
                             HASH_ALG_SHA256, padding),
              0);
    ASSERT_LE(sigLen, maxSize);
    signature.resize(sigLen);
    const bool ecdsa = std::string(c.cert).find("-ec") != std::string::npos;
    if (ecdsa)
    {
        // SignHash returns an ECDSA signature as the two raw numbers one after the other, 32 bytes
        // each here. openssl expects them in a DER sequence, so the signature is converted before
        // it is written.
        EXPECT_EQ(sigLen, 64u);
        std::vector<unsigned char> der;
        ASSERT_EQ(COpenSSLCertUtils::GetECDSASigFromRawSig(signature, der), 0);
        signature = der;
    }
    else
    {
        // An RSA signature is as long as the modulus, and 2048 bits are 256 bytes.
        EXPECT_EQ(sigLen, 256u);
    }
    writeFile("digest.bin", digest);
    writeFile("sig.bin", signature);
    // The && keeps pkeyutl from verifying against a pub.pem left by an earlier row when the key
    // can't be extracted. The digest option tells openssl which hash the input already is.
    const std::string verified = sm_pki->shell(std::string("openssl x509 -in ") + c.cert +
                                               " -pubkey -noout > pub.pem && openssl pkeyutl -verify "
                                               "-pubin -inkey pub.pem -in digest.bin -sigfile sig.bin " +
                                               c.pkeyopts);
    EXPECT_NE(verified.find("Signature Verified Successfully"), std::string::npos) << c.cert << " " << c.pkeyopts;
}

// Both RSA schemes appear twice, with the padding done by SignHash and by the test, and both ways
// have to satisfy identical openssl options. The PSS rows fix the salt length to that of the
// digest, 32 bytes for SHA-256. The ECDSA row has no RSA padding and needs no options.
INSTANTIATE_TEST_SUITE_P(
    Keys, SigningTable,
    testing::Values(SignCase{"client-rsa.pem", "client-rsa.key", RSA_PADDING_PKCS1, false, "-pkeyopt digest:sha256"},
                    SignCase{"client-rsa.pem", "client-rsa.key", RSA_PADDING_PKCS1, true, "-pkeyopt digest:sha256"},
                    SignCase{"client-rsa.pem", "client-rsa.key", RSA_PADDING_PSS, false,
                             "-pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:digest -pkeyopt digest:sha256"},
                    SignCase{"client-rsa.pem", "client-rsa.key", RSA_PADDING_PSS, true,
                             "-pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:digest -pkeyopt digest:sha256"},
                    SignCase{"client-ec.pem", "client-ec.key", RSA_PADDING_NONE, false, ""}));

// The steps use one certificate object in sequence: no password, a wrong one, the right one. That
// way the test also shows that failed attempts don't keep a later correct password from working.
TEST_F(PkiTest, SigningFaults)
{
    // Makes an encrypted copy of the client key. The plain key file stays as it is for the other
    // tests.
    sm_pki->shell("openssl pkey -in client-rsa.key -aes256 -passout pass:pin123 -out client-rsa-enc.key");
    auto cert = fileCert("client-rsa.pem", "client-rsa-enc.key");
    const std::vector<unsigned char> digest = sha256("x");
    std::vector<unsigned char> signature(512);
    unsigned int sigLen = 512;
    EXPECT_EQ(cert->SignHash(digest.data(), 32, signature.data(), sigLen, HASH_ALG_SHA256, RSA_PADDING_PKCS1),
              CERTIFICATE_ERROR_BAD_PASSWORD);
    ASSERT_EQ(cert->SetPassword("wrong"), 0);
    EXPECT_EQ(cert->SignHash(digest.data(), 32, signature.data(), sigLen, HASH_ALG_SHA256, RSA_PADDING_PKCS1),
              CERTIFICATE_ERROR_BAD_PASSWORD);
    ASSERT_EQ(cert->SetPassword("pin123"), 0);
    EXPECT_EQ(cert->SignHash(digest.data(), 32, signature.data(), sigLen, HASH_ALG_SHA256, RSA_PADDING_PKCS1), 0);
    EXPECT_EQ(sigLen, 256u);

    // Padding 0 demands a complete block; a bare digest is refused.
    EXPECT_EQ(cert->SignHash(digest.data(), 32, signature.data(), sigLen, HASH_ALG_SHA256, RSA_PADDING_NONE),
              CERTIFICATE_ERROR_SIGN_FAILED);
    // A null buffer counts as a size query when the length is 0, as in SigningTable. With a length
    // of 16 the caller claims to have a buffer, so the null pointer is an error.
    unsigned int small = 16;
    EXPECT_EQ(cert->SignHash(digest.data(), 32, nullptr, small, HASH_ALG_SHA256, RSA_PADDING_PKCS1),
              CERTIFICATE_ERROR_NULL_POINTER);
    // A key that belongs to another certificate is refused.
    auto mismatched = fileCert("client-rsa.pem", "server-valid.key");
    EXPECT_EQ(mismatched->SignHash(digest.data(), 32, signature.data(), sigLen, HASH_ALG_SHA256, RSA_PADDING_PKCS1),
              CERTIFICATE_ERROR_PRIVKEY_VERIFY_FAILED);
}

TEST_F(PkiTest, Pkcs7KeepsOrderAndRefusesOtherTypes)
{
    long status = 0;
    CCertPKCS7 bundle(status);
    ASSERT_EQ(status, 0);
    for (const char* name : {"server-valid.pem", "inter.pem", "root.pem"})
    {
        const auto der = sm_pki->der(name);
        ASSERT_EQ(bundle.AddCertToPKCS7(static_cast<unsigned int>(der.size()), der.data()), 0);
    }
    std::vector<unsigned char> encoded;
    ASSERT_EQ(bundle.GetPKCS7(encoded), 0);
    // Parses the encoding with a second object, so the list comes from the bytes and not from what
    // the first object remembers. The comparison below is sensitive to order: leaf, intermediate,
    // root.
    CCertPKCS7 parsed(status, encoded);
    ASSERT_EQ(status, 0);
    std::list<std::vector<unsigned char>> ders;
    ASSERT_EQ(parsed.GetDERCertList(ders), 0);
    EXPECT_EQ(ders, (std::list<std::vector<unsigned char>>{sm_pki->der("server-valid.pem"), sm_pki->der("inter.pem"),
                                                           sm_pki->der("root.pem")}));

    // A bundle without certificates can be encoded, but asking the parsed result for its
    // certificates is an error and doesn't give an empty list.
    CCertPKCS7 empty(status);
    ASSERT_EQ(empty.GetPKCS7(encoded), 0);
    CCertPKCS7 emptyParsed(status, encoded);
    EXPECT_EQ(emptyParsed.GetDERCertList(ders), CERTPKCS7_ERROR_NULL_POINTER);

    // Creates an encrypted CMS message, which has the same outer structure as a certificate bundle
    // but another content type. Construction therefore succeeds, and the type is refused when the
    // certificates are requested.
    sm_pki->shell("echo hi > m.txt && openssl cms -encrypt -in m.txt -outform DER -out env.der root.pem");
    CCertPKCS7 enveloped(status, sm_pki->bytes("env.der"));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(enveloped.GetDERCertList(ders), CERTPKCS7_ERROR_UNSUPPORTED_PKCS7_TYPE);
    // Any non-null value will do here. GetX509Stack demands a null pointer on entry and has to
    // refuse before it touches the address, which isn't a stack at all.
    STACK_OF(X509)* stack = reinterpret_cast<STACK_OF(X509)*>(&status);
    EXPECT_EQ(parsed.GetX509Stack(stack), CERTPKCS7_ERROR_BAD_PARAMETER);
}

TEST_F(PkiTest, Pkcs12CrackAndStripRoot)
{
    // The container keeps its password enciphered through the key manager, so nothing below can
    // work unless the symmetric key was generated.
    ASSERT_TRUE(sm_crypt->ready());
    const auto der = sm_pki->bytes("client-rsa.p12");
    long status = 0;
    CCertPKCS12OpenSSL container(status, der, "p12-secret");
    ASSERT_EQ(status, 0);
    std::vector<unsigned char> cert;
    std::vector<unsigned char> key;
    std::list<std::vector<unsigned char>> cas;
    std::list<std::vector<unsigned char>> roots;
    ASSERT_EQ(container.GetPKCS12Cracked(cert, key, cas, roots), 0);
    EXPECT_EQ(cert, sm_pki->der("client-rsa.pem"));
    EXPECT_EQ(cas, (std::list<std::vector<unsigned char>>{sm_pki->der("inter.pem")}));
    EXPECT_EQ(roots, (std::list<std::vector<unsigned char>>{sm_pki->der("root.pem")}));
    ASSERT_EQ(container.StripRoot(), 0);
    // Reuses the variables of the first call. roots still holds one certificate, so finding it
    // empty afterwards proves that the output is replaced and not added to.
    ASSERT_EQ(container.GetPKCS12Cracked(cert, key, cas, roots), 0);
    EXPECT_TRUE(roots.empty());
    EXPECT_EQ(cas.size(), 1u);

    // A wrong or missing password passes parsing and is reported as such when the
    // container is cracked, so that the caller can ask for it.
    for (const char* password : {"nope", ""})
    {
        CCertPKCS12OpenSSL wrong(status, der, password);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(wrong.GetPKCS12Cracked(cert, key, cas, roots), CERTSTORE_ERROR_BAD_PKCS12_PASSWORD) << password;
        // key was filled by the successful calls above. It must be empty after a failure, so that
        // a caller can't take an old key for the new result.
        EXPECT_TRUE(key.empty());
    }

    // Starts with other text to show that GetPassword replaces the string and doesn't append to
    // it.
    std::string password = "old contents";
    EXPECT_EQ(container.GetPassword(password), 0);
    EXPECT_EQ(password, "p12-secret");
    // The call is refused, and afterwards the container that could be cracked above reports that
    // it isn't initialized. A failed OpenPKCS12 doesn't leave the earlier content available.
    EXPECT_EQ(container.OpenPKCS12("p", cert, {}, {}, {}), CERTPKCS12_ERROR_BAD_PARAMETER);
    std::vector<unsigned char> encoded;
    EXPECT_EQ(container.GetPKCS12Der(encoded), CERTPKCS12_ERROR_NOT_INITIALIZED);
}

// A container that OpenSSL 1.x or "openssl pkcs12 -export -legacy" wrote (the
// certificates under 40-bit RC2, the key under 3DES) opens like any other; in FIPS
// mode it is refused as not supported, with the reason in the log.
TEST_F(PkiTest, Pkcs12UnderLegacyCiphers)
{
    ASSERT_TRUE(sm_crypt->ready());
    long status = 0;
    CCertPKCS12OpenSSL container(status, sm_pki->bytes("client-rsa-legacy.p12"), "p12-secret");
    ASSERT_EQ(status, 0);
    std::vector<unsigned char> cert;
    std::vector<unsigned char> key;
    std::list<std::vector<unsigned char>> cas;
    std::list<std::vector<unsigned char>> roots;
    ASSERT_EQ(container.GetPKCS12Cracked(cert, key, cas, roots), 0);
    EXPECT_EQ(cert, sm_pki->der("client-rsa.pem"));
    EXPECT_FALSE(key.empty());
    EXPECT_EQ(cas, (std::list<std::vector<unsigned char>>{sm_pki->der("inter.pem")}));
    EXPECT_EQ(roots, (std::list<std::vector<unsigned char>>{sm_pki->der("root.pem")}));
    EXPECT_EQ(container.StripRoot(), 0);

    // FIPS mode as OpenSSL's default property (this machine has no FIPS provider).
    CCertPKCS12OpenSSL again(status, sm_pki->bytes("client-rsa-legacy.p12"), "p12-secret");
    ASSERT_EQ(status, 0);
    vqc_test::LogCapture log;
    // Switches the default library context, which affects the whole process. The checks up to the
    // switch back use EXPECT, because an ASSERT that failed there would return early and leave
    // FIPS mode on for the tests that follow.
    ASSERT_EQ(EVP_default_properties_enable_fips(nullptr, 1), 1);
    EXPECT_EQ(again.GetPKCS12Cracked(cert, key, cas, roots), CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED);
    EXPECT_EQ(again.StripRoot(), CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED);
    ASSERT_EQ(EVP_default_properties_enable_fips(nullptr, 0), 1);
    EXPECT_TRUE(key.empty());
    // One line comes from GetPKCS12Cracked and one from StripRoot, which makes two.
    EXPECT_EQ(log.count("The PKCS#12 container is protected with RC2-40-CBC, a legacy cipher that FIPS mode does not "
                        "allow"),
              2u);
}

TEST_F(PkiTest, ChangeCSPNameNamesTheProviderOnTheKeyOfARebuiltContainer)
{
    ASSERT_TRUE(sm_crypt->ready());
    for (const char* file : {"client-rsa.p12", "client-rsa-legacy.p12"})
    {
        const auto original = sm_pki->bytes(file);
        std::vector<unsigned char> rebuilt;
        ASSERT_EQ(COpenSSLCertUtils::ChangeCSPName(static_cast<unsigned int>(original.size()), original.data(),
                                                   "p12-secret", "Test Key Provider", rebuilt),
                  0)
            << file;
        writeFile("csp.p12", rebuilt);
        const std::string info =
            sm_pki->shell("openssl pkcs12 -in csp.p12 -passin pass:p12-secret -nodes -info 2>&1 | cat");
        EXPECT_NE(info.find("Microsoft CSP Name: Test Key Provider"), std::string::npos) << info;
        // Both source containers, the legacy one included, come out with the same cipher for the
        // certificates, so the rebuilt encryption doesn't follow the input.
        EXPECT_NE(info.find("PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC"), std::string::npos) << info;
        EXPECT_EQ(info.find("friendlyName"), std::string::npos) << info;

        long status = 0;
        CCertPKCS12OpenSSL container(status, rebuilt, "p12-secret");
        ASSERT_EQ(status, 0);
        std::vector<unsigned char> cert;
        std::vector<unsigned char> key;
        std::list<std::vector<unsigned char>> cas;
        std::list<std::vector<unsigned char>> roots;
        ASSERT_EQ(container.GetPKCS12Cracked(cert, key, cas, roots), 0);
        EXPECT_EQ(cert, sm_pki->der("client-rsa.pem"));
        // Counts intermediates and roots together: the two CA certificates have to survive the
        // rebuild.
        EXPECT_EQ(cas.size() + roots.size(), 2u);
    }

    const auto der = sm_pki->bytes("client-rsa.p12");
    // 0x30 is the DER tag of a sequence and, as the second byte, a length of 48. The 64 bytes thus
    // start like a valid structure but hold no PKCS#12 container.
    const std::vector<unsigned char> garbage(64, 0x30);
    const struct
    {
        const std::vector<unsigned char>* input;
        const char* password;
        long status;
        const char* logged;
    } failures[] = {
        {nullptr, "p12-secret", CERTIFICATE_ERROR_BAD_PARAMETER, ""},
        {&garbage, "p12-secret", CERTIFICATE_ERROR_PROVIDER_ERROR, "d2i_PKCS12_bio failed"},
        {&der, "wrong", CERTIFICATE_ERROR_PROVIDER_ERROR, "PKCS12_parse failed"},
    };
    for (const auto& f : failures)
    {
        vqc_test::LogCapture log;
        // Filled with three bytes so that the check for an empty vector shows that a failed call
        // clears its output.
        std::vector<unsigned char> out(3, 0x01);
        EXPECT_EQ(COpenSSLCertUtils::ChangeCSPName(f.input != nullptr ? static_cast<unsigned int>(f.input->size()) : 0,
                                                   f.input != nullptr ? f.input->data() : nullptr, f.password, "x",
                                                   out),
                  f.status)
            << f.logged;
        EXPECT_TRUE(out.empty());
        if (f.logged[0] != '\0')
        {
            EXPECT_EQ(log.count(f.logged), 1u);
        }
    }
}

TEST(FileCertStore, UserNamesThatCouldRedirectPathsAreRefused)
{
    for (const char* name : {"../etc", "a/b", "..", ""})
    {
        long status = 0;
        CFileCertStore store(status, name, CERT_STORE_FILE_USER);
        EXPECT_EQ(status, CERTSTORE_ERROR_BAD_PARAMETER) << name;
    }
    long status = 0;
    // The machine store accepts a name that the user store refuses, since its path is fixed and
    // doesn't contain the name.
    CFileCertStore machine(status, "../etc", CERT_STORE_FILE_MACHINE);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(machine.GetStorePath(), "/opt/.varek/certificates/");
    // The name is a plain one here; it is the store type, neither of the two file stores, that is
    // refused.
    CFileCertStore other(status, "u", 0x8);
    EXPECT_EQ(status, CERTIFICATE_ERROR_PROVIDER_ERROR);
}

TEST(CertHelper, WithoutAnAcquisitionEveryOperationSaysSo)
{
    long status = 0;
    // Only other platforms' stores: nothing can be opened.
    CCertHelper helper(status, CERT_STORE_MSCAPI_USER | CERT_STORE_MSCAPI_MACHINE, "nobody");
    EXPECT_EQ(status, CERTSTORE_ERROR_NO_STORE);
    std::list<CCertificate*> certs;
    unsigned int reasons = 0;
    const std::vector<unsigned char> der = {0x30, 0x00};
    std::string thumbprint;
    CCertificate* cert = nullptr;
    // The chain holds a null pointer. The missing store has to be noticed before the chain is
    // looked at.
    EXPECT_EQ(helper.VerifyServerCertificate(std::list<const X509*>{nullptr}, CERT_CONTEXT_SERVER, "gw", reasons,
                                             CERT_VERIFY_REVOCATION_NONE, true, 0xC08),
              CERTSTORE_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(helper.GetCertThumbprint(der, thumbprint, HASH_ALG_SHA1), CERTSTORE_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(helper.GetClientCertificates(nullptr, nullptr, certs, CERT_STORE_ALL), CERTSTORE_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(helper.OpenClientCertificate("00", cert, CERT_STORE_ALL), CERTSTORE_ERROR_NOT_INITIALIZED);
    // Enumerate reports a bad parameter in this state, unlike the calls before it. Callers can't
    // rely on a single status for a missing store.
    EXPECT_EQ(helper.Enumerate(CERT_TYPE_USER, certs, CERT_STORE_ALL), CERTSTORE_ERROR_BAD_PARAMETER);
    EXPECT_FALSE(helper.FindCertInStore(der, CERT_STORE_ALL, CERT_TYPE_SERVER));
    EXPECT_EQ(helper.FreeCertificates(certs), 0);
}

TEST(CertHelper, SortPutsEcdsaFirstThenLargerKeysThenLaterExpiry)
{
    // Generates a self-signed certificate with the given key and lifetime in a temporary directory
    // of its own, which is removed once the file is read. The caller owns the returned object and
    // has to delete it.
    auto make = [](const std::string& keyOptions, int days)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vqc-sort-XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer itself, so pattern holds the real
        // directory name from here on.
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        const std::string command = "cd '" + pattern + "' && openssl req -x509 -newkey " + keyOptions +
                                    " -nodes -keyout k.pem -out c.pem -subj /CN=s -days " + std::to_string(days) +
                                    " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        FILE* file = std::fopen((pattern + "/c.pem").c_str(), "r");
        X509* x = PEM_read_X509(file, nullptr, nullptr, nullptr);
        std::fclose(file);
        std::filesystem::remove_all(pattern);
        long status = 0;
        auto* cert = new COpenSSLCertificate(x, status);
        X509_free(x);
        return cert;
    };
    CCertificate* rsa2048Late = make("rsa:2048", 3000);
    CCertificate* rsa2048Early = make("rsa:2048", 300);
    CCertificate* rsa3072 = make("rsa:3072", 30);
    CCertificate* ec256 = make("ec -pkeyopt ec_paramgen_curve:P-256", 30);
    // The values pull in opposite directions, so each rule has to win over the next. The EC key
    // comes first with just 256 bits, the 3072-bit key beats the 2048-bit one although it expires
    // after 30 days and not 3000, and expiry decides between the two equal keys.
    std::list<CCertificate*> certs = {rsa2048Early, rsa2048Late, rsa3072, ec256};
    long status = 0;
    CCertHelper helper(status, CERT_STORE_MSCAPI_USER, "nobody");
    helper.SortCertList(certs);
    // Compares pointers, so the sort must rearrange the very objects it was given.
    EXPECT_EQ(certs, (std::list<CCertificate*>{ec256, rsa3072, rsa2048Late, rsa2048Early}));
    for (CCertificate* cert : certs)
    {
        delete cert;
    }
}

TEST(CertHelper, CrlDistributionPointsOfAChainOnePerPoint)
{
    auto leaf =
        vqc_test::makeSelfSigned("/CN=leaf", "-addext 'crlDistributionPoints=URI:http://crl.corp.example/ca.crl,"
                                             "URI:LDAP:///cn=ca,URI:ldap://dir.corp.example/cn=ca'");
    auto issuer =
        vqc_test::makeSelfSigned("/CN=ca", "-addext 'crlDistributionPoints=URI:HTTP://crl.corp.example/ca.crl'");
    long status = 0;
    CCertHelper helper(status, CERT_STORE_FILE_MACHINE, "nobody");
    ASSERT_EQ(status, 0);
    std::list<CHostLocator> locators;
    ASSERT_EQ(helper.GetCertCDPsFromChain(std::list<const X509*>{leaf.get(), issuer.get()}, locators), 0);
    // Four entries give two locators. The issuer's address differs from the leaf's just in the
    // case of the scheme and counts as the same point, and the LDAP entry without a host is left
    // out.
    ASSERT_EQ(locators.size(), 2u);
    EXPECT_EQ(locators.front().getLocationHost(), "crl.corp.example");
    // The address names no port, so the default of its scheme, 80 for HTTP, is filled in.
    EXPECT_EQ(locators.front().getPort(), 80);
    EXPECT_EQ(locators.back().getLocationHost(), "dir.corp.example");
}
} // namespace
