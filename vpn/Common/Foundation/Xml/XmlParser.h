#pragma once

#include <cstddef>
#include <string>

class XmlMgr;

// The largest document parsed, in bytes, and the most attributes one element may
// carry: far above any real profile, preference, policy or gateway document, and
// low enough that no document makes the parser run out of memory or time.
constexpr std::size_t kMaxXmlDocumentBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxXmlAttributesPerElement = 256;

// What the input string of a parse is. The type is fixed, so any number a caller
// casts to it is a value the parser can refuse.
enum XmlParserInputType : int
{
    XML_INPUT_STRING = 0, // the document itself
    XML_INPUT_FILE = 1,   // the path of a file that holds the document
};

// The parser front: parses a document held in a string or a file and hands its
// events to the consumer (see XmlMgr). External entities, external DTDs and
// network access are never used. A file is read whole into memory (compressed
// files are not unpacked); a document over kMaxXmlDocumentBytes, or with an element
// of more than kMaxXmlAttributesPerElement attributes, is refused unparsed. Every
// failure is GLOBAL_ERROR_UNEXPECTED; the consumer has then seen the events up to
// the point of failure.
class XmlParser
{
public:
    // consumer is not owned and must outlive every parse. With trim set, attribute
    // names, attribute values and text chunks lose leading and trailing white space.
    XmlParser(XmlMgr* consumer, bool trim);
    virtual ~XmlParser() = default;

    // The bool arguments are accepted and have no effect.
    [[nodiscard]] long parseXml(const std::string& document, bool unused = false);
    [[nodiscard]] long parseFile(const std::string& path, bool unused = false);
    [[nodiscard]] long invokeParser(const std::string& input, bool unused, XmlParserInputType inputType);

private:
    XmlMgr* m_pConsumer;
    bool m_trim;
};
