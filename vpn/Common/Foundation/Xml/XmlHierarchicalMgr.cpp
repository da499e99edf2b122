/*
 * Turns parser events into an element tree by means of a cursor: m_pCurrent is the open element,
 * and m_ancestors holds the open elements above it, outermost first. A start tag moves the cursor
 * down, an end tag moves it back up, and text and attributes go to the element it stands on. The
 * root owns the whole tree, so cursor and stack are plain pointers, valid only while that root
 * lives. Look-ups, dump and comparison start at the root and cope with there being none.
 */
#include "Common/Foundation/Xml/XmlHierarchicalMgr.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Xml/XmlParser.h"

namespace
{

// Keeps blank text outside the root, such as a line break after its end tag, from causing a log
// line; an empty string counts as blank too.
bool holdsText(const std::string& text)
{
    return text.find_first_not_of(" \n\r\t") != std::string::npos;
}

} // namespace

XmlHierarchicalMgr::XmlHierarchicalMgr(long& result, const std::string& source, bool flag, bool isText)
{
    XmlParser parser(this, true);
    result = isText ? parser.parseXml(source, flag) : parser.parseFile(source, flag);
}

XmlHierarchicalMgr& XmlHierarchicalMgr::operator=(const XmlHierarchicalMgr& other)
{
    if (this == &other)
    {
        return *this;
    }
    // The old tree's nodes may be gone afterwards, so an unfinished parse ends here.
    m_ancestors.clear();
    m_pCurrent = nullptr;
    if (other.m_pRoot == nullptr)
    {
        m_pRoot.reset();
        return *this;
    }
    if (m_pRoot == nullptr)
    {
        m_pRoot = std::make_unique<XmlHierarchicalElement>(std::string());
    }
    *m_pRoot = *other.m_pRoot;
    return *this;
}

XmlHierarchicalMgr::~XmlHierarchicalMgr() = default;

void XmlHierarchicalMgr::addElement(const std::string& name)
{
    // With no open element a new tree begins and the count restarts at 1. Start tag 50001 is
    // counted but not built, which is what makes refusesMore answer true.
    m_elementCount = m_pCurrent != nullptr ? m_elementCount + 1 : 1;
    if (refusesMore())
    {
        VQC_LOG_DEBUG('E', "XML document of more than %zu elements refused", kMaxXmlKeptElements);
        return;
    }
    auto element = std::make_unique<XmlHierarchicalElement>(name);
    XmlHierarchicalElement* added = element.get();
    if (m_pCurrent != nullptr)
    {
        m_pCurrent->addChildElement(std::move(element));
        m_ancestors.push_back(m_pCurrent);
    }
    else
    {
        // A second document fed to the same manager replaces the first tree.
        m_pRoot = std::move(element);
    }
    m_pCurrent = added;
}

// With b inside a, the stack holds a while b is current. The end of b makes a current again; the
// end of a finds the stack empty and clears the cursor.
void XmlHierarchicalMgr::endElement(const std::string&)
{
    if (m_ancestors.empty())
    {
        m_pCurrent = nullptr;
        return;
    }
    m_pCurrent = m_ancestors.back();
    m_ancestors.pop_back();
}

void XmlHierarchicalMgr::setElementValue(const std::string& value)
{
    if (m_pCurrent != nullptr)
    {
        m_pCurrent->setElementValue(value);
    }
    else if (holdsText(value))
    {
        VQC_LOG_DEBUG('E', "Called when no element is set");
    }
}

void XmlHierarchicalMgr::addAttribute(const std::string& name, const std::string& value)
{
    if (m_pCurrent != nullptr)
    {
        m_pCurrent->addNVPair(name, value);
    }
    else if (holdsText(name) || holdsText(value))
    {
        VQC_LOG_DEBUG('E', "Called when no element is set");
    }
}

XmlHierarchicalElement* XmlHierarchicalMgr::getChild(const std::string& name, const std::string& attributeName,
                                                     const std::string& attributeValue) const
{
    return m_pRoot == nullptr ? nullptr : m_pRoot->findChildElement(name, attributeName, attributeValue);
}

XmlHierarchicalElement* XmlHierarchicalMgr::getDescendant(const std::string& name, const std::string& attributeName,
                                                          const std::string& attributeValue) const
{
    return m_pRoot == nullptr ? nullptr : m_pRoot->getDescendant(name, attributeName, attributeValue);
}

std::string XmlHierarchicalMgr::getDescendantValue(const std::string& name) const
{
    return m_pRoot == nullptr ? std::string() : m_pRoot->getDescendantValue(name);
}

void XmlHierarchicalMgr::dump(std::string& out) const
{
    out.clear();
    if (m_pRoot != nullptr)
    {
        m_pRoot->dump(out);
    }
}

bool XmlHierarchicalMgr::operator==(const XmlHierarchicalMgr& other) const
{
    if (m_pRoot == nullptr || other.m_pRoot == nullptr)
    {
        // Two managers without a tree are equal; one with and one without are not.
        return m_pRoot == other.m_pRoot;
    }
    return *m_pRoot == *other.m_pRoot;
}
