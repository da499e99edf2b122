/*
 * Collects a reply's elements into a flat list. addElement sets the current element, which then
 * receives text and attributes until endElement or the next addElement; no parent is remembered.
 */
#include "Api/Gateway/xml/XmlIfcMgr.h"

#include <utility>

#include "Common/Foundation/Logging/LogMacros.h"

namespace
{
bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \n\r\t") == std::string::npos;
}
} // namespace

void XmlIfcMgr::addElement(const std::string& name)
{
    if (m_elements.size() >= kMaxXmlKeptElements)
    {
        if (!m_refused)
        {
            VQC_LOG_DEBUG('E', "Reply of more than %zu elements refused", kMaxXmlKeptElements);
        }
        m_refused = true;
        // Otherwise the refused element's text and attributes would be added to the element before
        // it.
        m_pCurrent = nullptr;
        return;
    }
    m_pCurrent = &m_elements.emplace_back(name);
}

void XmlIfcMgr::endElement(const std::string& /*name*/)
{
    // The parent does not become current again: in <a>x<b>y</b>z</a>, "z" finds no element and is
    // dropped with an error line.
    m_pCurrent = nullptr;
}

void XmlIfcMgr::setElementValue(const std::string& value)
{
    if (m_pCurrent != nullptr)
    {
        m_pCurrent->appendElementValue(value);
        return;
    }
    if (!isBlank(value))
    {
        VQC_LOG_DEBUG('E', "Called when no element is set");
    }
}

void XmlIfcMgr::takeElementValue(XmlHierarchicalElement& element)
{
    if (m_pCurrent != nullptr)
    {
        m_pCurrent->takeElementValue(element);
        return;
    }
    if (!isBlank(element.getElementValue()))
    {
        VQC_LOG_DEBUG('E', "Called when no element is set");
    }
}

void XmlIfcMgr::addAttribute(const std::string& name, const std::string& value)
{
    if (m_pCurrent != nullptr)
    {
        m_pCurrent->addNVPair(name, value);
        return;
    }
    if (!isBlank(name) || !isBlank(value))
    {
        VQC_LOG_DEBUG('E', "Called when no element is set");
    }
}

XmlIfcMgr::ElementList XmlIfcMgr::takeElementList()
{
    // Cleared first, since it points into the list being given away.
    m_pCurrent = nullptr;
    return std::exchange(m_elements, {});
}
