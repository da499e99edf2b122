#pragma once

#include <list>
#include <string>

#include "Common/Foundation/Xml/XmlHierarchicalMgr.h"

// The parsed tree of one aggregate-authentication reply (root "config-auth") and
// the questions the connection engine asks of it. Filled by AggAuth::processXML or
// by the parsing constructor; every question is answered from the root and gives
// false, an empty text, an empty list or null while there is no tree.
//
// Searches: a child search takes the first direct child of the name; a
// descendant search the first match among the direct children, then inside each
// child in document order, depth first.
class XmlAggAuthMgr : public XmlHierarchicalMgr
{
public:
    // An empty reader.
    XmlAggAuthMgr() = default;
    // Parses text from memory at once; status gets the parser's result. The flag
    // has no effect.
    XmlAggAuthMgr(long& status, const std::string& text, bool flag);
    XmlAggAuthMgr(const XmlAggAuthMgr&) = delete;
    XmlAggAuthMgr& operator=(const XmlAggAuthMgr&) = delete;
    ~XmlAggAuthMgr() override = default;

    // The root's name (empty without a root) and its attributes "type" and
    // "aggregate-auth-version".
    std::string getRootName() const;
    std::string getDocType() const;
    std::string getAggAuthVersion() const;
    // The root's children "auth" and "config".
    XmlHierarchicalElement* getAuthPart() const;
    XmlHierarchicalElement* getConfigPart() const;
    // Descendant "custom-attr" of the first descendant "opaque".
    XmlHierarchicalElement* getCustomPart() const;
    // The root has a child "client-cert-request".
    bool isCertRequired() const;
    // The root has a child "multiple-client-cert-request"; its "cert-store"; the
    // values of its direct children "hash-algorithm" in document order.
    bool isMultiCertAuthRequired() const;
    std::string getMultiCertStore() const;
    std::list<std::string> getMultiCertHashAlgorithm() const;
    // The root has a child "error".
    bool isCriticalErrorReceived() const;
    // The first descendant "scep" is exactly "enabled".
    bool isSCEPEnabled() const;
    bool isEnrollNowEnabled() const;
    bool isNoPkgPresent() const;
    std::string getCSPort() const;
    // The first descendant "zen-probe-token" has a non-empty value.
    bool isZenprobeRequired() const;
    // The first descendants "session-token" and "session-id" (at any depth).
    std::string getSessionToken() const;
    std::string getSessionId() const;

private:
    std::string rootAttribute(const std::string& name) const;
};
