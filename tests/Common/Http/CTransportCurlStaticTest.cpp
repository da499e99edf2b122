// The test looks at the process-wide signing method through the EVP_PKEY method
// calls, which OpenSSL 3 marks as deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "Common/Http/CTransportCurlStatic.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <functional>
#include <list>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "Api/Config/PreferenceMgr.h"
#include "Api/Gateway/Conversation/TransportSettings.h"
#include "Common/Http/CClientCertSigner.h"
#include "Common/Http/CurlMemory.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "StatusCodes.h"

namespace
{

// A transport needs the preference manager for its local-policy snapshot.
class CurlTransport : public testing::Test
{
protected:
    // Runs once per suite, before a transport exists, and is paired with the cleanup after the
    // last test. Suites that derive from this fixture inherit the pair and run it again for
    // themselves.
    static void SetUpTestSuite() { ASSERT_EQ(InitCurlGlobal(), CURLE_OK); }
    static void TearDownTestSuite() { curl_global_cleanup(); }

    void SetUp() override
    {
        // The manager must exist before the transport is built, because the constructor reports an
        // error through its status argument when there is none.
        ASSERT_EQ(
            PreferenceMgr::createSingletonInstance(m_preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}), 0);
        // Starts at a failure value, so that a constructor that never writes the status cannot
        // pass as a success.
        long status = -1;
        m_transport = std::make_unique<CTransportCurlStatic>(status, std::make_unique<TransportSettings>());
        ASSERT_EQ(status, 0);
    }
    void TearDown() override
    {
        // Destroys the transport first, so that it does not outlive the preference manager it was
        // built with.
        m_transport.reset();
        m_preferences->releaseInstance();
    }

    // Filled in by createSingletonInstance() and given back through releaseInstance(); the fixture
    // does not delete it.
    PreferenceMgr* m_preferences = nullptr;
    std::unique_ptr<CTransportCurlStatic> m_transport;
};

TEST(CurlTransportConstruction, NeedsThePreferenceManager)
{
    // Starts at success, the opposite of the fixture, so the error seen below must come from the
    // constructor. This test uses no fixture and therefore has no manager.
    long status = 0;
    CTransportCurlStatic transport(status, std::make_unique<TransportSettings>());
    EXPECT_EQ(status, PREFERENCEMGR_ERROR_NO_INSTANCE);
}

TEST_F(CurlTransport, ReceiveTimeoutIsTheTotalLimit)
{
    EXPECT_EQ(m_transport->GetConnectTimeout(), 8);
    // The reported limit is the connect time plus the receive time: 8 + 30 = 38.
    EXPECT_EQ(m_transport->GetReceiveTimeout(), 38);
    ASSERT_EQ(m_transport->SetConnectTimeout(120), 0);
    // A new connect timeout does not change the total at once. The sum is formed when the receive
    // timeout is set, as 120 + 30 = 150 below, so the connect timeout has to be set first.
    EXPECT_EQ(m_transport->GetReceiveTimeout(), 38);
    ASSERT_EQ(m_transport->SetReceiveTimeout(30), 0);
    EXPECT_EQ(m_transport->GetReceiveTimeout(), 150);
}

TEST_F(CurlTransport, RefusedSettingsChangeNothing)
{
    // Each refusal is reported by the setter itself, before a request is sent, and the codes
    // differ from one setter to another.
    EXPECT_EQ(m_transport->AddRequestHeader("", "value", false), CTRANSPORT_ERROR_ADD_HEADER);
    EXPECT_EQ(m_transport->SetHttpUserAgent(""), CTRANSPORT_ERROR_BAD_PARAMETER);
    EXPECT_EQ(m_transport->SetPeerURL("", true), CTRANSPORT_ERROR_BAD_PARAMETER);
    EXPECT_EQ(m_transport->SetGroupURLCookie(""), CTRANSPORT_ERROR_SET_PROXY);
    EXPECT_EQ(m_transport->GetHttpUserAgent(), "");
}

TEST_F(CurlTransport, RequestsThatCannotBeSent)
{
    EXPECT_EQ(m_transport->SendRequest(), CTRANSPORT_ERROR_PEER_NOT_SPECIFIED);
    ASSERT_EQ(m_transport->SetPeerURL("https://gw.test/", true), 0);
    // Without GET the request needs a body, so the empty string set next makes the request
    // invalid. The answer is a parameter error and not a lookup or connect error, so the host name
    // need not resolve.
    ASSERT_EQ(m_transport->SetUseHttpGet(false), 0);
    ASSERT_EQ(m_transport->SetRequestString(""), 0);
    EXPECT_EQ(m_transport->SendRequest(), CTRANSPORT_ERROR_BAD_PARAMETER);
}

TEST_F(CurlTransport, VersionsAndBlanksInTheUrl)
{
    ASSERT_EQ(m_transport->SetHttpVersion("1.1"), 0);
    EXPECT_EQ(m_transport->GetHttpVersion(), "1.1");
    ASSERT_EQ(m_transport->SetHttpVersion("2"), 0);
    EXPECT_EQ(m_transport->GetHttpVersion(), "2");
    ASSERT_EQ(m_transport->SetPeerURL("https://gw.test/a path/", true), 0);
    // The getter returns the blank as it was given, not in its escaped form.
    EXPECT_EQ(m_transport->GetPeerURL(), "https://gw.test/a path/");
}

TEST_F(CurlTransport, CallbacksWithoutTransportEndTheTransfer)
{
    char data[] = "HTTP/1.1 200 OK\r\n";
    // libcurl takes a count smaller than the piece it offered as a failure, so 0 for a piece that
    // is not empty stops the transfer.
    EXPECT_EQ(CTransportCurlStatic::CurlDataCB(data, 1, sizeof(data), nullptr), 0u);
    EXPECT_EQ(CTransportCurlStatic::CurlHeaderCB(data, 1, sizeof(data), nullptr), 0u);
    // Here the transport is given but the TLS context is null, and any result other than CURLE_OK
    // makes libcurl give up the connection.
    EXPECT_EQ(CTransportCurlStatic::SslCtxFun(nullptr, nullptr, m_transport.get()), CURLE_FAILED_INIT);
}

// A client certificate with no certificate data behind it: it cannot be offered.
class UnreadableCertificate : public CCertificate
{
public:
    long Open(unsigned int, const unsigned char*) override { return 0; }
    long DeleteFromStore() override { return 0; }
    long SetPassword(const char*) override { return 0; }
    long Verify(eCertContextID, bool, const char*, unsigned int&) override { return 0; }
    long AddVerificationCert(unsigned int, const unsigned char*) override { return 0; }
    unsigned int GetStoreType() const override { return 0; }
    // Signing reports failure where the other overrides report success, so this certificate can
    // never yield a signature.
    long SignHash(const unsigned char*, unsigned int, unsigned char*, unsigned int&, eHashAlg, eRSAPaddingType) override
    {
        return CERTIFICATE_ERROR_SIGN_FAILED;
    }
    long GetSubjectAltName(CSubjectAltName&) const override { return 0; }
    long GetCNList(std::list<std::string>&) const override { return 0; }
};

// Whether the process-wide EC signing method is the transport's.
bool signingMethodInstalled()
{
    int (*init)(EVP_PKEY_CTX*) = nullptr;
    int (*sign)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t) = nullptr;
    // The lookup prefers methods added by the application to OpenSSL's built-in ones, so it
    // returns the method that is in force for EC keys now. Only the sign pointer is compared; init
    // is fetched because the call fills both.
    EVP_PKEY_meth_get_sign(EVP_PKEY_meth_find(EVP_PKEY_EC), &init, &sign);
    return sign == &CTransportCurlStatic::EVPSignCB;
}

// Every answer below 1 to a certificate request, the early ones included, removes
// the signing method that an earlier handshake installed, so that no key is signed
// through it before the next offer.
TEST_F(CurlTransport, ACertificateRequestThatOffersNoneRemovesTheSigningMethod)
{
    // Members are destroyed in reverse order, so the connection is freed before its context. The
    // connection starts null and is created by a case's setUp where one is needed.
    struct Ssl
    {
        std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{SSL_CTX_new(TLS_client_method()), &SSL_CTX_free};
        std::unique_ptr<SSL, decltype(&SSL_free)> connection{nullptr, &SSL_free};
    };
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    ASSERT_NE(key, nullptr);
    // Declared outside the loop, so that it outlives the transport and the signer that are handed
    // it in each pass.
    UnreadableCertificate certificate;
    struct Case
    {
        const char* what;
        // Prepares the connection (left null for none) and the transport.
        std::function<void(Ssl&, CTransportCurlStatic&)> setUp;
        // OpenSSL goes on without a certificate on 0 and suspends the handshake on a negative
        // answer, so the two must not be mixed up.
        int expected;
    };
    // Each case gets one step further than the one before: no connection, a connection without a
    // transport, a transport without a certificate, and a certificate without readable data. This
    // reaches the early exits of the callback as well as the late one.
    const Case cases[] = {
        {"no connection", [](Ssl&, CTransportCurlStatic&) {}, -1},
        {"a context without a transport",
         [](Ssl& ssl, CTransportCurlStatic&) { ssl.connection.reset(SSL_new(ssl.context.get())); }, -1},
        {"no client certificate",
         [](Ssl& ssl, CTransportCurlStatic& transport)
         {
             // Must come before SSL_new(), because a connection takes over its settings from the
             // context when it is created.
             ASSERT_EQ(CTransportCurlStatic::SslCtxFun(nullptr, ssl.context.get(), &transport), CURLE_OK);
             ssl.connection.reset(SSL_new(ssl.context.get()));
         },
         0},
        {"a certificate that cannot be read",
         [&certificate](Ssl& ssl, CTransportCurlStatic& transport)
         {
             ASSERT_EQ(CTransportCurlStatic::SslCtxFun(nullptr, ssl.context.get(), &transport), CURLE_OK);
             ASSERT_TRUE(transport.SetClientCert(&certificate));
             ssl.connection.reset(SSL_new(ssl.context.get()));
         },
         -1},
    };
    for (const Case& c : cases)
    {
        long status = -1;
        CTransportCurlStatic transport(status, std::make_unique<TransportSettings>());
        ASSERT_EQ(status, 0);
        Ssl ssl;
        c.setUp(ssl, transport);
        // Plays the part of an earlier handshake by installing the signing method with the real
        // callbacks and a valid key.
        CClientCertSigner earlier;
        ASSERT_TRUE(earlier.Attach(key.get(), certificate, &CTransportCurlStatic::EVPSignInitCB,
                                   &CTransportCurlStatic::EVPSignCB));
        // Without this check the later "not installed" would prove nothing, since the method might
        // never have been there.
        ASSERT_TRUE(signingMethodInstalled()) << c.what;

        X509* offered = nullptr;
        EVP_PKEY* offeredKey = nullptr;
        EXPECT_EQ(CTransportCurlStatic::ClientCertRequestCB(ssl.connection.get(), &offered, &offeredKey), c.expected)
            << c.what;
        EXPECT_FALSE(signingMethodInstalled()) << c.what;
        // No case makes an offer, so the output pointers must keep the null they started with.
        EXPECT_EQ(offered, nullptr) << c.what;
        EXPECT_EQ(offeredKey, nullptr) << c.what;
    }
}

// One row: a libcurl result, whether a certificate password error was noted before, and the status
// the transport must make of them.
struct CurlErrorCase
{
    CURLcode code;
    bool passwordError;
    long status;
};

void PrintTo(const CurlErrorCase& c, std::ostream* out)
{
    *out << "CURLcode " << c.code << (c.passwordError ? " with password error" : "");
}

// Adds only the parameter interface, because CurlTransport already derives from testing::Test and
// TestWithParam would bring in that base a second time.
class CurlTransportErrors : public CurlTransport, public testing::WithParamInterface<CurlErrorCase>
{
};

TEST_P(CurlTransportErrors, MapsLibcurlResults)
{
    // The flag is part of the input and has to be set before the mapping is asked for.
    m_transport->setCertPasswordError(GetParam().passwordError);
    EXPECT_EQ(m_transport->mapCurlError(GetParam().code), GetParam().status);
}

// CURLE_SSL_CONNECT_ERROR appears twice: as a handshake failure, and as a password error when the
// flag is set. CURLE_WRITE_ERROR maps to a parse error; it is the result libcurl gives when a
// write callback takes less than it was offered.
INSTANTIATE_TEST_SUITE_P(
    Table, CurlTransportErrors,
    testing::Values(CurlErrorCase{CURLE_OK, false, 0}, CurlErrorCase{CURLE_FAILED_INIT, false, CTRANSPORT_ERROR_INIT},
                    CurlErrorCase{CURLE_URL_MALFORMAT, false, CTRANSPORT_ERROR_INVALID_URL},
                    CurlErrorCase{CURLE_COULDNT_RESOLVE_HOST, false, CTRANSPORT_ERROR_HOST_RESOLUTION},
                    CurlErrorCase{CURLE_COULDNT_CONNECT, false, CTRANSPORT_ERROR_CONNECT_FAILED},
                    CurlErrorCase{CURLE_PARTIAL_FILE, false, CTRANSPORT_ERROR_PARTIAL_DATA},
                    CurlErrorCase{CURLE_WRITE_ERROR, false, CTRANSPORT_ERROR_PARSE_RESPONSE},
                    CurlErrorCase{CURLE_OPERATION_TIMEDOUT, false, CTRANSPORT_ERROR_TIMEOUT},
                    CurlErrorCase{CURLE_SSL_CONNECT_ERROR, false, CTRANSPORT_ERROR_SSL_HANDSHAKE},
                    CurlErrorCase{CURLE_SSL_CONNECT_ERROR, true, CTRANSPORT_ERROR_USER_CERT_PASSWORD},
                    CurlErrorCase{CURLE_GOT_NOTHING, false, CTRANSPORT_ERROR_EMPTY_REPLY},
                    CurlErrorCase{CURLE_SEND_ERROR, false, CTRANSPORT_ERROR_SEND_FAILED},
                    CurlErrorCase{CURLE_RECV_ERROR, false, CTRANSPORT_ERROR_RECV},
                    CurlErrorCase{CURLE_SSL_CERTPROBLEM, false, CTRANSPORT_ERROR_USER_CERT},
                    CurlErrorCase{CURLE_SSL_CIPHER, false, CTRANSPORT_ERROR_CIPHER_LIST},
                    CurlErrorCase{CURLE_PEER_FAILED_VERIFICATION, false, CTRANSPORT_ERROR_PEER_CERT},
                    CurlErrorCase{CURLE_ABORTED_BY_CALLBACK, false, CTRANSPORT_ERROR_USER_CANCELED},
                    CurlErrorCase{CURLE_TOO_MANY_REDIRECTS, false, CTRANSPORT_ERROR_CONN_UNKNOWN}));

} // namespace
