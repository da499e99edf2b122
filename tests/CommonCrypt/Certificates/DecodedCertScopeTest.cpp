// The decoded certificates of one check: handed out again for their own bytes
// only, on the thread and for the time of the scope that offers them.

#include <openssl/x509.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommonCrypt/Certificates/CDecodedCertScope.h"
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"
#include "SelfSignedCert.h"

namespace
{
std::vector<unsigned char> derOf(X509* cert)
{
    std::vector<unsigned char> der(static_cast<std::size_t>(i2d_X509(cert, nullptr)));
    unsigned char* cursor = der.data();
    i2d_X509(cert, &cursor);
    return der;
}

// Decodes der and tells whether the result is offered itself (shared) or a
// decoded copy equal to it; null when nothing decoded.
enum class Got
{
    Nothing,
    Shared,
    Copy
};
Got decode(const std::vector<unsigned char>& der, long length, X509* offered)
{
    vqc_test::X509Ptr got(CDecodedCertScope::Decode(der.data(), length));
    if (got == nullptr)
    {
        return Got::Nothing;
    }
    return got.get() == offered ? Got::Shared : (X509_cmp(got.get(), offered) == 0 ? Got::Copy : Got::Nothing);
}
} // namespace

TEST(DecodedCertScope, SharesAnOfferedCertificateForExactlyItsBytesOnItsThreadWhileTheScopeLasts)
{
    auto server = vqc_test::makeSelfSigned("/CN=server.example");
    auto issuer = vqc_test::makeSelfSigned("/CN=issuer.example");
    const auto serverDer = derOf(server.get());
    const auto issuerDer = derOf(issuer.get());
    const long serverLength = static_cast<long>(serverDer.size());
    EXPECT_EQ(decode(serverDer, serverLength, server.get()), Got::Copy) << "no scope: a fresh decode";
    {
        const CDecodedCertScope outer({server.get(), nullptr});
        EXPECT_EQ(decode(serverDer, serverLength, server.get()), Got::Shared);
        EXPECT_EQ(decode(issuerDer, static_cast<long>(issuerDer.size()), issuer.get()), Got::Copy);
        EXPECT_EQ(decode(serverDer, serverLength - 1, server.get()), Got::Nothing) << "a cut encoding is not shared";
        {
            const CDecodedCertScope inner({issuer.get()});
            EXPECT_EQ(decode(issuerDer, static_cast<long>(issuerDer.size()), issuer.get()), Got::Shared);
            EXPECT_EQ(decode(serverDer, serverLength, server.get()), Got::Shared) << "the outer scope still offers";
        }
        EXPECT_EQ(decode(issuerDer, static_cast<long>(issuerDer.size()), issuer.get()), Got::Copy);
        Got onOtherThread = Got::Nothing;
        std::thread([&] { onOtherThread = decode(serverDer, serverLength, server.get()); }).join();
        EXPECT_EQ(onOtherThread, Got::Copy);

        // A certificate object opened from the bytes holds the shared certificate.
        long status = 0;
        COpenSSLCertificate opened(status);
        ASSERT_EQ(opened.Open(static_cast<unsigned int>(serverDer.size()), serverDer.data()), 0);
        EXPECT_EQ(opened.GetX509Cert(), server.get());
    }
    EXPECT_EQ(decode(serverDer, serverLength, server.get()), Got::Copy);
    const std::vector<unsigned char> garbage = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(decode(garbage, static_cast<long>(garbage.size()), server.get()), Got::Nothing);
}
