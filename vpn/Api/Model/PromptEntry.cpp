/*
 * Defines the names by which well-known entries are found and forwards the field's calls to
 * PromptEntryBase, which holds the value and its choices. Code that builds entries must use these
 * same names, since the prompt set looks entries up by exact comparison.
 */
#include "Api/Model/PromptEntry.h"

#include <utility>

// These strings are built at program start, in no fixed order relative to static objects of other
// source files, so such objects must not use them in their constructors.
const std::string PromptEntry::Username = "username";
const std::string PromptEntry::Password = "password";
const std::string PromptEntry::SecondaryUsername = "secondary_username";
const std::string PromptEntry::SecondaryPassword = "secondary_password";
const std::string PromptEntry::GroupList = "group_list";
const std::string PromptEntry::Banner = "banner";
const std::string PromptEntry::Pin = "pin";
const std::string PromptEntry::VerifyPin = "verify_pin";
const std::string PromptEntry::NetAccess = "net_access";

PromptEntry::PromptEntry(std::string name, std::string label, PromptType type, const std::string& value,
                         std::map<std::string, std::string> options)
    : PromptEntryBase(std::move(name), std::move(label), type, value, std::move(options))
{
}

const std::string& PromptEntry::getPromptName() const
{
    return PromptEntryBase::getPromptName();
}

const std::string& PromptEntry::getPromptLabel() const
{
    return PromptEntryBase::getPromptLabel();
}

const std::string& PromptEntry::getValue() const
{
    return PromptEntryBase::getValue();
}

bool PromptEntry::setValue(const std::string& value)
{
    // False means that the value was refused and the old one is still in place, so callers should
    // test the result.
    return PromptEntryBase::setValue(value);
}

const std::list<std::string>& PromptEntry::getValueOptions() const
{
    return PromptEntryBase::getValueOptions();
}

PromptType PromptEntry::getPromptType() const
{
    return PromptEntryBase::getPromptType();
}

bool PromptEntry::isEnabled() const
{
    return PromptEntryBase::isEnabled();
}

bool PromptEntry::isVisible() const
{
    return PromptEntryBase::isVisible();
}

bool PromptEntry::isReadOnly() const
{
    return PromptEntryBase::isReadOnly();
}

bool PromptEntry::isEntryGroup() const
{
    return PromptEntryBase::isEntryGroup();
}
