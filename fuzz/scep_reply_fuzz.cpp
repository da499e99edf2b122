// Feeds arbitrary bytes as a CA's CertRep to the reply reader of an enrollment
// request (a PKCSReq wrapped for a CA made once at start). Whatever the bytes,
// the reader answers 3 or 8 and a refused reply leaves no certificates behind.
#include <openssl/x509v3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CommonCrypt/SCEP/libscep/ScepExchange.h"
#include "CommonCrypt/SCEP/libscep/ScepPkcs7.h"

namespace
{
struct Fixture
{
    Fixture()
    {
        scep_init();
        caKey.reset(EVP_RSA_gen(1024));
        ca.reset(X509_new());
        X509_set_version(ca.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(ca.get()), 1);
        subject = scep_x509_cn_name_create("fuzz CA");
        X509_set_subject_name(ca.get(), subject.get());
        X509_set_issuer_name(ca.get(), subject.get());
        X509_gmtime_adj(X509_getm_notBefore(ca.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(ca.get()), 3600);
        X509_set_pubkey(ca.get(), caKey.get());
        X509V3_CTX context;
        X509V3_set_ctx(&context, ca.get(), ca.get(), nullptr, nullptr, 0);
        X509_EXTENSION* constraints = X509V3_EXT_nconf_nid(nullptr, &context, NID_basic_constraints, "CA:TRUE");
        X509_add_ext(ca.get(), constraints, -1);
        X509_EXTENSION_free(constraints);
        X509_sign(ca.get(), caKey.get(), EVP_sha256());
        bundle = scep_cert_bundle_new(ca.get(), nullptr, nullptr);
        quick = scep_enroll_quick("/CN=fuzz client", 1024, SCEP_HASH_SHA256, SCEP_CIPHER_DES3, bundle.get());
    }
    ScepKeyPtr caKey;
    ScepX509Ptr ca;
    ScepX509NamePtr subject;
    ScepBundlePtr bundle;
    scep_quick_request_t quick;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    scep_request_t* request = fixture.quick.request.get();
    if (request == nullptr)
    {
        std::abort();
    }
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
