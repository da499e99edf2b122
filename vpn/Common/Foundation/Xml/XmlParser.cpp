#include "Common/Foundation/Xml/XmlParser.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Xml/QVXSaxParser.h"
#include "StatusCodes.h"

XmlParser::XmlParser(XmlMgr* consumer, bool trim) : m_pConsumer(consumer), m_trim(trim) {}

long XmlParser::parseXml(const std::string& document, bool unused)
{
    return invokeParser(document, unused, XML_INPUT_STRING);
}

long XmlParser::parseFile(const std::string& path, bool unused)
{
    return invokeParser(path, unused, XML_INPUT_FILE);
}

long XmlParser::invokeParser(const std::string& input, bool, XmlParserInputType inputType)
{
    if (m_pConsumer == nullptr)
    {
        VQC_LOG_DEBUG('E', "XML Manager not provided");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    QVXSaxParser parser(m_pConsumer, m_trim);
    // The input ends at its first NUL; without one it is parsed where it lies.
    if (input.find('\0') == std::string::npos)
    {
        return parser.startParser(input, inputType);
    }
    const SecureString<std::string> cut(input.c_str());
    return parser.startParser(cut, inputType);
}
