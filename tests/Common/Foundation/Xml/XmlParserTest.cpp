#include "Common/Foundation/Xml/XmlParser.h"

#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Foundation/Xml/QVXSaxParser.h"
#include "LogCapture.h"
#include "RecordingXmlMgr.h"
#include "StatusCodes.h"

namespace
{

using Events = std::vector<std::string>;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

struct ParseCase
{
    const char* fixture;
    bool trim;
    long result;
    Events events;
};

// Each fixture is parsed from a string and from its file; both give the same events.
const ParseCase kParseCases[] = {
    {"padded_text.xml", true, 0, {"<a", "text:x", ">a"}},
    {"padded_text.xml", false, 0, {"<a", "text: x ", ">a"}},
    // Trimming strips what the C library calls space (the tab), not the bytes of a
    // no-break space, which are no space on their own. libxml2 hands the leading tab
    // over as a chunk of its own.
    {"tab_and_nbsp_padding.xml", true, 0, {"<a", "text:", "text:\xc2\xa0x\xc2\xa0", ">a"}},
    {"tab_and_nbsp_padding.xml", false, 0, {"<a", "text:\t", "text:\xc2\xa0x\xc2\xa0\t", ">a"}},
    {"text_then_cdata.xml", true, 0, {"<a", "text:x", "text:y", "text:z", ">a"}},
    {"empty_element_attribute.xml", true, 0, {"<a", "@b=v", ">a"}},
    {"empty_element_attribute.xml", false, 0, {"<a", "@b= v ", ">a"}},
    {"newlines_around_child.xml", true, 0, {"<r", "text:", "<c", ">c", "text:", ">r"}},
    {"newlines_around_child.xml", false, 0, {"<r", "text:\n", "<c", ">c", "text:\n", ">r"}},
    // Declaration, comment and processing instruction give no events; names keep
    // their prefixes, namespace declarations arrive as attributes, references are resolved.
    {"namespaces_entities.xml",
     false,
     0,
     {"<ns:r", "@xmlns:ns=urn:x", "@ns:k=1", "<e", "text:&", "text:<", "text:\"", ">e", ">ns:r"}},
    {"truncated.xml", true, GLOBAL_ERROR_UNEXPECTED, {"<r", "<a", "text:text", ">a", "<b", "@k=1", "text:more"}},
};

class XmlParserCaseTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(XmlParserCaseTest, StringAndFileGiveTheSpecifiedEvents)
{
    const ParseCase& test = GetParam();
    const std::string path = std::string("fixtures/") + test.fixture;

    RecordingXmlMgr fromString;
    EXPECT_EQ(XmlParser(&fromString, test.trim).parseXml(readFixture(path), false), test.result);
    EXPECT_THAT(fromString.events, ElementsAreArray(test.events));

    RecordingXmlMgr fromFile;
    EXPECT_EQ(XmlParser(&fromFile, test.trim).parseFile(path, false), test.result);
    EXPECT_THAT(fromFile.events, ElementsAreArray(test.events));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, XmlParserCaseTest, ::testing::ValuesIn(kParseCases));

TEST(XmlParserTest, BlankLinesBeforeTheDeclarationAreSkippedOnlyForStrings)
{
    const std::string path = "fixtures/leading_blank.xml";
    RecordingXmlMgr fromString;
    EXPECT_EQ(XmlParser(&fromString, true).parseXml(readFixture(path), false), 0);
    EXPECT_THAT(fromString.events, ElementsAreArray(Events{"<r", "@a=v", "text:x", ">r"}));

    RecordingXmlMgr fromFile;
    EXPECT_EQ(XmlParser(&fromFile, true).parseFile(path, false), GLOBAL_ERROR_UNEXPECTED);
}

TEST(XmlParserTest, UnusableInputFailsWithoutEvents)
{
    RecordingXmlMgr consumer;
    XmlParser parser(&consumer, true);
    EXPECT_EQ(parser.parseXml("", false), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_EQ(parser.parseXml(" \t\r\n \t", false), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_EQ(parser.parseFile("", false), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_EQ(parser.parseFile("fixtures/no-such-file.xml", false), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_EQ(parser.invokeParser("<a/>", false, static_cast<XmlParserInputType>(2)), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_TRUE(consumer.events.empty());

    XmlParser withoutConsumer(nullptr, true);
    EXPECT_EQ(withoutConsumer.parseXml("<a/>", false), GLOBAL_ERROR_UNEXPECTED);
}

TEST(XmlParserTest, ParserCanBeReusedAcrossDocuments)
{
    RecordingXmlMgr consumer;
    XmlParser parser(&consumer, true);
    EXPECT_EQ(parser.parseXml("<a>broken", false), GLOBAL_ERROR_UNEXPECTED);
    consumer.events.clear();
    EXPECT_EQ(parser.parseXml("<b/>", false), 0);
    EXPECT_THAT(consumer.events, ElementsAreArray(Events{"<b", ">b"}));
}

// No document can make the parser read another file: external entities, external
// DTDs and external parameter entities are never loaded, from strings or files,
// and internal entities are never expanded.
class XmlParserEntityTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(XmlParserEntityTest, NeverReadsOrExpandsEntities)
{
    const std::string path = std::string("fixtures/") + GetParam();
    const std::string target = std::filesystem::absolute("fixtures/entity_target.txt").string();
    std::string document = readFixture(path);
    const std::size_t relative = document.find("\"entity_target.txt\"");
    if (relative != std::string::npos)
    {
        document.replace(relative + 1, std::string("entity_target.txt").length(), target);
    }

    for (const bool fromFile : {false, true})
    {
        RecordingXmlMgr consumer;
        XmlParser parser(&consumer, false);
        // Refusing the document and parsing it without the entities are both sound; what
        // reached the consumer is what this test judges.
        static_cast<void>(fromFile ? parser.parseFile(path, false) : parser.parseXml(document, false));
        std::size_t textLength = 0;
        for (const std::string& event : consumer.events)
        {
            EXPECT_THAT(event, Not(HasSubstr("SECRET-CONTENT"))) << (fromFile ? "file" : "string");
            textLength += event.length();
        }
        EXPECT_LT(textLength, 1000u) << (fromFile ? "file" : "string");
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, XmlParserEntityTest,
                         ::testing::Values("external_entity.xml", "external_dtd.xml", "parameter_entity.xml",
                                           "entity_expansion.xml"));

TEST(XmlParserTest, AttributeCopyTrimsOnlyWhenAsked)
{
    std::string out = "old content";
    parseAttribute(out, reinterpret_cast<const xmlChar*>(" \tv w\n"), false);
    EXPECT_EQ(out, " \tv w\n");
    parseAttribute(out, reinterpret_cast<const xmlChar*>(" \tv w\n"), true);
    EXPECT_EQ(out, "v w");
}

TEST(XmlParserTest, AttributeValuesArriveUnescaped)
{
    RecordingXmlMgr consumer;
    EXPECT_EQ(XmlParser(&consumer, false).parseXml("<a k='&amp;&#38;&lt;&gt;&quot;&apos;&#10;x&amp;#38;'/>", false), 0);
    EXPECT_THAT(consumer.events, ElementsAreArray(Events{"<a", "@k=&&<>\"'\nx&#38;", ">a"}));
}

// A file in the temporary folder named for this process, removed when the test ends.
class ScratchFile
{
public:
    explicit ScratchFile(const std::string& name)
        : m_path((std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid()))).string())
    {
    }
    ~ScratchFile() { std::filesystem::remove(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::string elementWithAttributes(std::size_t count)
{
    std::string document = "<r";
    for (std::size_t i = 0; i < count; ++i)
    {
        document += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    }
    return document + "/>";
}

// Parses the document from a string and from a file holding the same bytes: each
// gives the result and the events.
void expectFromStringAndFile(const std::string& document, long result, const Events& events)
{
    RecordingXmlMgr fromString;
    EXPECT_EQ(XmlParser(&fromString, false).parseXml(document), result);
    EXPECT_THAT(fromString.events, ElementsAreArray(events));

    ScratchFile file("vqc-xml-document.xml");
    std::ofstream(file.path(), std::ios::binary) << document;
    RecordingXmlMgr fromFile;
    EXPECT_EQ(XmlParser(&fromFile, false).parseFile(file.path()), result);
    EXPECT_THAT(fromFile.events, ElementsAreArray(events));
}

// Only a document that libxml2 reads as UTF-8 is parsed where it lies: one that
// its declaration gives another encoding is still converted, and a declaration
// that libxml2 refuses is still refused. Strings and files give the same events.
TEST(XmlParserTest, DocumentsInOtherEncodingsAreConverted)
{
    const struct
    {
        const char* name;
        std::string document;
        long result;
        Events events;
    } cases[] = {
        {"declared Latin-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a k=\"\xe9\">caf\xe9</a>",
         0,
         {"<a", "@k=\xc3\xa9", "text:caf", "text:\xc3\xa9", ">a"}},
        {"declared UTF-8, any case and quotes",
         "<?xml version='1.0' encoding = 'utf8'?><a>caf\xc3\xa9</a>",
         0,
         {"<a", "text:caf", "text:\xc3\xa9", ">a"}},
        {"byte order mark and declared UTF-8",
         "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>caf\xc3\xa9</a>",
         0,
         {"<a", "text:caf", "text:\xc3\xa9", ">a"}},
        // libxml2 refuses the label, yet hands on the text it reads after it.
        {"declared UTF-16 over UTF-8 text",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>x</a>",
         GLOBAL_ERROR_UNEXPECTED,
         {"text:x"}},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"X-NONE\"?><a>x</a>", GLOBAL_ERROR_UNEXPECTED, {}},
        {"Latin-1 bytes without a declaration", "<a>caf\xe9</a>", GLOBAL_ERROR_UNEXPECTED, {"<a", "text:caf"}},
        {"an attribute named encoding",
         "<a encoding=\"latin1\">caf\xc3\xa9</a>",
         0,
         {"<a", "@encoding=latin1", "text:caf", "text:\xc3\xa9", ">a"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        expectFromStringAndFile(c.document, c.result, c.events);
    }
}

// A document ends at its first NUL, held in a string or in a file.
TEST(XmlParserTest, ADocumentEndsAtItsFirstNul)
{
    const struct
    {
        std::string document;
        long result;
        Events events;
    } cases[] = {
        {std::string("<a>x</a>\0<b>", 12), 0, {"<a", "text:x", ">a"}},
        {std::string("<a>x\0</a>", 9), GLOBAL_ERROR_UNEXPECTED, {"<a", "text:x"}},
        {std::string("\0<a/>", 5), GLOBAL_ERROR_UNEXPECTED, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.document));
        expectFromStringAndFile(c.document, c.result, c.events);
    }
}

// A compressed file is not unpacked (libxml2 would inflate any size on its own),
// and a file over the size limit is not read at all.
TEST(XmlParserBoundsTest, FilesAreReadAsTheyAreAndOnlyUpToTheLimit)
{
    ScratchFile gzipped("vqc-xml-gzip.xml");
    gzFile out = gzopen(gzipped.path().c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const std::string document = "<r><a>x</a></r>";
    ASSERT_EQ(gzwrite(out, document.data(), static_cast<unsigned>(document.size())), static_cast<int>(document.size()));
    ASSERT_EQ(gzclose(out), Z_OK);

    ScratchFile oversized("vqc-xml-oversized.xml");
    {
        std::ofstream file(oversized.path());
        file << "<r/>";
    }
    std::filesystem::resize_file(oversized.path(), kMaxXmlDocumentBytes + 1);

    for (const std::string& path : {gzipped.path(), oversized.path()})
    {
        SCOPED_TRACE(path);
        RecordingXmlMgr consumer;
        EXPECT_EQ(XmlParser(&consumer, true).parseFile(path), GLOBAL_ERROR_UNEXPECTED);
        EXPECT_TRUE(consumer.events.empty());
    }
}

TEST(XmlParserBoundsTest, ElementsMayCarryUpToTheAttributeLimit)
{
    const struct
    {
        const char* name;
        std::string document;
        long result;
    } cases[] = {
        {"at the limit", elementWithAttributes(kMaxXmlAttributesPerElement), 0},
        {"one over", elementWithAttributes(kMaxXmlAttributesPerElement + 1), GLOBAL_ERROR_UNEXPECTED},
        // Quadratic for libxml2's duplicate check: refused before it starts.
        {"a hundred thousand", elementWithAttributes(100000), GLOBAL_ERROR_UNEXPECTED},
        // Equals signs in text, comments and other tags count for no element.
        {"spread over elements",
         "<r>" + std::string(300, '=') + "<!-- a=\"1\" b=\"2\" -->" + elementWithAttributes(200) +
             elementWithAttributes(200) + "</r>",
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingXmlMgr consumer;
        EXPECT_EQ(XmlParser(&consumer, false).parseXml(c.document), c.result);
    }
}

// A consumer that takes no more gets no further event, and the parse fails.
TEST(XmlParserBoundsTest, AConsumerThatRefusesMoreEndsTheParse)
{
    struct Refusing : RecordingXmlMgr
    {
        bool refusesMore() const override { return events.size() >= 6; }
    };
    Refusing consumer;
    EXPECT_EQ(XmlParser(&consumer, true).parseXml(R"(<r><a k="1">x</a><b k="2">y</b><c/></r>)"),
              GLOBAL_ERROR_UNEXPECTED);
    EXPECT_THAT(consumer.events, ElementsAreArray({"<r", "<a", "@k=1", "text:x", ">a", "<b"}));
}

struct ThrowCase
{
    const char* name;
    const char* event; // the first event of this kind throws
    bool badAlloc;     // std::bad_alloc, else std::runtime_error
    Events seen;       // the events delivered, the throwing one included
};

void PrintTo(const ThrowCase& c, std::ostream* out)
{
    *out << c.name;
}

class XmlParserThrowTest : public ::testing::TestWithParam<ThrowCase>
{
};

// A consumer that throws (as one does when memory runs out) stops the parse, which
// fails with a log line; the exception never passes through libxml2's C code.
TEST_P(XmlParserThrowTest, StopsTheParseAndFailsIt)
{
    const ThrowCase& c = GetParam();
    struct Throwing : RecordingXmlMgr
    {
        Throwing(std::string event, bool badAlloc) : m_event(std::move(event)), m_badAlloc(badAlloc) {}
        void addElement(const std::string& name) override { record("<" + name, "<"); }
        void endElement(const std::string& name) override { record(">" + name, ">"); }
        void setElementValue(const std::string& value) override { record("text:" + value, "text:"); }
        void addAttribute(const std::string& name, const std::string& value) override
        {
            record("@" + name + "=" + value, "@");
        }
        void record(const std::string& event, const std::string& kind)
        {
            events.push_back(event);
            if (kind == m_event)
            {
                if (m_badAlloc)
                {
                    throw std::bad_alloc();
                }
                throw std::runtime_error("consumer refused the value");
            }
        }
        std::string m_event;
        bool m_badAlloc;
    };
    vqc_test::LogCapture log;
    Throwing consumer(c.event, c.badAlloc);
    long result = 0;
    EXPECT_NO_THROW(result = XmlParser(&consumer, true).parseXml(R"(<r k="1"><a>x</a><b>y</b></r>)"));
    EXPECT_EQ(result, GLOBAL_ERROR_UNEXPECTED);
    EXPECT_THAT(consumer.events, ElementsAreArray(c.seen));
    EXPECT_EQ(log.count("An XML parser callback failed"), 1u);
    EXPECT_EQ(log.count(c.badAlloc ? "std::bad_alloc" : "consumer refused the value"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Events, XmlParserThrowTest,
                         ::testing::Values(ThrowCase{"StartTagOutOfMemory", "<", true, {"<r"}},
                                           ThrowCase{"AttributeOutOfMemory", "@", true, {"<r", "@k=1"}},
                                           ThrowCase{"TextOutOfMemory", "text:", true, {"<r", "@k=1", "<a", "text:x"}},
                                           ThrowCase{
                                               "EndTagRuntimeError", ">", false, {"<r", "@k=1", "<a", "text:x", ">a"}}),
                         [](const ::testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.name); });

// libxml2's own messages go to the log, never to the user's terminal.
TEST(XmlParserBoundsTest, NothingReachesStandardError)
{
    RecordingXmlMgr consumer;
    XmlParser parser(&consumer, true);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(parser.parseFile("fixtures/no-such-file.xml"), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_EQ(parser.parseFile("fixtures"), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_EQ(parser.parseXml("<a><b></a>"), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
