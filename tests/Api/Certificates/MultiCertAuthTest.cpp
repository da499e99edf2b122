// Proof of possession by signature: the hash algorithm the gateway's
// multiple-certificate request asks for, the reply's certificate blocks with a
// signature that verifies over the exact request text, the PIN prompt of a
// protected key, and the agent's signing request.
#include "Api/Certificates/MultiCertAuth.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Api/Certificates/CertObj.h"
#include "Api/Certificates/LocalRequest.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "CertFakes.h"
#include "Common/Foundation/Conversion/lBase64.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "CommonCrypt/Certificates/CFileCertificate.h"
#include "InMemoryCrypt.h"
#include "LogCapture.h"
#include "StatusCodes.h"
#include "TestPki.h"

namespace
{
using cert_test::FakeCertificate;
using cert_test::FakeDecisionHost;
using cert_test::FakeStores;

// Checks MultiCertAuth against a fake host, with a fresh Signing for each case so that no request
// text, certificate or prompt carries over. What mca stores for the attempt lands in the host's
// attempt data, which the tests read back through the data reference. The reply test needs an
// order of calls: the TLS certificate and the request message go into that data first, then the
// reply blocks are built twice, before and after the PIN. The agent test passes bytes, certificate
// and algorithm in a SigningRequest instead, and reads the outcome from the host's records.
struct Signing
{
    FakeStores stores;
    FakeDecisionHost host;
    // Members are initialised in declaration order, so host must stay above this reference into it
    // and above mca.
    ConnectIfcData& data = host.attemptData;
    MultiCertAuth mca{host};
};

TEST(MultiCertAuth, TheStrongestOfferedHashAlgorithmIsChosen)
{
    struct Case
    {
        std::list<std::string> offered;
        bool usable;
        std::int32_t alg;
        std::string text;
    };
    // Strength decides, not position: in the second row Sha384 wins although sha256 is offered
    // first. The name keeps the gateway's own spelling, so "Sha384" is stored as sent while the
    // lookup ignores case.
    const Case cases[] = {
        {{"SHA512", "sha256"}, true, HASH_ALG_SHA512, "SHA512"},
        {{"sha256", "Sha384"}, true, HASH_ALG_SHA384, "Sha384"},
        {{"md5", "sha256"}, true, HASH_ALG_SHA256, "sha256"},
        {{"md5"}, false, HASH_ALG_NONE, ""},
        {{}, false, HASH_ALG_NONE, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offered.empty() ? "nothing" : c.offered.front());
        Signing s;
        vqc_test::LogCapture log;
        EXPECT_EQ(s.mca.setMultiClientCertRequestMessageData("request text", c.offered), c.usable);
        // The request text is stored even when no algorithm is usable, as in the last two rows,
        // where the call returns false.
        EXPECT_EQ(s.data.getMultiCertRequestData(), "request text");
        EXPECT_EQ(s.data.getHashAlgorithm(), c.alg);
        EXPECT_EQ(s.data.getHashAlgorithmName(), c.text);
        // True for rows three and four: an unsupported name is logged by itself, whether or not a
        // usable one follows it.
        const bool md5 = !c.offered.empty() && c.offered.front() == "md5";
        EXPECT_EQ(log.count("Unsupported algorithm type md5"), md5 ? 1u : 0u);
        EXPECT_EQ(log.count("received invalid hash algorithm element md5"), md5 ? 1u : 0u);
        // Only the list holding md5 alone expects this summary; with sha256 beside it, one valid
        // element is left. The bool compares as a count of 0 or 1.
        EXPECT_EQ(log.count("with no valid <hash-algorithm> elements"), c.offered == std::list<std::string>{"md5"});
        EXPECT_EQ(log.count("with no <hash-algorithm> element"), c.offered.empty() ? 1u : 0u);
    }
}

TEST(MultiCertAuth, StoreIdentifiers)
{
    // The identifier separates only machine from user: both machine stores share "1M", and NSS
    // counts as a user store.
    EXPECT_EQ(MultiCertAuth::getMultiClientCertStoreId(CERT_STORE_FILE_MACHINE), "1M");
    EXPECT_EQ(MultiCertAuth::getMultiClientCertStoreId(CERT_STORE_MSCAPI_MACHINE), "1M");
    EXPECT_EQ(MultiCertAuth::getMultiClientCertStoreId(CERT_STORE_FILE_USER), "1U");
    EXPECT_EQ(MultiCertAuth::getMultiClientCertStoreId(CERT_STORE_NSS), "1U");
}

TEST(MultiCertAuth, ReplyNeedsTheTlsCertificate)
{
    Signing s;
    std::list<std::unique_ptr<CCertificateInfoTlv>> blocks;
    std::unique_ptr<LocalRequest> password;
    EXPECT_EQ(s.mca.createMultiCertAuthReplyBlocks(nullptr, blocks, password),
              CONNECTMGR_ERROR_NO_CLIENT_AUTH_CERT_AVAILABLE);
    EXPECT_TRUE(blocks.empty());
}

// The second certificate is the test PKI's RSA client certificate with its key
// enciphered under a PIN: the first reply asks for the PIN, the second carries a
// signature that openssl verifies over the request text with the certificate.
TEST(MultiCertAuth, SignatureOfTheRequestTextVerifiesAfterThePinIsGiven)
{
    vqc_test::InMemoryCrypt crypt;
    vqc_test::TestPki pki;
    // Only the key file is enciphered and the key pair stays the same, so the public key in
    // client-rsa.pem still verifies. The pass phrase must match the PIN set further down.
    pki.shell("openssl pkey -in client-rsa.key -aes256 -passout pass:pin123 -out client-rsa-enc.key");
    long status = 0;
    X509* x509 = pki.x509("client-rsa.pem");
    CFileCertificate file(status, CERT_STORE_FILE_USER, x509, pki.path("client-rsa.pem"),
                          pki.path("client-rsa-enc.key"));
    // Freed before the status is asserted, because a failed ASSERT leaves the test at once and
    // would leak it.
    X509_free(x509);
    ASSERT_EQ(status, 0);

    Signing s;
    std::unique_ptr<FakeCertificate> tlsStore(FakeCertificate::valid("tls", CERT_STORE_FILE_MACHINE));
    // CertObj is given a raw pointer while tlsStore keeps ownership, so tlsStore is declared first
    // and destroyed last.
    CertObj tls(tlsStore.get(), CertType_Thumbprint, false);
    CertObj second(&file, CertType_Thumbprint, false);
    s.data.setClientAuthCert(&tls, tls.getClientCertificate());
    // The line breaks and indentation are part of what is signed; trimming or rewriting them would
    // make the verification fail.
    const std::string request = "<multiple-client-cert-request>\n  nonce 0123456789\n</multiple-client-cert-request>";
    ASSERT_TRUE(s.mca.setMultiClientCertRequestMessageData(request, {"SHA512", "sha256"}));

    std::list<std::unique_ptr<CCertificateInfoTlv>> blocks;
    std::unique_ptr<LocalRequest> password;
    // No PIN is set yet, so the call hands back a pending local request and prompts once. It must
    // not leave a half-built reply, not even the TLS certificate's block.
    EXPECT_EQ(s.mca.createMultiCertAuthReplyBlocks(&second, blocks, password), CERTIFICATE_ERROR_BAD_PASSWORD);
    EXPECT_TRUE(blocks.empty());
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->m_requestType, LocalRequest::CERT_STORE_PASSWORD);
    ASSERT_EQ(s.host.prompts.size(), 1u);
    EXPECT_NE(s.host.prompts[0].getPromptEntry("certstorepswd"), nullptr);

    second.setCertPin("pin123");
    ASSERT_EQ(s.mca.createMultiCertAuthReplyBlocks(&second, blocks, password), 0);
    // The front block stands for the TLS certificate, already exchanged via the protocol; the back
    // one carries the second certificate and its signature.
    ASSERT_EQ(blocks.size(), 2u);
    bool viaProtocol = false;
    std::string store;
    EXPECT_EQ(blocks.front()->GetCertExchangedViaProtocol(viaProtocol), 0);
    EXPECT_TRUE(viaProtocol);
    EXPECT_EQ(blocks.front()->GetCertStoreMultiCertAuth(store), 0);
    EXPECT_EQ(store, "1M");

    CCertificateInfoTlv& block = *blocks.back();
    std::string hashAlg;
    std::string format;
    std::string signatureText;
    std::string chainText;
    EXPECT_EQ(block.GetCertStoreMultiCertAuth(store), 0);
    EXPECT_EQ(store, "1U");
    EXPECT_EQ(block.GetCertAuthSignatureHashAlg(hashAlg), 0);
    EXPECT_EQ(hashAlg, "SHA512");
    EXPECT_EQ(block.GetCertFormat(format), 0);
    EXPECT_EQ(format, "pkcs7");
    EXPECT_EQ(block.GetCertBase64(chainText), 0);
    EXPECT_FALSE(chainText.empty());
    ASSERT_EQ(block.GetCertAuthSignatureBase64(signatureText), 0);
    // The base64 text is wrapped at 64 characters, so line breaks sit at index 64, then 129, then
    // 194: each step is 64 characters plus the break itself.
    for (std::size_t line = 64; line < signatureText.size(); line += 65)
    {
        EXPECT_EQ(signatureText[line], '\n') << signatureText;
    }

    std::istringstream in(signatureText);
    std::ostringstream signature;
    ASSERT_EQ(lBase64::Decode(in, signature), 0);
    // Binary mode keeps the bytes as they are, since openssl must hash exactly what was signed.
    std::ofstream(pki.path("request.txt"), std::ios::binary) << request;
    std::ofstream(pki.path("request.sig"), std::ios::binary) << signature.str();
    EXPECT_EQ(pki.shell("openssl x509 -in client-rsa.pem -pubkey -noout > client-rsa.pub && "
                        "openssl dgst -sha512 -verify client-rsa.pub -signature request.sig request.txt"),
              "Verified OK\n");
}

TEST(MultiCertAuth, AgentSigningRequest)
{
    struct Case
    {
        const char* name;
        long signStatus;
        long result;
        bool kept;
        std::size_t prompts;
        std::vector<std::string> signatures;
        std::vector<long> failures;
    };
    const Case cases[] = {
        {"signed", 0, 0, false, 0, {"sig:agent"}, {}},
        {"PIN needed: prompt, request kept", CERTIFICATE_ERROR_BAD_PASSWORD, 0, true, 1, {}, {}},
        {"signing fails", CERTIFICATE_ERROR_SIGN_FAILED, 0, false, 0, {}, {CERTIFICATE_ERROR_SIGN_FAILED}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Signing s;
        std::unique_ptr<FakeCertificate> store(FakeCertificate::valid("agent", CERT_STORE_FILE_USER));
        store->m_signStatus = c.signStatus;
        CertObj cert(store.get(), CertType_Thumbprint, false);
        MultiCertAuth::SigningRequest request{{'d', 'a', 't', 'a'}, &cert, HASH_ALG_SHA256};
        std::unique_ptr<LocalRequest> password;
        // A failed signature still returns 0, because the error goes to the agent through
        // agentFailures and not to the caller.
        EXPECT_EQ(s.mca.handleCertSigningRequest(request, password, s.host), c.result);
        // The certificate pointer doubles as the pending mark: it is cleared once the request is
        // answered or has failed, and stays set while a PIN is awaited so that signing can be
        // tried again.
        EXPECT_EQ(request.cert != nullptr, c.kept);
        EXPECT_EQ(s.host.prompts.size(), c.prompts);
        EXPECT_EQ(s.host.agentSignatures, c.signatures);
        EXPECT_EQ(s.host.agentFailures, c.failures);
    }
    Signing s;
    // A request with nothing filled in is a caller's error, so here the return value itself
    // reports it.
    MultiCertAuth::SigningRequest none;
    std::unique_ptr<LocalRequest> password;
    EXPECT_EQ(s.mca.handleCertSigningRequest(none, password, s.host), CONNECTMGR_ERROR_BAD_PARAMETER);
}

} // namespace
