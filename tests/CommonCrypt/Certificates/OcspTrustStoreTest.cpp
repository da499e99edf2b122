// The OCSP client's trust store: an addition that fails with the certificate
// verification error (reason 101 of any library but X509's) ends the
// construction with it; other failed additions are passed over. This program
// stands in for X509_STORE_add_cert (and hands every other call to OpenSSL's),
// so that an addition can be made to fail.

#include <dlfcn.h>
#include <openssl/err.h>
#include <openssl/httperr.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include "CommonCrypt/Certificates/COpenSSLOCSPClient.h"
#include "SelfSignedCert.h"
#include "StatusCodes.h"

namespace
{
// While not 0, the next addition fails with this library and reason.
int g_failingLibrary = 0;
int g_failingReason = 0;
} // namespace

extern "C" int X509_STORE_add_cert(X509_STORE* store, X509* cert)
{
    if (g_failingLibrary != 0)
    {
        ERR_raise(g_failingLibrary, g_failingReason);
        g_failingLibrary = 0;
        return 0;
    }
    using Real = int (*)(X509_STORE*, X509*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "X509_STORE_add_cert"));
    return real(store, cert);
}

namespace
{
TEST(OcspTrustStore, StopsOnlyWhenAnAdditionFailsWithTheVerificationError)
{
    const vqc_test::X509Ptr first = vqc_test::makeSelfSigned("/CN=First Root");
    const vqc_test::X509Ptr second = vqc_test::makeSelfSigned("/CN=Second Root");
    ASSERT_TRUE(first && second);
    STACK_OF(X509)* trusted = sk_X509_new_null();
    ASSERT_NE(trusted, nullptr);
    sk_X509_push(trusted, first.get());
    sk_X509_push(trusted, second.get());

    const struct
    {
        const char* name;
        int library;
        int reason;
        long status;
    } cases[] = {
        {"certificate verification error", ERR_LIB_OCSP, OCSP_R_CERTIFICATE_VERIFY_ERROR,
         OCSPCLIENT_ERROR_CERTIFICATE_VERIFY_ERROR},
        // Reason 101 is the certificate verification error from every library but X509's.
        {"reason 101 of the ASN.1 library", ERR_LIB_ASN1, 101, OCSPCLIENT_ERROR_CERTIFICATE_VERIFY_ERROR},
        {"certificate already present", ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE, 0},
        // The URL parsing error, which OpenSSL 3 numbers 101 in its HTTP library.
        {"URL parsing error", ERR_LIB_HTTP, HTTP_R_ERROR_PARSING_URL, 0},
        {"memory", ERR_LIB_X509, ERR_R_MALLOC_FAILURE, 0},
        {"no failure", 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        ERR_clear_error();
        g_failingLibrary = c.library;
        g_failingReason = c.reason;
        long status = -1;
        const COpenSSLOCSPClient client(status, trusted);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(g_failingLibrary, 0) << c.name;
    }
    // The stack holds no references of its own.
    sk_X509_free(trusted);
}
} // namespace
