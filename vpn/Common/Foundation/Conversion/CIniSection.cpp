/*
 * Stores and looks up a section's pairs in a map; setting a key again replaces its earlier value.
 */
#include "Common/Foundation/Conversion/CIniSection.h"

bool CIniSection::GetValue(const std::string& key, std::string& value) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
    {
        return false;
    }
    value = found->second;
    return true;
}

void CIniSection::SetValue(const std::string& key, const std::string& value)
{
    m_values[key] = value;
}
