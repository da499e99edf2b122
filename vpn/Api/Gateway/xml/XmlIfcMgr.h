#pragma once

#include <deque>
#include <string>

#include "Common/Foundation/Xml/XmlElement.h"
#include "Common/Foundation/Xml/XmlHierarchicalElement.h"
#include "Common/Foundation/Xml/XmlMgr.h"

// The flat, ordered list of a gateway reply's elements that the prompt builder
// reads: each element with its name, its own text and its attributes, without
// children, in the order the elements were opened. Fed by ElemToFlatList from a
// parsed tree, or directly by the XML parser for a reply outside aggregate
// authentication. It holds at most kMaxXmlKeptElements elements: a reply with more
// is refused (logged), and its parse fails. One collector serves one reply on one
// thread.
class XmlIfcMgr : public XmlMgr
{
public:
    // Appended at the end, read (and released) from the front; the elements lie in
    // the deque's blocks, not one allocation each.
    using ElementList = std::deque<XmlElement>;

    XmlIfcMgr() = default;
    XmlIfcMgr(const XmlIfcMgr&) = delete;
    XmlIfcMgr& operator=(const XmlIfcMgr&) = delete;
    ~XmlIfcMgr() override = default;

    // Appends a new element and makes it the current one.
    void addElement(const std::string& name) override;
    void setNewElement(const std::string& name) { addElement(name); }
    // No current element any more; the name is not checked.
    void endElement(const std::string& name) override;
    // Appends the text to the current element's value. Without one, blank text
    // (space, line feed, carriage return, tab) is dropped silently and other text
    // is dropped with an error line.
    void setElementValue(const std::string& value) override;
    // The same with a tree element's value, which the tree element gives up; without
    // a current element it keeps it.
    void takeElementValue(XmlHierarchicalElement& element);
    // Adds the attribute to the current element; without one, a pair of blank texts
    // is dropped silently and any other pair with an error line.
    void addAttribute(const std::string& name, const std::string& value) override;
    bool refusesMore() const override { return m_refused; }

    const ElementList& getElementList() const { return m_elements; }
    // Gives up the elements, in order; the collector then holds none and has no
    // current element.
    ElementList takeElementList();
    std::size_t getElementCount() const { return m_elements.size(); }

private:
    ElementList m_elements;
    XmlElement* m_pCurrent = nullptr;
    bool m_refused = false;
};
