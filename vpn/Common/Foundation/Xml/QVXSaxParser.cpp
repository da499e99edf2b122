#include "Common/Foundation/Xml/QVXSaxParser.h"

#include <libxml/parserInternals.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Xml/XmlMgr.h"
#include "StatusCodes.h"

namespace
{

// No network access; entities are never substituted and no external DTD is loaded
// (both stay off because their options are not given), so no document can make the
// parser read a file or a URL.
constexpr int kParseOptions = XML_PARSE_NONET;
constexpr char kEscapedAmpersand[] = "&#38;";

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// The consumer of a callback, or null after logging, for the callback named by
// function, that there is none.
XmlMgr* consumerOf(void* context, bool& trim, const char* function)
{
    XmlMgr* consumer = nullptr;
    QVXSaxParser::parseData(context, consumer, trim);
    if (consumer == nullptr)
    {
        VQC_LOG_DEBUG_AS(function, 'E', "No XML Manager provided.");
    }
    return consumer;
}

} // namespace

void parseAttribute(std::string& out, const xmlChar* text, bool trim)
{
    SecureString<std::string>::Reset(out);
    // The result is never longer than the text, so the buffer never moves while filled.
    out.reserve(std::strlen(reinterpret_cast<const char*>(text)));
    // Without entity substitution libxml2 hands every "&" of an attribute value on
    // as "&#38;" (a raw "&" cannot occur in a value), so that form is turned back.
    for (const char* rest = reinterpret_cast<const char*>(text); *rest != '\0';)
    {
        const char* found = std::strstr(rest, kEscapedAmpersand);
        if (found == nullptr)
        {
            out.append(rest);
            break;
        }
        out.append(rest, found).append("&");
        rest = found + sizeof(kEscapedAmpersand) - 1;
    }
    if (trim)
    {
        CStringUtils::removeLeadingAndTrailingWhitespacesNoCopy(out);
    }
}

QVXSaxParser::QVXSaxParser(XmlMgr* consumer, bool trim) : m_pRecord(new ParseRecord{consumer, trim}) {}

QVXSaxParser::~QVXSaxParser()
{
    delete m_pRecord;
}

void QVXSaxParser::parseData(void* context, XmlMgr*& consumer, bool& trim)
{
    consumer = nullptr;
    trim = false;
    const auto* parserContext = static_cast<xmlParserCtxtPtr>(context);
    if (parserContext == nullptr || parserContext->_private == nullptr)
    {
        return;
    }
    const auto* record = static_cast<const ParseRecord*>(parserContext->_private);
    consumer = record->consumer;
    trim = record->trim;
}

long QVXSaxParser::startParser(const std::string& input, XmlParserInputType inputType)
{
    if (input.empty())
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }
    initLibrary();
    if (inputType == XML_INPUT_FILE)
    {
        xmlParserCtxtPtr context = xmlCreateURLParserCtxt(input.c_str(), kParseOptions);
        if (context == nullptr)
        {
            VQC_LOG_RETURN_CODE('E', "xmlCreateFileParserCtxt", GLOBAL_ERROR_NULL_POINTER, nullptr, nullptr);
            return GLOBAL_ERROR_UNEXPECTED;
        }
        return parseContext(context);
    }
    if (inputType != XML_INPUT_STRING)
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }

    // White space ahead of the XML declaration would make the declaration an error.
    const std::size_t start = input.find_first_not_of(" \n\r\t");
    if (start == std::string::npos)
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }
    // libxml2 copies the text it is given, so the parse starts at that offset
    // without a copy of its own.
    const std::size_t length = input.length() - start;
    if (length > static_cast<std::size_t>(INT_MAX))
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }
    xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(input.data() + start, static_cast<int>(length));
    if (context == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "xmlCreateMemoryParserCtxt", GLOBAL_ERROR_NULL_POINTER, nullptr, nullptr);
        return GLOBAL_ERROR_UNEXPECTED;
    }
    xmlCtxtUseOptions(context, kParseOptions);
    return parseContext(context);
}

long QVXSaxParser::parseContext(xmlParserCtxtPtr context)
{
    context->_private = m_pRecord;

    // Without the SAX2 marker libxml2 calls the SAX1 start-element callback, which
    // gets the qualified name and alternating attribute names and values.
    xmlSAXHandler handler{};
    handler.startElement = startElementCB;
    handler.endElement = endElementCB;
    handler.characters = elementValueCB;
    handler.error = errorCB;

    xmlSAXHandlerPtr savedHandler = context->sax;
    context->sax = &handler;
    const int result = xmlParseDocument(context);
    context->sax = savedHandler;

    long status = 0;
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "xmlParseDocument", static_cast<unsigned>(result), nullptr, nullptr);
        status = GLOBAL_ERROR_UNEXPECTED;
    }
    if (context->myDoc != nullptr)
    {
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    context->_private = nullptr;
    xmlFreeParserCtxt(context);
    return status;
}

void QVXSaxParser::startElementCB(void* context, const xmlChar* name, const xmlChar** attributes)
{
    bool trim = false;
    XmlMgr* consumer = consumerOf(context, trim, __func__);
    if (consumer == nullptr)
    {
        return;
    }
    consumer->addElement(reinterpret_cast<const char*>(name));
    if (attributes == nullptr)
    {
        return;
    }
    std::string attributeName;
    SecureString<std::string> attributeValue;
    for (std::size_t i = 0; attributes[i] != nullptr; ++i)
    {
        if (i % 2 == 0)
        {
            parseAttribute(attributeName, attributes[i], trim);
            continue;
        }
        parseAttribute(attributeValue, attributes[i], trim);
        const SecureString<std::string> value(attributeValue);
        consumer->addAttribute(attributeName, value);
    }
}

void QVXSaxParser::endElementCB(void* context, const xmlChar* name)
{
    bool trim = false;
    XmlMgr* consumer = consumerOf(context, trim, __func__);
    if (consumer != nullptr)
    {
        consumer->endElement(reinterpret_cast<const char*>(name));
    }
}

void QVXSaxParser::elementValueCB(void* context, const xmlChar* text, int length)
{
    bool trim = false;
    XmlMgr* consumer = consumerOf(context, trim, __func__);
    if (consumer == nullptr)
    {
        return;
    }
    std::string scratch(reinterpret_cast<const char*>(text), length > 0 ? static_cast<std::size_t>(length) : 0);
    SecureString<std::string> chunk(scratch);
    SecureString<std::string>::Reset(scratch);
    std::string& value = chunk;
    if (trim)
    {
        CStringUtils::removeLeadingAndTrailingWhitespacesNoCopy(value);
    }
    consumer->setElementValue(value);
}

void QVXSaxParser::errorCB(void*, const char* format, ...)
{
    char message[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    VQC_LOG_DEBUG('E', "xml errorCB: %s", message);
}
