/*
 * Checks how a raw block of header lines becomes named fields and, for a response, a status line,
 * and how the cookie, proxy and content type queries read them. The tests fill a header through
 * set() or addField() and compare what the getters give back. Several call set() more than once on
 * one object, because a refused block must leave the earlier fields in place while an accepted one
 * replaces them. Two parameterised suites run one body over tables of status lines and content
 * types.
 */
#include "Common/Http/CHttpHeader.h"

#include <list>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Http/CHttpHeaderResponse.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

TEST(HttpHeader, EmptyTextKeepsTheFields)
{
    CHttpHeader header;
    ASSERT_TRUE(header.set("Content-Type: text/xml\r\n"));
    EXPECT_FALSE(header.set(""));
    EXPECT_EQ(header.getFieldValueUnique("content-type"), "text/xml");
}

TEST(HttpHeader, RepeatedFieldsKeepArrivalOrderAndAreNotUnique)
{
    CHttpHeaderResponse header;
    ASSERT_TRUE(header.set("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: first=1\r\n"
                           "set-cookie: second=2; path=/\r\n\r\n"));
    // The two cookie lines spell the field name in different case, so a count of 2 shows that
    // names are compared without regard to case.
    EXPECT_EQ(header.getCookieCount(), 2);
    EXPECT_THAT(header.getCookies(), ElementsAre("first=1", "second=2; path=/"));
    // A unique lookup answers only for a name that occurs once. Two cookies give empty text, the
    // same answer as for an absent field, so callers must use the count to tell these apart.
    EXPECT_EQ(header.getFieldValueUnique("Set-Cookie"), "");
    EXPECT_EQ(header.getContentType(), "text/xml");
}

TEST(HttpHeader, LinesAreTrimmedLowerCasedOrSkipped)
{
    CHttpHeader header;
    // The last piece has no line feed; a tab is no whitespace; folding is not supported.
    ASSERT_TRUE(header.set("X-Name :  value with blanks \r\r\n: no name\r\nNoValue:   \r\n"
                           "no colon here\r\n continued line\r\nLocation: https://h.test:443/p\r\n"
                           "Tabbed:\tvalue\r\nLast: piece"));
    // Blanks and carriage returns go from both ends, which also takes the doubled \r, while blanks
    // inside the value stay.
    EXPECT_EQ(header.getFieldValueUnique("x-name"), "value with blanks");
    // A name with nothing but blanks after the colon is dropped as a whole line; it is not stored
    // with an empty value.
    EXPECT_EQ(header.getFieldCount("novalue"), 0);
    // The line is split at its first colon, so the colons of the scheme and the port stay in the
    // value.
    EXPECT_EQ(header.getFieldValueUnique("Location"), "https://h.test:443/p");
    EXPECT_EQ(header.getFieldValueUnique("tabbed"), "\tvalue");
    EXPECT_EQ(header.getFieldValueUnique("last"), "piece");
    EXPECT_THAT(header.getFieldValues(""), IsEmpty());
}

TEST(HttpHeader, AddAndRemoveFields)
{
    CHttpHeader header;
    EXPECT_FALSE(header.addField("  ", "value"));
    // The value is trimmed before it is tested, so a blank and a carriage return count as empty
    // and the field is refused.
    EXPECT_FALSE(header.addField("Name", " \r"));
    EXPECT_FALSE(header.addField("no colon"));
    EXPECT_TRUE(header.addField(" X-A ", " 1 "));
    EXPECT_TRUE(header.addField("x-a: 2"));
    EXPECT_THAT(header.getFieldValues("X-A"), ElementsAre("1", "2"));
    EXPECT_FALSE(header.removeField(" "));
    EXPECT_FALSE(header.removeField("X-B"));
    // One call takes out both entries, "X-A" and "x-a", which is why the header is empty
    // afterwards.
    EXPECT_TRUE(header.removeField(" X-A "));
    EXPECT_TRUE(header.empty());
}

// One row for the status line test. In refused rows the version and code are those of the block
// that was set before, not of this one.
struct StatusLineCase
{
    const char* block;
    bool accepted;
    const char* version;
    const char* code;
};

// GoogleTest finds this by the type's namespace. Printing through std::string escapes the line
// ends, so a block stays on one line in the test output.
void PrintTo(const StatusLineCase& c, std::ostream* out)
{
    *out << testing::PrintToString(std::string(c.block));
}

class HttpHeaderStatusLine : public testing::TestWithParam<StatusLineCase>
{
};

TEST_P(HttpHeaderStatusLine, ParsesOrKeepsThePreviousState)
{
    const StatusLineCase& c = GetParam();
    CHttpHeaderResponse header;
    // Gives the object a known state with a Location field, so that the second set() can be seen
    // to keep it or to replace it.
    ASSERT_TRUE(header.set("HTTP/1.1 302 Found\r\nLocation: /before\r\n"));
    EXPECT_EQ(header.set(c.block), c.accepted);
    EXPECT_EQ(header.getVersion(), c.version);
    EXPECT_EQ(header.getResponseCode(), c.code);
    // No accepted row carries a Location, so empty text proves that the old fields were discarded
    // and not merged.
    EXPECT_EQ(header.getLocation(), c.accepted ? "" : "/before");
}

// The reason phrase may be missing, as in "HTTP/1.0 404". A leading empty line, a missing code,
// two blanks before the code and an empty block are all refused, and the 302 stays.
INSTANTIATE_TEST_SUITE_P(Lines, HttpHeaderStatusLine,
                         testing::Values(StatusLineCase{"HTTP/1.1 200 OK\r\nA: b\r\n", true, "HTTP", "200"},
                                         StatusLineCase{"HTTP/1.0 404\r\n", true, "HTTP", "404"},
                                         StatusLineCase{"\r\nHTTP/1.1 200 OK\r\n", false, "HTTP", "302"},
                                         StatusLineCase{"HTTP/1.1\r\nA: b\r\n", false, "HTTP", "302"},
                                         StatusLineCase{"HTTP/1.1  200 OK\r\n", false, "HTTP", "302"},
                                         StatusLineCase{"", false, "HTTP", "302"}));

TEST(HttpHeaderResponse, StatusClassesAndPatterns)
{
    CHttpHeaderResponse header;
    ASSERT_TRUE(header.set("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(header.isOk());
    // A lower-case x matches any digit, and the pattern must be as long as the code: "2xx" fits
    // 200, but "2x" is too short and "2XX" has no wildcards.
    EXPECT_TRUE(header.isResponseCode("2xx"));
    EXPECT_TRUE(header.isResponseCode("200"));
    EXPECT_FALSE(header.isResponseCode("2XX"));
    EXPECT_FALSE(header.isResponseCode("2x"));
    EXPECT_FALSE(header.isRedirect());
    header.setResponseCode("302");
    EXPECT_TRUE(header.isRedirect());
    EXPECT_TRUE(header.isRedirectFound());
    header.setResponseCode("404");
    EXPECT_TRUE(header.isNotFound());
    // Four characters do not fit a three-character redirect class, although the first one is 3.
    header.setResponseCode("3000");
    EXPECT_FALSE(header.isRedirect());
}

TEST(HttpHeaderResponse, ProxyChallengeNeeds407)
{
    CHttpHeaderResponse header;
    ASSERT_TRUE(header.set("HTTP/1.1 407 Proxy Authentication Required\r\n"));
    EXPECT_FALSE(header.isProxyAuthRequest());
    EXPECT_THAT(header.getProxyAuthSchemes(), IsEmpty());

    ASSERT_TRUE(header.set("HTTP/1.1 200 OK\r\nProxy-Authenticate: Basic realm=\"x\"\r\n"));
    // Status and challenge are both needed: the block above had the 407 alone, this one has the
    // field alone. The raw strings are still returned here, but the parsed parameters are empty.
    EXPECT_FALSE(header.isProxyAuthRequest());
    EXPECT_THAT(header.getProxyAuthStrings(), ElementsAre("Basic realm=\"x\""));
    EXPECT_EQ(header.getProxyAuthParams("Basic"), "");
}

TEST(HttpHeaderResponse, ProxyChallengeSchemesParamsAndRealm)
{
    CHttpHeaderResponse header;
    ASSERT_TRUE(header.set("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n"
                           "Proxy-Authenticate: NTLM\r\nProxy-Authenticate: Basic realm=\"corp\"\r\n"
                           "Proxy-Authenticate: Digest charset=utf-8, realm=\"late\"\r\n"
                           "Proxy-Authenticate: Other realm=a,realm=b,realm=,realm=c\r\n"));
    EXPECT_TRUE(header.isProxyAuthRequest());
    EXPECT_THAT(header.getProxyAuthSchemes(), ElementsAre("Negotiate", "NTLM", "Basic", "Digest", "Other"));
    EXPECT_EQ(header.getProxyAuthParams("Basic"), "realm=\"corp\"");
    // The quotes belong to the returned realm, so a caller that wants the bare name has to strip
    // them.
    EXPECT_EQ(header.getProxyAuthRealm("Basic"), "\"corp\"");
    // Scheme names are matched by exact case here, so "basic" does not find "Basic".
    EXPECT_EQ(header.getProxyAuthParams("basic"), "");
    EXPECT_EQ(header.getProxyAuthParams("NTLM"), "");
    // An item after a comma and a blank does not count; an empty realm ends the scan.
    EXPECT_EQ(header.getProxyAuthRealm("Digest"), "");
    // A later realm replaces an earlier one: a gives way to b, then the empty item stops the scan
    // before c is reached.
    EXPECT_EQ(header.getProxyAuthRealm("Other"), "b");
}

struct ContentTypeCase
{
    const char* contentType;
    bool text;
    bool html;
    bool xml;
    bool plain;
    bool pkcs12;
};

void PrintTo(const ContentTypeCase& c, std::ostream* out)
{
    *out << c.contentType;
}

class HttpHeaderContentType : public testing::TestWithParam<ContentTypeCase>
{
};

TEST_P(HttpHeaderContentType, TestsAreCaseSensitiveSubstrings)
{
    const ContentTypeCase& c = GetParam();
    CHttpHeaderResponse header;
    ASSERT_TRUE(header.set(std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + c.contentType + "\r\n"));
    EXPECT_EQ(header.isContentTypeText(), c.text);
    EXPECT_EQ(header.isContentTypeHTML(), c.html);
    EXPECT_EQ(header.isContentTypeXML(), c.xml);
    EXPECT_EQ(header.isContentTypePLAINTEXT(), c.plain);
    EXPECT_EQ(header.isContentTypePKCS12(), c.pkcs12);
}

// The third row finds text/html behind another type, so position does not matter, yet it does not
// count as text. The upper-case row matches nothing.
INSTANTIATE_TEST_SUITE_P(Types, HttpHeaderContentType,
                         testing::Values(ContentTypeCase{"text/xml; charset=utf-8", true, false, true, false, false},
                                         ContentTypeCase{"TEXT/XML", false, false, false, false, false},
                                         ContentTypeCase{"application/xhtml, text/html", false, true, false, false,
                                                         false},
                                         ContentTypeCase{"text/plain", true, false, false, true, false},
                                         ContentTypeCase{"application/x-pkcs12", false, false, false, false, true}));

TEST(HttpHeaderResponse, GatewayHeaderMustBeSingle)
{
    CHttpHeaderResponse header;
    ASSERT_TRUE(header.set("HTTP/1.1 200 OK\r\nX-Aggregate-Auth: 1\r\nX-Aggregate-Auth: 1\r\n"));
    EXPECT_FALSE(header.hasVarekHeader());
    ASSERT_TRUE(header.set("HTTP/1.1 200 OK\r\nX-Aggregate-Auth: 1\r\n"));
    EXPECT_TRUE(header.hasVarekHeader());
    // One version field is enough by itself, even though the other field occurs twice and would
    // not count alone.
    ASSERT_TRUE(
        header.set("HTTP/1.1 200 OK\r\nx-quilvane-version: 1\r\nX-Aggregate-Auth: 1\r\nX-Aggregate-Auth: 2\r\n"));
    EXPECT_TRUE(header.hasVarekHeader());
}

} // namespace
