/*
 * Turns header text into a multimap from lower-cased name to trimmed value and answers lookups on
 * it. Fields enter through set or either addField, and these refuse an empty name or value, so
 * lookups never meet one. The multimap places a new entry behind those with an equal key, which
 * keeps repeated fields in arrival order.
 */
#include "Common/Http/CHttpHeader.h"

#include <cctype>
#include <iterator>

#include "Common/Foundation/Utility/TTokenParser.h"

namespace
{
bool isWhiteSpace(char character)
{
    return character == ' ' || character == '\r';
}
} // namespace

bool CHttpHeader::set(const std::string& text)
{
    if (text.empty())
    {
        return false;
    }
    // Lines are parsed into a local map that is moved in at the end, so the old fields stay whole
    // if an allocation throws on the way.
    FieldMap fields;
    const auto addLine = [&fields](const std::string& line)
    {
        std::string name;
        std::string value;
        if (splitLine(line, name, value))
        {
            fields.emplace(std::move(name), std::move(value));
        }
    };
    TTokenParser<char> parser(text);
    std::string line;
    while (parser.NextToken(line, "\n"))
    {
        addLine(line);
    }
    // The last line may come without a line feed; the text the parser still holds is then a field
    // line too.
    if (parser.RestOfStr(line))
    {
        addLine(line);
    }
    m_fields = std::move(fields);
    return true;
}

void CHttpHeader::clear()
{
    m_fields.clear();
}

bool CHttpHeader::empty() const
{
    return m_fields.empty();
}

void CHttpHeader::TrimWhiteSpace(std::string& text)
{
    std::string::size_type end = text.length();
    // The end is settled first and bounds the second loop, so a text of blanks alone gives begin
    // and end 0 and becomes empty.
    while (end > 0 && isWhiteSpace(text[end - 1]))
    {
        --end;
    }
    std::string::size_type begin = 0;
    while (begin < end && isWhiteSpace(text[begin]))
    {
        ++begin;
    }
    text = text.substr(begin, end - begin);
}

int CHttpHeader::getFieldCount(const std::string& name) const
{
    return static_cast<int>(m_fields.count(lowerCase(name)));
}

std::string CHttpHeader::getFieldValueUnique(const std::string& name) const
{
    if (name.empty())
    {
        return {};
    }
    const auto range = m_fields.equal_range(lowerCase(name));
    // An empty range means no field, and an entry behind the first means the answer would be
    // ambiguous; both give the empty string.
    if (range.first == range.second || std::next(range.first) != range.second)
    {
        return {};
    }
    return range.first->second;
}

std::list<std::string> CHttpHeader::getFieldValues(const std::string& name) const
{
    std::list<std::string> values;
    if (name.empty())
    {
        return values;
    }
    const auto range = m_fields.equal_range(lowerCase(name));
    for (auto field = range.first; field != range.second; ++field)
    {
        values.push_back(field->second);
    }
    return values;
}

bool CHttpHeader::addField(std::string name, std::string value)
{
    TrimWhiteSpace(name);
    TrimWhiteSpace(value);
    if (name.empty() || value.empty())
    {
        return false;
    }
    m_fields.emplace(lowerCase(std::move(name)), std::move(value));
    return true;
}

bool CHttpHeader::addField(const std::string& line)
{
    std::string name;
    std::string value;
    if (!splitLine(line, name, value))
    {
        return false;
    }
    m_fields.emplace(std::move(name), std::move(value));
    return true;
}

bool CHttpHeader::removeField(std::string name)
{
    TrimWhiteSpace(name);
    if (name.empty())
    {
        return false;
    }
    return m_fields.erase(lowerCase(std::move(name))) > 0;
}

std::string CHttpHeader::lowerCase(std::string text)
{
    for (char& character : text)
    {
        // tolower is defined only for unsigned char values and EOF, so a negative char must be
        // converted first.
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    return text;
}

bool CHttpHeader::splitLine(std::string line, std::string& name, std::string& value)
{
    TrimWhiteSpace(line);
    // Only the first colon splits, so a value may hold colons: "Host: gw:8443" gives "host" and
    // "gw:8443".
    const std::string::size_type colon = line.find(':');
    if (colon == std::string::npos)
    {
        return false;
    }
    name = line.substr(0, colon);
    value = line.substr(colon + 1);
    TrimWhiteSpace(name);
    TrimWhiteSpace(value);
    if (name.empty() || value.empty())
    {
        return false;
    }
    name = lowerCase(std::move(name));
    return true;
}
