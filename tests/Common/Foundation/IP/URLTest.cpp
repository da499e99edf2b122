#include "Common/Foundation/Utility/URL.h"

#include <string>

#include <gtest/gtest.h>

#include "StatusCodes.h"

namespace
{
URL Parsed(const std::string& text)
{
    long rc = -1;
    URL url(rc, text);
    EXPECT_EQ(rc, 0) << text;
    return url;
}
} // namespace

TEST(URLTest, Parsing)
{
    struct Case
    {
        const char* text;
        long rc;
        URL::URL_PROTOCOL protocol;
        const char* host;
        const char* port;
        const char* path;
    };
    const Case cases[] = {
        {"ldap://gateway", 0, URL::URL_PROTOCOL_LDAP, "gateway", "", ""},
        {"LDAP://Gateway:444/Grp?x=1", 0, URL::URL_PROTOCOL_LDAP, "Gateway", "444", "/Grp?x=1"},
        {"gateway:444/a", 0, URL::URL_PROTOCOL_NONE, "gateway", "444", "/a"},
        {"https://10.1.2.3:8443/", 0, URL::URL_PROTOCOL_HTTPS, "10.1.2.3", "8443", "/"},
        {"ldap://[fe80::1]:444/", 0, URL::URL_PROTOCOL_LDAP, "fe80::1", "444", "/"},
        {"ldap://[fe80::1]/", 0, URL::URL_PROTOCOL_LDAP, "fe80::1", "", "/"},
        {"ldap://fe80::1/", 0, URL::URL_PROTOCOL_LDAP, "fe80::1", "", "/"},
        {"ldap://1:2:3:4:5:6:7:8/", 0, URL::URL_PROTOCOL_LDAP, "1:2:3:4:5:6:7:8", "", "/"},
        {"ldap://fe80::1:444/", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_LDAP, "", "", "/"},
        {"ldap://[gateway]/", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_LDAP, "", "", "/"},
        {"ldap://[fe80::1]x/", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_LDAP, "", "", "/"},
        {"ldap://[fe80::1]]:1/", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_LDAP, "", "", "/"},
        {"https://[::1/128]/", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_HTTPS, "", "", "/128]/"},
        {"https://[gw:1/", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_HTTPS, "", "", "/"},
        {"ftp://gateway/", URL_ERROR_BAD_PROTOCOL, URL::URL_PROTOCOL_UNKNOWN, "", "", ""},
        {"ldap://", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_LDAP, "", "", ""},
        {"https:///path", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_HTTPS, "", "", "/path"},
        {"", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_NONE, "", "", ""},
        // The query stays with the path, also when no path comes before it.
        {"ldap://gateway?x=/y", 0, URL::URL_PROTOCOL_LDAP, "gateway", "", "?x=/y"},
        {"https://gateway:443?a=b", 0, URL::URL_PROTOCOL_HTTPS, "gateway", "443", "?a=b"},
        // Ports: digits only, 1 to 65535, or exactly 0.
        {"gw:0", 0, URL::URL_PROTOCOL_NONE, "gw", "0", ""},
        {"gw:0443", 0, URL::URL_PROTOCOL_NONE, "gw", "0443", ""},
        {"gw:65535", 0, URL::URL_PROTOCOL_NONE, "gw", "65535", ""},
        {"gw:00", URL_ERROR_BAD_URL_PORT, URL::URL_PROTOCOL_NONE, "", "", ""},
        {"gw:65536", URL_ERROR_BAD_URL_PORT, URL::URL_PROTOCOL_NONE, "", "", ""},
        {"gw:-1", URL_ERROR_BAD_URL_PORT, URL::URL_PROTOCOL_NONE, "", "", ""},
        {"gw:", URL_ERROR_BAD_URL_PORT, URL::URL_PROTOCOL_NONE, "", "", ""},
        {"gw:444abc", URL_ERROR_BAD_URL_PORT, URL::URL_PROTOCOL_NONE, "", "", ""},
        {"gw: 444", URL_ERROR_BAD_URL_PORT, URL::URL_PROTOCOL_NONE, "", "", ""},
        {"gw:99999999999999999999", URL_ERROR_BAD_URL_PORT, URL::URL_PROTOCOL_NONE, "", "", ""},
        {":444/a", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_NONE, "", "", "/a"},
        // User information or a fragment in the host part makes no host; in the path
        // both are plain characters.
        {"https://alice@other.test/x", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_HTTPS, "", "", "/x"},
        {"https://alice:pw@other.test:443/", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_HTTPS, "", "", "/"},
        {"https://gw.test#@other.test/x", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_HTTPS, "", "", "/x"},
        {"https://gw.test:443#@other.test", URL_ERROR_BAD_URL, URL::URL_PROTOCOL_HTTPS, "", "", ""},
        {"https://gw.test/a@b#c", 0, URL::URL_PROTOCOL_HTTPS, "gw.test", "", "/a@b#c"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        URL url;
        EXPECT_EQ(0, url.setURL("https://old:1/old"));
        EXPECT_EQ(url.setURL(c.text), c.rc);
        EXPECT_EQ(url.getProtocol(), c.protocol);
        EXPECT_EQ(url.getHost(), c.host);
        EXPECT_EQ(url.getPort(), c.port);
        EXPECT_EQ(url.getPath(), c.path);
    }
}

TEST(URLTest, AddressTestsStopAtANulByte)
{
    // The IPv6 test reads the host part up to its NUL byte; the stored host keeps every byte.
    URL url;
    EXPECT_EQ(url.setURL(std::string("ldap://fe80::1\0x/p", 19)), 0);
    EXPECT_EQ(url.getHost(), std::string("fe80::1\0x", 9));
    EXPECT_EQ(url.getPort(), "");
    EXPECT_EQ(url.setURL(std::string("gw\0:1/p", 8)), 0);
    EXPECT_EQ(url.getHost(), std::string("gw\0", 3));
    EXPECT_EQ(url.getPort(), "1");
}

TEST(URLTest, PathOnlyTextChangesOnlyThePath)
{
    URL url = Parsed("https://gateway:444/a");
    ASSERT_EQ(url.setURL("/other?x=1"), 0);
    EXPECT_EQ(url.getStoredURL(), "https://gateway:444/other?x=1");
}

TEST(URLTest, Composing)
{
    URL ldap = Parsed("ldap://gateway");
    EXPECT_EQ(ldap.getStoredURL(), "ldap://gateway");
    EXPECT_EQ(ldap.getHostAndPort(true), "gateway:389");
    EXPECT_EQ(ldap.getHostAndPort(false), "gateway");

    URL mixedCase = Parsed("LDAP://Gateway:444/Grp?x=1");
    EXPECT_EQ(mixedCase.getNormalizedStoredURL(), "ldap://gateway:444/Grp?x=1");
    EXPECT_EQ(mixedCase.getStoredURL(), "ldap://Gateway:444/Grp?x=1");

    URL noScheme = Parsed("gateway:444/a");
    EXPECT_EQ(noScheme.getStoredURL(), "gateway:444/a");
    EXPECT_EQ(noScheme.getHostURL(URL::URL_PROTOCOL_LDAP), "ldap://gateway:444");
    EXPECT_EQ(noScheme.getHostAndPort(true), "gateway:444");
    EXPECT_EQ(noScheme.getURL(URL::URL_PROTOCOL_UNKNOWN), "");
    EXPECT_EQ(noScheme.getHostURL(static_cast<URL::URL_PROTOCOL>(6)), "gateway:444");

    URL ipv6 = Parsed("https://[fe80::1]:444/a?b");
    EXPECT_EQ(ipv6.getHostFragment(), "[fe80::1]");
    EXPECT_EQ(ipv6.getNetworkLocation(), "https://[fe80::1]:444/a?b");
    EXPECT_EQ(Parsed("https://[FE80::1]").getHostAndPort(true), "[FE80::1]:443");

    URL empty;
    EXPECT_EQ(empty.getStoredURL(), "");
    EXPECT_EQ(empty.getHostURL(URL::URL_PROTOCOL_HTTPS), "");
    empty.setHost("gw");
    empty.setPort(0);
    EXPECT_EQ(empty.getURL(URL::URL_PROTOCOL_HTTPS), "https://gw:0/");
}

TEST(URLTest, RedirectLocation)
{
    struct Case
    {
        const char* start;
        const char* location;
        long rc;
        const char* result;
    };
    const Case cases[] = {
        {"https://gw/a/b", "next", 0, "https://gw/a/next"},
        {"https://gw/a/b", "/x", 0, "https://gw/x"},
        {"https://gw", "next", 0, "https://gw/next"},
        {"https://gw?a=b", "next", 0, "https://gw/next"},
        {"https://gw/a/b?r=/c/d", "next", 0, "https://gw/a/next"},
        // An absolute location replaces the whole URL.
        {"https://gw/a/b", "https://other:8443/login?x=1", 0, "https://other:8443/login?x=1"},
        {"https://gw/a/b", "HTTP://other", 0, "http://other"},
        {"https://gw/a/b", "ftp://other/x", URL_ERROR_BAD_PROTOCOL, "https://gw/a/b"},
        {"https://gw/a/b", "https://other:99999/", URL_ERROR_BAD_URL_PORT, "https://gw/a/b"},
        {"https://gw/a/b", "https://alice@other/", URL_ERROR_BAD_URL, "https://gw/a/b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.location);
        URL url = Parsed(c.start);
        EXPECT_EQ(url.setLocation(c.location), c.rc);
        EXPECT_EQ(url.getStoredURL(), c.result);
    }
}

TEST(URLTest, EqualityAndSchemeMapping)
{
    EXPECT_TRUE(Parsed("https://Gateway/a") == Parsed("https://gateway/a"));
    EXPECT_FALSE(Parsed("https://gateway:443/a") == Parsed("https://gateway:0443/a"));
    EXPECT_FALSE(Parsed("https://gateway/a") == Parsed("https://gateway:443/a"));
    EXPECT_FALSE(Parsed("https://gateway/a") == Parsed("https://gateway/A"));
    EXPECT_FALSE(Parsed("https://gateway/a") == Parsed("http://gateway/a"));

    EXPECT_EQ(URL::MapStringToProtocol("LDAP://"), URL::URL_PROTOCOL_LDAP);
    EXPECT_EQ(URL::MapStringToProtocol(""), URL::URL_PROTOCOL_NONE);
    EXPECT_EQ(URL::MapStringToProtocol("gopher://"), URL::URL_PROTOCOL_UNKNOWN);
    // A NUL byte does not cut the text short: neither a scheme nor a host loses its tail.
    EXPECT_EQ(URL::MapStringToProtocol(std::string("\0://", 4)), URL::URL_PROTOCOL_UNKNOWN);
    EXPECT_EQ(Parsed(std::string("https://Gw\0.x/P", 16)).getNormalizedStoredURL(),
              std::string("https://gw\0.x/P", 16));
    EXPECT_EQ(URL::MapProtocolToString(URL::URL_PROTOCOL_FILE), "file://");
    EXPECT_EQ(URL::MapProtocolToString(static_cast<URL::URL_PROTOCOL>(6)), "");
}

TEST(URLTest, ClearEmptiesEverything)
{
    URL url = Parsed("https://gw:1/secret?token=abc");
    url.clear();
    EXPECT_EQ(url.getProtocol(), URL::URL_PROTOCOL_UNKNOWN);
    EXPECT_EQ(url.getHost(), "");
    EXPECT_EQ(url.getPort(), "");
    EXPECT_EQ(url.getPath(), "");
}
