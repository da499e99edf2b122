/*
 * Checks how CIniFile splits a text into sections and values and how sections are found again.
 * Each test writes its text to a temporary file through IniText, loads it into a CIniFile and
 * reads values from the CIniSection that a lookup fills. Lines are taken almost as they stand, a
 * repeated section replaces the earlier one, and searches by attribute go through the sections in
 * name order.
 */
#include "Common/Foundation/Conversion/CIniFile.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace
{

using namespace std::string_literals;

// An INI file with the given text, removed again by the destructor.
class IniText
{
public:
    explicit IniText(const std::string& text)
    {
        // mkstemp replaces the X characters in place, so the pattern must be a writable array, and
        // the path is copied only after the call.
        char pattern[] = "/tmp/initest-XXXXXX";
        const int fd = ::mkstemp(pattern);
        ::close(fd);
        m_path = pattern;
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before a test loads it. Binary mode keeps carriage returns and NUL bytes as given.
        std::ofstream(m_path, std::ios::binary) << text;
    }
    // The file goes away with the object, so an IniText has to live until the load is done.
    ~IniText() { ::unlink(m_path.c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Returns "<absent>" both for a missing section and for a missing key. The second case relies on
// GetValue leaving its output alone when the key is not found.
std::string valueOf(const CIniFile& ini, const std::string& section, const std::string& key)
{
    CIniSection found;
    std::string value = "<absent>";
    if (ini.GetSection(section, found))
    {
        found.GetValue(key, value);
    }
    return value;
}

TEST(CIniFileTest, ReadsLinesAsTheyStand)
{
    // The s suffix makes the joined literal a std::string of full length; as a plain C string it
    // would end at the NUL in the last line. The orphan line comes before any named section and is
    // dropped, and the empty [] does not open one for it.
    const IniText file("orphan=1\n"
                       "[]\n"
                       "  [s p] trailing\n"
                       "\t# comment=1\n"
                       "; comment=2\n"
                       "k = v\n"
                       "=nokey\n"
                       "noequals\n"
                       "crlf=x\r\n"
                       "  indented=a=b\n"
                       "\n"
                       "   \t\n"
                       "[x]\n"
                       "late=1\n"
                       "nul=ab\0cd\n"s);
    CIniFile ini;
    ASSERT_TRUE(ini.LoadFile(file.path()));
    // Blanks before a key are removed, but those around the equals sign stay: "k = v" gives the
    // key "k " and the value " v". The first equals sign splits the line, so indented=a=b has the
    // value a=b. A carriage return stays in the value, and a NUL ends it, so only "ab" is left of
    // the last line.
    const struct
    {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"s p", "k ", " v"},
        {"s p", "crlf", "x\r"},
        {"s p", "indented", "a=b"},
        {"s p", "orphan", "<absent>"},
        {"s p", "# comment", "<absent>"},
        {"s p", "", "<absent>"},
        {"", "orphan", "<absent>"},
        {"x", "late", "1"},
        {"x", "nul", "ab"},
    };
    for (const auto& test : cases)
    {
        EXPECT_EQ(valueOf(ini, test.section, test.key), test.value) << test.section << "/" << test.key;
    }
}

TEST(CIniFileTest, RepeatedSectionReplacesTheEarlierOne)
{
    const IniText file("[a]\nk=1\n[b]\nk=2\n[a]\nj=3\n");
    CIniFile ini;
    ASSERT_TRUE(ini.LoadFile(file.path()));
    // The second [a] is not merged with the first: k is gone, and only j remains.
    EXPECT_EQ(valueOf(ini, "a", "k"), "<absent>");
    EXPECT_EQ(valueOf(ini, "a", "j"), "3");
    EXPECT_EQ(valueOf(ini, "b", "k"), "2");

    // A second file adds its sections and replaces those of the same name.
    const IniText second("[b]\nm=4\n[c]\nn=5\n");
    ASSERT_TRUE(ini.LoadFile(second.path()));
    EXPECT_EQ(valueOf(ini, "a", "j"), "3");
    EXPECT_EQ(valueOf(ini, "b", "k"), "<absent>");
    EXPECT_EQ(valueOf(ini, "b", "m"), "4");
    EXPECT_EQ(valueOf(ini, "c", "n"), "5");
}

TEST(CIniFileTest, FindsSectionsInNameOrder)
{
    // Both b and a have k=1, and b comes first in the file. The search must still return a, so the
    // id value shows which section was found.
    const IniText file("[b]\nk=1\nid=b\n[a]\nk=1\nid=a\n[c]\nk=2\nonly=1\nid=c\n");
    CIniFile ini;
    ASSERT_TRUE(ini.LoadFile(file.path()));
    CIniSection found;
    std::string id;
    ASSERT_TRUE(ini.FindSectionWithAVP("k", "1", found));
    EXPECT_TRUE(found.GetValue("id", id));
    EXPECT_EQ(id, "a");
    ASSERT_TRUE(ini.FindSectionWithAVP("k", "2", found));
    EXPECT_TRUE(found.GetValue("id", id));
    EXPECT_EQ(id, "c");
    EXPECT_FALSE(ini.FindSectionWithAVP("k", "3", found));
    ASSERT_TRUE(ini.FindFirstSectionWithAttribute("only", found));
    EXPECT_TRUE(found.GetValue("id", id));
    EXPECT_EQ(id, "c");
    EXPECT_FALSE(ini.FindFirstSectionWithAttribute("missing", found));
}

TEST(CIniFileTest, MissingFileIsTheOnlyFailure)
{
    CIniFile ini;
    EXPECT_FALSE(ini.LoadFile("/nonexistent/profiles.ini"));
    const IniText empty("");
    // An empty file loads successfully and simply holds no sections.
    EXPECT_TRUE(ini.LoadFile(empty.path()));
    CIniSection section;
    EXPECT_FALSE(ini.GetSection("a", section));
}

} // namespace
