// A peek at a certificate block finds the subject that reading the block finds,
// for well-formed blocks of any size and layout; it declines what it does not
// read plainly, and never claims what a read would not give.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "CommonCrypt/Certificates/CPemCertificateBlock.h"
#include "SelfSignedCert.h"

namespace
{
using Kind = CPemCertificateBlock::Kind;

// With a null pointer i2d_X509 allocates the buffer itself, and OPENSSL_free must release it. A
// negative length, its failure result, is raised to 0 and gives an empty vector.
std::vector<unsigned char> derOf(X509* cert)
{
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(cert, &bytes);
    std::vector<unsigned char> der(bytes, bytes + std::max(length, 0));
    OPENSSL_free(bytes);
    return der;
}

// A PEM block of der with lines of width characters.
std::string block(const std::vector<unsigned char>& der, std::size_t width = 64, const char* name = "CERTIFICATE",
                  const char* newline = "\n")
{
    // Base64 takes 4 characters for every 3 bytes begun, and EVP_EncodeBlock also writes a
    // terminating zero, hence the extra 1. For 790 bytes that is 4 * 264 + 1 = 1057; the returned
    // length, 1056, leaves the zero out, so the resize drops it.
    std::string base64(4 * ((der.size() + 2) / 3) + 1, '\0');
    base64.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), der.data(), static_cast<int>(der.size()))));
    std::string text = std::string("-----BEGIN ") + name + "-----" + newline;
    // substr stops at the end of the text, so the last line may be shorter: 1056 characters at
    // width 64 make 16 full lines and one of 32. An empty der gives no body line at all.
    for (std::size_t at = 0; at < base64.size(); at += width)
    {
        text += base64.substr(at, width) + newline;
    }
    return text + "-----END " + name + "-----" + newline;
}

// The pointer from X509_NAME_get0_der belongs to the certificate, so the bytes are copied out. The
// explicit length matters because DER can contain zero bytes.
std::string subjectDer(X509* cert)
{
    const unsigned char* der = nullptr;
    std::size_t length = 0;
    X509_NAME_get0_der(X509_get_subject_name(cert), &der, &length);
    return {reinterpret_cast<const char*>(der), length};
}

// What a peek claims must hold for a read: the same subject, or a block that
// turns out broken where the peek did not look.
void expectPeekAgreesWithRead(std::string_view text, const std::string& what)
{
    std::string peekedSubject;
    std::string peekedKey;
    // An empty optional means that the peek declined; it claims nothing, so neither branch below
    // checks anything.
    const std::optional<Kind> peeked = CPemCertificateBlock::Peek(text, peekedSubject, peekedKey);
    std::string readSubject;
    std::string readKey;
    const Kind read = CPemCertificateBlock::Read(text, readSubject, readKey);
    if (peeked == Kind::Certificate)
    {
        // Broken is accepted because the damage may lie behind the part that was peeked at. Other
        // is not, and when the read succeeds both the subject and the key must match.
        EXPECT_TRUE(read == Kind::Broken ||
                    (read == Kind::Certificate && readSubject == peekedSubject && readKey == peekedKey))
            << what;
    }
    else if (peeked == Kind::Other)
    {
        // The dangerous mistake here is skipping a block that a read would accept as a
        // certificate; a broken one may be passed over.
        EXPECT_NE(read, Kind::Certificate) << what;
    }
}
} // namespace

TEST(PemCertificateBlock, PeekFindsTheSubjectThatReadingFinds)
{
    const auto small = vqc_test::makeSelfSigned("/O=Corp/CN=Small CA");
    // A long extension puts the end of the certificate past the first decode.
    const auto large = vqc_test::makeSelfSigned("/O=Corp/CN=Large CA",
                                                "-addext 'subjectAltName=DNS:" + std::string(900, 'a') + ".example'");
    // A subject that ends past the first decode.
    const auto longName = vqc_test::makeSelfSigned("/O=" + std::string(60, 'o') + "/OU=" + std::string(60, 'u') +
                                                   "/CN=" + std::string(60, 'c') + "/L=" + std::string(120, 'l') +
                                                   "/ST=" + std::string(120, 's') + "/street=" + std::string(120, 't') +
                                                   "/title=" + std::string(60, 'x'));
    const std::vector<unsigned char> largeDer = derOf(large.get());
    ASSERT_GT(largeDer.size(), 800u);
    // The assertion above keeps this range inside the vector. A certificate's subject comes before
    // its extensions, so the first 790 bytes keep the subject and lose part of what follows.
    const std::vector<unsigned char> cut(largeDer.begin(), largeDer.begin() + 790);
    // peeked is empty where the peek must decline, and read is the verdict on the whole block. In
    // the headers row, substr(28) removes the BEGIN line, 27 characters and its newline, so that a
    // new one with headers can go in front.
    const struct
    {
        const char* what;
        std::string text;
        std::optional<Kind> peeked;
        Kind read;
        X509* subjectOf;
    } cases[] = {
        {"small certificate", block(derOf(small.get())), Kind::Certificate, Kind::Certificate, small.get()},
        {"large certificate", block(largeDer), Kind::Certificate, Kind::Certificate, large.get()},
        {"long lines", block(largeDer, 76), Kind::Certificate, Kind::Certificate, large.get()},
        {"subject past the first decode", block(derOf(longName.get())), Kind::Certificate, Kind::Certificate,
         longName.get()},
        {"trusted form", block(derOf(small.get()), 64, "TRUSTED CERTIFICATE"), Kind::Certificate, Kind::Certificate,
         small.get()},
        {"certificate cut short past its subject", block(cut), Kind::Certificate, Kind::Broken, nullptr},
        {"another kind of block", block(derOf(small.get()), 64, "X509 CRL"), Kind::Other, Kind::Other, nullptr},
        {"CRLF lines", block(largeDer, 64, "CERTIFICATE", "\r\n"), std::nullopt, Kind::Certificate, large.get()},
        {"headers", "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n\n" + block(largeDer).substr(28),
         std::nullopt, Kind::Certificate, large.get()},
        {"end line of another name",
         block(largeDer).substr(0, block(largeDer).rfind("-----END")) + "-----END X509 CRL-----\n", std::nullopt,
         Kind::Broken, nullptr},
        {"no end line", block(largeDer).substr(0, block(largeDer).rfind("-----END")), std::nullopt, Kind::Broken,
         nullptr},
        {"padding inside", "-----BEGIN CERTIFICATE-----\nMII=\nAAAA\n-----END CERTIFICATE-----\n", std::nullopt,
         Kind::Broken, nullptr},
        {"empty body", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", std::nullopt, Kind::Broken, nullptr},
    };
    for (const auto& c : cases)
    {
        std::string subject;
        std::string key;
        EXPECT_EQ(CPemCertificateBlock::Peek(c.text, subject, key), c.peeked) << c.what;
        // The certificate that is cut short is peeked at successfully but has no subjectOf, so its
        // subject is not compared.
        if (c.peeked == Kind::Certificate && c.subjectOf != nullptr)
        {
            EXPECT_EQ(subject, subjectDer(c.subjectOf)) << c.what;
            // The key must be the one that NameKey derives from the subject bytes, so that keys
            // from a peek and from NameKey can be matched.
            EXPECT_EQ(key, CPemCertificateBlock::NameKey(subject)) << c.what;
        }
        std::string readSubject;
        std::string readKey;
        EXPECT_EQ(CPemCertificateBlock::Read(c.text, readSubject, readKey), c.read) << c.what;
        // There is no null check here: a row whose read is Certificate must set subjectOf.
        if (c.read == Kind::Certificate)
        {
            EXPECT_EQ(readSubject, subjectDer(c.subjectOf)) << c.what;
        }
        // This also compares the key from the read with the peeked one, which the checks above do
        // not do.
        expectPeekAgreesWithRead(c.text, c.what);
    }
}

// Blocks damaged at random: a peek never reads past its text, and never claims
// a subject that reading the block would not find.
TEST(PemCertificateBlock, DamagedBlocksArePeekedAtSafely)
{
    const auto large = vqc_test::makeSelfSigned("/O=Corp/CN=Large CA",
                                                "-addext 'subjectAltName=DNS:" + std::string(900, 'a') + ".example'");
    // The large certificate leaves room for damage both in the part a peek decodes and far behind
    // it.
    const std::string original = block(derOf(large.get()));
    // The ends of the base64 letter and digit ranges, its two symbols and padding, the characters
    // that form lines, headers and dashes, and one byte outside ASCII.
    const std::string alphabet = "AZaz09+/=\n- :\r\x80";
    // The seed is fixed and the sequence of mt19937 is set by the standard, so a failing round
    // number leads back to the same text.
    std::mt19937 random(20261215);
    for (int round = 0; round < 2000; ++round)
    {
        // Each round starts from the intact block, so damage does not pile up beyond the one to
        // four changes of that round.
        std::string text = original;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int change = 0; change < changes; ++change)
        {
            const std::size_t at = random() % text.size();
            switch (random() % 3)
            {
            case 0:
                text[at] = alphabet[random() % alphabet.size()];
                break;
            case 1:
                // Removes one to eight characters; erase stops at the end of the text, so a
                // position near the end is fine.
                text.erase(at, 1 + random() % 8);
                break;
            default:
                text.insert(at, 1, alphabet[random() % alphabet.size()]);
                break;
            }
            // The next change takes a remainder by text.size(), which must not be zero.
            if (text.empty())
            {
                text = "\n";
            }
        }
        // An exact-size copy, so that a read past the text is caught.
        const std::vector<char> exact(text.begin(), text.end());
        // A std::string keeps a zero behind its last character, which could hide a read one past
        // the end; the vector has no such byte.
        expectPeekAgreesWithRead(std::string_view(exact.data(), exact.size()), "round " + std::to_string(round));
    }
}
