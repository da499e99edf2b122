#pragma once

#include <list>
#include <map>
#include <string>
#include <string_view>

// A set of named attribute values, each with a user-override flag. Names are
// case-sensitive and kept in byte order, so listings are in name order. Values
// are zero-filled before they are replaced or dropped.
class NVAttributes
{
public:
    NVAttributes() = default;
    NVAttributes(const NVAttributes& other) = default;
    NVAttributes& operator=(const NVAttributes& other);
    ~NVAttributes();

    // Sets the value (up to its first NUL) with the user-override flag true.
    void addNVPair(const std::string& name, const std::string& value);
    // Sets the value (up to its first NUL); the flag is stored only when the name
    // has none yet, so a later call never changes it.
    void addNVPair(const std::string& name, const std::string& value, bool userOverride);

    // Appends every name, in name order; the list is not emptied first.
    void getAttributeList(std::list<std::string>& names) const;
    // The value, or empty when the name is absent.
    std::string getAttributeValue(std::string_view name) const;
    // The stored value, or null when the name is absent: one look-up, no copy.
    const std::string* findAttributeValue(std::string_view name) const;
    bool hasAttribute(std::string_view name) const;
    // The flag, or false when the name is absent.
    bool userOverrideAllowed(std::string_view name) const;
    unsigned numAttributes() const;

    // Zero-fills every value, then removes every name and flag.
    void clear();

    bool operator==(const NVAttributes& other) const;
    bool operator!=(const NVAttributes& other) const { return !(*this == other); }

private:
    struct Value
    {
        std::string text;
        bool userOverride = false;

        bool operator==(const Value& other) const = default;
    };

    // One node per name, holding its value and its flag; looked up by any text
    // without building a string.
    std::map<std::string, Value, std::less<>> m_values;
};
