#pragma once

#include <string>

class XmlMgr;

// What the input string of a parse is.
enum XmlParserInputType
{
    XML_INPUT_STRING = 0, // the document itself
    XML_INPUT_FILE = 1,   // the path of a file that holds the document
};

// The parser front: parses a document held in a string or a file and hands its
// events to the consumer (see XmlMgr). External entities, external DTDs and
// network access are never used. Every failure is GLOBAL_ERROR_UNEXPECTED; the
// consumer has then seen the events up to the point of failure.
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
