/*
 * Tests the catalogue code inside the test process, from plain formatting up to bound catalogues.
 * The format tests need no catalogue: they drive argument substitution, length limits and the
 * decoding of numeric character references. The language code test changes the environment through
 * ScopedEnv, and the fixture tests look up text in a temporary German tree. MsgCatalog keeps its
 * binding in static state, so a test that swaps a catalogue file has to call initCatalog before
 * setCatalog for the new file to be picked up.
 */
#include "Common/i18n/MsgCatalog.h"

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/i18n/MsgWithArg.h"
#include "L10nFixtures.h"
#include "MsgCatalogFixture.h"

using l10n_test::CatalogTree;
using l10n_test::fixtureBytes;
using l10n_test::ScopedEnv;

namespace
{

// The output starts as "stale", so a getMessage that returned without writing it would fail even
// the cases that expect an empty string.
std::string format(const char* id, const std::vector<std::string>& arguments, bool translate = false)
{
    MsgWithArg message(id);
    for (const std::string& argument : arguments)
    {
        message.addArgument(argument);
    }
    std::string out = "stale";
    MsgCatalog::getMessage(message, out, translate);
    return out;
}

TEST(MsgCatalogFormatTest, ConversionsBecomePositionalArguments)
{
    // With no arguments the text is not formatted, so "100%% done" keeps both signs; with one
    // argument "%%" itself takes "x". A digit not followed by "$" swallows the next character:
    // "%5.2f" becomes "%5s2f" and "x" is unused. Ten arguments are the limit, so an eleventh "%s"
    // adds nothing. References are decoded after substitution, which is why the argument "&#65;"
    // ends up as "A".
    const struct
    {
        const char* id;
        std::vector<std::string> arguments;
        const char* expected;
    } cases[] = {
        {"Connected to %s (%d)", {"gw", "5"}, "Connected to gw (5)"},
        {"%2$d before %1$s", {"first", "second"}, "second before first"},
        {"100%% done", {}, "100%% done"},
        {"100%% done", {"x"}, "100x done"},
        {"size %12", {"x"}, "size %1s"},
        {"%5.2f", {"x"}, "%5s2f"},
        {"%s%s%s%s%s%s%s%s%s%s", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}, "12345678910"},
        {"%s%s%s%s%s%s%s%s%s%s%s", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}, "12345678910"},
        // Hostile conversions are never handed to a C formatter: missing
        // arguments come out empty, and arguments are not formatted again.
        {"%n%x%p%s", {"a"}, "a"},
        {"Contacting %s.", {"%1$s %n"}, "Contacting %1$s %n."},
        {"Caf&#233; %s", {"&#65;"}, "Caf\xE9 A"},
        {"Caf&#233;", {}, "Caf\xE9"},
        {"", {"x"}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(format(c.id, c.arguments), c.expected);
    }
}

TEST(MsgCatalogFormatTest, MsgFormatIsBounded)
{
    EXPECT_EQ(MsgCatalog::msgFormat(nullptr, "a"), "");
    // A null argument and a number beyond those supplied both give empty text, and here, unlike in
    // the table above, "%%" gives a single sign.
    EXPECT_EQ(MsgCatalog::msgFormat("%1$s|%2$s|%11$s|%%", "a", nullptr), "a|||%");
    const std::string longArgument(3000, 'a');
    // The result stops at 2047 characters: the "x" and 2046 of the 3000 letters.
    EXPECT_EQ(MsgCatalog::msgFormat("x%1$s", longArgument.c_str()), "x" + std::string(2046, 'a'));
}

TEST(MsgCatalogFormatTest, NumericCharacterReferences)
{
    // Decoded output can form a new reference: "&#38;#67;" first gives "&#67;" and then "C". One
    // malformed reference leaves the whole text as it was, even valid ones before it, as in
    // "&#65;&#zz;". An unterminated one is merely kept, so "&#38;&#65" still becomes "&&#65". A
    // zero ends the text, and named references are not touched.
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        {"&#65;&#x42;", "AB"},
        {"&#38;#67;", "C"},
        {"a&#abc;b&#65;", "a&#abc;b&#65;"},
        {"&#65;&#zz;", "&#65;&#zz;"},
        {"x&#0;y", "x"},
        {"&#233;", "\xE9"},
        {"&#65", "&#65"},
        {"&amp;&lt;", "&amp;&lt;"},
        // A decoded byte that starts or ends the "&#" of a further reference.
        {"&&#35;65;", "A"},
        {"&#38;#38;#65;;", "A;"},
        {"a&#38;&#35;66;b", "aBb"},
        {"&#38;&#65", "&&#65"},
        {"x&#38;#y;z", "x&#38;#y;z"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Decoding works in place, so it gets a copy of the constant case.
        std::string text = c.text;
        MsgCatalog::translateHtmlEntities(text);
        EXPECT_EQ(text, c.expected);
    }
}

// Many references in one long text: each decoded once, in one pass.
TEST(MsgCatalogFormatTest, ManyNumericCharacterReferences)
{
    std::string text;
    std::string expected;
    for (int i = 0; i < 20000; ++i)
    {
        // Even rounds hold a plain reference, "&#65;" for "A". Odd rounds need two steps: "&#38;"
        // gives "&", which joins "#x43;" to make "C".
        text += i % 2 == 0 ? "ab&#65;" : "&#38;#x43;.";
        expected += i % 2 == 0 ? "abA" : "C.";
    }
    MsgCatalog::translateHtmlEntities(text);
    EXPECT_EQ(text, expected);
}

TEST(MsgCatalogFormatTest, MessageIdAndArgumentsAreReplaceable)
{
    MsgWithArg message;
    EXPECT_TRUE(message.isMessageEmpty());
    message.setMessage("Contacting %s.");
    message.addArgument("gw.example");
    EXPECT_FALSE(message.isMessageEmpty());
    EXPECT_STREQ(message.getMessage(), "Contacting %s.");
    std::string out;
    MsgCatalog::getMessage(message, out, false);
    EXPECT_EQ(out, "Contacting gw.example.");
}

// A null entry unsets the variable. The expected "c" is "C.UTF-8" without its character set and in
// lower case, and "keep_me" shows that the output was not written.
TEST(MsgCatalogLangCodeTest, FromTheEnvironment)
{
    // The messages locale alone counts, chosen as the C library does: LC_ALL, then
    // LC_MESSAGES, then LANG, the first that is set and not empty.
    const struct
    {
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"C.UTF-8", nullptr, nullptr, "c"},
        {"C", nullptr, nullptr, "c"},
        {nullptr, nullptr, "C.UTF-8", "c"},
        {"C.UTF-8", "xx_YY.UTF-8", "xx_YY.UTF-8", "c"},
        // Other categories of another locale do not make a composite name.
        {nullptr, "C.UTF-8", "C", "c"},
        {"", "C.UTF-8", "xx_YY.UTF-8", "c"},
        {nullptr, nullptr, nullptr, "c"},
        // Not installed: the code stays as it was.
        {"xx_YY.UTF-8", nullptr, nullptr, "keep_me"},
        {nullptr, "xx_YY.UTF-8", "C.UTF-8", "keep_me"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.messages ? c.messages : "-") + " " +
                     (c.lang ? c.lang : "-"));
        // These three live for one round, so the caller's environment is back before the next row
        // sets its own.
        ScopedEnv all("LC_ALL", c.all);
        ScopedEnv messages("LC_MESSAGES", c.messages);
        ScopedEnv lang("LANG", c.lang);
        std::string code = "keep_me";
        MsgCatalog::getLangCode(code);
        EXPECT_EQ(code, c.expected);
    }
}

using MsgCatalogTest = MsgCatalogFixture;

TEST_F(MsgCatalogTest, TranslatesByEnglishText)
{
    EXPECT_EQ(translated("Connect"), "Verbinden");
    EXPECT_EQ(translated("Not translated anywhere"), "Not translated anywhere");
    EXPECT_EQ(translated(""), "");
    // A null id clears the output instead of leaving "stale" in it.
    EXPECT_EQ(translated(nullptr), "");
    // The id is looked up before the arguments go in; a text already filled with "gw.example"
    // would not match a catalogue entry.
    EXPECT_EQ(format("Contacting %1$s.", {"gw.example"}, true), "Verbindung zu gw.example wird hergestellt.");
    EXPECT_EQ(format("Connected to %s (%d)", {"gw", "5"}, true), "(5) verbunden mit gw");
}

TEST_F(MsgCatalogTest, DefaultDomainIsConsultedWhenUntranslated)
{
    EXPECT_EQ(translated("Only in default"), "Nur im Standard");
    EXPECT_EQ(translated("Same in both"), "Gleich");
    EXPECT_EQ(translated("Connect"), "Verbinden");

    // The flag takes effect on the next lookup without a new binding. It is static, and the
    // fixture's TearDown sets it back for later tests.
    MsgCatalog::sm_bBypassdefaultlocalization = true;
    EXPECT_EQ(translated("Only in default"), "Only in default");
}

// The count only chooses which id is used: 1 gives the translated singular, 2 gives the plural,
// which comes back in English. A null plural gives an empty result even when the count asks for
// the singular.
TEST_F(MsgCatalogTest, PluralChoosesByCount)
{
    std::string out;
    MsgCatalog::getMessage("%u Day", "%u Days", 1, out);
    EXPECT_EQ(out, "%u Tag");
    MsgCatalog::getMessage("%u Day", "%u Days", 2, out);
    EXPECT_EQ(out, "%u Days");
    MsgCatalog::getMessage("%u Hour", "%u Hours", 1, out);
    EXPECT_EQ(out, "%u Hour");
    MsgCatalog::getMessage("%u Hour", nullptr, 1, out);
    EXPECT_EQ(out, "");
}

TEST_F(MsgCatalogTest, SameCatalogueNameDoesNotBindAgain)
{
    EXPECT_EQ(translated("Connect"), "Verbinden");
    // The rename puts a new file under the same name while the old one stays mapped, so
    // "Verbinden" below can only come from the earlier binding.
    m_tree.install("l10n/de", "Kestrelink", fixtureBytes("Kestrelink-en"));
    EXPECT_TRUE(MsgCatalog::setCatalog("Kestrelink", ""));
    EXPECT_EQ(translated("Connect"), "Verbinden");

    // Resets the remembered binding; without this, setCatalog would again accept the same name and
    // keep the German text.
    MsgCatalog::initCatalog();
    MsgCatalog::setCatalog("Kestrelink", "");
    EXPECT_EQ(translated("Connect"), "Connect (en)");
}

TEST_F(MsgCatalogTest, UnsupportedCharsetIsReportedButStillTranslates)
{
    // The probe loads the catalogue of the environment's locale to read its
    // character set; this one declares "UTF-8", not "utf-8".
    m_tree.install("l10n/C.UTF-8", "Kestrelink", fixtureBytes("Kestrelink-en"));
    // Lookups still go to "de", so the same English catalogue is needed there as well as in the
    // directory that the probe reads.
    m_tree.install("l10n/de", "Kestrelink", fixtureBytes("Kestrelink-en"));
    ScopedEnv all("LC_ALL", "C.UTF-8");
    MsgCatalog::unmap();
    MsgCatalog::initCatalog();
    // False reports the character set only; the catalogue is bound all the same, as the next
    // lookup shows.
    EXPECT_FALSE(MsgCatalog::setCatalog("Kestrelink", ""));
    EXPECT_EQ(translated("Connect"), "Connect (en)");
}

TEST_F(MsgCatalogTest, ProcessLocaleIsLeftAlone)
{
    ScopedEnv all("LC_ALL", "C.UTF-8");
    // Copied into a string because a later setlocale call may overwrite the storage it returned.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    MsgCatalog::initCatalog();
    // An empty locale means that the code is taken from the environment, here "c".
    MsgCatalog::init("Kestrelink", "", "");
    EXPECT_EQ(MsgCatalog::sm_strCurrentLocale, "c");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
    char number[16];
    // The numeric category would show a leaked locale: under German rules this would print "1,5".
    std::snprintf(number, sizeof(number), "%.1f", 1.5);
    EXPECT_STREQ(number, "1.5");
}

} // namespace
