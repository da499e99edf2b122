#include "Common/Foundation/Utility/CURIUtility.h"

#include <string>

#include <gtest/gtest.h>

#include "StatusCodes.h"

TEST(CURIUtilityTest, Encoding)
{
    struct Case
    {
        std::string in;
        std::string value;
        std::string fullPath;
    };
    const Case cases[] = {
        {"a b&c=d/\xC3\xA9", "a%20b%26c%3Dd%2F%C3%A9", "a%20b&c=d/%C3%A9"},
        {"", "", ""},
        {"-._~", "-._~", "-._~"},
        {"100%", "100%25", "100%25"},
        {"/a b/c?x=[1]", "%2Fa%20b%2Fc%3Fx%3D%5B1%5D", "/a%20b/c?x=%5B1%5D"},
        {"a+b\"`<>\\^{|}\x7F", "a%2Bb%22%60%3C%3E%5C%5E%7B%7C%7D%7F", "a+b%22%60%3C%3E%5C%5E%7B%7C%7D%7F"},
        {"!#$&'()*+,:;=?@", "%21%23%24%26%27%28%29%2A%2B%2C%3A%3B%3D%3F%40", "!#$&'()*+,:;=?@"},
        {std::string("a\0b", 3), "a%00b", "a%00b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        std::string out = "stale";
        CURIUtility::URIEncode(c.in, out);
        EXPECT_EQ(out, c.value);
        CURIUtility::URIEncodeFullPath(c.in, out);
        EXPECT_EQ(out, c.fullPath);
    }
    EXPECT_EQ(CURIUtility::URIEncoder(std::string("a b\0c", 5)), "a%20b");
    EXPECT_EQ(CURIUtility::percentEncode('\xE9'), "%E9");
}

TEST(CURIUtilityTest, Decoding)
{
    struct Case
    {
        std::string in;
        long rc;
        std::string out;
    };
    const Case cases[] = {
        {"a%20b+c", 0, "a b+c"},
        {"%41%62", 0, "Ab"},
        {"%2f%2F", 0, "//"},
        {"%G1", 0, "\x01"},
        {"%C3%A9", 0, "\xC3\xA9"},
        {"", 0, ""},
        {std::string("ab\0cd", 5), 0, "ab"},
        {"%4", GLOBAL_ERROR_UNEXPECTED, ""},
        {"%", GLOBAL_ERROR_UNEXPECTED, ""},
        {"ab%", GLOBAL_ERROR_UNEXPECTED, ""},
        {"%00", GLOBAL_ERROR_UNEXPECTED, ""},
        {"%ZZ", GLOBAL_ERROR_UNEXPECTED, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        std::string out = "stale";
        EXPECT_EQ(CURIUtility::URIDecode(c.in, out), c.rc);
        EXPECT_EQ(out, c.out);
    }
    EXPECT_EQ(CURIUtility::hex2Dec('f'), 15);
    EXPECT_EQ(CURIUtility::hex2Dec('F'), 15);
    EXPECT_EQ(CURIUtility::hex2Dec('g'), 0);
}

TEST(CURIUtilityTest, HostNameValidation)
{
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    // 63 + 1 + 63 + 1 + 63 + 1 + 57 + 1 + 3 = 253 characters.
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(57, 'b') + ".com";
    struct Case
    {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"a.bc", true},
        {"gw-1.corp", true},
        {"vpn.example.com", true},
        {label63 + ".com", true},
        {name253, true},
        {"a" + name253, false},
        {"a.b", false},
        {"abc", false},
        {"-gw.corp", false},
        {"gw-.corp", false},
        {"10.0.0.1", false},
        {"gw.corp.", false},
        {label64 + ".com", false},
        {"gw_1.corp", false},
        {"gw.corp\nevil", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CURIUtility::ValidateFQDN(c.name), c.valid);
    }
}
