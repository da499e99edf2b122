#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "Api/Model/ApiTypes.h"

// One field of a prompt: name, label, kind, value and, for choices, the options.
// Also the value holder of a client preference. Values of the kinds that may
// carry secrets (input, password, hidden, single sign-on) are zero-filled
// whenever they are replaced, cleared or released. The options and the group
// records are shared, unchanged, by the copies of an entry (a prompt is copied on
// its way to the user and back): copying an entry costs the same for a list of
// ten thousand groups as for two.
class PromptEntryBase
{
public:
    // Settings of one tunnel group, kept by the group-selection entry.
    struct GroupAttributes
    {
        // The group authenticates with user credentials; false: the client certificate alone.
        bool m_credentials = true;
        // The group's authentication type is a software-token one.
        bool m_tokenAuthentication = false;
        bool m_usernameEditable = true;
        // The user name the group imposes.
        std::string m_username;
        bool m_secondaryUsernameEditable = true;
        std::string m_secondaryUsername;
        // The group asks for a second set of credentials.
        bool m_secondAuthentication = false;
    };

    // Extra settings of one entry.
    struct SingleAttributes
    {
        // The entry belongs to the second set of credentials.
        bool m_secondAuthEntry = false;
        // Single-sign-on settings of a Prompt_SSO entry, carried unchanged.
        std::string m_ssoLoginURL;
        std::string m_ssoFinalURL;
        std::string m_ssoTokenCookieName;
        std::string m_ssoErrorCookieName;
        int m_ssoTimeout = 0;
        std::string m_ssoUserAgent;
        bool m_ssoExternalBrowser = false;
        std::unordered_set<std::string> m_ssoCookieNames;
        // Set by the application when the token it put in the value is still
        // encoded: the engine has the agent decode it before it is sent.
        bool m_ssoTokenEncoded = false;

        // Copies every field and adds the source's set to its own.
        void deepCopy(const SingleAttributes& other);
    };

    PromptEntryBase(std::string name, std::string label, PromptType type, const std::string& value,
                    std::map<std::string, std::string> options);
    PromptEntryBase(const PromptEntryBase& other);
    PromptEntryBase& operator=(const PromptEntryBase& other);
    virtual ~PromptEntryBase();

    void deepCopy(const PromptEntryBase& other);
    static void copyGroupAttributesMap(const std::map<std::string, GroupAttributes>& from,
                                       std::map<std::string, GroupAttributes>& to);

    const std::string& getPromptName() const;
    const std::string& getPromptLabel() const;
    void setPromptLabel(std::string label);
    PromptType getPromptType() const;

    const std::string& getValue() const;
    // Stores the value when the kind allows it; false (value unchanged) otherwise.
    bool setValue(const std::string& value);
    // The option value that the stored label stands for, or the stored value.
    const std::string& getTrueValue() const;
    // Wipes and empties the value of the kinds that may carry secrets.
    void clearValue();
    const std::list<std::string>& getValueOptions() const;

    bool isEntryGroup() const;
    void setEntryGroup(bool entryGroup);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    bool isVisible() const;
    void setVisible(bool visible);
    // Banners, headers and hidden entries are not edited by the user.
    bool isReadOnly() const;

    // The group's record, or DefaultGroupAttributes when it has none.
    const GroupAttributes& getGroupAttributes(const std::string& group) const;
    void setGroupAttributesMap(const std::map<std::string, GroupAttributes>& groups);
    // Takes the records over instead of copying them.
    void setGroupAttributesMap(std::map<std::string, GroupAttributes>&& groups);
    // Shares the records, which nobody changes any more, instead of copying them.
    void setGroupAttributesMap(std::shared_ptr<const std::map<std::string, GroupAttributes>> groups);
    size_t GetGroupAttributesCount() const;

    const SingleAttributes& getSingleAttributes() const;
    void setSingleAttributes(const SingleAttributes& attributes);

    static const std::string EmptyString;
    static const std::list<std::string> EmptyList;
    static const std::map<std::string, std::string> EmptyLabelValues;
    static const GroupAttributes DefaultGroupAttributes;

private:
    // Whether a value of this kind is wiped on replace, clear and release.
    static bool isWipedType(PromptType type);
    void wipeValue();

    std::string m_name;
    std::string m_label;
    PromptType m_type;
    // The options (label to value), their labels in order and the group records.
    struct Choices
    {
        std::map<std::string, std::string> options;
        std::list<std::string> valueOptions;
        // Null while there are none; shared, unchanged, with the reader that built them.
        std::shared_ptr<const std::map<std::string, GroupAttributes>> groupAttributes;
    };

    // The choices to change: this entry's own, copied first when another entry shares them.
    Choices& ownChoices();

    std::string m_value;
    // Null while the entry has neither options nor group records. Never changed
    // while shared.
    std::shared_ptr<Choices> m_pChoices;
    bool m_entryGroup = false;
    bool m_enabled = true;
    bool m_visible = true;
    SingleAttributes m_singleAttributes;
};
