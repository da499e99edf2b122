#pragma once

#include <string>

#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Xml/SaxWriterIfc.h"

// Builds an XML document as text, in the order of the calls, and writes it to
// directory + fileName. The text may hold credentials and is kept in a secure
// string. Names are checked and attribute values escaped, so no caller-supplied
// text can change the document's structure; text that holds "&", "<" or "]]>"
// goes out as CDATA. Nesting is not checked: the text is what the calls describe.
class QVXSaxWriter : public SaxWriterIfc
{
public:
    // directory is joined to fileName as it is, so it ends with "/". A writer whose
    // text is only taken with getDocument has an empty directory and file name.
    QVXSaxWriter(const std::string& directory, const std::string& fileName, const std::string& rootName);
    ~QVXSaxWriter() override = default;

    // Replaces the text by the XML declaration and the root's opening tag.
    [[nodiscard]] long startDocument(XmlAttributeList* attributes) override;
    // Appends a newline and the opening tag; a null list gives no attributes.
    // GLOBAL_ERROR_UNEXPECTED, appending nothing, when the element name or an
    // attribute name is not a valid XML name.
    [[nodiscard]] long startElement(const std::string& name, XmlAttributeList* attributes) override;
    // Appends the text, as CDATA sections when it holds "&", "<" or "]]>".
    [[nodiscard]] long characters(const std::string& text) override;
    // Appends the closing tag; GLOBAL_ERROR_UNEXPECTED for an invalid name.
    [[nodiscard]] long endElement(const std::string& name) override;
    // Appends a newline, the root's closing tag and a newline.
    [[nodiscard]] long endDocument() override;
    // Writes the text to a temporary file beside the target and renames it into
    // place, so the target holds either its old or its new content, and syncs the
    // folder: 0, or GLOBAL_ERROR_UNEXPECTED after logging. The text stays in the
    // writer. Temporary files of the target that a stopped process left behind
    // ("<fileName>.<pid>.<n>.tmp" of a process no longer running) are removed first.
    [[nodiscard]] long writeDocument() override;
    const std::string& getDocument() override;

    // The text as CDATA sections, split so that none holds "]]>"; the sections
    // joined give the text back (up to its first NUL).
    std::string cdataWrapper(const std::string& text) const;

private:
    // Appends "</name>".
    [[nodiscard]] long appendEndTag(const std::string& name);

    SecureString<std::string> m_document;
    std::string m_rootName;
    std::string m_directory;
    std::string m_fileName;
};
