#pragma once

// The code-signing side of the posture tests: a test PKI with a code signer
// whose common name is the product's expected signer, signed copies of the
// stand-in modules, gzip packing, and a runner of test bodies inside a private
// namespace whose machine store trusts the test root.

#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Api/Posture/CodeSigner.h"
#include "CommonCrypt/CodeSign/CVerifyFileSignatureCollective.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "TestPki.h"
#include "TestSigner.h"

namespace posture_test
{

inline std::string readAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The test PKI plus "vendor.pem/.key": a code signer named as the product expects.
class SigningPki
{
public:
    SigningPki()
    {
        m_pki.shell("(printf '[ext]\\nbasicConstraints=CA:false\\nkeyUsage=critical,digitalSignature\\n"
                    "extendedKeyUsage=codeSigning\\n' > vendor.cnf"
                    " && /usr/bin/python3 '" VQC_TESTKEYS_SCRIPT "' rsa:vendor.key"
                    " && openssl req -new -key vendor.key -out vendor.csr -subj '/O=Test PKI/CN=" +
                    std::string(CodeSigner::kSignerName) +
                    "' && openssl x509 -req -in vendor.csr -CA inter.pem -CAkey inter.key -CAcreateserial"
                    " -out vendor.pem -days 825 -sha256 -extfile vendor.cnf -extensions ext)");
        m_signer = codesign_test::Signer::FromPki(m_pki, "vendor", "inter");
    }
    const vqc_test::TestPki& pki() const { return m_pki; }

    std::string signedLibrary(const std::string& path) const
    {
        const std::string image = readAll(path);
        const codesign_test::Bytes signedImage = codesign_test::SignElf(
            codesign_test::Bytes(image.begin(), image.end()), {m_signer, now(), "libnimbrel.so"});
        return {signedImage.begin(), signedImage.end()};
    }
    // A script signed with its body (the text after its first line).
    std::string signedScript(const std::string& path, const std::string& objname) const
    {
        const std::string text = readAll(path);
        const std::string body = text.substr(text.find('\n') + 1);
        return codesign_test::SignScript(codesign_test::UnsignedScript(body), {m_signer, now(), objname});
    }

private:
    static std::uint64_t now() { return static_cast<std::uint64_t>(std::time(nullptr)); }

    vqc_test::TestPki m_pki;
    codesign_test::Signer m_signer{codesign_test::Signer::WithFreshKey()};
};

// The checker a program gets from the HTTP module, made directly.
inline std::unique_ptr<IVerifyFileSignature> collectiveVerifier()
{
    return std::make_unique<CVerifyFileSignatureCollective>();
}

inline std::string gzip(const std::string& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The signed test library and gateway downloader, made once per test suite (signing
// takes a while), and their place among the gateway stand-in's files.
struct SignedGatewayFiles
{
    SignedGatewayFiles(const std::string& libraryPath, const std::string& downloaderPath)
        : library(pki.signedLibrary(libraryPath)), downloader(pki.signedScript(downloaderPath, "mirvakdownloader"))
    {
    }

    // The machine's trust in the test root, the given library packed as the gateway
    // serves it, and the downloader, in folder.
    void install(vqc_test::PrivateNamespace& ns, const std::string& folder, const std::string& servedLibrary) const
    {
        ns.writeFile("/opt/.varek/certificates/ca/root.pem", pki.pki().text("root.pem"));
        ns.writeFile(folder + "libnimbrel.so.gz", gzip(servedLibrary));
        ns.writeFile(folder + "mirvakdownloader.sh", downloader);
    }

    SigningPki pki;
    std::string library;
    std::string downloader;
};

inline std::string flipByte(std::string text, std::size_t at)
{
    text.at(at) ^= 0x01;
    return text;
}

// The secrets of the attempts the tests make: the posture token, a ticket and
// the session cookie.
inline constexpr const char* kSecrets[] = {"tok-SECRET", "ticket with blanks", "SESSION-COOKIE"};

// Runs body in a forked child inside a namespace whose machine store trusts the
// test root; GoogleTest failures in the child fail it, and its log is shown. No
// log line may hold a secret of the attempt.
inline void expectInNamespace(const vqc_test::PrivateNamespace& ns, const SigningPki& pki,
                              const std::function<void()>& body)
{
    ns.writeFile("/opt/.varek/certificates/ca/root.pem", pki.pki().text("root.pem"));
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            vqc_test::LogCapture log;
            body();
            for (const char* secret : kSecrets)
            {
                EXPECT_EQ(log.count(secret), 0u) << secret << " must never reach the log";
            }
            if (!::testing::Test::HasFailure())
            {
                return 0;
            }
            for (const auto& line : log.lines())
            {
                std::printf("log: %s\n", line.c_str());
            }
            return 1;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

} // namespace posture_test
