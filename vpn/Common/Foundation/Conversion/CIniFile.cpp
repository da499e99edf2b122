/*
 * Loads INI text into a map of sections and answers lookups with copies, so a caller's section
 * does not change with later loads. LoadFile first reads all lines, then builds one section at a
 * time and stores it when the next header or the end of the input is reached. The searches walk
 * the map, so name order decides between several matches, not file order.
 */
#include "Common/Foundation/Conversion/CIniFile.h"

#include <fstream>
#include <vector>

bool CIniFile::LoadFile(const std::string& path)
{
    std::vector<std::string> lines;
    {
        std::ifstream file(path);
        if (!file.is_open())
        {
            return false;
        }
        std::string line;
        while (std::getline(file, line))
        {
            // Going through c_str() cuts the line at its first NUL character, if it holds one.
            lines.emplace_back(line.c_str());
        }
    }

    std::string sectionName;
    CIniSection section;
    auto storeSection = [&]
    {
        if (!sectionName.empty())
        {
            // Assignment replaces the whole stored section: keys of an earlier one with this name
            // are not merged in.
            m_sections[sectionName] = section;
        }
    };
    for (const std::string& rawLine : lines)
    {
        const std::size_t start = rawLine.find_first_not_of(" \t");
        if (start == std::string::npos)
        {
            continue;
        }
        const std::string line = rawLine.substr(start);
        if (line[0] == '#' || line[0] == ';')
        {
            continue;
        }
        if (line[0] == '[')
        {
            const std::size_t close = line.find(']');
            // "[]" has its bracket at index 1 and is refused; "[a]" has it at 2. After a refused
            // header, the previous section stays current.
            if (close != std::string::npos && close >= 2)
            {
                storeSection();
                sectionName = line.substr(1, close - 1);
                section = CIniSection();
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0 && !sectionName.empty())
        {
            // The first "=" splits the line, so "a=b=c" sets "a" to "b=c".
            section.SetValue(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    // No header follows the last section, so it is stored here.
    storeSection();
    return true;
}

bool CIniFile::GetSection(const std::string& name, CIniSection& section) const
{
    const auto found = m_sections.find(name);
    if (found == m_sections.end())
    {
        return false;
    }
    section = found->second;
    return true;
}

bool CIniFile::FindSectionWithAVP(const std::string& key, const std::string& value, CIniSection& section) const
{
    for (const auto& [name, candidate] : m_sections)
    {
        std::string found;
        if (candidate.GetValue(key, found) && found == value)
        {
            section = candidate;
            return true;
        }
    }
    return false;
}

bool CIniFile::FindFirstSectionWithAttribute(const std::string& key, CIniSection& section) const
{
    for (const auto& [name, candidate] : m_sections)
    {
        std::string found;
        if (candidate.GetValue(key, found))
        {
            section = candidate;
            return true;
        }
    }
    return false;
}
