#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/Xml/XmlHierarchicalElement.h"
#include "Common/Foundation/Xml/XmlMgr.h"

// Builds a tree of XmlHierarchicalElement from parser events and answers
// look-ups by element name and attribute value. A tree holds at most
// kMaxXmlKeptElements elements: a document with more is refused (logged), and
// the parse fails.
class XmlHierarchicalMgr : public XmlMgr
{
public:
    // An empty tree, to be fed by an XmlParser bound to it.
    XmlHierarchicalMgr() = default;
    // Parses source at once (a document when isText, else a file path) with the
    // trim flag on; result is the parse's result. flag has no effect. A failed
    // parse leaves in the tree what the events before the failure built.
    XmlHierarchicalMgr(long& result, const std::string& source, bool flag, bool isText);
    XmlHierarchicalMgr(const XmlHierarchicalMgr&) = delete;
    // Copies the other's tree (not its parse state).
    XmlHierarchicalMgr& operator=(const XmlHierarchicalMgr& other);
    ~XmlHierarchicalMgr() override;

    // A start tag with no open element begins a new tree, replacing any earlier one.
    void addElement(const std::string& name) override;
    void endElement(const std::string& name) override;
    void setElementValue(const std::string& value) override;
    void addAttribute(const std::string& name, const std::string& value) override;
    bool refusesMore() const override { return m_elementCount > kMaxXmlKeptElements; }

    // The root's findChildElement (the root itself is never tested); null without a root.
    XmlHierarchicalElement* getChild(const std::string& name, const std::string& attributeName,
                                     const std::string& attributeValue) const;
    // The root's getDescendant (the root itself is never tested); null without a root.
    XmlHierarchicalElement* getDescendant(const std::string& name, const std::string& attributeName,
                                          const std::string& attributeValue) const;
    // The root's getDescendantValue; empty without a root.
    std::string getDescendantValue(const std::string& name) const;
    // The root element, or null before a start tag was seen.
    const XmlHierarchicalElement* getRootElement() const { return m_pRoot.get(); }
    // Empties out, then appends the root's dump when there is a root.
    void dump(std::string& out) const;

    bool operator==(const XmlHierarchicalMgr& other) const;
    bool operator!=(const XmlHierarchicalMgr& other) const { return !(*this == other); }

private:
    std::vector<XmlHierarchicalElement*> m_ancestors;
    std::unique_ptr<XmlHierarchicalElement> m_pRoot;
    XmlHierarchicalElement* m_pCurrent = nullptr;
    // Start tags of the tree being built, the refused one included.
    std::size_t m_elementCount = 0;
};
