#pragma once

#include <list>
#include <string>
#include <utility>

// Attribute names and values of one tag, in the order they are written.
using XmlAttributeList = std::list<std::pair<std::string, std::string>>;

// A streaming XML writer: one call per opening tag, text run and closing tag.
class SaxWriterIfc
{
public:
    virtual ~SaxWriterIfc() = default;

    [[nodiscard]] virtual long startDocument(XmlAttributeList* attributes) = 0;
    [[nodiscard]] virtual long startElement(const std::string& name, XmlAttributeList* attributes) = 0;
    [[nodiscard]] virtual long characters(const std::string& text) = 0;
    [[nodiscard]] virtual long endElement(const std::string& name) = 0;
    [[nodiscard]] virtual long endDocument() = 0;
    [[nodiscard]] virtual long writeDocument() = 0;
    virtual const std::string& getDocument() = 0;
};
