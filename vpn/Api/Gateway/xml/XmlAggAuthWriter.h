#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>

#include "Api/Gateway/AggAuthVersion.h"
#include "Common/Foundation/Xml/QVXSaxWriter.h"

class XmlHierarchicalElement;

// The writer of one aggregate-authentication document, root "config-auth". It
// never writes a file: the finished text is taken with getDocument. Attribute
// values (the gateway's opaque values, the agent's device identity) are escaped
// and texts holding "&" or "<" go out as CDATA, so no value can change the
// document's structure. An element or attribute name that is not a valid XML
// name is refused by the base writer; such an element is left out whole (logged),
// so the document stays well formed.
//
// The device identity is process-wide: the connection engine replaces it when the
// agent answers a connect notice, on the thread that writes the documents.
class XmlAggAuthWriter : public QVXSaxWriter
{
public:
    using AttributeList = std::list<std::pair<std::string, std::string>>;

    // (attribute name, value) pairs of "device-id"; a repeated name keeps its last value.
    static AttributeList sm_deviceIDAttribs;
    // MAC address text -> "public interface" flag.
    static std::map<std::string, bool> sm_macAddressMap;

    XmlAggAuthWriter();
    ~XmlAggAuthWriter() override = default;

    using QVXSaxWriter::startDocument;
    // The declaration, the root ("client", "type" and, for version 2,
    // "aggregate-auth-version" = "2") and the identity block: "version" (who = "vpn",
    // the product version), "device-id" and, for version 2, the MAC address list.
    void startDocument(const std::string& client, const std::string& type, AGGAUTH_VERSION version);
    void addVersion(const std::string& who, const std::string& version);
    // "device-id" valued "linux-64"; for version 2 with the identity attributes in
    // ascending order of their names.
    void addDeviceId(AGGAUTH_VERSION version);
    // Version 2 and a non-empty map only: one "mac-address" per entry in ascending
    // order, "public-interface" = "true" on a public one.
    void addMacAddressList(AGGAUTH_VERSION version);
    // Version 2 only: the four "auth-method" capabilities.
    void addCapabilities(AGGAUTH_VERSION version);
    // One element with a text value (written also when empty) and no children;
    // attributes may be null.
    void addChildlessElement(const std::string& name, const std::string& value, const AttributeList* attributes);
    // The element, its attributes (ascending by name), its value and its children
    // in order, recursively. The copies of the attribute values are zero-filled.
    void addElement(const XmlHierarchicalElement& element);
    // Opens an element for children written in between; false (logged, nothing
    // written) for a name the writer refuses, and then closeElement must not follow.
    [[nodiscard]] bool openElement(const std::string& name, const AttributeList* attributes);
    void closeElement(const std::string& name);
    // Closes the root.
    void finish();

    // Empties id; GLOBAL_ERROR_NOT_IMPLEMENTED (no machine id on this platform).
    [[nodiscard]] static long identifyQxMachineId(std::string& id);
    // True for a UUID text that the parser accepts and that is not the nil UUID;
    // a text it rejects is logged as a warning.
    static bool isValidUuid(const std::string& text);
};
