// The gateway's configuration cookie: one table of cookie texts and the values
// and modules they give.

#include "Api/Gateway/CConfigCookie.h"

#include <list>
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{
using testing::ElementsAreArray;

// One row of the cookie table: a cookie text and everything that parsing it must give. Fields not
// listed in "values" are expected to be empty, so a row also fails when a value turns up under the
// wrong name.
struct CookieCase
{
    const char* name;
    const char* cookie;
    std::map<QVX_CFG_COOKIE_NAME, std::string> values;
    // The expected modules in the order of the cookie. An empty list means that there must be
    // none.
    std::list<std::string> modules;
    // As in the reply table, "" means that the log is not checked; it must not be null.
    const char* logLine;
};

// Stateless: the cookie object is made anew for each row, which matters because a second parse
// adds to the first.
class ConfigCookie : public testing::TestWithParam<CookieCase>
{
};

TEST_P(ConfigCookie, ParsesTheFields)
{
    const CookieCase& c = GetParam();
    vqc_test::LogCapture log;
    CConfigCookie cookie;

    // Holds for the rows with broken fields too: a bad field is dropped and the rest of the cookie
    // is still used.
    ASSERT_EQ(cookie.ParseConfigCookie(c.cookie), 0);

    // Walks the enumeration by number, which relies on its first and last names being these two
    // and on no gaps between them. A name added outside that range would not be checked.
    for (int key = QVX_CFG_COOKIE_P; key <= QVX_CFG_COOKIE_LH; ++key)
    {
        const auto name = static_cast<QVX_CFG_COOKIE_NAME>(key);
        const auto expected = c.values.find(name);
        EXPECT_EQ(cookie.GetCfgCookieValue(name), expected != c.values.end() ? expected->second : "") << key;
    }
    EXPECT_THAT(cookie.GetModuleList(), ElementsAreArray(c.modules));
    if (c.logLine[0] != '\0')
    {
        EXPECT_EQ(log.count(c.logLine), 1u);
    }
}

// Fields are separated by "&", and a name ends at its first colon, so "bu:/a:b/" gives "/a:b/".
// Values are decoded before the module list is split: "core%2Cvpn%20web" becomes "core,vpn web",
// and as both comma and blank separate, three modules result. The M value itself stays unsplit.
// Empty module names are skipped and not counted, which is why posture is number 3 in "core,
// extra,,posture". The decoded zero byte in "AB%00CD" ends the value at "AB".
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigCookie,
    testing::Values(
        CookieCase{"Example",
                   "sh:1A2B&m:core,extra&bu:/pkg/",
                   {{QVX_CFG_COOKIE_SH, "1A2B"}, {QVX_CFG_COOKIE_M, "core,extra"}, {QVX_CFG_COOKIE_BU, "/pkg/"}},
                   {"core", "extra"},
                   ""},
        CookieCase{"QuotedCookie",
                   "\"sh:1A2B&bu:/pkg/\"",
                   {{QVX_CFG_COOKIE_SH, "1A2B"}, {QVX_CFG_COOKIE_BU, "/pkg/"}},
                   {},
                   ""},
        CookieCase{"QuotedValue",
                   "fu:\"/profiles/a.xml\"&fh:%22AB%22",
                   {{QVX_CFG_COOKIE_FU, "/profiles/a.xml"}, {QVX_CFG_COOKIE_FH, "AB"}},
                   {},
                   ""},
        CookieCase{"PercentCodingOfEitherCase",
                   "sh:%41%4a&lu:%2Fl10n%2f",
                   {{QVX_CFG_COOKIE_SH, "AJ"}, {QVX_CFG_COOKIE_LU, "/l10n/"}},
                   {},
                   ""},
        CookieCase{"ShortEscapeLosesOnlyItsField",
                   "sh:%4&ch:CC",
                   {{QVX_CFG_COOKIE_CH, "CC"}},
                   {},
                   "CConfigCookie::UnescapeCookie"},
        CookieCase{"NonHexEscapeLosesOnlyItsField",
                   "ch:CC&sh:%G1",
                   {{QVX_CFG_COOKIE_CH, "CC"}},
                   {},
                   "CConfigCookie::UnescapeCookie"},
        CookieCase{"EscapedNulEndsTheValue", "sh:AB%00CD", {{QVX_CFG_COOKIE_SH, "AB"}}, {}, ""},
        CookieCase{"EmptyValue", "sh:&iu:1", {{QVX_CFG_COOKIE_IU, "1"}}, {}, "No value for name: sh"},
        CookieCase{"OnlyFirstColonSeparates", "bu:/a:b/", {{QVX_CFG_COOKIE_BU, "/a:b/"}}, {}, ""},
        CookieCase{"UnknownAndMisspelledNames",
                   "SH:1&x:2&p:3&lh:4&nocolon&:5",
                   {{QVX_CFG_COOKIE_P, "3"}, {QVX_CFG_COOKIE_LH, "4"}},
                   {},
                   ""},
        CookieCase{"LaterFieldWins", "sh:1&sh:2", {{QVX_CFG_COOKIE_SH, "2"}}, {}, ""},
        CookieCase{"ModuleListWithBlanksAndEmptyNames",
                   "m:core, extra,,posture",
                   {{QVX_CFG_COOKIE_M, "core, extra,,posture"}},
                   {"core", "extra", "posture"},
                   "Module: 'posture' (3)"},
        CookieCase{"EncodedModuleList",
                   "m:core%2Cvpn%20web",
                   {{QVX_CFG_COOKIE_M, "core,vpn web"}},
                   {"core", "vpn", "web"},
                   ""}),
    [](const testing::TestParamInfo<CookieCase>& info) { return info.param.name; });

// The one cookie in these tests that is refused as a whole; the broken fields in the table still
// give 0.
TEST(ConfigCookieTest, EmptyCookieIsRefused)
{
    CConfigCookie cookie;
    EXPECT_EQ(cookie.ParseConfigCookie(""), GLOBAL_ERROR_BAD_PARAMETER);
}

// A CConfigCookie is not reset between parses. Fields missing from the second cookie keep their
// first values, and modules are added behind the earlier ones, so a caller that wants only the new
// cookie's content needs a new object.
TEST(ConfigCookieTest, SecondParseKeepsAbsentFieldsAndAppendsModules)
{
    CConfigCookie cookie;
    ASSERT_EQ(cookie.ParseConfigCookie("sh:1&m:a"), 0);
    ASSERT_EQ(cookie.ParseConfigCookie("ch:2&m:b"), 0);

    EXPECT_EQ(cookie.GetCfgCookieValue(QVX_CFG_COOKIE_SH), "1");
    EXPECT_EQ(cookie.GetCfgCookieValue(QVX_CFG_COOKIE_CH), "2");
    EXPECT_THAT(cookie.GetModuleList(), ElementsAreArray({"a", "b"}));
}

// The second name works in one direction only: a cookie listing "mirvakgina" also answers to
// "sbl", but one listing "sbl" does not answer to "mirvakgina".
TEST(ConfigCookieTest, StartBeforeLogonModuleHasASecondName)
{
    CConfigCookie second;
    ASSERT_EQ(second.ParseConfigCookie("m:mirvakgina"), 0);
    EXPECT_TRUE(second.HasModule("sbl"));
    EXPECT_TRUE(second.HasModule("mirvakgina"));
    EXPECT_FALSE(second.HasModule("core"));

    // A separate object, since another parse into the first would keep its module and spoil the
    // negative check.
    CConfigCookie first;
    ASSERT_EQ(first.ParseConfigCookie("m:sbl"), 0);
    EXPECT_TRUE(first.HasModule("sbl"));
    EXPECT_FALSE(first.HasModule("mirvakgina"));
}

TEST(ConfigCookieTest, UnescapeAndQuoteHelpers)
{
    // Good input is decoded in place: 2b is the code of "+", so "a%2b" becomes "a+", and "%00"
    // leaves an empty text.
    for (const auto& [in, out] : std::map<std::string, std::string>{{"", ""}, {"a%2b", "a+"}, {"%00", ""}})
    {
        std::string text = in;
        EXPECT_EQ(CConfigCookie::UnescapeCookie(text), 0) << in;
        EXPECT_EQ(text, out) << in;
    }
    // An escape with no digits, with one digit and with digits that are not hexadecimal. The text
    // has to come back unchanged on failure, so nothing half decoded is left in it.
    for (const char* bad : {"%", "a%4", "%zz"})
    {
        std::string text = bad;
        EXPECT_EQ(CConfigCookie::UnescapeCookie(text), GLOBAL_ERROR_BAD_PARAMETER) << bad;
        EXPECT_EQ(text, bad);
    }
    // At most one quote is taken from each end, and each end is treated by itself, so "a" followed
    // by a lone quote loses it too. A text that is a single quote becomes empty, and three quotes
    // leave the middle one.
    for (const auto& [in, out] : std::map<std::string, std::string>{
             {"\"", ""}, {"", ""}, {"\"a\"", "a"}, {"a\"", "a"}, {"\"a", "a"}, {"\"\"\"", "\""}})
    {
        // A copy, because the helper changes its argument and the keys of a map are constant.
        std::string text = in;
        CConfigCookie::StripSurroundingQuotes(text);
        EXPECT_EQ(text, out) << in;
    }
}

} // namespace
