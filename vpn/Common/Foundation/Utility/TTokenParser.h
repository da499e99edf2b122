#pragma once

#include <string>

// Reads tokens from a copy of a text, front to back. NextToken never returns the
// piece after the last delimiter: callers take it with RestOfStr.
template <typename CharT> class TTokenParser
{
public:
    using String = std::basic_string<CharT>;

    explicit TTokenParser(const String& text) : m_text(text) {}

    // The text up to the first of the delimiter characters; false when none follows.
    bool NextToken(String& token, String delimiters)
    {
        token.clear();
        if (m_position >= m_text.length() || delimiters.empty())
        {
            return false;
        }
        const auto found = m_text.find_first_of(delimiters, m_position);
        if (found == String::npos)
        {
            return false;
        }
        token = m_text.substr(m_position, found - m_position);
        m_position = found + 1;
        return true;
    }

    // The text up to the next occurrence of the whole delimiter string.
    bool NextTokenStr(String& token, const String& delimiter)
    {
        token.clear();
        if (m_position >= m_text.length() || delimiter.empty())
        {
            return false;
        }
        const auto found = m_text.find(delimiter, m_position);
        if (found == String::npos)
        {
            return false;
        }
        token = m_text.substr(m_position, found - m_position);
        m_position = found + delimiter.length();
        return true;
    }

    // Everything from the position on; false when nothing is left.
    bool RestOfStr(String& rest)
    {
        rest.clear();
        if (m_position >= m_text.length())
        {
            return false;
        }
        rest = m_text.substr(m_position);
        m_position = m_text.length();
        return true;
    }

private:
    String m_text;
    typename String::size_type m_position = 0;
};
