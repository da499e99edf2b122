/*
 * Builds an aggregate-authentication document in call order: startDocument opens the root and
 * writes the identity block, the caller adds its own elements, and finish closes the root.
 * Elements below the root all pass through openElement, which alone decides whether an element is
 * written; its false result means that no text, children or end tag may follow. The identity comes
 * from two static tables that every writer shares and that are read here without a lock, so they
 * must not change while a document is being started.
 */
#include "Api/Gateway/xml/XmlAggAuthWriter.h"

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <exception>
#include <map>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Xml/XmlHierarchicalElement.h"
#include "ProductVersion.h"
#include "StatusCodes.h"

namespace
{
const char kRootName[] = "config-auth";
const char kDeviceType[] = "linux-64";
// Written in this order by addCapabilities.
const char* const kCapabilities[] = {"multiple-cert", "single-sign-on", "single-sign-on-v2",
                                     "single-sign-on-external-browser"};

// Zero-fills the values of an attribute list made for writing.
void wipeValues(XmlAggAuthWriter::AttributeList& attributes)
{
    // The loop goes by reference, so the list's own strings are overwritten; with copies the
    // values would stay in memory.
    for (auto& attribute : attributes)
    {
        SecureString<std::string>::Reset(attribute.second);
    }
}
} // namespace

XmlAggAuthWriter::AttributeList XmlAggAuthWriter::sm_deviceIDAttribs;
std::map<std::string, bool> XmlAggAuthWriter::sm_macAddressMap;

XmlAggAuthWriter::XmlAggAuthWriter() : QVXSaxWriter("", "", kRootName) {}

void XmlAggAuthWriter::startDocument(const std::string& client, const std::string& type, AGGAUTH_VERSION version)
{
    XmlAttributeList rootAttributes = {{"client", client}, {"type", type}};
    // Other versions leave the attribute out altogether, so their root carries only "client" and
    // "type".
    if (version == AGGAUTH_VERSION_2)
    {
        rootAttributes.emplace_back("aggregate-auth-version", "2");
    }
    // The root's names are fixed and valid, so the writer takes them.
    static_cast<void>(QVXSaxWriter::startDocument(&rootAttributes));
    // The identity block has to follow the root's start tag at once, because text is emitted in
    // call order and the caller's elements come after it.
    addVersion("vpn", kProductVersion);
    addDeviceId(version);
    addMacAddressList(version);
}

void XmlAggAuthWriter::addVersion(const std::string& who, const std::string& version)
{
    const AttributeList attributes = {{"who", who}};
    addChildlessElement("version", version, &attributes);
}

void XmlAggAuthWriter::addDeviceId(AGGAUTH_VERSION version)
{
    if (version != AGGAUTH_VERSION_2)
    {
        addChildlessElement("device-id", kDeviceType, nullptr);
        return;
    }
    // Kept by name: ascending order, and a repeated name keeps its last value.
    std::map<std::string, std::string> byName;
    // For example, the pairs b=1, a=2, b=3 become a=2, b=3. Merging also keeps a repeated name
    // from producing the same attribute twice, which XML does not allow.
    for (const auto& [name, value] : sm_deviceIDAttribs)
    {
        byName[name] = value;
    }
    AttributeList attributes(byName.begin(), byName.end());
    addChildlessElement("device-id", kDeviceType, &attributes);
    wipeValues(attributes);
}

void XmlAggAuthWriter::addMacAddressList(AGGAUTH_VERSION version)
{
    // openElement stands last because it writes the start tag: when an earlier test ends the
    // method, nothing has been written and no end tag is owed.
    if (version != AGGAUTH_VERSION_2 || sm_macAddressMap.empty() || !openElement("mac-address-list", nullptr))
    {
        return;
    }
    const AttributeList publicInterface = {{"public-interface", "true"}};
    for (const auto& [address, isPublic] : sm_macAddressMap)
    {
        // An address that is not public gets no attribute at all, rather than one valued "false".
        addChildlessElement("mac-address", address, isPublic ? &publicInterface : nullptr);
    }
    closeElement("mac-address-list");
}

void XmlAggAuthWriter::addCapabilities(AGGAUTH_VERSION version)
{
    // As with the address list, the version is tested before openElement can write a start tag.
    if (version != AGGAUTH_VERSION_2 || !openElement("capabilities", nullptr))
    {
        return;
    }
    for (const char* method : kCapabilities)
    {
        addChildlessElement("auth-method", method, nullptr);
    }
    closeElement("capabilities");
}

void XmlAggAuthWriter::addChildlessElement(const std::string& name, const std::string& value,
                                           const AttributeList* attributes)
{
    if (!openElement(name, attributes))
    {
        return;
    }
    // Text is always accepted: it is escaped or wrapped as CDATA.
    static_cast<void>(characters(value));
    closeElement(name);
}

void XmlAggAuthWriter::addElement(const XmlHierarchicalElement& element)
{
    AttributeList attributes;
    element.getAttributesList(attributes);
    const bool opened = openElement(element.getElementName(), &attributes);
    // Wiped before the result is looked at, so a refused element leaves no values in this list
    // either.
    wipeValues(attributes);
    if (!opened)
    {
        // The children are dropped with their element; written without it, they would become
        // children of the enclosing one.
        return;
    }
    // Text is always accepted: it is escaped or wrapped as CDATA.
    static_cast<void>(characters(element.getElementValue()));
    for (const auto& child : element.getChildElements())
    {
        // Each call closes its own element before the next sibling starts, which keeps the nesting
        // right. The recursion goes as deep as the tree.
        addElement(*child);
    }
    closeElement(element.getElementName());
}

bool XmlAggAuthWriter::openElement(const std::string& name, const AttributeList* attributes)
{
    // A private copy, so that it can be wiped after the call while the caller's const list keeps
    // its values.
    XmlAttributeList copy;
    if (attributes != nullptr)
    {
        copy = *attributes;
    }
    const long status = startElement(name, attributes != nullptr ? &copy : nullptr);
    wipeValues(copy);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "QVXSaxWriter::startElement", status, nullptr,
                            "Leaving out an element whose name or attribute names are not valid XML names");
        return false;
    }
    return true;
}

void XmlAggAuthWriter::closeElement(const std::string& name)
{
    // The name was accepted when the element was opened, so its end tag is too.
    static_cast<void>(endElement(name));
}

void XmlAggAuthWriter::finish()
{
    // Appending the root's end tag cannot fail.
    static_cast<void>(endDocument());
}

long XmlAggAuthWriter::identifyQxMachineId(std::string& id)
{
    // Emptied first, so a caller that ignores the status does not go on with an older id.
    id.clear();
    return GLOBAL_ERROR_NOT_IMPLEMENTED;
}

bool XmlAggAuthWriter::isValidUuid(const std::string& text)
{
    // The parser reports malformed text by throwing; the catch turns that into a plain false, so
    // no such exception reaches the caller.
    try
    {
        const boost::uuids::uuid uuid = boost::uuids::string_generator()(text);
        return !uuid.is_nil();
    }
    catch (const std::exception& error)
    {
        VQC_LOG_DEBUG('W', "Invalid Qexvandt UUID string '%s' threw error: %s", text.c_str(), error.what());
        return false;
    }
}
