#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A version number such as "4.10.2": a list of numbers that compare one by one,
// missing numbers counting as 0.
class Version
{
public:
    // Splits text at every character of separators; each piece becomes one number
    // (strtol base 10, 0 for a piece without digits, limited to the 32-bit range).
    Version(const std::string& text, const std::string& separators);

    // -1, 0 or 1.
    int compare(const Version& other) const;
    // True when the numbers that both have are equal.
    bool HaveCommonPrefix(const Version& other) const;
    // The numbers from index start on, joined by separator; empty when start is past the end.
    std::string ToString(size_t start, const std::string& separator) const;

private:
    std::vector<int> m_numbers;
};
