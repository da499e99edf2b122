#include "Common/Foundation/Xml/QVXSaxParser.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <libxml/parserInternals.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "Common/Foundation/Xml/CLibXml2.h"
#include "Common/Foundation/Xml/XmlMgr.h"
#include "StatusCodes.h"

namespace
{

// No network access; entities are never substituted and no external DTD is loaded
// (both stay off because their options are not given), so no document can make the
// parser read a file or a URL.
constexpr int kParseOptions = XML_PARSE_NONET;
constexpr char kEscapedAmpersand[] = "&#38;";

// Zero-fills a copy of document text and empties it; its buffer is kept for reuse.
void wipe(std::string& text)
{
    if (!text.empty())
    {
        SecureWipe(text.data(), text.size());
        text.clear();
    }
}

// libxml2's messages outside a parse context (its generic channel, stderr unless
// told otherwise) go to the log. The channel is per thread, so each parse sets it.
void genericErrorCB(void*, const char* format, ...) __attribute__((format(printf, 2, 3)));
void genericErrorCB(void*, const char* format, ...)
{
    char message[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    std::string_view text(message);
    const std::size_t end = text.find_last_not_of(" \n");
    if (end == std::string_view::npos)
    {
        return;
    }
    try
    {
        VQC_LOG_DEBUG('E', "libxml2: %.*s", static_cast<int>(end + 1), message);
    }
    catch (const std::exception&)
    {
        // Only a log line is lost; no exception may leave libxml2's callback.
    }
}

// Whether some start tag of the document may carry more than the allowed number of
// attributes. An attribute value cannot hold a raw '<', so every attribute of a tag
// lies between the tag's '<' and the next '<', and each has an '=' followed (after
// optional white space) by a quote: counting that pattern between two '<' never
// counts fewer attributes than the tag has.
bool tooManyAttributes(std::string_view text)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* counted = begin;
    std::size_t count = 0;
    for (const char* equals = begin;
         (equals = static_cast<const char*>(std::memchr(equals, '=', static_cast<std::size_t>(end - equals)))) !=
         nullptr;
         ++equals)
    {
        if (memrchr(counted, '<', static_cast<std::size_t>(equals - counted)) != nullptr)
        {
            count = 0;
        }
        counted = equals;
        const char* next = equals + 1;
        while (next != end && (*next == ' ' || *next == '\t' || *next == '\r' || *next == '\n'))
        {
            ++next;
        }
        if (next != end && (*next == '"' || *next == '\'') && ++count > kMaxXmlAttributesPerElement)
        {
            return true;
        }
    }
    return false;
}

// The text of a file read whole, into a buffer that is not zero-filled first (the
// read fills it); every byte read is zero-filled when the text goes.
struct FileText
{
    FileText() = default;
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;
    ~FileText() { SecureWipe(bytes.get(), length); }

    std::unique_ptr<char[]> bytes;
    std::size_t length = 0;
};

// Reads a regular file of at most kMaxXmlDocumentBytes into text. Failures are logged.
bool readDocumentFile(const std::string& path, FileText& text)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
    {
        const int error = errno;
        VQC_LOG_RETURN_CODE('E', "open", static_cast<unsigned>(error), nullptr, "%s: %s", path.c_str(),
                            std::strerror(error));
        return false;
    }
    struct stat info
    {
    };
    bool ok = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok)
    {
        VQC_LOG_DEBUG('E', "XML file %s is not a regular file", path.c_str());
    }
    else if (static_cast<unsigned long long>(info.st_size) > kMaxXmlDocumentBytes)
    {
        VQC_LOG_DEBUG('E', "XML file %s is larger than %zu bytes, not read", path.c_str(), kMaxXmlDocumentBytes);
        ok = false;
    }
    if (ok)
    {
        // One byte more than the size tells a file that grew while it was read.
        const std::size_t capacity = static_cast<std::size_t>(info.st_size) + 1;
        text.bytes.reset(new char[capacity]);
        while (ok && text.length < capacity)
        {
            const ssize_t got = read(descriptor, text.bytes.get() + text.length, capacity - text.length);
            if (got < 0 && errno == EINTR)
            {
                continue;
            }
            if (got < 0)
            {
                const int error = errno;
                VQC_LOG_RETURN_CODE('E', "read", static_cast<unsigned>(error), nullptr, "%s: %s", path.c_str(),
                                    std::strerror(error));
                ok = false;
            }
            else if (got == 0)
            {
                break;
            }
            else
            {
                text.length += static_cast<std::size_t>(got);
            }
        }
        if (ok && text.length == capacity)
        {
            VQC_LOG_DEBUG('E', "XML file %s changed while it was read, not parsed", path.c_str());
            ok = false;
        }
    }
    close(descriptor);
    return ok;
}

// Whether text, after blanks, an '=' and blanks, starts with a quoted "UTF-8" or
// "UTF8" in any case (the names libxml2 takes for its own encoding).
bool namesUtf8(std::string_view text)
{
    const auto skipBlanks = [&text] { text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size())); };
    skipBlanks();
    if (text.empty() || text.front() != '=')
    {
        return false;
    }
    text.remove_prefix(1);
    skipBlanks();
    if (text.empty() || (text.front() != '"' && text.front() != '\''))
    {
        return false;
    }
    const std::size_t end = text.find(text.front(), 1);
    if (end == std::string_view::npos)
    {
        return false;
    }
    const std::string_view name = text.substr(1, end - 1);
    return (name.size() == 5 && strncasecmp(name.data(), "UTF-8", 5) == 0) ||
           (name.size() == 4 && strncasecmp(name.data(), "UTF8", 4) == 0);
}

// Whether libxml2 reads document where it lies as it reads a copy: a text read in
// place ends at its first NUL (a copy that holds one gives errors of its own about
// it) and cannot be converted, so a document that holds a NUL, or whose first
// bytes or declaration mark another encoding than UTF-8, is copied. The
// declaration ends before the document's first '>'; every "encoding" ahead of it
// must name UTF-8.
bool readableInPlace(std::string_view document)
{
    if (document.find('\0') != std::string_view::npos)
    {
        return false;
    }
    if (document.size() >= 4)
    {
        const xmlCharEncoding detected =
            CLibXml2::Get().xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(document.data()), 4);
        if (detected != XML_CHAR_ENCODING_NONE && detected != XML_CHAR_ENCODING_UTF8)
        {
            return false;
        }
    }
    constexpr std::string_view kEncoding = "encoding";
    const std::string_view head = document.substr(0, document.find('>'));
    for (std::size_t at = head.find(kEncoding); at != std::string_view::npos; at = head.find(kEncoding, at + 1))
    {
        if (!namesUtf8(head.substr(at + kEncoding.size())))
        {
            return false;
        }
    }
    return true;
}

// A parser context for document, which must be followed by a NUL and outlive the
// context. A UTF-8 document is read where it lies, so that no copy is made of what
// it holds (a gateway's reply holds tokens and session data). Any other is copied
// by libxml2, which must convert it into a buffer of its own and frees that buffer
// unwiped. Null, after logging, where libxml2 runs out of memory.
xmlParserCtxtPtr newContext(std::string_view document)
{
    const CLibXml2& libxml2 = CLibXml2::Get();
    if (!readableInPlace(document))
    {
        xmlParserCtxtPtr context =
            libxml2.xmlCreateMemoryParserCtxt(document.data(), static_cast<int>(document.size()));
        if (context == nullptr)
        {
            VQC_LOG_RETURN_CODE_AS("startParser", 'E', "xmlCreateMemoryParserCtxt", GLOBAL_ERROR_NULL_POINTER, nullptr,
                                   nullptr);
        }
        return context;
    }
    xmlParserCtxtPtr context = libxml2.xmlNewParserCtxt();
    // The stream reads the text up to its NUL and never frees it; a failed push frees
    // the stream.
    xmlParserInputPtr stream =
        context != nullptr ? libxml2.xmlNewStringInputStream(context, reinterpret_cast<const xmlChar*>(document.data()))
                           : nullptr;
    if (stream == nullptr || libxml2.inputPush(context, stream) < 0)
    {
        VQC_LOG_RETURN_CODE_AS("startParser", 'E', stream == nullptr ? "xmlNewStringInputStream" : "inputPush",
                               GLOBAL_ERROR_NULL_POINTER, nullptr, nullptr);
        if (context != nullptr)
        {
            libxml2.xmlFreeParserCtxt(context);
        }
        return nullptr;
    }
    return context;
}

} // namespace

void parseAttribute(std::string& out, const xmlChar* text, bool trim)
{
    wipe(out);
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

QVXSaxParser::QVXSaxParser(XmlMgr* consumer, bool trim) : m_pRecord(new ParseRecord{consumer, trim, {}, {}, {}, false})
{
}

QVXSaxParser::~QVXSaxParser() = default;

QVXSaxParser::ParseRecord* QVXSaxParser::recordOf(void* context, const char* function)
{
    const auto* parserContext = static_cast<xmlParserCtxtPtr>(context);
    auto* record = parserContext != nullptr ? static_cast<ParseRecord*>(parserContext->_private) : nullptr;
    if (record == nullptr || record->consumer == nullptr)
    {
        VQC_LOG_DEBUG_AS(function, 'E', "No XML Manager provided.");
        return nullptr;
    }
    return record;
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
    // The input ends at its first NUL, a document as well as a path.
    const std::string_view text(input.c_str());
    if (text.empty() || (inputType != XML_INPUT_FILE && inputType != XML_INPUT_STRING))
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }
    // A file is read into memory and parsed from there, so that libxml2 never opens
    // it: it would decompress a gzip or xz file of any size on its own.
    FileText fileText;
    std::string_view document = text;
    if (inputType == XML_INPUT_FILE)
    {
        if (!readDocumentFile(input, fileText))
        {
            return GLOBAL_ERROR_UNEXPECTED;
        }
        // The read left room for the NUL that ends what libxml2 reads in place.
        fileText.bytes[fileText.length] = '\0';
        document = std::string_view(fileText.bytes.get(), fileText.length);
    }
    else
    {
        // White space ahead of the XML declaration would make the declaration an error.
        document.remove_prefix(std::min(document.find_first_not_of(" \n\r\t"), document.size()));
        if (document.empty())
        {
            return GLOBAL_ERROR_UNEXPECTED;
        }
    }
    if (document.size() > kMaxXmlDocumentBytes)
    {
        VQC_LOG_DEBUG('E', "XML document of %zu bytes is larger than %zu bytes, not parsed", document.size(),
                      kMaxXmlDocumentBytes);
        return GLOBAL_ERROR_UNEXPECTED;
    }
    if (tooManyAttributes(document))
    {
        VQC_LOG_DEBUG('E', "XML document has an element with more than %zu attributes, not parsed",
                      kMaxXmlAttributesPerElement);
        return GLOBAL_ERROR_UNEXPECTED;
    }
    CLibXml2::Get().xmlSetGenericErrorFunc(nullptr, genericErrorCB);
    xmlParserCtxtPtr context = newContext(document);
    if (context == nullptr)
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }
    CLibXml2::Get().xmlCtxtUseOptions(context, kParseOptions);
    return parseContext(context);
}

long QVXSaxParser::parseContext(xmlParserCtxtPtr context)
{
    context->_private = m_pRecord.get();
    if (m_pRecord->trim)
    {
        for (std::size_t c = 0; c < m_pRecord->spaces.size(); ++c)
        {
            m_pRecord->spaces[c] = std::isspace(static_cast<int>(c)) != 0;
        }
    }

    // Without the SAX2 marker libxml2 calls the SAX1 start-element callback, which
    // gets the qualified name and alternating attribute names and values.
    xmlSAXHandler handler{};
    handler.startElement = startElementCB;
    handler.endElement = endElementCB;
    handler.characters = elementValueCB;
    handler.error = errorCB;

    xmlSAXHandlerPtr savedHandler = context->sax;
    context->sax = &handler;
    const CLibXml2& libxml2 = CLibXml2::Get();
    const int result = libxml2.xmlParseDocument(context);
    context->sax = savedHandler;

    long status = 0;
    if (m_pRecord->failed)
    {
        VQC_LOG_DEBUG('E', "An XML parser callback failed (%s); the parse was stopped.", m_pRecord->failure.data());
        status = GLOBAL_ERROR_UNEXPECTED;
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "xmlParseDocument", static_cast<unsigned>(result), nullptr, nullptr);
        status = GLOBAL_ERROR_UNEXPECTED;
    }
    else if (m_pRecord->refused)
    {
        // The consumer said why where it refused.
        status = GLOBAL_ERROR_UNEXPECTED;
    }
    if (context->myDoc != nullptr)
    {
        libxml2.xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    context->_private = nullptr;
    libxml2.xmlFreeParserCtxt(context);
    return status;
}

template <class Work> void QVXSaxParser::guarded(void* context, Work work)
{
    try
    {
        work();
    }
    catch (const abi::__forced_unwind&)
    {
        throw;
    }
    catch (const std::exception& error)
    {
        stopParse(context, error.what());
    }
    catch (...)
    {
        stopParse(context, "unknown exception");
    }
}

void QVXSaxParser::stopParse(void* context, const char* what) noexcept
{
    const auto parserContext = static_cast<xmlParserCtxtPtr>(context);
    if (auto* record = parserContext != nullptr ? static_cast<ParseRecord*>(parserContext->_private) : nullptr)
    {
        if (!record->failed)
        {
            record->failed = true;
            std::strncpy(record->failure.data(), what != nullptr ? what : "", record->failure.size() - 1);
        }
        // The work may have stopped half-way through a value.
        wipe(record->text);
    }
    CLibXml2::Get().xmlStopParser(parserContext);
}

void QVXSaxParser::startElementCB(void* context, const xmlChar* name, const xmlChar** attributes)
{
    guarded(context, [=] { startElement(context, name, attributes); });
}

void QVXSaxParser::endElementCB(void* context, const xmlChar* name)
{
    guarded(context,
            [=]
            {
                if (ParseRecord* record = recordOf(context, "endElementCB"))
                {
                    record->consumer->endElement(record->name.assign(reinterpret_cast<const char*>(name)));
                }
            });
}

void QVXSaxParser::elementValueCB(void* context, const xmlChar* text, int length)
{
    guarded(context, [=] { elementValue(context, text, length); });
}

void QVXSaxParser::startElement(void* context, const xmlChar* name, const xmlChar** attributes)
{
    ParseRecord* record = recordOf(context, "startElementCB");
    if (record == nullptr)
    {
        return;
    }
    record->consumer->addElement(record->name.assign(reinterpret_cast<const char*>(name)));
    if (record->consumer->refusesMore())
    {
        record->refused = true;
        CLibXml2::Get().xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
        return;
    }
    if (attributes == nullptr)
    {
        return;
    }
    std::string& value = record->text;
    for (std::size_t i = 0; attributes[i] != nullptr; ++i)
    {
        if (i % 2 == 0)
        {
            parseAttribute(record->attributeName, attributes[i], record->trim);
            continue;
        }
        parseAttribute(value, attributes[i], record->trim);
        record->consumer->addAttribute(record->attributeName, value);
        wipe(value);
    }
}

void QVXSaxParser::elementValue(void* context, const xmlChar* text, int length)
{
    ParseRecord* record = recordOf(context, "elementValueCB");
    if (record == nullptr)
    {
        return;
    }
    const char* begin = reinterpret_cast<const char*>(text);
    const char* end = begin + (length > 0 ? length : 0);
    if (const void* nul = std::memchr(begin, '\0', static_cast<std::size_t>(end - begin)))
    {
        end = static_cast<const char*>(nul);
    }
    if (record->trim)
    {
        const auto isSpace = [record](char c) { return record->spaces[static_cast<unsigned char>(c)]; };
        while (end != begin && isSpace(end[-1]))
        {
            --end;
        }
        while (begin != end && isSpace(*begin))
        {
            ++begin;
        }
    }
    // The buffer is empty (wiped) here, so growing it moves no text.
    std::string& chunk = record->text;
    chunk.append(begin, static_cast<std::size_t>(end - begin));
    record->consumer->setElementValue(chunk);
    wipe(chunk);
}

void QVXSaxParser::errorCB(void* context, const char* format, ...)
{
    char message[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    guarded(context, [&message] { VQC_LOG_DEBUG_AS("errorCB", 'E', "xml errorCB: %s", message); });
}
