/*
 * Answers the connection engine's questions by looking up fixed element and attribute names in the
 * tree the base class holds. Nothing is cached: each call searches again, so an answer follows the
 * tree as it stands at that moment. Child searches serve the parts expected directly under the
 * root, descendant searches those that may be nested deeper.
 */
#include "Api/Gateway/xml/XmlAggAuthMgr.h"

#include "Common/Foundation/Xml/XmlHierarchicalElement.h"

XmlAggAuthMgr::XmlAggAuthMgr(long& status, const std::string& text, bool flag)
    : XmlHierarchicalMgr(status, text, flag, true)
{
}

std::string XmlAggAuthMgr::getRootName() const
{
    const XmlHierarchicalElement* root = getRootElement();
    return root != nullptr ? root->getElementName() : std::string();
}

std::string XmlAggAuthMgr::rootAttribute(const std::string& name) const
{
    const XmlHierarchicalElement* root = getRootElement();
    return root != nullptr ? root->getAttribute(name) : std::string();
}

std::string XmlAggAuthMgr::getDocType() const
{
    return rootAttribute("type");
}

std::string XmlAggAuthMgr::getAggAuthVersion() const
{
    return rootAttribute("aggregate-auth-version");
}

XmlHierarchicalElement* XmlAggAuthMgr::getAuthPart() const
{
    return getChild("auth", "", "");
}

XmlHierarchicalElement* XmlAggAuthMgr::getConfigPart() const
{
    return getChild("config", "", "");
}

XmlHierarchicalElement* XmlAggAuthMgr::getCustomPart() const
{
    // The second search starts inside the first "opaque" element, so a "custom-attr" elsewhere,
    // even in a later "opaque", is not found.
    const XmlHierarchicalElement* opaque = getDescendant("opaque", "", "");
    return opaque != nullptr ? opaque->getDescendant("custom-attr", "", "") : nullptr;
}

bool XmlAggAuthMgr::isCertRequired() const
{
    return getChild("client-cert-request", "", "") != nullptr;
}

bool XmlAggAuthMgr::isMultiCertAuthRequired() const
{
    return getChild("multiple-client-cert-request", "", "") != nullptr;
}

std::string XmlAggAuthMgr::getMultiCertStore() const
{
    const XmlHierarchicalElement* request = getChild("multiple-client-cert-request", "", "");
    return request != nullptr ? request->getAttribute("cert-store") : std::string();
}

std::list<std::string> XmlAggAuthMgr::getMultiCertHashAlgorithm() const
{
    std::list<std::string> algorithms;
    const XmlHierarchicalElement* request = getChild("multiple-client-cert-request", "", "");
    if (request == nullptr)
    {
        return algorithms;
    }
    // Values are taken unchecked and repeats are kept: children valued "sha256", "sha512",
    // "sha256" give a list of three in that order.
    for (const auto& child : request->getChildElements())
    {
        if (child->getElementName() == "hash-algorithm")
        {
            algorithms.push_back(child->getElementValue());
        }
    }
    return algorithms;
}

bool XmlAggAuthMgr::isCriticalErrorReceived() const
{
    return getChild("error", "", "") != nullptr;
}

bool XmlAggAuthMgr::isSCEPEnabled() const
{
    // The comparison is case sensitive: "Enabled" gives false.
    return getDescendantValue("scep") == "enabled";
}

bool XmlAggAuthMgr::isEnrollNowEnabled() const
{
    // Presence alone decides: even an "enrollnow" element with the text "false" gives true.
    return getDescendant("enrollnow", "", "") != nullptr;
}

bool XmlAggAuthMgr::isNoPkgPresent() const
{
    return getDescendant("nopkg", "", "") != nullptr;
}

std::string XmlAggAuthMgr::getCSPort() const
{
    return getDescendantValue("csport");
}

bool XmlAggAuthMgr::isZenprobeRequired() const
{
    // Here presence is not enough: an element without text counts as no token.
    return !getDescendantValue("zen-probe-token").empty();
}

std::string XmlAggAuthMgr::getSessionToken() const
{
    return getDescendantValue("session-token");
}

std::string XmlAggAuthMgr::getSessionId() const
{
    return getDescendantValue("session-id");
}
