// The probe session and the gateway probe against the HTTPS test gateway in a
// private namespace: a plain HTTP listener on 127.0.0.2:80 that redirects with a
// lower-case "location" field, a TLS listener on 127.0.0.3:443 (for the host name
// gateway.test) and, where a case needs it, tinyproxy asking for Basic credentials.

#include <malloc.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AhsNamespace.h"
#include "Common/Foundation/Conversion/CBinHex.h"
#include "Common/Http/CHttpSessionCurl.h"
#include "Common/Http/CurlMemory.h"
#include "Common/Http/HttpProbe.h"
#include "LogCapture.h"
#include "StatusCodes.h"

using testing::HasSubstr;
using testing::Not;

namespace
{

using ahs_test::Gateway;
using ahs_test::listener;

// This one flag fills both the status code and the location: the tests that pass it read 302 as
// well as the redirect's target.
constexpr unsigned kRedirect = HttpProbe::PROBE_REDIRECT;
// Status, library error and time: the per-headend probe's flags.
constexpr unsigned kTimedProbe =
    HttpProbe::PROBE_STATUS_CODE | HttpProbe::PROBE_LIBRARY_ERROR | HttpProbe::PROBE_ELAPSED_TIME;
// The name and password go to the proxy through the scenario and to the client through the tests,
// so both sides agree. They are pasted into JSON unescaped and must hold no quote or backslash.
const std::string kProxyUser = "proxyuserwithtwentyfivech";
const std::string kProxyPassword = "proxy-secret";

// Builds the gateway's JSON configuration by joining text. The proxy member brings its own leading
// comma, so the text stays valid JSON with and without it.
std::string scenario(bool proxy)
{
    // The target is 10 characters long, and the buffer test counts on that: with the terminating
    // null it needs 11 bytes. The body is a marker that can be searched for in the run's output.
    const std::string redirect = R"([{"status":302,"headers":{"location":"/abcdefghi"},"body":"BODY-MARKER"}])";
    return R"({"listeners":[)" + listener("plain", "127.0.0.2", 80, 0, true, redirect) + "," +
           listener("tls", "127.0.0.3", 443, 0) + "]" +
           (proxy
                ? R"(,"proxy":{"user":")" + kProxyUser + R"(","password":")" + kProxyPassword + R"(","allow":["tls"]})"
                : "") +
           "}";
}

// Runs body inside the namespace with curl set up, the loopback resolver pointing at
// nothing and the gateway of the scenario running.
vqc_test::RunResult withGateway(bool proxy, const std::function<void(Gateway&)>& body)
{
    // Declared outside the run so that the namespace outlives the gateway, which is destroyed when
    // the lambda ends.
    vqc_test::PrivateNamespace ns;
    return ahs_test::inNamespace(ns,
                                 [&]
                                 {
                                     vqc_test::bindFile("nameserver 127.0.0.1\n", "/etc/resolv.conf");
                                     // A failed ASSERT leaves just this lambda, so body never runs
                                     // without curl being set up.
                                     ASSERT_EQ(InitCurlGlobal(), CURLE_OK);
                                     Gateway gateway(scenario(proxy));
                                     body(gateway);
                                 });
}

TEST(HttpProbe, ReadsStatusAndLocationOfARedirectAndDropsTheBody)
{
    // The result is kept because the search for the body's marker needs the output of the whole
    // run, which is complete after withGateway returns.
    const vqc_test::RunResult result = withGateway(
        false,
        [](Gateway& gateway)
        {
            HttpProbe::HTTP_PROBE_RESULTS results;
            // The return value tells whether an answer came, not what it said: a 302 still gives
            // 0, and the HTTP status is found in the results.
            EXPECT_EQ(HttpProbe::SendHttpProbe("127.0.0.2", false, false, 80, "", 1, {}, kRedirect, results), 0);
            EXPECT_EQ(results.statusCode, 302u);
            EXPECT_EQ(results.location, "/abcdefghi");

            // A fresh structure, so that the empty location and headers below show that fields
            // without a flag stay unfilled. Reusing the first one would leave its "/abcdefghi" in
            // place.
            HttpProbe::HTTP_PROBE_RESULTS timed;
            EXPECT_EQ(HttpProbe::SendHttpProbe("127.0.0.2", false, false, 80, "", 1, {}, kTimedProbe, timed), 0);
            EXPECT_EQ(timed.statusCode, 302u);
            EXPECT_EQ(timed.location, "");
            EXPECT_EQ(timed.headers, "");

            const std::vector<std::string> requests = gateway.events("request");
            // Two probes make exactly two requests, so the redirect to /abcdefghi is reported but
            // not followed. The check is fatal because the lines below index the first element.
            ASSERT_EQ(requests.size(), 2u);
            // The event is compared as JSON text, so the letter case of names and values and the
            // space after the colon all count.
            EXPECT_THAT(requests[0], HasSubstr(R"("x-quilvane-version": "1")"));
            EXPECT_THAT(requests[0], HasSubstr(R"("connection": "Close")"));
            EXPECT_THAT(requests[0], HasSubstr(R"("method": "GET")"));
        });
    // Had the probe written the response body to standard output, as libcurl does when no write
    // callback is set, the marker would appear here.
    EXPECT_THAT(result.out, Not(HasSubstr("BODY-MARKER")));
}

// One row of the failure table. The rows are initialised by position, so the order of the members
// must match the order of values in the table.
struct FailureCase
{
    const char* name;
    const char* host;
    bool tls;
    unsigned short port;
    // What SendHttpProbe returns. It is not an HTTP status, which stays 0 in these cases.
    long status;
    // The libcurl result code: 6 for an unresolved host, 7 for a failed connection, 60 for a peer
    // certificate that did not verify.
    unsigned libraryError;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class HttpProbeFailures : public testing::TestWithParam<FailureCase>
{
};

TEST_P(HttpProbeFailures, AreReturnedWithTheLibraryError)
{
    const FailureCase& c = GetParam();
    // The gateway runs even though no case should get a request through: an empty request list
    // proves something only while listeners are there to record one. Port 81 is refused on the
    // same address where port 80 listens.
    withGateway(false,
                [&c](Gateway& gateway)
                {
                    HttpProbe::HTTP_PROBE_RESULTS results;
                    EXPECT_EQ(HttpProbe::SendHttpProbe(c.host, c.tls, false, c.port, "", 1, {}, kTimedProbe, results),
                              c.status);
                    EXPECT_EQ(results.libraryError, c.libraryError);
                    // The status was asked for in the flags, yet with no response it keeps its
                    // zero.
                    EXPECT_EQ(results.statusCode, 0u);
                    EXPECT_TRUE(gateway.events("request").empty());
                });
}

// The last argument turns the name member into the suffix of the test's name, so the names must be
// unique and made of letters, digits or underscores. The first host cannot resolve: the top-level
// domain "invalid" is reserved, and the namespace's resolver address has no server behind it.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpProbeFailures,
    testing::Values(
        FailureCase{"NameDoesNotResolve", "gateway.invalid", false, 80, HTTP_SESSION_ERROR_DNS_RESOLUTION, 6},
        FailureCase{"PortRefused", "127.0.0.2", false, 81, HTTP_SESSION_ERROR_CANNOT_CONNECT, 7},
        FailureCase{"IPv6PortRefused", "[::1]", false, 81, HTTP_SESSION_ERROR_CANNOT_CONNECT, 7},
        // No verification function: the server's certificate is refused and no request is sent.
        FailureCase{"TlsServerRefused", "127.0.0.3", true, 443, HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE, 60}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(HttpProbe, HandsProxyCredentialsToTheProxyWhole)
{
    withGateway(
        true,
        [](Gateway& gateway)
        {
            // The first probe goes out with no user or password, to draw the proxy's demand for
            // them.
            HttpProbe::PROXY_DATA proxy;
            proxy.proxyServer = "http://127.0.0.1:" + gateway.proxyPort();
            HttpProbe::HTTP_PROBE_RESULTS refused;
            // A refusal by the proxy is still an HTTP answer, so the probe returns 0 and reports
            // 407 as the status.
            EXPECT_EQ(HttpProbe::SendHttpProbe("127.0.0.2", false, false, 80, "", 4, proxy,
                                               HttpProbe::PROBE_RAW_HEADERS | HttpProbe::PROBE_STATUS_CODE, refused),
                      0);
            EXPECT_EQ(refused.statusCode, 407u);
            EXPECT_THAT(refused.headers, HasSubstr("Proxy-Authenticate: Basic"));

            // A 25-character user name: a cut one would be refused again.
            proxy.user = kProxyUser;
            proxy.password = kProxyPassword;
            HttpProbe::HTTP_PROBE_RESULTS passed;
            EXPECT_EQ(HttpProbe::SendHttpProbe("127.0.0.2", false, false, 80, "", 4, proxy, kRedirect, passed), 0);
            EXPECT_EQ(passed.statusCode, 302u);
            // Two probes but one request at the listener: the one answered with 407 ended at the
            // proxy.
            EXPECT_EQ(gateway.events("request").size(), 1u);
        });
}

// A session for URL with the proxies and the verification of the test.
struct Verifier
{
    // Counts how often the session asked for a judgement. Zero shows that the outcome was settled
    // before or without the callback.
    unsigned calls = 0;
    std::string host;
    // What the callback returns: 0 accepts the certificate, an error code refuses it. With reasons
    // it lets a test script the outcome. Tests fill the members by position, so their order
    // matters.
    long answer = 0;
    unsigned reasons = 0;

    // A static member, because the session takes a plain function pointer and hands the object
    // back through context. The cast holds as long as session() passes a Verifier pointer together
    // with this function.
    static long verify(void* context, const X509_STORE_CTX*, eCertContextID certContext, const std::string& host,
                       HTTP_CERT_TRUST_MODE, const std::string&, unsigned& reasons)
    {
        auto* self = static_cast<Verifier*>(context);
        ++self->calls;
        self->host = host;
        // A non-fatal check, since the ASSERT macros return without a value and would not compile
        // in a function that returns long.
        EXPECT_EQ(certContext, CERT_CONTEXT_SERVER);
        reasons = self->reasons;
        return self->answer;
    }
};

// Builds a session with the credentials given only when there are proxies, and the callback given
// only together with a verifier. The constructor's outcome arrives in status. The verifier is
// passed as a raw pointer, so the tests declare it before the session and it is destroyed after
// it.
std::unique_ptr<CHttpSessionCurl> session(long& status, const std::string& url,
                                          const std::list<std::string>& proxies = {},
                                          const std::string& thumbprint = "", Verifier* verifier = nullptr,
                                          const std::string& pinnedAddress = "")
{
    return std::make_unique<CHttpSessionCurl>(status, url, pinnedAddress, proxies, proxies.empty() ? "" : kProxyUser,
                                              proxies.empty() ? "" : kProxyPassword, "", "", 0, true, false, 3,
                                              thumbprint, verifier, verifier != nullptr ? &Verifier::verify : nullptr,
                                              16384, nullptr, nullptr);
}

// OpenRequest, SendRequest and the status; libraryError receives the libcurl result.
long get(CHttpSessionCurl& session, const std::string& url, unsigned& libraryError, bool retry = false)
{
    const long opened = session.OpenRequest(url, 0x10, nullptr, HTTP_SESSION_VERB_GET);
    if (opened != 0)
    {
        // Nothing was opened, so there is no request to close.
        return opened;
    }
    const long sent = session.SendRequest(libraryError, retry, nullptr, 0, nullptr);
    // Closes after a failed send as well, which lets a test call get again on the same session.
    // Status and headers can still be queried afterwards, as the location test does.
    session.CloseRequest();
    return sent;
}

TEST(HttpSession, RequestRulesLocationBufferAndProxyList)
{
    withGateway(
        true,
        [](Gateway& gateway)
        {
            vqc_test::LogCapture log;
            const std::string proxy = "http://127.0.0.1:" + gateway.proxyPort();
            long status = -1;
            auto plain = session(status, "http://127.0.0.2/");
            ASSERT_EQ(status, 0);
            EXPECT_EQ(plain->OpenRequest("http://127.0.0.3/", 0, nullptr, HTTP_SESSION_VERB_GET),
                      HTTP_SESSION_ERROR_BAD_PARAMETER);
            unsigned libraryError = 0;
            ASSERT_EQ(plain->OpenRequest("http://127.0.0.2/", 0x10, nullptr, HTTP_SESSION_VERB_GET), 0);
            // A GET must not carry a body. The refusal comes before anything is sent, as the empty
            // request list confirms.
            EXPECT_EQ(plain->SendRequest(libraryError, false, "x=1", 3, nullptr), HTTP_SESSION_ERROR_BAD_PARAMETER);
            EXPECT_TRUE(gateway.events("request").empty());

            // The request opened above was never closed; get opens another on the same session,
            // and that is accepted.
            EXPECT_EQ(get(*plain, "http://127.0.0.2/", libraryError), 0);
            char location[11] = {};
            // One byte too few on purpose: "/abcdefghi" takes 10 characters and a null. The failed
            // call writes the needed 11 into size, and the second call succeeds with that same
            // variable.
            unsigned size = 10;
            EXPECT_EQ(plain->HttpQueryHeaders(libraryError, HTTP_SESSION_QUERY_LOCATION, location, &size, nullptr),
                      HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER);
            EXPECT_EQ(size, 11u);
            EXPECT_EQ(plain->HttpQueryHeaders(libraryError, HTTP_SESSION_QUERY_LOCATION, location, &size, nullptr), 0);
            EXPECT_STREQ(location, "/abcdefghi");
            unsigned code = 0;
            EXPECT_EQ(plain->GetStatusCode(libraryError, &code), 0);
            EXPECT_EQ(code, 302u);

            // An empty entry is passed over; the credentials reach the proxy.
            auto proxied = session(status, "http://127.0.0.2/", {"", proxy});
            ASSERT_EQ(status, 0);
            EXPECT_EQ(get(*proxied, "http://127.0.0.2/", libraryError), 0);
            char current[64] = {};
            unsigned long currentSize = sizeof(current);
            // Reports the proxy in use, not the first entry of the list, which was empty.
            EXPECT_EQ(proxied->GetProxyServer(current, currentSize), 0);
            EXPECT_EQ(current, proxy);

            // With retry a refused first proxy moves on to the next without a failure line.
            auto fallback = session(status, "http://127.0.0.2/", {"http://127.0.0.1:1", proxy, "http://127.0.0.1:2"});
            ASSERT_EQ(status, 0);
            EXPECT_EQ(get(*fallback, "http://127.0.0.2/", libraryError, true), 0);
            EXPECT_EQ(log.count("curl_easy_perform error"), 0u);
            // One request each from plain, proxied and fallback. The two rejected calls at the
            // start added none.
            EXPECT_EQ(gateway.events("request").size(), 3u);

            // With nothing but empty entries there is no proxy left to use, so the constructor
            // fails rather than connecting directly.
            auto empty = session(status, "http://127.0.0.2/", {"", ""});
            EXPECT_EQ(status, HTTP_SESSION_ERROR_UNEXPECTED);
            EXPECT_EQ(log.count("Invalid Proxy address specified"), 1u);
        });
}

// The upper-case SHA-1 thumbprint of the gateway's certificate.
std::string gatewayThumbprint()
{
    // The checks here are non-fatal because the function returns a string. If the file is not
    // there, the test is marked failed and an empty thumbprint is returned.
    FILE* file = std::fopen((ahs_test::kGatewayDir + "/good.pem").c_str(), "r");
    EXPECT_NE(file, nullptr);
    if (file == nullptr)
    {
        return "";
    }
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned length = 0;
    EXPECT_EQ(X509_digest(certificate, EVP_sha1(), digest, &length), 1);
    X509_free(certificate);
    // Two hex digits for each byte and a null. SHA-1 yields 20 bytes, so the text has 40 digits,
    // the length the mismatching pin in the test below also uses.
    char text[2 * EVP_MAX_MD_SIZE + 1] = {};
    unsigned textSize = sizeof(text);
    EXPECT_EQ(CBinHex::bin2hex(digest, length, text, textSize), 0);
    return text;
}

TEST(HttpSession, AcceptedCertificateBecomesThePinOfTheSession)
{
    withGateway(false,
                [](Gateway& gateway)
                {
                    vqc_test::LogCapture log;
                    const std::string url = "https://gateway.test/";
                    unsigned libraryError = 0;
                    long status = -1;

                    // The host name is pinned to the TLS listener's address.
                    Verifier accepting;
                    // Starts without a thumbprint, so the first handshake has to ask the verifier.
                    // Its acceptance is remembered by the session, and the second request does not
                    // ask again.
                    auto pinned = session(status, url, {}, "", &accepting, "127.0.0.3");
                    ASSERT_EQ(status, 0);
                    EXPECT_EQ(get(*pinned, url, libraryError), 0);
                    EXPECT_EQ(get(*pinned, url, libraryError), 0);
                    EXPECT_EQ(accepting.calls, 1u) << "the second handshake meets the pin";
                    EXPECT_EQ(accepting.host, "gateway.test");
                    EXPECT_EQ(gateway.events("request").size(), 2u);

                    // Shared by the next two sessions. Both are given a thumbprint, which decides
                    // alone, whether it matches or not, so the verifier's count stays 0.
                    Verifier unused;
                    auto known = session(status, url, {}, gatewayThumbprint(), &unused, "127.0.0.3");
                    EXPECT_EQ(get(*known, url, libraryError), 0);
                    auto changed = session(status, url, {}, std::string(40, 'A'), &unused, "127.0.0.3");
                    EXPECT_EQ(get(*changed, url, libraryError), HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE);
                    EXPECT_EQ(unused.calls, 0u);
                    EXPECT_EQ(log.count("the server certificate has changed"), 1u);

                    // The answer is the same as in the refusal below; the reason alone turns the
                    // result into the more specific pin error.
                    Verifier pinRefusal{0, "", HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE,
                                        CHttpSessionCurl::kPinCheckFailedReason};
                    auto refusedByPin = session(status, url, {}, "", &pinRefusal, "127.0.0.3");
                    EXPECT_EQ(get(*refusedByPin, url, libraryError), HTTP_SESSION_ERROR_VERIFY_CERT_PIN_CHECK_FAILED);
                    Verifier refusal{0, "", HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE, 0};
                    auto refused = session(status, url, {}, "", &refusal, "127.0.0.3");
                    EXPECT_EQ(get(*refused, url, libraryError), HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE);
                    EXPECT_EQ(libraryError, 60u);
                    // Two requests from pinned and one from known. The three refused sessions
                    // broke off in the handshake and sent nothing.
                    EXPECT_EQ(gateway.events("request").size(), 3u);
                });
}

// A plain listener on 127.0.0.4:80 sending a body without end, and a TLS listener
// on 127.0.0.5:443 that speaks nothing newer than TLS 1.0.
std::string hostileScenario()
{
    // The TLS 1.0 listener needs security level 0, since current OpenSSL releases do not negotiate
    // so old a protocol at their default level.
    return R"({"listeners":[)" +
           listener("endless", "127.0.0.4", 80, 0, true,
                    R"([{"status":200,"generate":{"repeat":"A","count":"endless"}}])") +
           R"(,{"name":"tls10","address":"127.0.0.5","port":443,"tls":{"min":"1.0","max":"1.0",)"
           R"("ciphers":"AES256-SHA:@SECLEVEL=0"}}]})";
}

// Bounds the rest of this process to the address space it holds now and more bytes,
// with one malloc arena, so that the space threads' arenas reserve does not count.
void limitAddressSpaceGrowth(rlim_t more)
{
    // The arena limit is set before the size is read. A failed ASSERT leaves this function but not
    // the caller, which goes on without the limit.
    ASSERT_EQ(mallopt(M_ARENA_MAX, 1), 1);
    std::ifstream statm("/proc/self/statm");
    // The first number in statm is the total mapped size in pages.
    rlim_t pages = 0;
    ASSERT_TRUE(statm >> pages);
    // For example, 50000 pages of 4096 bytes and 128 MiB more give 204800000 + 134217728 =
    // 339017728 bytes. Just the soft limit is lowered; the hard one is passed as unlimited, which
    // the kernel refuses to an unprivileged process whose hard limit is already lower.
    const rlimit limit{pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + more, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
}

// Whatever becomes of a body (dropped by the probe, kept in the buffer), a
// transfer whose body passes the limit is stopped.
TEST(HttpSession, EndlessBodyIsStoppedAtTheLimit)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    vqc_test::PrivateNamespace ns;
    ahs_test::inNamespace(
        ns,
        []
        {
            ASSERT_EQ(InitCurlGlobal(), CURLE_OK);
            Gateway gateway(hostileScenario());
            // Called once the gateway is up, so that what start-up has mapped belongs to the
            // baseline. The 128 MiB are eight times the body limit of 16 MiB: room for normal
            // work, while keeping an endless body would run into failed allocations.
            limitAddressSpaceGrowth(128 * 1024 * 1024);
            vqc_test::LogCapture log;

            HttpProbe::HTTP_PROBE_RESULTS probed;
            EXPECT_EQ(HttpProbe::SendHttpProbe("127.0.0.4", false, false, 80, "", 1, {}, kTimedProbe, probed),
                      HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER);
            // libcurl's write error, 23, is what a transfer ends with when the write callback
            // refuses data.
            EXPECT_EQ(probed.libraryError, 23u);

            long status = -1;
            auto buffered = session(status, "http://127.0.0.4/");
            ASSERT_EQ(status, 0);
            // Has to precede the request, so that the body is collected instead of dropped.
            buffered->SetDownloadToBuffer(true);
            unsigned libraryError = 0;
            EXPECT_EQ(get(*buffered, "http://127.0.0.4/", libraryError), HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER);
            std::vector<unsigned char> body;
            buffered->GetDownloadedFile(body);
            EXPECT_LE(body.size(), CHttpSessionCurl::sm_maxBodyBytes);
            // One line from the probe and one from the buffered session. 16777216 is 16 * 1024 *
            // 1024.
            EXPECT_EQ(log.count("Response body larger than 16777216 bytes refused"), 2u);
        });
}

// TLS 1.0 and 1.1 are refused before the server's certificate is even judged.
TEST(HttpSession, RefusesAServerOfTls10)
{
    vqc_test::PrivateNamespace ns;
    ahs_test::inNamespace(ns,
                          []
                          {
                              ASSERT_EQ(InitCurlGlobal(), CURLE_OK);
                              Gateway gateway(hostileScenario());
                              // It would accept any certificate, so a failure cannot be blamed on
                              // trust.
                              Verifier accepting;
                              long status = -1;
                              // The pinned address leads gateway.test to the TLS 1.0 listener,
                              // with no name lookup involved.
                              auto old = session(status, "https://gateway.test/", {}, "", &accepting, "127.0.0.5");
                              ASSERT_EQ(status, 0);
                              unsigned libraryError = 0;

                              EXPECT_EQ(get(*old, "https://gateway.test/", libraryError),
                                        HTTP_SESSION_ERROR_SEND_REQUEST);

                              // libcurl's code for a failed TLS handshake, as opposed to 60 for a
                              // certificate that was refused.
                              EXPECT_EQ(libraryError, 35u);
                              EXPECT_EQ(accepting.calls, 0u);
                              EXPECT_TRUE(gateway.events("request").empty());
                          });
}

} // namespace
