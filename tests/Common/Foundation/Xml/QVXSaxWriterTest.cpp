/*
 * Checks the XML text that QVXSaxWriter builds and how it saves that text. The document calls add
 * to one text held by the writer, which getDocument returns and writeDocument puts on disk;
 * startDocument begins that text afresh. One test parses the output again and records the events,
 * to show that values survive the round trip. The file tests work in a TemporaryFolder and also
 * look at what else is in the directory after a save.
 */
#include "Common/Foundation/Xml/QVXSaxWriter.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Foundation/Xml/XmlParser.h"
#include "RecordingXmlMgr.h"
#include "StatusCodes.h"

namespace
{

namespace fs = std::filesystem;
using ::testing::ElementsAre;

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Owns a fresh directory for one test. The destructor deletes the whole tree, so whatever a save
// or a test leaves in it goes too.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        // This must be a writable array, because mkdtemp replaces the X characters in place with
        // the name it chose.
        char pattern[] = "/tmp/xmlwriter-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TemporaryFolder() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(QVXSaxWriterTest, BuildsTheDocumentInCallOrder)
{
    QVXSaxWriter writer("", "", "R");
    XmlAttributeList rootAttributes{{"a", "1"}};
    EXPECT_EQ(writer.startDocument(&rootAttributes), 0);
    EXPECT_EQ(writer.startElement("E", nullptr), 0);
    EXPECT_EQ(writer.characters("x"), 0);
    EXPECT_EQ(writer.endElement("E"), 0);
    EXPECT_EQ(writer.endDocument(), 0);
    // A start tag puts a line break before itself, but text follows its tag directly, so "x" gains
    // no white space.
    EXPECT_EQ(writer.getDocument(), std::string(kDeclaration) + "\n<R a=\"1\">\n<E>x</E>\n</R>\n");

    XmlAttributeList empty;
    // The second startDocument drops the finished text, so one writer can build several documents
    // in turn.
    EXPECT_EQ(writer.startDocument(&empty), 0);
    EXPECT_EQ(writer.getDocument(), std::string(kDeclaration) + "\n<R>");
}

TEST(QVXSaxWriterTest, TextWithMarkupCharactersGoesOutAsCdata)
{
    // Text goes out plain unless it holds "<", "&" or "]]>". A CDATA section ends at its first
    // "]]>", so that sequence is split over two sections: "a]]>b" becomes one section holding
    // "a]]" and another holding ">b".
    const struct
    {
        const char* text;
        const char* written;
    } cases[] = {
        {"a < b", "<![CDATA[a < b]]>"},
        {"a > b", "a > b"},
        {"x & y", "<![CDATA[x & y]]>"},
        {"x]]>y & z", "<![CDATA[x]]]]><![CDATA[>y & z]]>"},
        // "]]>" may not stand in plain text either.
        {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
    };
    for (const auto& test : cases)
    {
        QVXSaxWriter writer("", "", "R");
        // Without startDocument the writer holds nothing but this text, so the result can be
        // compared whole.
        EXPECT_EQ(writer.characters(test.text), 0);
        EXPECT_EQ(writer.getDocument(), test.written) << test.text;
    }
}

TEST(QVXSaxWriterTest, OutsideTextCannotChangeTheStructure)
{
    // Unescaped, the quote in the first string would end the attribute value and the rest would
    // become markup. The "]]>" in the second would end a CDATA section early.
    const std::string hostile = "v\" injected=\"1\"><evil/><x y=\"";
    const std::string text = "x]]><evil/> & ]]]>";
    QVXSaxWriter writer("", "", "R");
    // A parser turns a raw tab or line break in an attribute value into a space, so these come
    // back unchanged only when written as character references.
    XmlAttributeList attributes{{"k", hostile}, {"t", "a\tb\nc\rd<>&'"}};
    EXPECT_EQ(0, writer.startDocument(nullptr));
    EXPECT_EQ(0, writer.startElement("E", &attributes));
    EXPECT_EQ(0, writer.characters(text));
    EXPECT_EQ(0, writer.endElement("E"));
    EXPECT_EQ(0, writer.endDocument());

    RecordingXmlMgr reader;
    ASSERT_EQ(XmlParser(&reader, false).parseXml(writer.getDocument(), false), 0) << writer.getDocument();
    std::vector<std::string> joined;
    for (const std::string& event : reader.events)
    {
        // The parser may deliver one text in several chunks, as it does for split CDATA sections.
        // Neighbouring chunks are joined so that the comparison does not depend on where the cuts
        // fall.
        const bool isText = event.rfind("text:", 0) == 0;
        if (isText && !joined.empty() && joined.back().rfind("text:", 0) == 0)
        {
            // Skips the five characters of "text:", so the mark stands only once in the joined
            // event.
            joined.back() += event.substr(5);
        }
        else
        {
            joined.push_back(event);
        }
    }
    EXPECT_THAT(joined, ElementsAre("<R", "text:\n", "<E", "@k=" + hostile, "@t=a\tb\nc\rd<>&'", "text:" + text, ">E",
                                    "text:\n", ">R"));
}

TEST(QVXSaxWriterTest, RefusesInvalidNames)
{
    const std::string invalid[] = {"", "1a", "a b", "a>", "a\"b", "<a", "a/", "a=b"};
    for (const std::string& name : invalid)
    {
        // One writer takes all three refused calls and must still hold no text. A bad attribute
        // name therefore has to be found before any part of its tag is written.
        QVXSaxWriter writer("", "", "R");
        XmlAttributeList badAttribute{{name, "v"}};
        EXPECT_EQ(writer.startElement(name, nullptr), GLOBAL_ERROR_UNEXPECTED) << name;
        EXPECT_EQ(writer.startElement("E", &badAttribute), GLOBAL_ERROR_UNEXPECTED) << name;
        EXPECT_EQ(writer.endElement(name), GLOBAL_ERROR_UNEXPECTED) << name;
        EXPECT_EQ(writer.getDocument(), "") << name;

        // The constructor has no status to return, so a bad root name is reported by startDocument
        // and again by endDocument.
        QVXSaxWriter badRoot("", "", name);
        EXPECT_EQ(badRoot.startDocument(nullptr), GLOBAL_ERROR_UNEXPECTED) << name;
        EXPECT_EQ(badRoot.endDocument(), GLOBAL_ERROR_UNEXPECTED) << name;
    }
    QVXSaxWriter writer("", "", "R");
    // The explicit length keeps the NUL in the name; the literal alone would give "a", which is
    // valid.
    EXPECT_EQ(writer.startElement(std::string("a\0b", 3), nullptr), GLOBAL_ERROR_UNEXPECTED);
    XmlAttributeList qualified{{"xmlns:ns", "urn:x"}, {"ns:k", "1"}};
    EXPECT_EQ(writer.startElement("ns:e", &qualified), 0);
    EXPECT_EQ(writer.getDocument(), "\n<ns:e xmlns:ns=\"urn:x\" ns:k=\"1\">");
}

TEST(QVXSaxWriterTest, NullAndEmptyAttributeListsGiveTheSameTag)
{
    QVXSaxWriter withNull("", "", "R");
    QVXSaxWriter withEmpty("", "", "R");
    XmlAttributeList empty;
    EXPECT_EQ(0, withNull.startElement("E", nullptr));
    EXPECT_EQ(0, withEmpty.startElement("E", &empty));
    EXPECT_EQ(withNull.getDocument(), withEmpty.getDocument());
}

TEST(QVXSaxWriterTest, WritesTheFileAtDirectoryFollowedByName)
{
    TemporaryFolder folder;
    // There is no slash at the end, and the writer joins directory and name as they are. The file
    // is therefore "df", next to the directory "d" that the save also creates.
    const std::string directory = (folder.path() / "d").string();
    QVXSaxWriter writer(directory, "f", "R");
    EXPECT_EQ(0, writer.startDocument(nullptr));
    EXPECT_EQ(0, writer.endDocument());
    ASSERT_EQ(writer.writeDocument(), 0);
    EXPECT_EQ(readFixture(directory + "f"), writer.getDocument());
    EXPECT_TRUE(fs::is_directory(directory));
    // The text stays in the writer, so it can be written again.
    EXPECT_EQ(writer.writeDocument(), 0);
}

TEST(QVXSaxWriterTest, ReplacesAnExistingFileWholeAndKeepsItsMode)
{
    TemporaryFolder folder;
    const std::string directory = folder.path().string() + "/";
    const std::string target = directory + "prefs.xml";
    {
        // The braces close the stream, so the old content is on disk before the save. It is longer
        // than the new document, so a save that overwrote without shortening would leave a tail of
        // "o".
        std::ofstream old(target);
        old << std::string(10000, 'o');
    }
    ::chmod(target.c_str(), 0640);

    QVXSaxWriter writer(directory, "prefs.xml", "R");
    EXPECT_EQ(0, writer.startDocument(nullptr));
    EXPECT_EQ(0, writer.endDocument());
    ASSERT_EQ(writer.writeDocument(), 0);
    EXPECT_EQ(readFixture(target), writer.getDocument());
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
    // The one entry is the target itself: no temporary file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(QVXSaxWriterTest, FailedSaveLeavesNoFileBehind)
{
    TemporaryFolder folder;
    const std::string regularFile = (folder.path() / "plain").string();
    std::ofstream(regularFile) << "x";

    // A directory that cannot be created: a prefix is a regular file.
    QVXSaxWriter noDirectory(regularFile + "/sub/", "f", "R");
    EXPECT_EQ(0, noDirectory.startDocument(nullptr));
    EXPECT_EQ(noDirectory.writeDocument(), GLOBAL_ERROR_UNEXPECTED);

    // A target that cannot be replaced: it is a directory.
    fs::create_directory(folder.path() / "taken");
    QVXSaxWriter blocked(folder.path().string() + "/", "taken", "R");
    EXPECT_EQ(0, blocked.startDocument(nullptr));
    EXPECT_EQ(blocked.writeDocument(), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_TRUE(fs::is_directory(folder.path() / "taken"));

    // Only "plain" and "taken" are there, so neither failed save left a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

// A save that was killed between creating and renaming its temporary file left
// it behind; the next save removes it, and only it.
TEST(QVXSaxWriterTest, NextSaveRemovesTemporaryFilesOfStoppedWriters)
{
    TemporaryFolder folder;
    const std::string directory = folder.path().string() + "/";
    // 999999999 is above any process id the kernel hands out; process 1 always runs.
    const std::vector<std::string> stale = {".kestrelink.999999999.0.tmp", ".kestrelink.999999999.17.tmp"};
    // Each name breaks the pattern in one way: a running process, another target, no second
    // number, an id that is not a number, or a character after ".tmp". The last is the target
    // itself, which the save replaces.
    const std::vector<std::string> kept = {".kestrelink.1.3.tmp",          ".other.999999999.0.tmp",
                                           ".kestrelink.999999999.tmp",    ".kestrelink.x.0.tmp",
                                           ".kestrelink.999999999.0.tmp~", ".kestrelink"};
    for (const auto& names : {stale, kept})
    {
        for (const std::string& name : names)
        {
            std::ofstream(directory + name) << "old";
        }
    }
    QVXSaxWriter writer(directory, ".kestrelink", "R");
    EXPECT_EQ(0, writer.startDocument(nullptr));
    EXPECT_EQ(0, writer.endDocument());
    ASSERT_EQ(writer.writeDocument(), 0);
    for (const std::string& name : stale)
    {
        EXPECT_FALSE(fs::exists(directory + name)) << name;
    }
    for (const std::string& name : kept)
    {
        EXPECT_TRUE(fs::exists(directory + name)) << name;
    }
    EXPECT_EQ(readFixture(directory + ".kestrelink"), writer.getDocument());
}

} // namespace
