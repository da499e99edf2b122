// The CA endpoint, request texts, encodings, answer analysis and capabilities of
// the SCEP library.

#include "CommonCrypt/SCEP/libscep/ScepHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CommonCrypt/SCEP/libscep/ScepExchange.h"
#include "CommonCrypt/SCEP/libscep/ScepPeer.h"
#include "CommonCrypt/SCEP/libscep/ScepSocket.h"
#include "InMemoryCrypt.h"

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace
{

// One row of the URL table. With valid false the test stops once the null peer is confirmed, so
// the remaining fields of such a row are fillers that are never compared.
struct UrlCase
{
    const char* name;
    const char* url;
    bool valid;
    const char* host;
    unsigned int port;
    int transport;
    const char* cgi;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// messages instead of a dump of the struct's bytes.
void PrintTo(const UrlCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScepUrl : public testing::TestWithParam<UrlCase>
{
};

TEST_P(ScepUrl, BecomesAPeer)
{
    const UrlCase c = GetParam();
    ScepPeerPtr peer = scep_url_to_peer(c.url);
    // A fatal check, because the lines below dereference the peer. It covers both directions: a
    // bad URL must give null and a good one must not.
    ASSERT_EQ(peer != nullptr, c.valid);
    if (!c.valid)
    {
        return;
    }
    EXPECT_EQ(peer->host, c.host);
    EXPECT_EQ(scep_peer_port_effective(peer.get()), c.port);
    EXPECT_EQ(peer->transport, c.transport);
    EXPECT_STREQ(scep_peer_cgi_get(peer.get()), c.cgi);
}

// The rows pin down the defaults: port 80 with transport 0 for http, port 443 with transport 1 for
// https, and the pkiclient.exe path when the URL has no path or a lone slash. The scheme may be
// upper case and a query stays part of the path. User information, a foreign scheme, an empty
// host, trailing letters in the port and a port above 65535 each refuse the whole URL. The row
// names become test name suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Urls, ScepUrl,
    testing::Values(UrlCase{"MscepPath", "http://ca.example/certsrv/mscep/mscep.dll", true, "ca.example", 80, 0,
                            "/certsrv/mscep/mscep.dll"},
                    UrlCase{"NoPath", "http://ca.example", true, "ca.example", 80, 0, "/cgi-bin/pkiclient.exe"},
                    UrlCase{"SlashOnly", "HTTP://ca.example/", true, "ca.example", 80, 0, "/cgi-bin/pkiclient.exe"},
                    UrlCase{"QueryKept", "http://ca.example/scep?x=1", true, "ca.example", 80, 0, "/scep?x=1"},
                    UrlCase{"Port", "http://ca.example:8080/scep", true, "ca.example", 8080, 0, "/scep"},
                    UrlCase{"HttpsDefaultsTo443", "https://ca.example/scep", true, "ca.example", 443, 1, "/scep"},
                    UrlCase{"HttpsPort", "https://ca.example:8443", true, "ca.example", 8443, 1,
                            "/cgi-bin/pkiclient.exe"},
                    UrlCase{"UserInformation", "http://user:pw@ca.example/", false, "", 0, 0, ""},
                    UrlCase{"OtherScheme", "ftp://ca.example/", false, "", 0, 0, ""},
                    UrlCase{"EmptyHost", "http:///scep", false, "", 0, 0, ""},
                    UrlCase{"PortNotANumber", "http://ca.example:80x/", false, "", 0, 0, ""},
                    UrlCase{"PortOutOfRange", "http://ca.example:70000/", false, "", 0, 0, ""}),
    [](const testing::TestParamInfo<UrlCase>& info) { return info.param.name; });

TEST(ScepPeer, UrlTextNamesTheSchemeAndANonDefaultPort)
{
    char buffer[64];
    ScepPeerPtr https = scep_url_to_peer("https://ca.example/scep");
    // The returned size counts the terminating null: the text has 23 characters, so 24 is
    // expected. Port 443 is the https default and is left out of the text.
    EXPECT_EQ(scep_peer_url_get(https.get(), buffer, sizeof(buffer)), 24);
    EXPECT_STREQ(buffer, "https://ca.example/scep");
    ScepPeerPtr http = scep_url_to_peer("http://ca.example:81");
    EXPECT_EQ(scep_peer_url_get(http.get(), nullptr, 0), 43);
    char small[10];
    scep_peer_url_get(http.get(), small, sizeof(small));
    // A buffer that is too small gets a cut but terminated text: nine characters and the null fill
    // the ten bytes.
    EXPECT_STREQ(small, "http://ca");
}

TEST(ScepPeer, ZeroTimeoutMeansTheDefaultNotForever)
{
    ScepPeerPtr peer = scep_peer_new();
    // A new peer has no timeout set. Zero and negative values both fall back to the default, while
    // a positive value such as 4 is used unchanged.
    EXPECT_EQ(scep_peer_timeout_effective(peer.get()), SCEP_DEFAULT_TIMEOUT_SECONDS);
    scep_peer_timeout_set(peer.get(), -3);
    EXPECT_EQ(scep_peer_timeout_effective(peer.get()), SCEP_DEFAULT_TIMEOUT_SECONDS);
    scep_peer_timeout_set(peer.get(), 4);
    EXPECT_EQ(scep_peer_timeout_effective(peer.get()), 4);
}

TEST(ScepPeer, ProxyPasswordIsHeldEnciphered)
{
    ScepPeerPtr peer = scep_url_to_peer("http://ca.example/");
    // Without the process-wide key no password can be kept, and nothing changes.
    EXPECT_EQ(scep_peer_proxy_set(peer.get(), "proxy", 3128, "user", "p@ssw0rd"), 0);
    // The call is all or nothing: when the password can't be enciphered, the host isn't stored
    // either.
    EXPECT_TRUE(peer->proxyHost.empty());

    // Supplies the key that the failed call above lacked, so it has to exist before the password
    // is set again.
    vqc_test::InMemoryCrypt crypt;
    ASSERT_TRUE(crypt.ready());
    // The value 3 is SCEP_SUCCESS, the code that the integration tests compare this same call
    // with.
    ASSERT_EQ(scep_peer_proxy_set(peer.get(), "proxy", 3128, "user", "p@ssw0rd"), 3);
    // The enciphered bytes are copied into a string so that the plain password can be searched for
    // in them.
    const std::string held(peer->proxyPasswordEnciphered.begin(), peer->proxyPasswordEnciphered.end());
    EXPECT_FALSE(held.empty());
    EXPECT_THAT(held, Not(HasSubstr("p@ssw0rd")));
    EXPECT_STREQ(scep_peer_proxy_password_get(peer.get()).c_str(), "p@ssw0rd");
    // An empty proxy host is refused with 0, and the proxy set before stays in force.
    EXPECT_EQ(scep_peer_proxy_set(peer.get(), "", 3128, nullptr, nullptr), 0);
    EXPECT_EQ(peer->proxyHost, "proxy");
}

TEST(ScepRequestText, GetCaCertWithoutProxyOrCapabilities)
{
    ScepPeerPtr peer = scep_url_to_peer("http://ca.example/");
    // A null identifier is replaced by the text CAIdentifier. The request has no body but still
    // states a length of zero.
    EXPECT_EQ(scep_GetCaCert_create_msg(peer.get(), nullptr),
              "GET /cgi-bin/pkiclient.exe?operation=GetCACert&message=CAIdentifier HTTP/1.0\r\n"
              "Content-Length: 0\r\n\r\n");
}

TEST(ScepRequestText, ProxyGetsTheAbsoluteTargetAndTheConnection)
{
    vqc_test::InMemoryCrypt crypt;
    ScepPeerPtr peer = scep_url_to_peer("http://ca.example/scep");
    ASSERT_EQ(scep_peer_proxy_set(peer.get(), "proxy.example", 3128, nullptr, nullptr), 3);
    // A plain http request through a proxy names the full URL in its request line, because the
    // proxy has to learn from it where to forward. The given identifier ca1 takes the place of the
    // default.
    EXPECT_THAT(scep_GetCaps_create_msg(peer.get(), "ca1"),
                StartsWith("GET http://ca.example/scep?operation=GetCACaps&message=ca1 HTTP/1.0\r\n"));
    scep_dest_info_t destination;
    ASSERT_EQ(scep_get_dest_info(peer.get(), destination), 3);
    // The connection goes to the proxy's host and port although the peer itself still names the
    // CA.
    EXPECT_EQ(destination.host, "proxy.example");
    EXPECT_EQ(destination.port, 3128u);

    ScepPeerPtr tunnelled = scep_url_to_peer("https://ca.example/scep");
    ASSERT_EQ(scep_peer_proxy_set(tunnelled.get(), "proxy.example", 3128, nullptr, nullptr), 3);
    // For https the request travels inside a tunnel to the CA, so its target is the bare path, as
    // in a request without a proxy.
    EXPECT_THAT(scep_GetCaps_create_msg(tunnelled.get(), "ca1"), StartsWith("GET /scep?operation=GetCACaps"));
    ASSERT_EQ(scep_get_dest_info(tunnelled.get(), destination), 3);
    EXPECT_TRUE(destination.tls && destination.viaProxy);
}

TEST(ScepRequestText, PkiMessageIsBase64AndUrlEncodedForGetAndRawForPost)
{
    ScepPeerPtr peer = scep_url_to_peer("http://ca.example/");
    // Bytes whose Base64 form holds "+", "/" and "=", over more than one line.
    std::vector<unsigned char> der(60);
    // The repeated bytes FB FF FB encode as "+//7", which gives the plus and the slash. Sixty
    // bytes make 80 Base64 characters, enough for a second line.
    for (std::size_t index = 0; index < der.size(); ++index)
    {
        der[index] = static_cast<unsigned char>(index % 2 == 0 ? 0xFB : 0xFF);
    }
    // The 61st byte leaves one byte over after the groups of three, so the encoding ends in two
    // "=" signs.
    der.push_back(0xFE);
    const std::string get = scep_pkcs_create_msg(peer.get(), der.data(), der.size());
    // Cuts off the protocol version and the headers, so that the checks see the request target
    // alone.
    const std::string query = get.substr(0, get.find(" HTTP/1.0"));
    EXPECT_THAT(query, HasSubstr("operation=PKIOperation&message="));
    EXPECT_THAT(query, HasSubstr("%0A"));
    EXPECT_THAT(query, HasSubstr("%2B"));
    EXPECT_THAT(query, HasSubstr("%3D"));
    EXPECT_THAT(query, HasSubstr("/"));
    // Adding 8 skips "message=" itself, whose equals sign would otherwise make the check fail.
    EXPECT_THAT(query.substr(query.find("message=") + 8), Not(testing::AnyOf(HasSubstr("+"), HasSubstr("="))));

    // This capability switches the same call from GET to POST. The body is then the DER itself,
    // hence a Content-Length of 61 and not the longer encoded size.
    scep_peer_caps_add(peer.get(), SCEP_CAPS_POSTPKIOPERATION);
    const std::string post = scep_pkcs_create_msg(peer.get(), der.data(), der.size());
    EXPECT_THAT(
        post, StartsWith("POST /cgi-bin/pkiclient.exe?operation=PKIOperation HTTP/1.0\r\nContent-Length: 61\r\n\r\n"));
    EXPECT_EQ(post.substr(post.size() - der.size()), std::string(der.begin(), der.end()));
    // Other operations stay GET.
    EXPECT_THAT(scep_GetCaCert_create_msg(peer.get(), nullptr), StartsWith("GET "));
}

TEST(ScepEncoding, Base64RoundTripsAndUrlEncodingEscapesOnlyItsFour)
{
    const std::string bytes = "\x01\x02 scep \xff\xfe";
    std::string encoded;
    ASSERT_EQ(base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), encoded), 3);
    // The encoder ends its text with a line feed, which the decoder must accept in the round trip
    // below.
    EXPECT_EQ(encoded.back(), '\n');
    std::vector<unsigned char> decoded;
    EXPECT_EQ(base64_decode(encoded.data(), encoded.size(), decoded), static_cast<int>(bytes.size()));
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), bytes);
    const std::string text = "a+b=c-d/e\nf";
    // Plus, equals, minus and line feed are escaped; the slash passes through unchanged.
    EXPECT_EQ(url_encode(reinterpret_cast<const unsigned char*>(text.data()), text.size()), "a%2Bb%3Dc%2Dd/e%0Af");
}

// One answer and its expected analysis. A length of -1 means the answer is refused, and then kind
// and status aren't compared.
struct AnswerCase
{
    const char* name;
    const char* answer;
    int expected;
    int length;
    int kind;
    int status;
};

void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScepAnswer : public testing::TestWithParam<AnswerCase>
{
};

TEST_P(ScepAnswer, IsAnalysed)
{
    const AnswerCase c = GetParam();
    scep_http_reply_t reply;
    // The raw answer is put in place by hand, so the analysis runs without a connection.
    reply.raw = c.answer;
    EXPECT_EQ(scep_analyze_http_response(reply, c.expected), c.length);
    if (c.length >= 0)
    {
        EXPECT_EQ(reply.kind, c.kind);
        EXPECT_EQ(reply.status, c.status);
        // The payload must be the tail of the answer: with length 4 the last four characters,
        // BODY, are compared.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.payload()), reply.payloadLength),
                  std::string(c.answer).substr(std::string(c.answer).size() - c.length));
    }
}

// The expected operation decides which content types pass. Operation 1 takes both a lone CA
// certificate and the CA and RA form, operation 6 refuses the lone certificate, and operation 5
// needs no type at all. StatusKeptNotJudged shows that a status of 500 is reported, not refused,
// and that the payload length comes from the bytes present, 1, not from the header's 9.
INSTANTIATE_TEST_SUITE_P(
    Answers, ScepAnswer,
    testing::Values(
        AnswerCase{"PkiMessage", "HTTP/1.1 200 OK\r\nContent-Type: application/x-pki-message\r\n\r\nBODY", 2, 4, 5,
                   200},
        AnswerCase{"PkiMessageWhereCaCertExpected",
                   "HTTP/1.1 200 OK\r\nContent-Type: application/x-pki-message\r\n\r\nBODY", 1, -1, 0, 0},
        AnswerCase{"BareLineFeeds", "HTTP/1.0 200 OK\ncontent-type: application/x-x509-ca-cert\n\nCERT", 1, 4, 1, 200},
        AnswerCase{"CaAndRaCerts", "HTTP/1.0 200 OK\r\nContent-Type: application/x-x509-ca-ra-cert\r\n\r\nP7", 1, 2, 3,
                   200},
        AnswerCase{"NextCaNeedsCaRa", "HTTP/1.0 200 OK\r\nContent-Type: application/x-x509-ca-cert\r\n\r\nX", 6, -1, 0,
                   0},
        AnswerCase{"CapsNeedNoType", "HTTP/1.0 200 OK\r\n\r\nSHA-256", 5, 7, 0, 200},
        AnswerCase{"CrlType", "HTTP/1.0 200 OK\r\nContent-Type: application/pkix-crl\r\n\r\nCRL", 4, 3, 6, 200},
        AnswerCase{"MissingType", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nX", 2, -1, 0, 0},
        AnswerCase{"StatusKeptNotJudged",
                   "HTTP/1.0 500 Oops\r\nContent-Type: application/x-pki-message\r\nContent-Length: 9\r\n\r\nX", 2, 1,
                   5, 500},
        AnswerCase{"NoHttp", "SMTP 200\r\n\r\nX", 2, -1, 0, 0},
        AnswerCase{"NoStatusNumber", "HTTP/1.0 abc\r\nContent-Type: application/x-pki-message\r\n\r\nX", 2, -1, 0, 0},
        AnswerCase{"NoHeadEnd", "HTTP/1.0 200 OK\r\nContent-Type: application/x-pki-message\r\n", 2, -1, 0, 0},
        AnswerCase{"Empty", "", 2, -1, 0, 0}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(ScepCapabilities, AreParsedFromTheAnswer)
{
    // Three known words set three bits, which together make 0x26.
    EXPECT_EQ(scep_GetCaps_parse_caps_str("GetNextCACert\r\nPOSTPKIOperation\r\nSHA-256\r\n"), 0x26);
    EXPECT_EQ(scep_GetCaps_parse_caps_str(""), SCEP_CAPS_NONE);
    EXPECT_EQ(scep_GetCaps_parse_caps_str("Unknown  Words\n"), SCEP_CAPS_NONE);
    // Spaces separate words as well as line ends do. The five words set five bits: 0x100, 0x80,
    // 0x40, 0x10 and 0x08.
    EXPECT_EQ(scep_GetCaps_parse_caps_str("DES3 SHA-1 SHA-512 Renewal CertPolicy"), 0x1D8);
    EXPECT_EQ(scep_capsstr_new(0x26), "GetNextCACert\nPOSTPKIOperation\nSHA-256\n");
    EXPECT_EQ(scep_capsstr_new(0), "");
}

// A loopback port that refuses connections while the object lives: bound, never listening.
class RefusingPort
{
public:
    RefusingPort() : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        // The zeroed address leaves the port at 0, which lets the kernel pick a free one;
        // getsockname then reads back which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_socket); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    int m_socket;
    unsigned short m_port = 0;
};

TEST(ScepCapabilities, KnownCapabilitiesAreNotAskedAgain)
{
    RefusingPort port;
    ScepPeerPtr peer = scep_url_to_peer(port.url().c_str());
    // Marks the capabilities as known although none is offered. The port refuses connections, so
    // getting this value back shows that the stored answer was used.
    scep_peer_caps_add(peer.get(), SCEP_CAPS_NONE);
    EXPECT_EQ(scep_exchange_GetCaps(peer.get(), nullptr), SCEP_CAPS_NONE);
    // Known without GetNextCACert: no request is sent.
    EXPECT_EQ(scep_exchange_GetNextCaCert(nullptr, peer.get(), nullptr), nullptr);
}

TEST(ScepCapabilities, UnreachableCaLeavesThemUnknown)
{
    RefusingPort port;
    ScepPeerPtr peer = scep_url_to_peer(port.url().c_str());
    scep_peer_timeout_set(peer.get(), 1);
    // A failed request gives 0 and not SCEP_CAPS_NONE, the value for a CA that was asked and
    // offers nothing known.
    EXPECT_EQ(scep_exchange_GetCaps(peer.get(), nullptr), 0);
}

} // namespace
