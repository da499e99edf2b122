/*
 * Holds an XML tree in which each element owns its children through unique pointers, so copying,
 * comparing, dumping and destroying an element recurse through its whole subtree. Searches return
 * plain pointers into that tree, which stay valid while the found element does. Values and
 * attribute copies pass through SecureString on most paths, but callers that ask for a std::string
 * receive an ordinary copy.
 */
#include "Common/Foundation/Xml/XmlHierarchicalElement.h"

#include <algorithm>
#include <utility>

XmlHierarchicalElement::XmlHierarchicalElement(const std::string& name) : m_name(name) {}

XmlHierarchicalElement::XmlHierarchicalElement(const XmlHierarchicalElement& other)
{
    *this = other;
}

// Makes a deep copy: each child is built by the copy constructor, which comes back here for its
// own children.
XmlHierarchicalElement& XmlHierarchicalElement::operator=(const XmlHierarchicalElement& other)
{
    // Without this check, self-assignment would clear the attributes and children before they were
    // read.
    if (this == &other)
    {
        return *this;
    }
    m_name = other.m_name;
    m_value = other.m_value;
    m_attributes.clear();
    std::list<std::string> names;
    other.m_attributes.getAttributeList(names);
    for (const std::string& name : names)
    {
        SecureString<std::string> value(other.m_attributes.getAttributeValue(name));
        m_attributes.addNVPair(name, value);
    }
    deleteChildElements();
    for (const auto& child : other.m_children)
    {
        m_children.push_back(std::make_unique<XmlHierarchicalElement>(*child));
    }
    return *this;
}

XmlHierarchicalElement::~XmlHierarchicalElement()
{
    Clear();
}

// Appends, so text delivered in several pieces joins up; resetElementValue is the one that
// replaces.
void XmlHierarchicalElement::setElementValue(const std::string& text)
{
    m_value += text;
}

void XmlHierarchicalElement::resetElementValue(const std::string& text)
{
    m_value = SecureString<std::string>(text);
}

void XmlHierarchicalElement::takeElementValue(std::string& out)
{
    // A short text may live inside the string object itself, where a swap would
    // copy it and leave it behind: that one is copied and wiped instead.
    constexpr std::size_t kShortText = 256;
    std::string& value = m_value;
    // A 300-character value moves into an empty out by swap, leaving this element empty. A
    // 20-character value, or one joining existing text, is appended and then wiped here.
    if (out.empty() && value.length() >= kShortText)
    {
        out.swap(value);
        return;
    }
    out.append(value);
    SecureString<std::string>::Reset(value);
}

void XmlHierarchicalElement::addNVPair(const std::string& name, const std::string& value)
{
    m_attributes.addNVPair(name, value);
}

void XmlHierarchicalElement::addChildElement(std::unique_ptr<XmlHierarchicalElement> child)
{
    if (child != nullptr)
    {
        m_children.push_back(std::move(child));
    }
}

// Looks at direct children in order and returns the first match, still owned by this element, or
// null. An empty attributeName matches on the element name alone and ignores attributeValue.
XmlHierarchicalElement* XmlHierarchicalElement::findChildElement(const std::string& name,
                                                                 const std::string& attributeName,
                                                                 const std::string& attributeValue) const
{
    for (const auto& child : m_children)
    {
        if (child->m_name != name)
        {
            continue;
        }
        if (attributeName.empty())
        {
            return child.get();
        }
        // A child lacking the attribute never matches, even when attributeValue is empty.
        if (child->m_attributes.hasAttribute(attributeName))
        {
            SecureString<std::string> value(child->m_attributes.getAttributeValue(attributeName));
            if (static_cast<const std::string&>(value) == attributeValue)
            {
                return child.get();
            }
        }
    }
    return nullptr;
}

// Direct children win over deeper ones; after that each child's subtree is searched completely
// before the next child's. With children a(c(b)) and d(b), a search for b returns the one under a,
// though the other is nearer.
XmlHierarchicalElement* XmlHierarchicalElement::getDescendant(const std::string& name, const std::string& attributeName,
                                                              const std::string& attributeValue) const
{
    if (XmlHierarchicalElement* found = findChildElement(name, attributeName, attributeValue))
    {
        return found;
    }
    for (const auto& child : m_children)
    {
        // A leaf, the most common child, has no descendant to search.
        if (child->m_children.empty())
        {
            continue;
        }
        if (XmlHierarchicalElement* found = child->getDescendant(name, attributeName, attributeValue))
        {
            return found;
        }
    }
    return nullptr;
}

// Gives an empty string when nothing is found, so callers cannot tell a missing element from an
// empty one.
std::string XmlHierarchicalElement::getDescendantValue(const std::string& name) const
{
    const XmlHierarchicalElement* found = getDescendant(name, std::string(), std::string());
    return found == nullptr ? std::string() : found->getElementValue();
}

std::string XmlHierarchicalElement::getAttribute(const std::string& name) const
{
    return m_attributes.getAttributeValue(name);
}

// Appends to the list without clearing what it already holds.
void XmlHierarchicalElement::getAttributesList(std::list<std::pair<std::string, std::string>>& attributes) const
{
    std::list<std::string> names;
    m_attributes.getAttributeList(names);
    for (const std::string& name : names)
    {
        SecureString<std::string> value(m_attributes.getAttributeValue(name));
        attributes.emplace_back(name, static_cast<const std::string&>(value));
    }
}

XmlHierarchicalElement::ChildList XmlHierarchicalElement::releaseChildElements()
{
    // The exchange leaves m_children definitely empty, which a plain move would not promise.
    return std::exchange(m_children, {});
}

void XmlHierarchicalElement::deleteChildElements()
{
    m_children.clear();
}

// Removes matching direct children with their subtrees; deeper elements of the same name under
// other children stay.
void XmlHierarchicalElement::deleteChildElements(const std::list<std::string>& names)
{
    std::erase_if(m_children, [&names](const std::unique_ptr<XmlHierarchicalElement>& child)
                  { return std::find(names.begin(), names.end(), child->m_name) != names.end(); });
}

// The name and attributes are kept.
void XmlHierarchicalElement::Clear()
{
    SecureString<std::string>::Reset(m_value);
    deleteChildElements();
}

bool XmlHierarchicalElement::operator==(const XmlHierarchicalElement& other) const
{
    return m_name == other.m_name &&
           static_cast<const std::string&>(m_value) == static_cast<const std::string&>(other.m_value) &&
           m_attributes == other.m_attributes && areChildElementsEqual(other);
}

bool XmlHierarchicalElement::areChildElementsEqual(const XmlHierarchicalElement& other) const
{
    // Compares the elements, not the pointers, in order; lists of different lengths are unequal.
    return std::equal(m_children.begin(), m_children.end(), other.m_children.begin(), other.m_children.end(),
                      [](const auto& left, const auto& right) { return *left == *right; });
}

// Writes the element before its children, without indentation for depth. Element a with value 1
// and attribute x=2 gives a newline, "a : 1", then a tabbed "- x : 2". The temporary attribute
// values are wiped, but out keeps all values in plain text.
void XmlHierarchicalElement::dump(std::string& out) const
{
    out.append("\n").append(m_name).append(" : ").append(m_value).append("\n");
    std::list<std::pair<std::string, std::string>> attributes;
    getAttributesList(attributes);
    for (auto& [name, value] : attributes)
    {
        out.append("\t- ").append(name).append(" : ").append(value).append("\n");
        SecureString<std::string>::Reset(value);
    }
    for (const auto& child : m_children)
    {
        child->dump(out);
    }
}
