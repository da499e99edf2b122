/*
 * Declares the forwarding layer over PromptEntryBase together with the names of the well-known
 * entries.
 */
#pragma once

#include <list>
#include <map>
#include <string>

#include "Api/Model/PromptEntryBase.h"

// The public face of a prompt field, as applications use it.
class PromptEntry : public PromptEntryBase
{
public:
    PromptEntry(std::string name, std::string label, PromptType type, const std::string& value,
                std::map<std::string, std::string> options);
    // Copying goes through the base class, which wipes an old secret before it takes the new
    // value; a member added here would be copied by the default rules alone.
    PromptEntry(const PromptEntry& other) = default;
    PromptEntry& operator=(const PromptEntry& other) = default;
    ~PromptEntry() override = default;

    const std::string& getPromptName() const;
    const std::string& getPromptLabel() const;
    const std::string& getValue() const;
    // For a combo, either a label or its option value is accepted, and getValue then returns the
    // label.
    bool setValue(const std::string& value);
    const std::list<std::string>& getValueOptions() const;
    PromptType getPromptType() const;
    bool isEnabled() const;
    bool isVisible() const;
    bool isReadOnly() const;
    bool isEntryGroup() const;

    // Names of the well-known entries.
    static const std::string Username;
    static const std::string Password;
    static const std::string SecondaryUsername;
    static const std::string SecondaryPassword;
    // The entry of this name holds the group choice that ConnectPromptInfoBase::setTunnelGroup
    // changes and getMessage reads.
    static const std::string GroupList;
    static const std::string Banner;
    static const std::string Pin;
    static const std::string VerifyPin;
    static const std::string NetAccess;
};
