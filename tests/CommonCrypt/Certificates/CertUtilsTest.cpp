// OpenSSL helpers: the validity-time reader, chain building, the TLS client
// signature encodings and the confirm-reason vocabulary of the stores.

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "CommonCrypt/Certificates/CCertStore.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "LogCapture.h"
#include "SelfSignedCert.h"
#include "StatusCodes.h"

namespace
{
// One row of the validity-time table: the ASN.1 string type decides how the year is read, so the
// same digits cannot be moved between the two types without changing the result.
struct TimeCase
{
    int type; // V_ASN1_UTCTIME or V_ASN1_GENERALIZEDTIME
    const char* text;
    // Seconds since 1970 in UTC. Zero stands both for text the reader refuses and for moments at
    // or before the epoch, so a caller cannot tell these apart from the value.
    std::int64_t expected;
};

TEST(Asn1TimeReader, ReadsZonesAndFractionsGivesZeroBefore1970AndRefusesBadDigitsAndShortTimes)
{
    // UTCTIME carries a two-digit year with its pivot at 50: "49" is 2049 and gives 2524607999,
    // while "50" is 1950 and is clamped to 0. The zone offset has to be applied before that clamp:
    // 23:30 on 1969-12-31 at -0100 is 00:30 UTC on 1970-01-01, hence 1800. A positive offset is
    // subtracted and a negative one added, so 12:00 at +0100 is 3600 seconds earlier than 12:00Z.
    // Fractions of a second are dropped.
    const TimeCase cases[] = {
        {V_ASN1_UTCTIME, "491231235959Z", 2524607999},
        {V_ASN1_UTCTIME, "500101000000Z", 0},
        {V_ASN1_GENERALIZEDTIME, "19700101000000Z", 0},
        {V_ASN1_GENERALIZEDTIME, "19691231235959Z", 0},
        {V_ASN1_GENERALIZEDTIME, "19691231233000-0100", 1800},
        {V_ASN1_GENERALIZEDTIME, "20240229120000Z", 1709208000},
        {V_ASN1_GENERALIZEDTIME, "20240229120000.5Z", 1709208000},
        {V_ASN1_GENERALIZEDTIME, "20240229120000.123Z", 1709208000},
        {V_ASN1_UTCTIME, "240229120000+0100", 1709208000 - 3600},
        {V_ASN1_UTCTIME, "240229120000-0130", 1709208000 + 5400},
        {V_ASN1_UTCTIME, "24022912000xZ", 0},
        {V_ASN1_UTCTIME, "241329120000Z", 0},
        // Without seconds, shorter than the 13 and 15 characters the forms need.
        {V_ASN1_UTCTIME, "2402291200Z", 0},
        {V_ASN1_UTCTIME, "240229120000", 0},
        {V_ASN1_GENERALIZEDTIME, "202402291200Z", 0},
    };
    for (const auto& c : cases)
    {
        ASN1_STRING* t = ASN1_STRING_type_new(c.type);
        // A length of -1 makes OpenSSL measure the text with strlen. The bytes are copied into the
        // string, so the table's literals stay untouched when it is freed.
        ASN1_STRING_set(t, c.text, -1);
        EXPECT_EQ(COpenSSLCertUtils::ASN1_UTCTIME_get(t), c.expected) << c.text;
        ASN1_STRING_free(t);
    }
    EXPECT_EQ(COpenSSLCertUtils::ASN1_UTCTIME_get(nullptr), 0);
}

TEST(CertChain, StopsOnAnIssuerCycle)
{
    // A is issued by B and B by A: neither is self-issued, so only the cycle
    // check ends the walk.
    std::string pattern = (std::filesystem::temp_directory_path() / "vqc-cycle-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so from here on pattern holds the real directory
    // name used by the script, the reader and the cleanup.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The cycle needs a bootstrap, because A must be signed before a B issued by A can exist.
    // b0.pem is a self-signed B that only serves to sign A; b.pem then reuses the same key and
    // subject but is issued by A. Since name and key are unchanged, b.pem still counts as the
    // issuer of a.pem.
    const std::string script =
        "cd '" + pattern +
        "' && printf 'basicConstraints=CA:true\\n' > ca.ext"
        " && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out a.key"
        " && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out b.key"
        " && openssl req -x509 -key b.key -subj /CN=B -out b0.pem -days 30"
        " && openssl req -new -key a.key -subj /CN=A -out a.csr"
        " && openssl x509 -req -in a.csr -CA b0.pem -CAkey b.key -set_serial 1 -extfile ca.ext -out a.pem -days 30"
        " && openssl req -new -key b.key -subj /CN=B -out b.csr"
        " && openssl x509 -req -in b.csr -CA a.pem -CAkey a.key -set_serial 2 -extfile ca.ext -out b.pem -days 30";
    // The steps are joined with &&, so a zero exit status means each openssl command succeeded.
    ASSERT_EQ(std::system((script + " >/dev/null 2>&1").c_str()), 0);
    auto read = [&pattern](const char* name)
    {
        FILE* file = std::fopen((pattern + "/" + name).c_str(), "r");
        X509* x = PEM_read_X509(file, nullptr, nullptr, nullptr);
        std::fclose(file);
        return x;
    };
    X509* a = read("a.pem");
    X509* b = read("b.pem");
    // Both certificates are in memory by now, and removing the directory ahead of the assertions
    // keeps a failing one from leaving it behind.
    std::filesystem::remove_all(pattern);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // X509_check_issued takes the issuer first. The two checks prove the fixture really is a loop,
    // without which the chain length below would say nothing about cycles.
    ASSERT_EQ(X509_check_issued(b, a), X509_V_OK);
    ASSERT_EQ(X509_check_issued(a, b), X509_V_OK);

    STACK_OF(X509)* candidates = sk_X509_new_null();
    // sk_X509_push stores the pointer without taking a reference, so a and b now belong to the
    // candidates stack and get no X509_free of their own.
    sk_X509_push(candidates, a);
    sk_X509_push(candidates, b);
    STACK_OF(X509)* chain = sk_X509_new_null();
    // The walk goes from A to B and would return to A. Meeting a certificate it already holds ends
    // it with success, leaving two entries.
    EXPECT_EQ(COpenSSLCertUtils::GetCertChain(a, candidates, chain), 0);
    EXPECT_EQ(sk_X509_num(chain), 2);
    COpenSSLCertUtils::FreeX509Stack(chain);
    COpenSSLCertUtils::FreeX509Stack(candidates);

    auto self = vqc_test::makeSelfSigned("/CN=root");
    STACK_OF(X509)* none = sk_X509_new_null();
    STACK_OF(X509)* single = sk_X509_new_null();
    // A self-signed certificate is a complete chain by itself, so an empty candidate stack is no
    // error.
    EXPECT_EQ(COpenSSLCertUtils::GetCertChain(self.get(), none, single), 0);
    EXPECT_EQ(sk_X509_num(single), 1);
    COpenSSLCertUtils::FreeX509Stack(single);
    sk_X509_free(none);
}

TEST(SignatureEncodings, DigestInfoPaddingAndRawEcdsa)
{
    const std::vector<unsigned char> sha256(32, 0xAB);
    std::vector<unsigned char> info;
    // The result is the 19 prefix bytes followed by the 32 hash bytes, 51 in total.
    ASSERT_EQ(COpenSSLCertUtils::GetX509SIGFromHashInfo(sha256.size(), sha256.data(), HASH_ALG_SHA256, info), 0);
    const unsigned char prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                    0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    ASSERT_EQ(info.size(), 51u);
    EXPECT_TRUE(std::equal(std::begin(prefix), std::end(prefix), info.begin()));
    const std::vector<unsigned char> md5sha1(36, 0x11);
    // The MD5 and SHA-1 pair, 16 + 20 bytes, is signed without a DigestInfo and comes back
    // unchanged. Reusing info also shows that the output is replaced, not appended to.
    ASSERT_EQ(COpenSSLCertUtils::GetX509SIGFromHashInfo(md5sha1.size(), md5sha1.data(), HASH_ALG_MD5_SHA1, info), 0);
    EXPECT_EQ(info, md5sha1);

    // A 512-bit key is too small for a SHA-512 DigestInfo; 1024 bits is enough.
    for (const auto& [bits, expected] : {std::pair{512, CERTIFICATE_ERROR_UNEXPECTED}, std::pair{1024, 0L}})
    {
        EVP_PKEY* key = EVP_RSA_gen(bits);
        std::vector<unsigned char> block(64, 0x5A);
        // The block goes in as the bare hash and is rewritten in place to the full modulus length.
        EXPECT_EQ(COpenSSLCertUtils::AddRSAPaddingToDigest(block, key, HASH_ALG_SHA512, RSA_PADDING_PKCS1), expected)
            << bits;
        if (expected == 0)
        {
            EXPECT_EQ(block.size(), static_cast<std::size_t>(bits / 8));
            EXPECT_EQ(block[0], 0x00);
            EXPECT_EQ(block[1], 0x01);
        }
        EVP_PKEY_free(key);
    }

    // The raw form is r followed by s at equal fixed widths, here 32 bytes each.
    std::vector<unsigned char> raw(64, 0x01);
    raw[0] = 0x80;
    std::vector<unsigned char> der;
    ASSERT_EQ(COpenSSLCertUtils::GetECDSASigFromRawSig(raw, der), 0);
    // r has its top bit set, so its DER integer carries a leading zero byte.
    EXPECT_EQ(der[2], 0x02);
    EXPECT_EQ(der[3], 33);
    EXPECT_EQ(der[4], 0x00);
    std::vector<unsigned char> back;
    ASSERT_EQ(COpenSSLCertUtils::GetRawSigFromECDSASig(256, der, back), 0);
    EXPECT_EQ(back, raw);
    // Each half is padded to the curve's byte width, and 521 bits round up to 66 bytes, so the
    // pair takes 132.
    ASSERT_EQ(COpenSSLCertUtils::GetRawSigFromECDSASig(521, der, back), 0);
    EXPECT_EQ(back.size(), 132u);

    std::vector<unsigned char> digest(64, 0x22);
    // The digest is fitted to the curve in place: a longer one keeps its leftmost bytes, so 64
    // become 32. The next call starts from that 32-byte result and pads it on the left with 16
    // zeros to reach 48, which is why indexes 15 and 16 mark the border.
    ASSERT_EQ(COpenSSLCertUtils::AdjustECDSADigest(digest, 256, HASH_ALG_SHA512), 0);
    EXPECT_EQ(digest, std::vector<unsigned char>(32, 0x22));
    ASSERT_EQ(COpenSSLCertUtils::AdjustECDSADigest(digest, 384, HASH_ALG_SHA256), 0);
    EXPECT_EQ(digest.size(), 48u);
    EXPECT_EQ(digest[15], 0x00);
    EXPECT_EQ(digest[16], 0x22);
}

TEST(ConfirmReasons, TextsInBitOrderUpToTheFirstBitWithoutOne)
{
    const struct
    {
        unsigned int reasons;
        std::list<std::string> texts;
        // Counts log lines containing "translateFromMap". A missing text produces two of them, of
        // which only the warning has the "no text" wording, hence the halving below.
        std::size_t failureLines;
    } cases[] = {
        {0x12, {"Certificate does not match the server name.", "Certificate is from an untrusted source."}, 0},
        {0x20000 | 0x800000,
         {"Certificate pin verification failed.",
          "Certificate cannot be verified, currently OCSP client cannot validate the certificate for revocation."},
         0},
        // The walk stops at the first bit without a text: 0x1 comes first.
        {0x1, {}, 2},
        {0x3, {}, 2},
        {0x4 | 0x10 | 0x1000 | 0x40000, {"Certificate has expired.", "Certificate is from an untrusted source."}, 2},
    };
    for (const auto& c : cases)
    {
        // A fresh capture for each case keeps the lines of earlier cases out of the counts.
        vqc_test::LogCapture log;
        EXPECT_EQ(CCertStore::GetConfirmReasonStrings(c.reasons, false), c.texts) << std::hex << c.reasons;
        // The lookup's error line and this function's warning naming it.
        EXPECT_EQ(log.count("translateFromMap"), c.failureLines) << std::hex << c.reasons;
        EXPECT_EQ(log.count("no text for the confirm reason"), c.failureLines / 2) << std::hex << c.reasons;
    }
    // Every bit: the eleven texts from 0x2 to 0x800, then 0x1000 has none.
    EXPECT_EQ(CCertStore::GetConfirmReasonStrings(0xFFFFFFFE, false).size(), 11u);
    EXPECT_EQ(CCertStore::GetFIPSReasonStrings(0x1100),
              (std::list<std::string>{"Certificate is not compliant with FIPS policy."}));
    EXPECT_TRUE(CCertStore::GetFIPSReasonStrings(0x2).empty());
}

TEST(ConfirmReasons, StatusCodeMappings)
{
    // When several bits are set, one status wins. 0x20000 alone reports the pin failure, but with
    // 0x80 added the malformed status takes over; likewise 0x144 contains the 0x4 of 0x14 yet
    // reports FIPS non-compliance.
    const std::pair<unsigned int, long> fromReasons[] = {
        {0x144, CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT},
        {0x14, CERTIFICATE_ERROR_VERIFY_SERVERCERT_FAILED_ASKUSER},
        {0x200, CERTIFICATE_ERROR_VERIFY_SERVERCERT_FAILED},
        {0x20080, CERTIFICATE_ERROR_VERIFY_MALFORMED},
        {0x20000, CERTIFICATE_ERROR_VERIFY_CERT_PIN_CHECK_FAILED},
        {0x40000, CERTIFICATE_ERROR_VERIFY_SERVERCERT_FAILED_ASKUSER},
        {0, 0},
    };
    for (const auto& [reasons, status] : fromReasons)
    {
        EXPECT_EQ(CCertStore::GetStatusCodeFromConfirmReasons(reasons), status) << std::hex << reasons;
    }
    // Each OCSP client error is followed through two mappings, first to a certificate status and
    // then to a confirm-reason bit. The way back is not an inverse: a responder timeout ends in
    // 0x40000, which the table above turns into the ask-user status.
    const std::pair<long, std::pair<long, unsigned int>> ocsp[] = {
        {OCSPCLIENT_ERROR_TIMEOUT, {CERTIFICATE_ERROR_VERIFY_OCSP_RESPONDER_TIMEOUT, 0x40000}},
        {OCSPCLIENT_ERROR_RESPONSE_STATUS_TRYLATER, {CERTIFICATE_ERROR_VERIFY_OCSP_REQUEST_ERROR, 0x400000}},
        {OCSPCLIENT_ERROR_RESPONSE_STATUS_REVOKED, {CERTIFICATE_ERROR_VERIFY_REVOKED, 0x40}},
        {OCSPCLIENT_ERROR_RESPONSE_STATUS_UNKNOWN, {CERTIFICATE_ERROR_VERIFY_CONFIRM_NO_REVOKE_INFO, 0x800}},
        {OCSPCLIENT_ERROR_PARSING_URL, {CERTIFICATE_ERROR_VERIFY_OCSP_PARSING_URL, 0x200000}},
        {OCSPCLIENT_ERROR_SIGNER_CERTIFICATE_NOT_FOUND, {CERTIFICATE_ERROR_VERIFY_OCSP_CERTIFICATE_NOT_FOUND, 0x80000}},
        {OCSPCLIENT_ERROR_ROOT_CA_NOT_TRUSTED, {CERTIFICATE_ERROR_VERIFY_OCSP_CERT_VERIFY_ERROR, 0x100000}},
        {OCSPCLIENT_ERROR_UNKNOWN, {CERTIFICATE_ERROR_VERIFY_OCSP_CLIENT_ERROR, 0x800000}},
    };
    for (const auto& [client, mapped] : ocsp)
    {
        const long status = CCertStore::GetCertificateStatusCode(client);
        EXPECT_EQ(status, mapped.first) << std::hex << client;
        EXPECT_EQ(CCertStore::GetConfirmReasonFromStatusCode(status), mapped.second) << std::hex << client;
    }
    vqc_test::LogCapture log;
    // A status without a mapping falls back to 0x1 and logs it, the same bit for which
    // GetConfirmReasonStrings has no text. Success maps to no reason at all.
    EXPECT_EQ(CCertStore::GetConfirmReasonFromStatusCode(CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED), 0x1u);
    EXPECT_EQ(log.count("unhandled status code conversion"), 1u);
    EXPECT_EQ(CCertStore::GetConfirmReasonFromStatusCode(0), 0u);
}
} // namespace
