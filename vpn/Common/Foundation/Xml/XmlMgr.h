#pragma once

#include <string>

// The events of an XML reader. XmlParser calls them, all on the caller's thread,
// while it parses one document:
// - addElement for every start tag and empty-element tag (the name as written);
// - addAttribute right after it, once per attribute, in document order;
// - setElementValue for every run of character data, CDATA content included; the
//   runs of one element are not joined, so a consumer that wants the whole text
//   appends them itself;
// - endElement for every end tag and the end of every empty-element tag.
// Values and texts are secure strings that are wiped when the call returns: a
// consumer that keeps one makes its own copy.
class XmlMgr
{
public:
    virtual ~XmlMgr() = default;

    virtual void addElement(const std::string& name) = 0;
    virtual void endElement(const std::string& name) = 0;
    virtual void setElementValue(const std::string& value) = 0;
    virtual void addAttribute(const std::string& name, const std::string& value) = 0;
};
