/*
 * Keeps attribute values in one map and zero-fills their text before the map lets go of it.
 * Assignment and destruction both go through clear, while replacing one value wipes just that
 * string. Copies handed to callers are beyond this wiping.
 */
#include "Common/Foundation/Xml/NVAttributes.h"

#include "Common/Foundation/Utility/SecureString.h"

NVAttributes& NVAttributes::operator=(const NVAttributes& other)
{
    // Without this test, assigning an object to itself would clear the very values about to be
    // copied.
    if (this != &other)
    {
        // Assigning the maps would reuse nodes and leave the tails of longer old values behind.
        clear();
        m_values = other.m_values;
    }
    return *this;
}

NVAttributes::~NVAttributes()
{
    clear();
}

void NVAttributes::addNVPair(const std::string& name, const std::string& value)
{
    addNVPair(name, value, true);
}

void NVAttributes::addNVPair(const std::string& name, const std::string& value, bool userOverride)
{
    // An existing entry comes back untouched, so adding a name with true and again with false
    // leaves the flag true and changes only the text.
    auto [stored, added] = m_values.try_emplace(name);
    if (added)
    {
        stored->second.userOverride = userOverride;
    }
    SecureString<std::string>::Reset(stored->second.text);
    stored->second.text.append(value.c_str());
}

void NVAttributes::getAttributeList(std::list<std::string>& names) const
{
    for (const auto& entry : m_values)
    {
        names.push_back(entry.first);
    }
}

std::string NVAttributes::getAttributeValue(std::string_view name) const
{
    const auto found = m_values.find(name);
    return found == m_values.end() ? std::string() : found->second.text;
}

const std::string* NVAttributes::findAttributeValue(std::string_view name) const
{
    const auto found = m_values.find(name);
    // The pointer lasts until clear, assignment or destruction removes the entry; adding other
    // names does not move it.
    return found == m_values.end() ? nullptr : &found->second.text;
}

bool NVAttributes::hasAttribute(std::string_view name) const
{
    return m_values.count(name) != 0;
}

bool NVAttributes::userOverrideAllowed(std::string_view name) const
{
    const auto found = m_values.find(name);
    return found != m_values.end() && found->second.userOverride;
}

unsigned NVAttributes::numAttributes() const
{
    return static_cast<unsigned>(m_values.size());
}

void NVAttributes::clear()
{
    for (auto& entry : m_values)
    {
        SecureString<std::string>::Reset(entry.second.text);
    }
    m_values.clear();
}

bool NVAttributes::operator==(const NVAttributes& other) const
{
    return m_values == other.m_values;
}
