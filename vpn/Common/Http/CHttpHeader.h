#pragma once

#include <list>
#include <map>
#include <string>

// One block of HTTP header fields as name/value pairs. Names are kept lower-cased
// (byte by byte through tolower) and looked up without regard to case; values are
// kept as they came, trimmed. A field that arrives twice is kept twice, in arrival
// order. No stored name or value is empty. The model parses and answers questions;
// it never writes a header.
//
// Whitespace here is the blank and the carriage return only; a tab is an ordinary
// character. Folded (continued) field lines are not supported: a continuation line
// without a colon is skipped.
class CHttpHeader
{
public:
    CHttpHeader() = default;
    virtual ~CHttpHeader() = default;
    CHttpHeader(const CHttpHeader&) = default;
    CHttpHeader& operator=(const CHttpHeader&) = default;

    // Replaces every field by those parsed from text, one field per line ("name:
    // value", split at the first colon). Lines without a colon, or whose name or
    // value is empty after trimming, are skipped. False, with the fields left as they
    // were, for an empty text; true otherwise, also when no line gave a field.
    bool set(const std::string& text);
    void clear();
    bool empty() const;

    // Removes blanks and carriage returns from both ends, in place.
    static void TrimWhiteSpace(std::string& text);

    // The number of fields of that name (lower-cased, not trimmed).
    int getFieldCount(const std::string& name) const;
    // The value when exactly one field of that name exists; empty when there is
    // none, two or more, and for an empty name.
    std::string getFieldValueUnique(const std::string& name) const;
    // Every value of that name in arrival order; empty for an empty name.
    std::list<std::string> getFieldValues(const std::string& name) const;

    // Trims and lower-cases the name and trims the value; false, adding nothing,
    // when either is then empty.
    bool addField(std::string name, std::string value);
    // One "name: value" line, split at its first colon; false when the trimmed line
    // is empty, holds no colon, or gives an empty name or value.
    bool addField(const std::string& line);
    // Removes every field of the (trimmed, lower-cased) name; true when at least
    // one went, false for an empty name or when none was there.
    bool removeField(std::string name);

private:
    using FieldMap = std::multimap<std::string, std::string>;

    static std::string lowerCase(std::string text);
    // Splits one line into a trimmed, lower-cased name and a trimmed value; false
    // when there is no colon or either part is empty.
    static bool splitLine(std::string line, std::string& name, std::string& value);

    FieldMap m_fields;
};
