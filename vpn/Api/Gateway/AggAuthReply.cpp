/*
 * Turns a gateway reply into the state AggAuth keeps, and turns stored elements back into text or
 * a flat list. processXML parses into the caller's reader, checks the root and the document type,
 * and then saves what that type carries: the opaque element and form id of an "auth-request", or
 * the session values, package version and configuration of a "complete". getConfigStr and
 * getCustomPart work on the configuration part that saveConfigPart stored.
 */
#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/CCustomAttributes.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "Api/Gateway/xml/XmlAggAuthWriter.h"
#include "Api/Gateway/xml/XmlIfcMgr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Xml/XmlParser.h"
#include "StatusCodes.h"

// The gateway's replies: parsing, the parts AggAuth keeps, and the tree helpers.

long AggAuth::processXML(const std::string& text, XmlAggAuthMgr& reader, bool stripPostTunnelAttributes)
{
    if (text.empty())
    {
        return AGGAUTH_ERROR_NOTHING_TO_PARSE;
    }
    // The parser expands no entity and reads no external resource.
    XmlParser parser(&reader, true);
    if (const long status = parser.parseXml(text); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "XmlParser::parseXml", status, nullptr, "Unable to process response from Gateway.");
        return AGGAUTH_ERROR_FAILED_TO_PARSE_XML;
    }
    // A parse that reports success may still leave the reader without a root, so this is checked
    // before the type is read.
    if (reader.getRootElement() == nullptr)
    {
        VQC_LOG_DEBUG('E', "Missing root element in the xml document");
        return AGGAUTH_ERROR_INVALID_XML_DOCUMENT;
    }
    const std::string type = reader.getDocType();
    if (reader.getRootName() != "config-auth" || type.empty())
    {
        VQC_LOG_DEBUG('E', "Received unknown xml document format");
        return AGGAUTH_ERROR_UNKNOWN_XML_DOCUMENT;
    }
    // Nothing is stored from these two types; whatever they hold stays in the caller's reader.
    if (type == "hello" || type == "auth-pending")
    {
        return 0;
    }
    if (type == "auth-request")
    {
        saveOpaqueForSG(reader);
        saveAuthFormId(reader);
        return 0;
    }
    if (type == "complete")
    {
        if (const XmlHierarchicalElement* token = reader.getChild("session-token", "", ""); token != nullptr)
        {
            // The old token is wiped before the assignment, which could otherwise leave its bytes
            // behind in released memory. A reply without the element keeps the earlier token, and
            // the session id below follows the same rule.
            SecureString<std::string>::Reset(m_sessionToken);
            m_sessionToken = SecureString<std::string>(token->getElementValue());
        }
        if (const XmlHierarchicalElement* id = reader.getChild("session-id", "", ""); id != nullptr)
        {
            SecureString<std::string>::Reset(m_sessionId);
            m_sessionId = SecureString<std::string>(id->getElementValue());
        }
        // Unlike the two session values, this is overwritten by every "complete" reply.
        m_availableVersion = reader.getDescendantValue("pkgversion");
        saveConfigPart(reader, stripPostTunnelAttributes);
        return 0;
    }
    VQC_LOG_DEBUG('E', "Received xml document of unsupported type: %s", type.c_str());
    return AGGAUTH_ERROR_UNSUPPORTED_AGGR_AUTH_MSG_TYPE;
}

void AggAuth::saveOpaqueForSG(const XmlAggAuthMgr& reader)
{
    const XmlHierarchicalElement* opaque = reader.getChild("opaque", "", "");
    // An opaque element meant for another receiver is ignored, and the one saved from an earlier
    // reply then stays in place.
    if (opaque != nullptr && opaque->getAttribute("is-for") == "sg")
    {
        m_opaque = *opaque;
    }
}

void AggAuth::saveAuthFormId(const XmlAggAuthMgr& reader)
{
    if (const XmlHierarchicalElement* auth = reader.getAuthPart(); auth != nullptr)
    {
        m_authFormId = auth->getAttribute("id");
    }
}

void AggAuth::saveConfigPart(XmlAggAuthMgr& reader, bool stripPostTunnelAttributes)
{
    XmlHierarchicalElement* config = reader.getConfigPart();
    if (config == nullptr)
    {
        // A reply without a configuration part leaves the previously saved one in place, and
        // processXML still returns 0.
        return;
    }
    if (stripPostTunnelAttributes)
    {
        const XmlHierarchicalElement* opaque = config->findChildElement("opaque", "", "");
        XmlHierarchicalElement* custom = opaque != nullptr ? opaque->findChildElement("custom-attr", "", "") : nullptr;
        if (custom != nullptr)
        {
            std::list<std::string> postTunnel;
            CCustomAttributes::GetPostTunnelCustomAttributes(postTunnel);
            // The deletion works on the reader's own tree, which is why reader is not const here:
            // the caller's document loses these attributes too. It has to come before the copy
            // below, or the saved part would still contain them.
            custom->deleteChildElements(postTunnel);
        }
    }
    m_configPart = *config;
}

std::string AggAuth::getConfigStr() const
{
    std::string text;
    // An element without a name stands for "no configuration saved" and gives an empty string.
    if (!m_configPart.getElementName().empty())
    {
        ElemtoXMLStr(m_configPart, text);
    }
    return text;
}

const XmlHierarchicalElement* AggAuth::getCustomPart() const
{
    const XmlHierarchicalElement* opaque = m_configPart.findChildElement("opaque", "", "");
    return opaque != nullptr ? opaque->findChildElement("custom-attr", "", "") : nullptr;
}

void ElemtoXMLStr(const XmlHierarchicalElement& element, std::string& out)
{
    XmlAggAuthWriter writer;
    writer.addElement(element);
    // The caller's old text may hold secrets, so it is wiped before it is replaced.
    SecureString<std::string>::Reset(out);
    out = writer.getDocument();
}

void ElemToFlatList(const XmlHierarchicalElement& element, XmlIfcMgr& collector)
{
    collector.addElement(element.getElementName());
    collector.setElementValue(element.getElementValue());
    std::list<std::pair<std::string, std::string>> attributes;
    element.getAttributesList(attributes);
    for (auto& [name, value] : attributes)
    {
        collector.addAttribute(name, value);
        // The list holds copies of the attribute values, so each is wiped once the collector has
        // been given it.
        SecureString<std::string>::Reset(value);
    }
    // The element is closed before its children are added, which is what makes the result flat: an
    // element a containing b is written as start a, end a, start b, end b, so b follows a as a
    // sibling. Parents come before their children, in document order.
    collector.endElement(element.getElementName());
    for (const auto& child : element.getChildElements())
    {
        ElemToFlatList(*child, collector);
    }
}
