#pragma once

#include <cstddef>
#include <string>

// The most elements that a consumer keeping every element of a document (a tree, a
// flat list) takes from one document: far above any real gateway reply, and low
// enough that no document under kMaxXmlDocumentBytes makes such a consumer hold
// more than a few times the document's size.
constexpr std::size_t kMaxXmlKeptElements = 50000;

// The events of an XML reader. XmlParser calls them, all on the caller's thread,
// while it parses one document:
// - addElement for every start tag and empty-element tag (the name as written);
// - addAttribute right after it, once per attribute, in document order;
// - setElementValue for every run of character data, CDATA content included; the
//   runs of one element are not joined, so a consumer that wants the whole text
//   appends them itself;
// - endElement for every end tag and the end of every empty-element tag.
// After each addElement the parser asks refusesMore: a consumer that answers true
// gets no further event, and the parse fails.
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
    // True once the consumer takes no more of the document.
    virtual bool refusesMore() const { return false; }
};
