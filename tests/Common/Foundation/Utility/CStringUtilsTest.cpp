/*
 * Pins the exact results of stateless string helpers: trimming, prefix, suffix and wildcard tests,
 * splitting, replacing, formatting, XML escaping and names for enumeration values. Larger groups
 * of inputs sit in tables whose rows run through one loop. Texts with an embedded NUL use the s
 * suffix, because a plain literal would already end at the first NUL when converted to
 * std::string.
 */
#include "Common/Foundation/Utility/CStringUtils.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace
{

// One text with the expected results of three trims, so that their differences stand side by side:
// "x \r\n" becomes "x", "x" and "x ".
struct TrimCase
{
    std::string text;
    std::string both;         // removeLeadingAndTrailingWhitespaces
    std::string trailing;     // removeTrailingWhitespaces(text, false)
    // Here only carriage returns and line feeds at the very end go, and any other character stops
    // the trim. So " \r\n\t" stays whole because its last character is a tab.
    std::string lineEndsOnly; // removeTrailingWhitespaces(text, true)
};

TEST(CStringUtilsTest, TrimmingCopies)
{
    const std::vector<TrimCase> cases = {
        {"x \r\n", "x", "x", "x "},
        {" \t\f\vab c\n", "ab c", " \t\f\vab c", " \t\f\vab c"},
        {"", "", "", ""},
        {" \r\n\t", "", "", " \r\n\t"},
        // The copies end at the first NUL of the trimmed text.
        {"a\0b "s, "a", "a", "a"},
    };
    for (const TrimCase& c : cases)
    {
        // Names the row in a failure message, since all rows share the same three checks.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CStringUtils::removeLeadingAndTrailingWhitespaces(c.text), c.both);
        EXPECT_EQ(CStringUtils::removeTrailingWhitespaces(c.text, false), c.trailing);
        EXPECT_EQ(CStringUtils::removeTrailingWhitespaces(c.text, true), c.lineEndsOnly);
    }
}

TEST(CStringUtilsTest, NulTerminatedVariantsIgnoreTheTextAfterTheFirstNul)
{
    // The text is cut at the NUL first, giving " a ", and trimmed afterwards. Trimming the whole
    // text first and cutting later would leave "a " with its blank.
    EXPECT_EQ(CStringUtils::removeLeadingAndTrailingWhitespacesA(" a \0 b "s), "a");
    EXPECT_EQ(CStringUtils::removeTrailingWhitespacesA("a \0 b"s, false), "a");
    EXPECT_EQ(CStringUtils::toLower("AbC\0DEF"s), "abc");
}

TEST(CStringUtilsTest, TrimInPlaceAndWhitespaceTest)
{
    std::string text = "\t hello world \n";
    // The same address shows that the argument itself is changed and returned by reference, so the
    // result can be used directly as in the check on the blank text.
    EXPECT_EQ(&CStringUtils::removeLeadingAndTrailingWhitespacesNoCopy(text), &text);
    EXPECT_EQ(text, "hello world");
    std::string blank = " \t\r\n";
    EXPECT_EQ(CStringUtils::removeLeadingAndTrailingWhitespacesNoCopy(blank), "");

    EXPECT_FALSE(CStringUtils::hasAnyNonWhitespace(""));
    EXPECT_FALSE(CStringUtils::hasAnyNonWhitespace(" \t\n"));
    EXPECT_TRUE(CStringUtils::hasAnyNonWhitespace(" x "));
}

TEST(CStringUtilsTest, PrefixAndSuffix)
{
    // An empty prefix or suffix fits any text, one longer than the text never does, and letter
    // case counts.
    EXPECT_TRUE(CStringUtils::beginsWith("abc", ""));
    EXPECT_TRUE(CStringUtils::beginsWith("abc", "ab"));
    EXPECT_FALSE(CStringUtils::beginsWith("ab", "abc"));
    EXPECT_FALSE(CStringUtils::beginsWith("abc", "AB"));
    EXPECT_TRUE(CStringUtils::endsWith("abc", ""));
    EXPECT_TRUE(CStringUtils::endsWith("abc", "bc"));
    EXPECT_FALSE(CStringUtils::endsWith("bc", "abc"));
}

// A text, a pattern and whether the pattern covers the whole text, not just a part of it.
struct WildCase
{
    const char* text;
    const char* pattern;
    bool matches;
};

TEST(CStringUtilsTest, WildcardMatching)
{
    // A star stands for any run of characters, also an empty one, so "m*n" takes "mn"; "*.b" still
    // refuses "b" because the dot is missing. For "abcbd" and "a*b*d" the first b can match the
    // second character, and the next star then takes "cb". An empty pattern fits only an empty
    // text.
    const WildCase cases[] = {
        {"x.b", "*.b", true},     {"b", "*.b", false},
        {"mon", "m*n", true},     {"mn", "m*n", true},
        {"mod", "m*n", false},    {"", "*", true},
        {"", "**", true},         {"", "", true},
        {"", "a", false},         {"anything", "*", true},
        {"abcd", "abc", false},   {"ab", "abc", false},
        {"ABC", "abc", false},    {"abc", "abc", true},
        {"abc", "abc*", true},    {"abc", "abc**", true},
        {"a.b.c", "a*b*c", true}, {"axbyc", "a*b*c*", true},
        {"ac", "a*b*c", false},   {"abcbd", "a*b*d", true},
        {"abc", "", false},       {"foo.example.com", "*.example.com", true},
    };
    for (const WildCase& c : cases)
    {
        EXPECT_EQ(CStringUtils::compareWithWildStr(c.text, c.pattern), c.matches)
            << "text '" << c.text << "' pattern '" << c.pattern << "'";
    }
}

TEST(CStringUtilsTest, TokenizeKeepsEveryPiece)
{
    using Pieces = std::vector<std::string>;
    // The number of pieces is the number of separators plus one: three commas give four pieces,
    // two of them empty. An empty text therefore gives one empty piece and not an empty vector.
    EXPECT_EQ(CStringUtils::tokenize("a,,b,", ','), (Pieces{"a", "", "b", ""}));
    EXPECT_EQ(CStringUtils::tokenize("", ','), (Pieces{""}));
    EXPECT_EQ(CStringUtils::tokenize("abc", ','), (Pieces{"abc"}));
    EXPECT_EQ(CStringUtils::tokenize(",", ','), (Pieces{"", ""}));
}

TEST(CStringUtilsTest, StringReplaceNeverRescansInsertedText)
{
    // Each "a" of the original is replaced once, giving six letters. If the search went over the
    // inserted "aa" again, it would never come to an end.
    EXPECT_EQ(CStringUtils::stringReplace("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(CStringUtils::stringReplace("abab", "ab", "b"), "bb");
    // An empty search text would match at every position, so the input comes back unchanged.
    EXPECT_EQ(CStringUtils::stringReplace("abc", "", "x"), "abc");
    EXPECT_EQ(CStringUtils::stringReplace("a.b.c", ".", ""), "abc");
}

TEST(CStringUtilsTest, FormatStringCutsAt1023Characters)
{
    EXPECT_EQ(CStringUtils::formatString("%s=%d", "n", 5), "n=5");
    // Longer than the limit, so the result must be the first 1023 characters rather than an error
    // or an empty text.
    const std::string longText(2000, 'q');
    EXPECT_EQ(CStringUtils::formatString("%s", longText.c_str()), longText.substr(0, 1023));
}

TEST(CStringUtilsTest, EscapeXMLReplacesTheFiveCharactersOnly)
{
    std::string text = "a\"b&c";
    CStringUtils::EscapeXML(text);
    EXPECT_EQ(text, "a&quot;b&amp;c");
    // Escaping is not idempotent: the ampersand of "&quot;" is itself escaped the second time,
    // giving "&amp;quot;". A caller must escape raw text exactly once.
    CStringUtils::EscapeXML(text);
    EXPECT_EQ(text, "a&amp;quot;b&amp;amp;c");

    // The ampersands that come in with "&lt;" and the others must not be escaped again within the
    // same call; only the one at the end of the input becomes "&amp;".
    std::string all = "<'x'>&";
    CStringUtils::EscapeXML(all);
    EXPECT_EQ(all, "&lt;&apos;x&apos;&gt;&amp;");

    std::string empty;
    CStringUtils::EscapeXML(empty);
    EXPECT_EQ(empty, "");
}

TEST(CStringUtilsTest, EnumerationTexts)
{
    // The second argument set to true leaves out the number in parentheses. Values without a name
    // give "UNKNOWN", where the number is the only hint at what was passed.
    EXPECT_EQ(CStringUtils::VpnSessionStateToString(STATE_DISCONNECTED, false), "DISCONNECTED(4)");
    EXPECT_EQ(CStringUtils::VpnSessionStateToString(STATE_CONNECTING, true), "CONNECTING");
    EXPECT_EQ(CStringUtils::VpnSessionStateToString(STATE_UNDEFINED, false), "UNDEFINED(9)");
    EXPECT_EQ(CStringUtils::VpnSessionStateToString(static_cast<STATE>(12), true), "UNKNOWN");
    EXPECT_EQ(CStringUtils::VpnSessionStateToString(static_cast<STATE>(-1), false), "UNKNOWN(-1)");

    EXPECT_EQ(CStringUtils::VpnSessionSubstateToString(VPNCON_SUBSTATE_NORMAL, false), "NORMAL(0)");
    EXPECT_EQ(CStringUtils::VpnSessionSubstateToString(VPNCON_SUBSTATE_INDEFINITE_DELAY, true), "INDEFINITE_DELAY");
    EXPECT_EQ(CStringUtils::VpnSessionSubstateToString(VPNCON_SUBSTATE_MTU_ADJUSTMENT_PENDING, false),
              "MTU_ADJUSTMENT_PENDING(512)");
    // The value 3 lies between the named 0 and 512 and is still unknown, so a mere range check
    // would not do; 1024 and -8 must not be taken for names either.
    EXPECT_EQ(CStringUtils::VpnSessionSubstateToString(static_cast<VPNCON_SUBSTATE>(3), false), "UNKNOWN(3)");
    EXPECT_EQ(CStringUtils::VpnSessionSubstateToString(static_cast<VPNCON_SUBSTATE>(1024), true), "UNKNOWN");
    EXPECT_EQ(CStringUtils::VpnSessionSubstateToString(static_cast<VPNCON_SUBSTATE>(-8), true), "UNKNOWN");

    EXPECT_EQ(CStringUtils::IpcMessageIdToString(IPC_MSG_MESSAGE_TYPE_BITMAP, false), "MESSAGE_TYPE_BITMAP(0)");
    EXPECT_EQ(CStringUtils::IpcMessageIdToString(IPC_MSG_STATE, true), "STATE");
    EXPECT_EQ(CStringUtils::IpcMessageIdToString(IPC_MSG_EVENT_NOTIFICATION, false), "EVENT_NOTIFICATION(45)");
    // Directly after the named 45, so this catches a lookup that runs one entry too far.
    EXPECT_EQ(CStringUtils::IpcMessageIdToString(static_cast<IPC_MESSAGE_ID>(46), false), "UNKNOWN(46)");

    EXPECT_EQ(CStringUtils::TunnelScopeToString(VPN_TUNNEL_SCOPE_USER, false), "User(0)");
    // The management scope has no text of its own and shares "Undefined" with unlisted values such
    // as 7.
    EXPECT_EQ(CStringUtils::TunnelScopeToString(VPN_TUNNEL_SCOPE_MANAGEMENT, true), "Undefined");
    EXPECT_EQ(CStringUtils::TunnelScopeToString(static_cast<VPN_TUNNEL_SCOPE>(7), false), "Undefined(7)");
}

} // namespace
