/*
 * Tests the transport base class without any network: peer URLs, the request header list, proxy
 * choice, the download file, timeouts and the translation of certificate codes. A small subclass
 * stubs the sending operations, counts header rebuilds and gives the tests access to the header
 * list and the response. Setters store the URL, address and proxy, and
 * PreparePeerUrlAndHeaderForRequest() then combines them, so they must be called before it. Tables
 * drive the cases for preparation, proxy schemes and error codes.
 */
#include "Common/Http/CTransport.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/ProxyRecord/ProxyIfc.h"
#include "LogCapture.h"
#include "StatusCodes.h"

using testing::ElementsAre;

namespace
{

// The base alone: records how often the header list was rebuilt.
class RecordingTransport : public CTransport
{
public:
    long SendRequest() override { return CTRANSPORT_ERROR_NOT_IMPLEMENTED; }
    void SetRequestEnd(std::shared_ptr<const CAbortToken>, std::chrono::steady_clock::time_point) override {}
    long Disconnect() override { return 1; }
    long SetGateletCookie(const std::string&) override { return 0; }
    // The base calls this hook after it has taken entries out of the list. Counting the calls lets
    // a test see both that a rebuild happened and that a needless one did not.
    long OnRequestHeaderRemoved() override
    {
        ++rebuilds;
        return 0;
    }

    // Renders the entries in list order and marks the persistent ones, so that one comparison
    // covers text, order and persistence.
    std::list<std::string> headers() const
    {
        std::list<std::string> texts;
        for (const RequestHeader& header : GetRequestHeaders())
        {
            texts.push_back(header.text + (header.persistent ? " [p]" : ""));
        }
        return texts;
    }
    // Loads a response block as if it had been received, so that code reading the reply can be
    // tested without sending anything.
    void setReply(const std::string& block) { ASSERT_TRUE(GetResponseHeader().set(block)); }

    int rebuilds = 0;
};

TEST(Transport, EmptyPeerUrlChangesNothing)
{
    RecordingTransport transport;
    ASSERT_EQ(transport.SetPeerURL("https://gw.test/a", true), 0);
    EXPECT_EQ(transport.SetPeerURL("", true), CTRANSPORT_ERROR_BAD_PARAMETER);
    EXPECT_EQ(transport.GetPeerURL(), "https://gw.test/a");
    EXPECT_EQ(transport.GetOrigHost(), "gw.test");
    // Every request goes over TLS, whatever scheme the URL named.
    ASSERT_EQ(transport.SetPeerURL("http://other.test:8080/b", false), 0);
    // Only the scheme is rewritten; port 8080 and the path stay as given.
    EXPECT_EQ(transport.GetPeerURL(), "https://other.test:8080/b");
    // With false as the second argument the peer URL moves but the original host stays that of the
    // first call.
    EXPECT_EQ(transport.GetOrigHost(), "gw.test");
}

TEST(Transport, RemoveRequestHeaderTakesOnlyNonPersistentExactPrefixes)
{
    RecordingTransport transport;
    ASSERT_EQ(transport.AddRequestHeader("A", "persistent", true), 0);
    ASSERT_EQ(transport.AddRequestHeader("A", "1", false), 0);
    ASSERT_EQ(transport.AddRequestHeader("AB", "x", false), 0);
    ASSERT_EQ(transport.AddRequestHeader("A", "2", false), 0);
    // Appends an entry that is the name and a colon with no value, "A:", which is not the same
    // text as a header with an empty value after a blank.
    ASSERT_EQ(transport.clearRequestHeader("A", false), 0);

    EXPECT_EQ(transport.RemoveRequestHeader("A"), 0);
    EXPECT_EQ(transport.rebuilds, 1);
    // The match is on "A: " with the blank, so "A: 1" and "A: 2" go, while "AB: x" and the bare
    // "A:" stay. The persistent entry matches too but is spared by its flag.
    EXPECT_THAT(transport.headers(), ElementsAre("A: persistent [p]", "AB: x", "A:"));

    EXPECT_EQ(transport.RemoveRequestHeader("a"), 0);
    // Names are compared by exact case, so "a" matches nothing. That still counts as success, and
    // since the list did not change there is no second rebuild.
    EXPECT_EQ(transport.rebuilds, 1);
}

TEST(Transport, RemoveLastTakesTheLaterOfTwoEqualEntries)
{
    RecordingTransport transport;
    ASSERT_EQ(transport.AddRequestHeader("X-Once", "1", false), 0);
    ASSERT_EQ(transport.AddRequestHeader("Other", "o", false), 0);
    ASSERT_EQ(transport.AddRequestHeader("X-Once", "1", false), 0);
    EXPECT_EQ(transport.RemoveLastFromRequestHeader("X-Once"), 0);
    // The two entries have equal text, so only the order shows which one went. Had the first been
    // removed, "Other" would now stand in front.
    EXPECT_THAT(transport.headers(), ElementsAre("X-Once: 1", "Other: o"));
    EXPECT_EQ(transport.rebuilds, 1);
    ASSERT_EQ(transport.ReplaceRequestHeader("Other", "new"), 0);
    EXPECT_THAT(transport.headers(), ElementsAre("X-Once: 1", "Other: new"));
}

// One row: the URL and address to set, whether a proxy is used, and the URL and Host header
// expected after preparation.
struct PrepareCase
{
    const char* url;
    const char* address;
    bool viaProxy;
    const char* peerURL;
    const char* hostHeader; // empty: none added
};

void PrintTo(const PrepareCase& c, std::ostream* out)
{
    *out << c.url << " at " << c.address << (c.viaProxy ? " via proxy" : "");
}

class TransportPrepare : public testing::TestWithParam<PrepareCase>
{
};

TEST_P(TransportPrepare, AimsAtTheAddressWhileHostKeepsTheName)
{
    const PrepareCase& c = GetParam();
    RecordingTransport transport;
    // An old Host entry has to disappear in all rows, including those that add no new one;
    // otherwise it would name the wrong server.
    ASSERT_EQ(transport.AddRequestHeader("Host", "stale", false), 0);
    ASSERT_EQ(transport.SetPeerURL(c.url, true), 0);
    long status = 0;
    transport.SetPeerAddress(CIPAddr(status, c.address));
    if (c.viaProxy)
    {
        // This record goes out of scope before the request is prepared, so the transport must work
        // from its own copy.
        ProxyIfc proxy(PROXY_TYPE_BASIC, false);
        proxy.m_tstrProxyHost = "proxy.test";
        ASSERT_EQ(transport.SetProxy(&proxy), 0);
    }
    ASSERT_EQ(transport.PreparePeerUrlAndHeaderForRequest(), 0);
    EXPECT_EQ(transport.GetPeerURL(), c.peerURL);
    if (std::string(c.hostHeader).empty())
    {
        EXPECT_TRUE(transport.headers().empty());
    }
    else
    {
        EXPECT_THAT(transport.headers(), ElementsAre(std::string("Host: ") + c.hostHeader));
    }
    // Preparation may put an address into the peer URL, but the original host must still be the
    // one from the URL that was set.
    EXPECT_EQ(transport.GetOrigHost(), URL(status, c.url).getHost());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransportPrepare,
    testing::Values(PrepareCase{"https://gw.test:443/auth", "198.51.100.7", false, "https://198.51.100.7:443/auth",
                                "gw.test:443"},
                    PrepareCase{"https://gw.test/auth", "198.51.100.7", false, "https://198.51.100.7/auth", "gw.test"},
                    PrepareCase{"https://[2001:db8::5]:443/", "198.51.100.7", false, "https://198.51.100.7:443/", ""},
                    PrepareCase{"https://203.0.113.9/", "198.51.100.7", false, "https://198.51.100.7/", ""},
                    PrepareCase{"https://gw.test/", "0.0.0.0", false, "https://gw.test/", ""},
                    PrepareCase{"https://gw.test/", "198.51.100.7", true, "https://gw.test/", ""}));

TEST(Transport, PrepareKeepsIpv6BracketsInHost)
{
    RecordingTransport transport;
    ASSERT_EQ(transport.SetPeerURL("https://gw.test:8443/", true), 0);
    long status = 0;
    transport.SetPeerAddress(CIPAddr(status, "2001:db8::7"));
    ASSERT_EQ(transport.PreparePeerUrlAndHeaderForRequest(), 0);
    // An IPv6 address needs brackets in a URL to keep its colons apart from the port. The address
    // comes back with upper-case hex digits, so a comparison with the input text would fail.
    EXPECT_EQ(transport.GetPeerURL(), "https://[2001:DB8::7]:8443/");
    EXPECT_THAT(transport.headers(), ElementsAre("Host: gw.test:8443"));
}

struct SchemeCase
{
    const char* block;
    const char* scheme;
};

void PrintTo(const SchemeCase& c, std::ostream* out)
{
    *out << testing::PrintToString(std::string(c.block));
}

class TransportProxyScheme : public testing::TestWithParam<SchemeCase>
{
};

// The answer follows a fixed preference and not the order of arrival, and empty text means that no
// usable scheme was offered.
TEST_P(TransportProxyScheme, PrefersNtlmThenBasic)
{
    RecordingTransport transport;
    transport.setReply(GetParam().block);
    EXPECT_EQ(transport.PickProxyAuthScheme(), GetParam().scheme);
}

// In the first row NTLM wins although Negotiate came earlier. A lower-case "basic" is accepted and
// returned as "Basic". Negotiate alone gives nothing, and neither does a challenge without status
// 407.
INSTANTIATE_TEST_SUITE_P(
    Challenges, TransportProxyScheme,
    testing::Values(SchemeCase{"HTTP/1.1 407 X\r\nProxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n"
                               "Proxy-Authenticate: Basic realm=\"r\"\r\n",
                               "NTLM"},
                    SchemeCase{"HTTP/1.1 407 X\r\nProxy-Authenticate: basic\r\n", "Basic"},
                    SchemeCase{"HTTP/1.1 407 X\r\nProxy-Authenticate: Negotiate\r\n", ""},
                    SchemeCase{"HTTP/1.1 200 OK\r\nProxy-Authenticate: Basic\r\n", ""}));

TEST(Transport, SecondDownloadSinkIsRefusedAndFirstKept)
{
    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "vqc_transport_sink";
    std::filesystem::create_directories(directory);
    RecordingTransport transport;
    EXPECT_TRUE(transport.SetFileDownloader((directory / "first").string()));
    // The refusal comes while the first file is still open, and it must come before the second is
    // created, as the check for the missing file below shows.
    EXPECT_FALSE(transport.SetFileDownloader((directory / "second").string()));
    EXPECT_TRUE(std::filesystem::exists(directory / "first"));
    EXPECT_FALSE(std::filesystem::exists(directory / "second"));
    // Closing frees the place, after which the path that was refused before is accepted.
    transport.CloseFileDownloader();
    EXPECT_TRUE(transport.SetFileDownloader((directory / "second").string()));
    transport.CloseFileDownloader();
    // The parent directory does not exist and is not created, so the file cannot be opened and the
    // sink is refused.
    EXPECT_FALSE(transport.SetFileDownloader((directory / "missing" / "file").string()));
    std::filesystem::remove_all(directory);
}

struct TranslationCase
{
    long certificateCode;
    long transportCode;
};

// Prints the code in hexadecimal, the base in which the table below builds its values.
void PrintTo(const TranslationCase& c, std::ostream* out)
{
    *out << std::hex << c.certificateCode;
}

class TransportCertificateErrors : public testing::TestWithParam<TranslationCase>
{
};

TEST_P(TransportCertificateErrors, MapsToTransportCodes)
{
    vqc_test::LogCapture log;
    RecordingTransport transport;
    EXPECT_EQ(transport.TranslateCertificateErrors(GetParam().certificateCode), GetParam().transportCode);
    // One log line is expected for each translation, including the rows whose code comes out
    // unchanged.
    EXPECT_EQ(log.count("Translated to CTRANSPORT_ERROR"), 1u);
}

// The translation is not one to one: 0x12 and 0x13 give the same transport code, so the original
// cause cannot be recovered from the result.
INSTANTIATE_TEST_SUITE_P(
    Table, TransportCertificateErrors,
    testing::Values(TranslationCase{StatusCode(0x20, 0x12), CTRANSPORT_ERROR_NSS_INIT_FAILED},
                    TranslationCase{StatusCode(0x20, 0x13), CTRANSPORT_ERROR_NSS_INIT_FAILED},
                    TranslationCase{StatusCode(0x20, 0x14), CTRANSPORT_ERROR_NO_CERT_STORE},
                    TranslationCase{StatusCode(0x21, 0x1F), CTRANSPORT_ERROR_NON_FIPS_SERVER_CERT},
                    TranslationCase{StatusCode(0x21, 0x20), CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED},
                    TranslationCase{StatusCode(0x21, 0x21), CTRANSPORT_ERROR_CERTIFICATE_SECURITY_THREAT_DETECTED},
                    TranslationCase{StatusCode(0x21, 0x2C), CTRANSPORT_ERROR_PEER_CERT_REJECTED},
                    TranslationCase{StatusCode(0x21, 0x3A), CTRANSPORT_ERROR_VERIFY_CERT_PIN_CHECK_FAILED},
                    TranslationCase{StatusCode(0x21, 0x2D), CTRANSPORT_ERROR_PEER_CERT},
                    // The verification's own refusals keep their reason.
                    TranslationCase{CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED,
                                    CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED},
                    TranslationCase{CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED_WITH_ALWAYS_ON,
                                    CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED_WITH_ALWAYS_ON},
                    TranslationCase{CTRANSPORT_ERROR_PEER_CERT, CTRANSPORT_ERROR_PEER_CERT}));

TEST(Transport, DefaultsAndBaseAnswers)
{
    RecordingTransport transport;
    ASSERT_EQ(transport.setDefaultTimeouts(), 0);
    EXPECT_EQ(transport.GetConnectTimeout(), 8);
    // The base reports the plain 30 seconds. CTransportCurlStatic adds the 8 seconds for
    // connecting and reports 38 for the same defaults.
    EXPECT_EQ(transport.GetReceiveTimeout(), 30);
    EXPECT_EQ(transport.GetSendTimeout(), 8);
    long status = 0;
    // The base has no DNS cache to fill and says so, which leaves this operation to derived
    // transports.
    EXPECT_EQ(transport.PopulateDNSCache("gw.test", 443, CIPAddr(status, "192.0.2.1")),
              CTRANSPORT_ERROR_NOT_IMPLEMENTED);
    // Without a preference manager there is no policy to read and always-on is off.
    EXPECT_EQ(transport.InitializePolicyInfo(), PREFERENCEMGR_ERROR_NO_INSTANCE);
    EXPECT_FALSE(transport.IsAlwaysOnEnabled());
}

TEST(Transport, NoProxyMarksTheHeldRecordDirect)
{
    RecordingTransport transport;
    EXPECT_EQ(transport.SetNoProxy(), 0);
    // With no record held there is nothing to mark: the call succeeds and does not create one.
    EXPECT_EQ(transport.GetProxy(), nullptr);
    ProxyIfc proxy(PROXY_TYPE_NTLM, false);
    proxy.m_tstrProxyHost = "proxy.test";
    ASSERT_EQ(transport.SetProxy(&proxy), 0);
    ASSERT_EQ(transport.SetNoProxy(), 0);
    EXPECT_EQ(transport.GetProxy()->m_proxyType, PROXY_TYPE_DIRECT);
    // The caller's record is still NTLM, so SetProxy() stored a copy and SetNoProxy() changed only
    // that copy.
    EXPECT_EQ(proxy.m_proxyType, PROXY_TYPE_NTLM);
}

} // namespace
