#pragma once

#include <map>
#include <string>

// The name=value pairs of one INI section; keys are case-sensitive.
class CIniSection
{
public:
    // True and the value when the key is present; otherwise false, value unchanged.
    bool GetValue(const std::string& key, std::string& value) const;
    void SetValue(const std::string& key, const std::string& value);

private:
    std::map<std::string, std::string> m_values;
};
