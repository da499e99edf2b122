/*
 * Keeps one element's name, text and attributes without children; setting the text replaces it,
 * while appending and taking add to its end.
 */
#include "Common/Foundation/Xml/XmlElement.h"

#include "Common/Foundation/Xml/XmlHierarchicalElement.h"

XmlElement::XmlElement(const std::string& name) : m_name(name) {}

void XmlElement::addNVPair(const std::string& name, const std::string& value)
{
    m_attributes.addNVPair(name, value);
}

const std::string& XmlElement::getElementName() const
{
    return m_name;
}

const std::string& XmlElement::getElementValue() const
{
    return m_value;
}

void XmlElement::setElementValue(const std::string& value)
{
    m_value = value;
}

void XmlElement::appendElementValue(const std::string& value)
{
    m_value += value;
}

// With m_value still empty, a long text is handed over by swapping buffers; otherwise it is
// appended to what is here.
void XmlElement::takeElementValue(XmlHierarchicalElement& element)
{
    element.takeElementValue(m_value);
}

NVAttributes* XmlElement::getElementAttributes()
{
    return &m_attributes;
}

const NVAttributes* XmlElement::getElementAttributes() const
{
    return &m_attributes;
}
