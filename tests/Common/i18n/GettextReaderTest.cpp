/*
 * Exercises the catalogue reader through real files: each test writes catalogues into a temporary
 * tree, binds a domain to the tree's root and looks texts up by locale. A lookup that finds no
 * usable catalogue returns the English id, so comparing the result with the id tells whether a
 * file was used. The reader keeps its bindings, loaded catalogues and current domain for the whole
 * process, which is why domain names are never reused. The tests cover damaged files, the order in
 * which locales are tried, and when a file is read again.
 */
#include "Common/i18n/GettextReader.h"

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "L10nFixtures.h"

using l10n_test::CatalogTree;
using l10n_test::fixtureBytes;
using l10n_test::ScopedEnv;
using l10n_test::setWordAt;
using l10n_test::wordAt;

namespace
{

// Declared here so that they hide the C library's functions of the same names.
using GettextReader::bindtextdomain;
using GettextReader::check_ver_magic;
using GettextReader::getCharset;
using GettextReader::kCategoryMessages;
using GettextReader::textdomain;
using GettextReader::unmapdb;
using GettextReader::vqc_dcngettext;
using GettextReader::vqc_dgettext;
using GettextReader::vqc_gettextl;

// One mebibyte, the largest catalogue file that is still accepted.
constexpr std::size_t kSizeLimit = 1048576;

// Always asks with count 1. For any other count the reader hands back the plural id, which is null
// here, and a std::string must not be built from a null pointer.
std::string lookup(const std::string& domain, const char* id, const char* locale)
{
    return vqc_dcngettext(domain.c_str(), id, nullptr, 1, kCategoryMessages, locale);
}

// Every test binds domains of its own name: the reader's bindings and its
// lookup cache are process-wide.
std::string uniqueDomain()
{
    // Gives "ReaderTest1", "ReaderTest2" and so on, counted over all tests that run in the
    // process.
    static int counter = 0;
    return "ReaderTest" + std::to_string(++counter);
}

// The same catalogue in both byte orders must give the same answers, which requires every header
// and table word to be swapped for the big-endian one.
TEST(GettextReaderTest, BothByteOrdersTranslateAlike)
{
    const std::string bigEndian = fixtureBytes("Kestrelink-de-be");
    // Makes sure the fixture really is big-endian: its magic number starts with the byte 0x95,
    // where a little-endian file starts with 0xDE.
    ASSERT_EQ(bigEndian.substr(0, 4), std::string("\x95\x04\x12\xDE", 4));
    for (const char* fixture : {"Kestrelink-de", "Kestrelink-de-be"})
    {
        SCOPED_TRACE(fixture);
        CatalogTree tree;
        const std::string domain = uniqueDomain();
        tree.install("de", domain, fixtureBytes(fixture));
        ASSERT_NE(bindtextdomain(domain.c_str(), tree.root().c_str()), nullptr);

        EXPECT_EQ(lookup(domain, "Connect", "de"), "Verbinden");
        EXPECT_EQ(lookup(domain, "Not in the catalogue", "de"), "Not in the catalogue");
        // A plural entry is found by its singular id and yields its first form;
        // any other count looks the plural id up as an id of its own.
        EXPECT_STREQ(vqc_dcngettext(domain.c_str(), "%u Day", "%u Days", 1, kCategoryMessages, "de"), "%u Tag");
        EXPECT_STREQ(vqc_dcngettext(domain.c_str(), "%u Day", "%u Days", 2, kCategoryMessages, "de"), "%u Days");
        // The empty id is the catalogue's header entry, whose text names the character set.
        EXPECT_NE(lookup(domain, "", "de").find("charset=utf-8"), std::string::npos);
    }
}

// Each case changes a good catalogue in one place and expects the whole file to be rejected, so
// even an intact entry such as "Connect" is no longer translated.
TEST(GettextReaderTest, DamagedCatalogueFallsBackToEnglish)
{
    const std::string good = fixtureBytes("Kestrelink-de");
    // Offsets in the file header: the number of strings is at 8, the offset of the id table at 12
    // and that of the translation table at 16. Each table entry has 8 bytes, first the length and
    // then the offset of a string.
    const std::uint32_t count = wordAt(good, 8);
    const std::uint32_t translations = wordAt(good, 16);
    // The last translation entry is the one a check that stops too early would miss.
    const std::size_t lastEntry = translations + 8 * (count - 1);
    // The string whose terminating NUL lies furthest into the file.
    std::size_t lastTerminator = 0;
    // Length plus offset is the position right behind a string's text, where its NUL has to be.
    // Both tables are searched, since either may hold the string that ends last.
    for (std::uint32_t table : {wordAt(good, 12), translations})
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            lastTerminator = std::max<std::size_t>(lastTerminator, wordAt(good, table + 8 * i) +
                                                                       std::size_t{wordAt(good, table + 8 * i + 4)});
        }
    }

    struct Case
    {
        const char* name;
        std::function<void(std::string&)> damage;
    };
    // The header cases aim at arithmetic as much as at plain bounds. With the table offset
    // 0xFFFFFFF8, adding the table size overflows 32 bits and gives a small number that looks
    // valid, and a count of 0x7FFFFFFF overflows when multiplied by 8.
    const std::vector<Case> cases = {
        {"truncated to half", [](std::string& b) { b.resize(b.size() / 2); }},
        {"shorter than magic and revision", [](std::string& b) { b.resize(7); }},
        {"wrong magic", [](std::string& b) { setWordAt(b, 0, 0x12345678); }},
        {"revision 1", [](std::string& b) { setWordAt(b, 4, 1); }},
        {"id table past the end", [](std::string& b) { setWordAt(b, 12, static_cast<std::uint32_t>(b.size() - 8)); }},
        {"table offset wraps", [](std::string& b) { setWordAt(b, 16, 0xFFFFFFF8); }},
        {"count beyond the tables", [](std::string& b) { setWordAt(b, 8, 0x7FFFFFFF); }},
        {"negative count", [](std::string& b) { setWordAt(b, 8, 0x80000000); }},
        {"string length past the end", [&](std::string& b) { setWordAt(b, lastEntry, 0xFFFFFFFF); }},
        {"string offset past the end",
         [&](std::string& b) { setWordAt(b, lastEntry + 4, static_cast<std::uint32_t>(b.size())); }},
        {"string without its NUL", [&](std::string& b) { b[lastTerminator] = 'x'; }},
        {"one byte over the size limit", [](std::string& b) { b.resize(kSizeLimit + 1, '\0'); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh copy, so the damages do not add up.
        std::string bytes = good;
        c.damage(bytes);
        CatalogTree tree;
        const std::string domain = uniqueDomain();
        tree.install("de", domain, bytes);
        ASSERT_NE(bindtextdomain(domain.c_str(), tree.root().c_str()), nullptr);
        EXPECT_EQ(lookup(domain, "Connect", "de"), "Connect");
        // For a rejected file the header entry is gone too, and the empty id comes back as it is.
        EXPECT_EQ(lookup(domain, "", "de"), "");
    }
}

TEST(GettextReaderTest, SizeLimitIsInclusiveAndSwappedRevisionIsChecked)
{
    std::string atLimit = fixtureBytes("Kestrelink-de");
    // Padding with zero bytes behind the last string does not harm a catalogue, so only the size
    // is being tested. The rejection one byte above is in the table of damaged files.
    atLimit.resize(kSizeLimit, '\0');
    std::string swappedRevision = fixtureBytes("Kestrelink-de-be");
    // In a big-endian file this word means revision 1 once it is swapped. A reader that checked
    // the revision without swapping would still refuse it, but one that looked only at the low
    // byte would not.
    setWordAt(swappedRevision, 4, 0x01000000);

    CatalogTree tree;
    const std::string accepted = uniqueDomain();
    const std::string refused = uniqueDomain();
    tree.install("de", accepted, atLimit);
    tree.install("de", refused, swappedRevision);
    bindtextdomain(accepted.c_str(), tree.root().c_str());
    bindtextdomain(refused.c_str(), tree.root().c_str());
    EXPECT_EQ(lookup(accepted, "Connect", "de"), "Verbinden");
    EXPECT_EQ(lookup(refused, "Connect", "de"), "Connect");
}

// A failed load must not be remembered, or a catalogue repaired while the program runs would never
// be picked up.
TEST(GettextReaderTest, RejectedCatalogueIsRetriedOnTheNextLookup)
{
    CatalogTree tree;
    const std::string domain = uniqueDomain();
    // 30 bytes are enough for the magic number and the revision, but not for the strings.
    tree.install("de", domain, fixtureBytes("Kestrelink-de").substr(0, 30));
    bindtextdomain(domain.c_str(), tree.root().c_str());
    EXPECT_EQ(lookup(domain, "Connect", "de"), "Connect");

    tree.install("de", domain, fixtureBytes("Kestrelink-de"));
    // No new bindtextdomain call in between: the lookup itself tries the file again.
    EXPECT_EQ(lookup(domain, "Connect", "de"), "Verbinden");
}

// Lookups that alternate between domains must not push each other's catalogues out of the cache,
// and a domain without a file must not disturb the others.
TEST(GettextReaderTest, EachDomainKeepsItsLoadedCatalogueWhileLookupsAlternate)
{
    CatalogTree tree;
    const std::string own = uniqueDomain();
    const std::string fallback = uniqueDomain();
    const std::string missing = uniqueDomain();
    tree.install("de", own, fixtureBytes("Kestrelink-de"));
    tree.install("de", fallback, fixtureBytes("QorvelClientDefault-de"));
    for (const std::string& domain : {own, fallback, missing})
    {
        ASSERT_NE(bindtextdomain(domain.c_str(), tree.root().c_str()), nullptr);
    }
    EXPECT_EQ(lookup(own, "Connect", "de"), "Verbinden");
    const std::string fallbackText = lookup(fallback, "Connect", "de");
    // The fallback text has to differ from the id. Otherwise the later comparisons could not tell
    // a cached catalogue from a failed lookup.
    ASSERT_NE(fallbackText, "Connect");

    // Once loaded, a domain's lookups read no file, also after a lookup of another
    // domain: the removed files do not matter while the catalogues stay mapped.
    for (const std::string& domain : {own, fallback})
    {
        std::filesystem::remove(std::filesystem::path(tree.root()) / "de" / "LC_MESSAGES" / (domain + ".mo"));
    }
    // Two rounds, so that each domain is looked up again after the other one has been used.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(lookup(own, "Connect", "de"), "Verbinden");
        EXPECT_EQ(lookup(fallback, "Connect", "de"), fallbackText);
    }

    // A domain whose load failed is tried again at its next lookup.
    EXPECT_EQ(lookup(missing, "Connect", "de"), "Connect");
    // The failed lookup just before must not have cost this domain its catalogue, whose file no
    // longer exists.
    EXPECT_EQ(lookup(own, "Connect", "de"), "Verbinden");
    tree.install("de", missing, fixtureBytes("Kestrelink-de"));
    EXPECT_EQ(lookup(missing, "Connect", "de"), "Verbinden");
    EXPECT_EQ(lookup(own, "Connect", "de"), "Verbinden");
}

// Every name that could be tried by mistake has a catalogue installed, so an English result means
// that the name was not used, not that the file was missing.
TEST(GettextReaderTest, LocaleCandidates)
{
    CatalogTree tree;
    const std::string domain = uniqueDomain();
    tree.install("de", domain, fixtureBytes("Kestrelink-de"));
    tree.install("c", domain, fixtureBytes("Kestrelink-de"));
    tree.install("C", domain, fixtureBytes("Kestrelink-de"));
    tree.install("POSIX", domain, fixtureBytes("Kestrelink-de"));
    bindtextdomain(domain.c_str(), tree.root().c_str());

    // "de/../de" would lead to the existing German directory if it were put into a path, so only
    // the check for '/' can give the English text.
    const struct
    {
        const char* locale;
        const char* expected;
    } cases[] = {
        {"de-de", "Verbinden"},                          // cut at '-' when "de-de" has no catalogue
        {"de_de", "Connect"},                            // no such fallback for '_'
        {"c", "Verbinden"},                              // an ordinary directory name
        {"C", "Connect"},                                // the untranslated locales end the search
        {"POSIX", "Connect"},   {"de/../de", "Connect"}, // a candidate with '/' is skipped
        {"fr", "Connect"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(lookup(domain, "Connect", c.locale), c.expected);
    }
}

// The cache has to distinguish locales as well as domains. The English fixture marks its text with
// "(en)", which separates a translation from the untranslated id.
TEST(GettextReaderTest, LaterLocaleLoadsItsOwnCatalogue)
{
    CatalogTree tree;
    const std::string domain = uniqueDomain();
    tree.install("en", domain, fixtureBytes("Kestrelink-en"));
    tree.install("de", domain, fixtureBytes("Kestrelink-de"));
    tree.install("xx", domain, "not a catalogue");
    bindtextdomain(domain.c_str(), tree.root().c_str());

    EXPECT_EQ(lookup(domain, "Connect", "en"), "Connect (en)");
    EXPECT_EQ(lookup(domain, "Connect", "de"), "Verbinden");
    EXPECT_EQ(lookup(domain, "Connect", "en"), "Connect (en)");
    // A damaged catalogue for the locale gives English, not the last language loaded.
    EXPECT_EQ(lookup(domain, "Connect", "xx"), "Connect");
}

// A replaced file takes effect only after bindtextdomain is called again, even with the same
// directory. Until then the loaded catalogue keeps answering.
TEST(GettextReaderTest, RebindingLoadsTheCatalogueAgain)
{
    CatalogTree tree;
    const std::string domain = uniqueDomain();
    tree.install("de", domain, fixtureBytes("Kestrelink-de"));
    bindtextdomain(domain.c_str(), tree.root().c_str());
    EXPECT_EQ(lookup(domain, "Connect", "de"), "Verbinden");

    tree.install("de", domain, fixtureBytes("Kestrelink-en"));
    EXPECT_EQ(lookup(domain, "Connect", "de"), "Verbinden");
    bindtextdomain(domain.c_str(), tree.root().c_str());
    EXPECT_EQ(lookup(domain, "Connect", "de"), "Connect (en)");

    // Unmapping releases the catalogue but must not lose the binding: the next lookup still finds
    // a translation.
    unmapdb(domain.c_str());
    EXPECT_EQ(lookup(domain, "Connect", "de"), "Connect (en)");
}

// First the bindings that are refused, then the current domain, which is shared by the whole
// process and used by the functions that take no domain.
TEST(GettextReaderTest, BindingsAndTextDomain)
{
    CatalogTree tree;
    const std::string domain = uniqueDomain();
    tree.install("de", domain, fixtureBytes("Kestrelink-de"));

    // A relative directory, an empty domain and a path of 4096 characters are refused with a null
    // result. None of them leaves a binding, so the lookup below stays English.
    EXPECT_EQ(bindtextdomain(domain.c_str(), "relative/dir"), nullptr);
    EXPECT_EQ(bindtextdomain("", tree.root().c_str()), nullptr);
    EXPECT_EQ(bindtextdomain(domain.c_str(), std::string(4096, '/').c_str()), nullptr);
    EXPECT_EQ(lookup(domain, "Connect", "de"), "Connect");

    EXPECT_STREQ(textdomain(domain.c_str()), domain.c_str());
    // A null argument only asks for the current domain and does not change it.
    EXPECT_STREQ(textdomain(nullptr), domain.c_str());
    ASSERT_NE(bindtextdomain(domain.c_str(), tree.root().c_str()), nullptr);
    EXPECT_STREQ(vqc_gettextl("Connect", "de"), "Verbinden");
    // The character set comes from the catalogue of the current domain, which the lookup before
    // has loaded.
    EXPECT_STREQ(getCharset(), "utf-8");
    // Only the messages category is translated. For another one the id comes back although a
    // translation exists.
    EXPECT_STREQ(vqc_dcngettext(domain.c_str(), "Connect", nullptr, 1, 6, "de"), "Connect");
    // Count 2 selects the plural id, and as none was given, the result is null. Callers that pass
    // no plural must pass count 1.
    EXPECT_EQ(vqc_dcngettext(domain.c_str(), "Connect", nullptr, 2, kCategoryMessages, "de"), nullptr);

    // An empty name goes back to the default domain "messages". It has no catalogue here, so the
    // character set is empty, and later tests do not start with this test's domain.
    EXPECT_STREQ(textdomain(""), "messages");
    EXPECT_STREQ(getCharset(), "");
}

// When no locale is passed, it is taken from the environment. The reader must not call setlocale
// to find it, as that would change number and text handling in the entire process.
TEST(GettextReaderTest, EnvironmentLocaleIsReadWithoutChangingTheProcessLocale)
{
    CatalogTree tree;
    const std::string domain = uniqueDomain();
    tree.install("C.UTF-8", domain, fixtureBytes("Kestrelink-de"));
    bindtextdomain(domain.c_str(), tree.root().c_str());
    // Called with null, setlocale only reports the current setting. The result is copied into a
    // string because a later setlocale call may overwrite the returned buffer.
    const std::string processLocale = std::setlocale(LC_ALL, nullptr);

    {
        // "C.UTF-8" counts as an ordinary locale with a directory of its own, while plain "C" in
        // the next block means untranslated.
        ScopedEnv all("LC_ALL", "C.UTF-8");
        EXPECT_STREQ(vqc_dgettext(domain.c_str(), "Connect"), "Verbinden");
    }
    {
        ScopedEnv all("LC_ALL", "C");
        EXPECT_STREQ(vqc_dgettext(domain.c_str(), "Connect"), "Connect");
    }
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale);
}

// The function returns 0 for a usable start of a file and -1 otherwise. It reports the magic
// number as found, so the caller can tell from 0xDE120495 that words need swapping.
TEST(GettextReaderTest, CheckVerMagic)
{
    const std::string little = fixtureBytes("Kestrelink-de");
    const std::string big = fixtureBytes("Kestrelink-de-be");
    std::uint32_t magic = 0;
    EXPECT_EQ(check_ver_magic(little.data(), little.size(), &magic), 0);
    EXPECT_EQ(magic, 0x950412DEu);
    // 8 bytes, the magic number and the revision, are all it needs, and 7 are too few.
    EXPECT_EQ(check_ver_magic(big.data(), 8, &magic), 0);
    EXPECT_EQ(magic, 0xDE120495u);
    EXPECT_EQ(check_ver_magic(little.data(), 7, &magic), -1);
    EXPECT_EQ(check_ver_magic(little.data(), little.size(), nullptr), -1);
    // The magic number is the little-endian one and the revision word is not 0, so the file is
    // refused.
    EXPECT_EQ(check_ver_magic("\xDE\x12\x04\x95\0\0\0\1", 8, &magic), -1);
}

} // namespace
