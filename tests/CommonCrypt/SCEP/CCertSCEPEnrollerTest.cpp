// The enroller's settings, subject names and state machine without a CA.

#include "CommonCrypt/SCEP/CCertSCEPEnroller.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InMemoryCrypt.h"
#include "ScepTestCerts.h"
#include "StatusCodes.h"

namespace
{

// Turns an encoded name into readable text such as "CN = one, O = two", so the table below can
// state its expectations as strings and still check the order of the entries.
std::string oneline(const std::vector<unsigned char>& der)
{
    // d2i_X509_NAME moves the pointer it is given past the bytes it has read, so it gets a
    // separate variable.
    const unsigned char* at = der.data();
    ScepX509NamePtr name(d2i_X509_NAME(nullptr, &at, static_cast<long>(der.size())));
    BIO* text = BIO_new(BIO_s_mem());
    // Clearing ASN1_STRFLGS_ESC_MSB leaves bytes above 127 as they are instead of printing them as
    // escapes.
    X509_NAME_print_ex(text, name.get(), 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long length = BIO_get_mem_data(text, &data);
    // The data pointer refers to memory owned by the BIO, so the text is copied before BIO_free.
    std::string out(data, static_cast<std::size_t>(length));
    BIO_free(text);
    return out;
}

struct NameCase
{
    const char* name;
    std::vector<std::string> attributes; // each given to AddDistNameAttribute(s)
    bool asList;
    // The status of the last call alone; results of earlier attributes in the row are overwritten
    // in the loop.
    long lastStatus;
    // A null and an empty text differ: null expects GetDistNameDER to fail because no name was
    // started, an empty text expects a name without entries.
    const char* oneline; // null: no name
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.name;
}

class EnrollerName : public testing::TestWithParam<NameCase>
{
};

TEST_P(EnrollerName, IsBuiltFromAttributeTexts)
{
    const NameCase c = GetParam();
    CCertSCEPEnroller enroller;
    long status = 0;
    // Each attribute is copied, so whatever the enroller does to the string it receives leaves the
    // table's text alone.
    for (std::string attribute : c.attributes)
    {
        status = c.asList ? enroller.AddDistNameAttributes(attribute) : enroller.AddDistNameAttribute(attribute);
    }
    EXPECT_EQ(status, c.lastStatus);
    std::vector<unsigned char> der;
    if (c.oneline == nullptr)
    {
        EXPECT_EQ(enroller.GetDistNameDER(der), CERTSCEPENROLLER_ERROR_NULL_POINTER);
        return;
    }
    // Fatal on failure, since decoding the bytes makes sense only when the call has delivered
    // some.
    ASSERT_EQ(enroller.GetDistNameDER(der), 0);
    EXPECT_EQ(oneline(der), c.oneline);
}

// The rows show when a name comes into being: "CN" has no equals sign and leaves none, while
// "XX=1" passes the split, fails on the key and leaves an empty name. In "CN=one,,O=two" the empty
// piece ends the list, so "CN = one" stays and O is not added. Row names become test names, hence
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Names, EnrollerName,
    testing::Values(
        NameCase{"SplitAtFirstEquals", {"CN=a=b"}, false, 0, "CN = a=b"},
        NameCase{"KeyCaseIgnored", {"cn=x"}, false, 0, "CN = x"},
        NameCase{"NoEquals", {"CN"}, false, CERTSCEPENROLLER_ERROR_UNKNOWN, nullptr},
        NameCase{"SingleFormDoesNotTrim", {" CN=x"}, false, CERTSCEPENROLLER_ERROR_UNKNOWN, ""},
        NameCase{"ListTrimsAndKeepsOrder", {"CN=one, O=two ,OU=three"}, true, 0, "CN = one, O = two, OU = three"},
        NameCase{"EmptyPieceStopsTheList", {"CN=one,,O=two"}, true, CERTSCEPENROLLER_ERROR_UNKNOWN, "CN = one"},
        NameCase{
            "StateBothWays", {"ST=Bavaria", "SP=Saxony", "L=Town"}, false, 0, "ST = Bavaria, ST = Saxony, L = Town"},
        NameCase{"Pkcs9AndPersonal",
                 {"EA=a@b.example", "GN=Ann", "SN=Lee", "T=Dr", "DC=example"},
                 false,
                 0,
                 "emailAddress = a@b.example, GN = Ann, SN = Lee, title = Dr, DC = example"},
        NameCase{"CountryMustBeTwoLetters", {"C=DEU"}, false, CERTSCEPENROLLER_ERROR_UNKNOWN, ""},
        NameCase{"UnknownKeyStillMakesTheEmptyName", {"XX=1"}, false, CERTSCEPENROLLER_ERROR_UNKNOWN, ""},
        NameCase{"NothingAdded", {}, false, 0, nullptr}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST(Enroller, EmptyNameIsTheTwoByteSequenceAndClearForgetsIt)
{
    CCertSCEPEnroller enroller;
    std::string unknown = "XX=1";
    // The call fails but has already started a name, which is why the next read succeeds with an
    // empty sequence instead of a null-pointer error.
    EXPECT_EQ(enroller.AddDistNameAttribute(unknown), CERTSCEPENROLLER_ERROR_UNKNOWN);
    std::vector<unsigned char> der;
    ASSERT_EQ(enroller.GetDistNameDER(der), 0);
    EXPECT_EQ(der, (std::vector<unsigned char>{0x30, 0x00}));
    enroller.ClearDistName();
    EXPECT_EQ(enroller.GetDistNameDER(der), CERTSCEPENROLLER_ERROR_NULL_POINTER);

    std::vector<unsigned char> named = {0x30, 0x0F, 0x31, 0x0D, 0x30, 0x0B, 0x06, 0x03, 0x55,
                                        0x04, 0x03, 0x0C, 0x04, 'n',  'a',  'm',  'e'};
    // A name handed over in encoded form replaces the cleared one and must come back byte for
    // byte.
    ASSERT_EQ(enroller.SetDistNameDER(named), 0);
    ASSERT_EQ(enroller.GetDistNameDER(der), 0);
    EXPECT_EQ(der, named);
    std::vector<unsigned char> empty;
    EXPECT_EQ(enroller.SetDistNameDER(empty), CERTSCEPENROLLER_ERROR_BAD_PARAMETER);
}

TEST(Enroller, KeyUsageTextFromFlags)
{
    CCertSCEPEnroller enroller;
    // The flags add up: 0x7 is 0x2 for "critical" plus 0x1 and 0x4 for two usages, and 0x1F adds
    // 0x8 and 0x10 for two more. The text does not follow bit order: nonRepudiation stands before
    // keyEncipherment although its bit is the higher one.
    const std::pair<int, const char*> cases[] = {
        {0, ""},
        {0x2, "critical"},
        {0x7, "critical,digitalSignature,keyEncipherment"},
        {0x1F, "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment"},
    };
    for (const auto& [flags, text] : cases)
    {
        enroller.SetKeyUsage(flags);
        EXPECT_EQ(enroller.GetKeyUsage(), text) << flags;
    }
}

TEST(Enroller, SubjectAltNameIsValidatedAndARejectedOneKeepsThePrevious)
{
    // Each refused text has one flaw: nothing at all, an empty piece at the end or in the middle,
    // a leading space, a lower-case type, or an equals sign in place of the colon. The whole text
    // is refused even when its first piece is good.
    const std::pair<const char*, long> cases[] = {
        {"DNS:host.example", 0},
        {"email:a@b.example,IP:10.0.0.1,URI:https://x.example/", 0},
        {"", CERTSCEPENROLLER_ERROR_BAD_PARAMETER},
        {"DNS:a,", CERTSCEPENROLLER_ERROR_BAD_PARAMETER},
        {"DNS:a,,IP:1.2.3.4", CERTSCEPENROLLER_ERROR_BAD_PARAMETER},
        {" DNS:a", CERTSCEPENROLLER_ERROR_BAD_PARAMETER},
        {"dns:a", CERTSCEPENROLLER_ERROR_BAD_PARAMETER},
        {"DNS=a", CERTSCEPENROLLER_ERROR_BAD_PARAMETER},
    };
    for (const auto& [text, status] : cases)
    {
        EXPECT_EQ(CCertSCEPEnroller::validateSubjectAltName(text), status) << text;
    }
    CCertSCEPEnroller enroller;
    enroller.SetSubjectAltName("DNS:host.example");
    // The setter's outcome shows through the getter: the refused text must not clear or replace
    // the value set before.
    enroller.SetSubjectAltName("dns:other");
    EXPECT_EQ(enroller.GetSubjectAltName(), "DNS:host.example");
}

TEST(Enroller, DefaultsAreSafe)
{
    CCertSCEPEnroller enroller;
    EXPECT_EQ(enroller.GetKeySize(), 2048);
    // The state before Initialize; RequestsOutOfTurn shows it change to 1 once the first request
    // has been asked for.
    EXPECT_EQ(enroller.GetState(), 6u);
}

TEST(Enroller, RequestsOutOfTurn)
{
    CCertSCEPEnroller enroller;
    std::string url = "http://ca.example/scep";
    ASSERT_EQ(enroller.Initialize(url), 0);
    unsigned char body[] = {1};
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/x-pki-message\r\n\r\n";
    // A start value other than -1, so the check below proves that the call resets the delay even
    // when it fails.
    int retryDelay = 7;
    // No request has been handed out yet, so an answer is refused whatever its content.
    EXPECT_EQ(enroller.ProcessResponse(body, sizeof(body), head, retryDelay),
              CERTSCEPENROLLER_ERROR_CERT_REQUEST_FAILED);
    EXPECT_EQ(retryDelay, -1);
    std::string empty;
    EXPECT_EQ(enroller.ProcessResponse(body, sizeof(body), empty, retryDelay), CERTSCEPENROLLER_ERROR_BAD_PARAMETER);

    std::string path;
    ASSERT_EQ(enroller.GetRequestData(path), 0);
    // The caller gets path and query without scheme and host, because it makes the connection to
    // the CA itself.
    EXPECT_EQ(path, "/scep?operation=GetCACert&message=CAIdentifier");
    EXPECT_EQ(enroller.GetState(), 1u);
    // Nothing to hand out while the answer is awaited.
    EXPECT_EQ(enroller.GetRequestData(path), CERTSCEPENROLLER_ERROR_BAD_PARAMETER);
    // The string still held the first request; it is emptied on failure so that a caller ignoring
    // the status does not send that request twice.
    EXPECT_EQ(path, "");
    // A GetCACert answer that is no certificate.
    std::string caHead = "HTTP/1.0 200 OK\r\nContent-Type: application/x-x509-ca-cert\r\n\r\n";
    // The content type is the right one, so it is the one-byte body that fails as a certificate.
    // The state stays at 1 after the failure.
    EXPECT_EQ(enroller.ProcessResponse(body, sizeof(body), caHead, retryDelay),
              CERTSCEPENROLLER_ERROR_CACERT_REQUEST_FAILED);
    EXPECT_EQ(enroller.GetState(), 1u);
}

TEST(Enroller, ProxyMakesTheRequestLineUnusableForTheCallersTransport)
{
    vqc_test::InMemoryCrypt crypt;
    ASSERT_TRUE(crypt.ready());
    CCertSCEPEnroller enroller;
    std::string host = "proxy.example";
    std::string user = "u";
    std::string password = "p";
    // Proxy settings are refused until Initialize has succeeded; the same call is accepted two
    // steps later.
    EXPECT_EQ(enroller.SetProxy(host, 3128, user, password), CERTSCEPENROLLER_ERROR_NOT_INITIALIZED);
    std::string url = "http://ca.example/scep";
    ASSERT_EQ(enroller.Initialize(url), 0);
    ASSERT_EQ(enroller.SetProxy(host, 3128, user, password), 0);
    std::string path;
    // Compare RequestLineConversions, where a request line with an absolute address gives this
    // same error. The state has moved to 1 all the same, although the caller received no path.
    EXPECT_EQ(enroller.GetRequestData(path), CERTSCEPENROLLER_ERROR_MALFORMED_REQUEST);
    EXPECT_EQ(enroller.GetState(), 1u);
}

TEST(Enroller, InitializeRefusesBadUrls)
{
    CCertSCEPEnroller enroller;
    // Three separate grounds: a scheme other than HTTP, credentials inside the address, and an
    // empty text. One enroller takes them in turn, so a refusal must not affect the next call.
    for (std::string url : {"ftp://ca.example/", "http://u:p@ca.example/", ""})
    {
        EXPECT_EQ(enroller.Initialize(url), CERTSCEPENROLLER_ERROR_UNEXPECTED) << url;
    }
}

TEST(Enroller, CaFingerprintAndPkcs12NeedTheBundle)
{
    CCertSCEPEnroller enroller;
    std::string fingerprint;
    // No CA answer has been processed, so there is no certificate to take a fingerprint from and
    // nothing to pack into a PKCS#12 container.
    EXPECT_EQ(enroller.GetCAFingerprint(fingerprint), CERTSCEPENROLLER_ERROR_UNEXPECTED);
    std::vector<unsigned char> p12;
    EXPECT_EQ(enroller.GetPKCS12("pw", p12), CERTSCEPENROLLER_ERROR_UNEXPECTED);
    EXPECT_EQ(enroller.generatePrivateKey(nullptr), CERTSCEPENROLLER_ERROR_BAD_PARAMETER);
}

TEST(Enroller, RequestLineConversions)
{
    std::string path;
    std::string request = "GET /cgi-bin/pkiclient.exe?operation=GetCACaps&message=x HTTP/1.0\r\n";
    // Takes the part between the method and the protocol version and keeps the query. It must
    // begin with a path: the absolute form below is malformed, while an empty line counts as a bad
    // parameter.
    EXPECT_EQ(CCertSCEPEnroller::convertHTTPtoRequest(request, path), 0);
    EXPECT_EQ(path, "/cgi-bin/pkiclient.exe?operation=GetCACaps&message=x");
    std::string absolute = "GET http://ca/x HTTP/1.0";
    EXPECT_EQ(CCertSCEPEnroller::convertHTTPtoRequest(absolute, path), CERTSCEPENROLLER_ERROR_MALFORMED_REQUEST);
    std::string none;
    EXPECT_EQ(CCertSCEPEnroller::convertHTTPtoRequest(none, path), CERTSCEPENROLLER_ERROR_BAD_PARAMETER);

    unsigned char body[] = {'B'};
    std::string head = "H\r\n\r\n";
    std::vector<unsigned char> out;
    // The head already ends in its blank line, so the body is appended directly: five bytes of
    // head and one of body give six.
    ASSERT_EQ(CCertSCEPEnroller::convertResponsetoHTTP(body, 1, head, out), 0);
    EXPECT_EQ(std::string(out.begin(), out.end()), "H\r\n\r\nB");
    // A length of 0 is refused although the pointer is valid, so an answer without a body cannot
    // be converted.
    EXPECT_EQ(CCertSCEPEnroller::convertResponsetoHTTP(body, 0, head, out), CERTSCEPENROLLER_ERROR_BAD_PARAMETER);
}

} // namespace
