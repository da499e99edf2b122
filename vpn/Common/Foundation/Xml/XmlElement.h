#pragma once

#include <string>

#include "Common/Foundation/Xml/NVAttributes.h"

class XmlHierarchicalElement;

// A flat element: name, text and attributes, no children. For readers that keep
// their own structure. Its text is an ordinary string.
class XmlElement
{
public:
    explicit XmlElement(const std::string& name);
    virtual ~XmlElement() = default;

    // Adds an attribute with the user-override flag true.
    void addNVPair(const std::string& name, const std::string& value);
    const std::string& getElementName() const;
    const std::string& getElementValue() const;
    void setElementValue(const std::string& value);
    void appendElementValue(const std::string& value);
    // Appends the tree element's value, which the tree element gives up.
    void takeElementValue(XmlHierarchicalElement& element);
    NVAttributes* getElementAttributes();
    const NVAttributes* getElementAttributes() const;

private:
    std::string m_name;
    std::string m_value;
    NVAttributes m_attributes;
};
