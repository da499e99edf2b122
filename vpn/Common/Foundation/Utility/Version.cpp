/*
 * Turns version text into a list of integers once, in the constructor, and works from that list
 * afterwards. Comparison pads the shorter list with zeros, while the prefix test looks no further
 * than the shorter list. So 4.10 against 4.10.2 compares as -1, yet the two share a prefix.
 */
#include "Common/Foundation/Utility/Version.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

Version::Version(const std::string& text, const std::string& separators)
{
    // The list built here has one number more than the text has separators, so it is not empty:
    // "4..2" split at "." gives 4, 0, 2, and empty text gives a single 0.
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t end = separators.empty() ? std::string::npos : text.find_first_of(separators, start);
        const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A number beyond the 32-bit range is held at its limit, so it still
        // compares on the correct side of every other number.
        const long value = std::strtol(piece.c_str(), nullptr, 10);
        m_numbers.push_back(static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX)));
        if (end == std::string::npos)
        {
            break;
        }
        start = end + 1;
    }
}

int Version::compare(const Version& other) const
{
    const std::size_t count = std::max(m_numbers.size(), other.m_numbers.size());
    for (std::size_t i = 0; i < count; ++i)
    {
        const int mine = i < m_numbers.size() ? m_numbers[i] : 0;
        const int theirs = i < other.m_numbers.size() ? other.m_numbers[i] : 0;
        if (mine != theirs)
        {
            return mine < theirs ? -1 : 1;
        }
    }
    return 0;
}

bool Version::HaveCommonPrefix(const Version& other) const
{
    const std::size_t count = std::min(m_numbers.size(), other.m_numbers.size());
    return std::equal(m_numbers.begin(), m_numbers.begin() + static_cast<std::ptrdiff_t>(count),
                      other.m_numbers.begin());
}

std::string Version::ToString(size_t start, const std::string& separator) const
{
    std::string text;
    for (std::size_t i = start; i < m_numbers.size(); ++i)
    {
        // Testing against start rather than 0 keeps a separator from leading the text when the
        // listing begins at a later number.
        if (i > start)
        {
            text += separator;
        }
        text += std::to_string(m_numbers[i]);
    }
    return text;
}
