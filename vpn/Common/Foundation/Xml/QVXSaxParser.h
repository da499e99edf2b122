#pragma once

#include <libxml/parser.h>

#include <array>
#include <memory>
#include <string>

#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Xml/XmlParser.h"

class XmlMgr;

// Copies one attribute name or value out of libxml2's buffer into out (replacing
// its content) and, with trim set, strips white space from both ends.
void parseAttribute(std::string& out, const xmlChar* text, bool trim);

// The engine of XmlParser: runs libxml2's SAX interface over one document and
// turns its callbacks into XmlMgr events. One instance serves one parse.
class QVXSaxParser
{
public:
    QVXSaxParser(XmlMgr* consumer, bool trim);
    virtual ~QVXSaxParser();
    QVXSaxParser(const QVXSaxParser&) = delete;
    QVXSaxParser& operator=(const QVXSaxParser&) = delete;

    // Parses input (a document or a file path, as inputType says, ending at its
    // first NUL); a UTF-8 document is read where it lies, without a copy in
    // libxml2. Returns 0, or GLOBAL_ERROR_UNEXPECTED for empty or blank input, an
    // unknown input type, a file that cannot be read or is not a regular file, a
    // document larger than kMaxXmlDocumentBytes or with an element of more than
    // kMaxXmlAttributesPerElement attributes, a context that cannot be made, a
    // document that is not well formed, one whose rest the consumer refused
    // (XmlMgr::refusesMore), or one whose consumer threw (std::bad_alloc when
    // memory runs out): no exception leaves the callbacks, which run inside
    // libxml2's C code; the parse stops at once. A file is read whole into memory
    // first; compressed files are not unpacked.
    [[nodiscard]] long startParser(const std::string& input, XmlParserInputType inputType);

    static void startElementCB(void* context, const xmlChar* name, const xmlChar** attributes);
    static void endElementCB(void* context, const xmlChar* name);
    static void elementValueCB(void* context, const xmlChar* text, int length);
    static void errorCB(void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The consumer and trim flag of the parse that owns the libxml2 context.
    static void parseData(void* context, XmlMgr*& consumer, bool& trim);

private:
    // What the callbacks of one parse share. The strings are reused by every event,
    // so that no event allocates; a text or value is wiped as soon as its call returns.
    // With trim set, spaces holds what the C library's isspace said of each byte
    // when the parse began.
    struct ParseRecord
    {
        XmlMgr* consumer;
        bool trim;
        std::string name;
        std::string attributeName;
        SecureString<std::string> text;
        // The consumer refused the rest of the document.
        bool refused = false;
        // A callback's work threw; what() of the exception, cut to the buffer.
        bool failed = false;
        std::array<char, 128> failure{};
        std::array<bool, 256> spaces{};
    };

    // The record of the parse that owns the libxml2 context, or null after logging,
    // for the callback named by function, that it has no consumer.
    static ParseRecord* recordOf(void* context, const char* function);
    // Runs the work of one callback; an exception stops the parse instead of
    // leaving the callback (the unwinding of a cancelled thread goes on).
    template <class Work> static void guarded(void* context, Work work);
    // Records the failure and stops the parse. Nothing is logged here, which could
    // need the memory that ran out: the parse's end reports it.
    static void stopParse(void* context, const char* what) noexcept;
    static void startElement(void* context, const xmlChar* name, const xmlChar** attributes);
    static void elementValue(void* context, const xmlChar* text, int length);
    [[nodiscard]] long parseContext(xmlParserCtxtPtr context);

    std::unique_ptr<ParseRecord> m_pRecord;
};
