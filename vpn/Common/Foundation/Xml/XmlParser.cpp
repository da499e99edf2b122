/*
 * Passes a document or a file path, marked with its input type, to a QVXSaxParser made for that
 * one parse, together with the consumer and the trim flag; without a consumer it fails before the
 * input is looked at.
 */
#include "Common/Foundation/Xml/XmlParser.h"

#include "Common/Foundation/Logging/LogMacros.h"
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
    return QVXSaxParser(m_pConsumer, m_trim).startParser(input, inputType);
}
