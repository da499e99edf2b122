#pragma once

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Xml/NVAttributes.h"

// One node of a parsed XML tree: name, text (a secure string), attributes and
// the child elements it owns, in the order they were added.
class XmlHierarchicalElement
{
public:
    // The children, in the order they were added. Most elements have none, which
    // costs nothing; each child is one allocation.
    using ChildList = std::vector<std::unique_ptr<XmlHierarchicalElement>>;

    explicit XmlHierarchicalElement(const std::string& name);
    // An empty element, then assigned (a deep copy).
    XmlHierarchicalElement(const XmlHierarchicalElement& other);
    // Deep copy; every copied attribute gets the user-override flag true.
    XmlHierarchicalElement& operator=(const XmlHierarchicalElement& other);
    virtual ~XmlHierarchicalElement();

    const std::string& getElementName() const { return m_name; }
    const std::string& getElementValue() const { return m_value; }
    // Appends the text (up to its first NUL) to the value.
    void setElementValue(const std::string& text);
    // Replaces the value.
    void resetElementValue(const std::string& text);
    // Appends the value to out and leaves the element's value empty, wiped: a long
    // value given to an empty out changes hands without a copy.
    void takeElementValue(std::string& out);
    // Adds an attribute with the user-override flag true.
    void addNVPair(const std::string& name, const std::string& value);
    // Appends the child, which the element then owns; a null pointer is ignored.
    void addChildElement(std::unique_ptr<XmlHierarchicalElement> child);

    // The first direct child with this name and, unless attributeName is empty,
    // with that attribute holding exactly attributeValue; null when none.
    XmlHierarchicalElement* findChildElement(const std::string& name, const std::string& attributeName,
                                             const std::string& attributeValue) const;
    // As findChildElement, over all descendants: the direct children are tested
    // first, then each child's subtree in turn, the first child's first.
    XmlHierarchicalElement* getDescendant(const std::string& name, const std::string& attributeName,
                                          const std::string& attributeValue) const;
    // The value of getDescendant(name), or empty when there is none.
    std::string getDescendantValue(const std::string& name) const;
    // The attribute's value, or empty when absent.
    std::string getAttribute(const std::string& name) const;
    // Appends one (name, value) pair per attribute, in name order.
    void getAttributesList(std::list<std::pair<std::string, std::string>>& attributes) const;
    // The children in order, for reading.
    const ChildList& getChildElements() const { return m_children; }

    // Gives up the children, in order; the element keeps none.
    ChildList releaseChildElements();
    // Deletes every child.
    void deleteChildElements();
    // Deletes every direct child whose name is in names; the others keep their order.
    void deleteChildElements(const std::list<std::string>& names);
    // Zero-fills the value and deletes the children; name and attributes stay.
    void Clear();

    // Names, values, attributes and children (pairwise, recursively) equal.
    bool operator==(const XmlHierarchicalElement& other) const;
    bool operator!=(const XmlHierarchicalElement& other) const { return !(*this == other); }
    // Only the children: as many, and equal pairwise.
    bool areChildElementsEqual(const XmlHierarchicalElement& other) const;

    // Appends a listing of the element and its subtree, values in clear text:
    // "\n<name> : <value>\n", then "\t- <attribute> : <value>\n" per attribute,
    // then each child's dump. For diagnosis only.
    void dump(std::string& out) const;

private:
    std::string m_name;
    SecureString<std::string> m_value;
    NVAttributes m_attributes;
    ChildList m_children;
};
