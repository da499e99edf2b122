// Feeds arbitrary bytes as a CA's CertRep to the reply reader of an enrollment
// request. The request is always the same one: its CA, its signer's certificate
// and key, its transaction id and sender nonce come from fuzz/fixtures/scep_reply,
// which fuzz/make_scep_seeds.py wrote together with the seeds (the test SCEP
// responder's replies to that request), so that the seeds pass the signature,
// transaction and nonce checks and mutations start from there. Whatever the
// bytes, the reader answers 3 or 8 and a refused reply leaves no certificates
// behind.
#include <openssl/pem.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "CommonCrypt/SCEP/libscep/ScepExchange.h"
#include "CommonCrypt/SCEP/libscep/ScepPkcs7.h"

namespace
{
const std::string kFixture = VQC_FUZZ_FIXTURES "/scep_reply/";

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "scep_reply fixture: %s\n", what.c_str());
    std::abort();
}

template <class T, T* (*Read)(FILE*, T**, pem_password_cb*, void*)> T* readPem(const std::string& name)
{
    FILE* file = std::fopen((kFixture + name).c_str(), "r");
    T* object = file != nullptr ? Read(file, nullptr, nullptr, nullptr) : nullptr;
    if (file != nullptr)
    {
        std::fclose(file);
    }
    if (object == nullptr)
    {
        fail("cannot read " + name);
    }
    return object;
}

std::vector<unsigned char> fromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    {
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

struct Fixture
{
    Fixture()
    {
        scep_init();
        ca.reset(readPem<X509, PEM_read_X509>("ca.pem"));
        signer.reset(readPem<X509, PEM_read_X509>("client.pem"));
        key.reset(readPem<EVP_PKEY, PEM_read_PrivateKey>("client.key"));
        std::ifstream transaction(kFixture + "transaction.txt");
        std::string transactionId;
        std::string nonceHex;
        std::getline(transaction, transactionId);
        std::getline(transaction, nonceHex);
        const std::vector<unsigned char> nonce = fromHex(nonceHex);
        bundle = scep_cert_bundle_new(ca.get(), nullptr, nullptr);
        request = scep_request_new(SCEP_HASH_SHA256, SCEP_CIPHER_DES3, bundle.get());
        if (request == nullptr || transactionId.empty() || nonce.empty() ||
            scep_request_p10_subject_x509_name_set(request.get(), X509_get_subject_name(signer.get())) !=
                SCEP_SUCCESS ||
            scep_request_p10_challenge_password_set(request.get(), "fuzz") != SCEP_SUCCESS ||
            scep_request_p10_keypair_set(request.get(), key.get()) != SCEP_SUCCESS ||
            scep_request_p7_siginfo_set(request.get(), key.get(), signer.get()) != SCEP_SUCCESS ||
            scep_request_p7_transid_set(request.get(), transactionId.data(), static_cast<int>(transactionId.size())) !=
                SCEP_SUCCESS)
        {
            fail("cannot make the request");
        }
        request->senderNonce = scep_nonce_create(nonce.size(), nonce.data());
        if (scep_request_p7_wrap(request.get(), SCEP_MSG_PKCSREQ) != SCEP_SUCCESS)
        {
            fail("cannot wrap the request");
        }
    }
    ScepX509Ptr ca;
    ScepX509Ptr signer;
    ScepKeyPtr key;
    ScepBundlePtr bundle;
    ScepRequestPtr request;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    scep_request_t* request = fixture.request.get();
    request->reply = scep_reply_info_t();
    const int result = pkcs7_unwrap_and_verify(data, size, request->reply, request);
    if ((result != SCEP_SUCCESS && result != SCEP_PKCS7_FAILURE) ||
        (result != SCEP_SUCCESS && request->reply.certificates != nullptr))
    {
        std::abort();
    }
    scep_enrollment_analyze_response(request);
    return 0;
}
