/*
 * Holds one set of prompts for the user: the owned entries, the message, and the flags and errors
 * around them. Entries come in as raw pointers, are found again by name or type and are changed in
 * place, so later calls see what was written into them. getMessage picks the text to show from the
 * authentication error, the selected group and the stored message. setTunnelGroup rewrites the
 * credential entries from the selected group's record, after which isEmpty tells whether something
 * is still to be asked. Reset, assignment and destruction delete the entries and so end the life
 * of pointers handed out before.
 */
#include "Api/Model/ConnectPromptInfoBase.h"

#include <memory>
#include <utility>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/i18n/MsgCatalog.h"
#include "StatusCodes.h"

namespace
{
const char* const kMaskedValue = "****";

// Values that are never shown in a text form: passwords, PINs and sign-on tokens.
bool isSecretEntry(const PromptEntry& entry)
{
    // Both the type and the name are tested, so a PIN entry of type Prompt_Input is masked by its
    // name, and a Prompt_Password entry is masked whatever it is called.
    const std::string& name = entry.getPromptName();
    return entry.getPromptType() == Prompt_Password || entry.getPromptType() == Prompt_SSO ||
           name == PromptEntry::Password || name == PromptEntry::SecondaryPassword || name == PromptEntry::Pin ||
           name == PromptEntry::VerifyPin;
}
} // namespace

// The default name must be copied before the argument is moved. That order comes from the header,
// where m_defaultSubmitButtonName is declared ahead of m_submitButtonName; swapping the
// declarations would copy a moved-from string.
ConnectPromptInfoBase::ConnectPromptInfoBase(std::string submitButtonName)
    : m_defaultSubmitButtonName(submitButtonName), m_submitButtonName(std::move(submitButtonName))
{
    MsgCatalog::getMessage("Your client certificate will be used for authentication", m_certificateMessage);
}

ConnectPromptInfoBase::ConnectPromptInfoBase(const ConnectPromptInfoBase& other)
{
    *this = other;
}

ConnectPromptInfoBase& ConnectPromptInfoBase::operator=(const ConnectPromptInfoBase& other)
{
    if (this == &other)
    {
        return *this;
    }
    // Releases the old entries before new ones are added. Reset keeps some fields, so the
    // assignments below cover every other member; a new member must be added there too, or copies
    // will miss it.
    reset();
    for (const PromptEntry* entry : other.m_entries.items())
    {
        if (entry != nullptr)
        {
            m_entries.add(std::make_unique<PromptEntry>(*entry));
        }
    }
    m_pMessage = other.m_pMessage;
    m_certificateMessage = other.m_certificateMessage;
    m_authErrorMessage = other.m_authErrorMessage;
    m_defaultSubmitButtonName = other.m_defaultSubmitButtonName;
    m_submitButtonName = other.m_submitButtonName;
    m_type = other.m_type;
    m_canceled = other.m_canceled;
    m_authError = other.m_authError;
    m_hasEnrollmentCA = other.m_hasEnrollmentCA;
    m_useEnrollmentCA = other.m_useEnrollmentCA;
    m_agentRequest = other.m_agentRequest;
    m_autoSubmit = other.m_autoSubmit;
    m_messageSensitive = other.m_messageSensitive;
    m_requestContext = other.m_requestContext;
    m_responseError = other.m_responseError;
    return *this;
}

ConnectPromptInfoBase::~ConnectPromptInfoBase()
{
    reset();
}

void ConnectPromptInfoBase::deleteEntries()
{
    for (PromptEntry* entry : m_entries.items())
    {
        if (entry != nullptr)
        {
            // Has to run while the entry still exists, so the wiping loop comes before the list
            // deletes its elements.
            entry->clearValue();
        }
    }
    m_entries.clear();
}

void ConnectPromptInfoBase::reset()
{
    deleteEntries();
    m_type = ConnectPromptType_Credentials;
    m_canceled = false;
    // The default survives a reset for this line's sake: a name given by setSubmitButtonName lasts
    // only until the next reset.
    m_submitButtonName = m_defaultSubmitButtonName;
    m_pMessage.reset();
    m_messageSensitive = false;
    m_authErrorMessage.clear();
    m_authError = 0;
    m_hasEnrollmentCA = false;
    m_useEnrollmentCA = false;
    m_agentRequest = false;
}

void ConnectPromptInfoBase::setMessage(const std::string& message)
{
    // Handing the set's own getMessage result back keeps the shared text instead of making another
    // copy. Only the address is compared, so an equal text in another string is stored anew.
    if (m_pMessage != nullptr && &message == &static_cast<const std::string&>(*m_pMessage))
    {
        return;
    }
    // Other sets that share the old text keep it, since only this set's pointer is replaced.
    m_pMessage =
        message.empty() ? nullptr : std::make_shared<const SecureString<std::string>>(message.data(), message.size());
}

const std::string& ConnectPromptInfoBase::getMessage() const
{
    // Both the code and the text are needed. With a code but no text, the method goes on to the
    // group and message choices, so the user is not shown a blank error.
    if (m_authError != 0 && !m_authErrorMessage.empty())
    {
        return m_authErrorMessage;
    }
    const PromptEntry* groupEntry = getPromptEntry(PromptEntry::GroupList);
    // The record is looked up by the entry's current value, so the result can change as soon as
    // another group is selected.
    if (groupEntry != nullptr && !groupEntry->getGroupAttributes(groupEntry->getValue()).m_credentials)
    {
        return m_certificateMessage;
    }
    return m_pMessage != nullptr ? static_cast<const std::string&>(*m_pMessage) : PromptEntryBase::EmptyString;
}

void ConnectPromptInfoBase::addPromptEntry(PromptEntry* entry)
{
    // A null pointer is stored like any other, which is why the loops over the entries test for
    // null.
    m_entries.items().push_back(entry);
}

void ConnectPromptInfoBase::insertPromptEntry(PromptEntry* entry)
{
    m_entries.items().push_front(entry);
}

void ConnectPromptInfoBase::removeMatchingPromptEntry(PromptType type)
{
    // The predicate deletes the entry itself, and remove_if then drops the list node without
    // reading the pointer again. Pointers to a removed entry that callers still hold become
    // invalid.
    m_entries.items().remove_if(
        [type](PromptEntry* entry)
        {
            if (entry == nullptr || entry->getPromptType() != type)
            {
                return false;
            }
            entry->clearValue();
            // Taken out of the owning list here, so released here.
            const std::unique_ptr<PromptEntry> removed(entry);
            return true;
        });
}

void ConnectPromptInfoBase::clearPasswordData()
{
    for (PromptEntry* entry : m_entries.items())
    {
        // Only this type is cleared; the user name and the selected group stay, and the entries
        // themselves remain in the set.
        if (entry != nullptr && entry->getPromptType() == Prompt_Password)
        {
            entry->clearValue();
        }
    }
}

const std::list<PromptEntry*>& ConnectPromptInfoBase::getListPromptEntry() const
{
    return m_entries.items();
}

void ConnectPromptInfoBase::getListPromptNames(std::list<std::string>& names) const
{
    for (const PromptEntry* entry : m_entries.items())
    {
        if (entry != nullptr)
        {
            names.push_back(entry->getPromptName());
        }
    }
}

PromptEntry* ConnectPromptInfoBase::getPromptEntry(const std::string& name) const
{
    // The loop runs to the end so that a later entry replaces an earlier match. With two entries
    // named "pin", the second is returned, whereas getFirstPromptEntryOfType stops at the first
    // match.
    PromptEntry* found = nullptr;
    for (PromptEntry* entry : m_entries.items())
    {
        if (entry != nullptr && entry->getPromptName() == name)
        {
            found = entry;
        }
    }
    return found;
}

PromptEntry* ConnectPromptInfoBase::getFirstPromptEntryOfType(PromptType type) const
{
    for (PromptEntry* entry : m_entries.items())
    {
        if (entry != nullptr && entry->getPromptType() == type)
        {
            return entry;
        }
    }
    return nullptr;
}

size_t ConnectPromptInfoBase::countPromptEntry() const
{
    // Null entries are counted here, though getListPromptNames skips them, so the two can differ.
    return m_entries.items().size();
}

void ConnectPromptInfoBase::setConnectPromptType(ConnectPromptType type)
{
    m_type = type;
}

ConnectPromptType ConnectPromptInfoBase::getConnectPromptType() const
{
    return m_type;
}

void ConnectPromptInfoBase::setCanceled(bool canceled)
{
    m_canceled = canceled;
}

bool ConnectPromptInfoBase::isCanceled() const
{
    return m_canceled;
}

void ConnectPromptInfoBase::setResponseError(UserResponseError error)
{
    m_responseError = error;
}

UserResponseError ConnectPromptInfoBase::getResponseError() const
{
    return m_responseError;
}

void ConnectPromptInfoBase::setAuthenticationError(int error)
{
    m_authError = error;
}

int ConnectPromptInfoBase::getAuthenticationError() const
{
    return m_authError;
}

bool ConnectPromptInfoBase::hasAuthenticationError() const
{
    return m_authError != 0;
}

void ConnectPromptInfoBase::setAuthenticationErrorMessage(const std::string& message)
{
    m_authErrorMessage = message;
}

std::string ConnectPromptInfoBase::getAuthenticationErrorMessage() const
{
    return m_authErrorMessage;
}

void ConnectPromptInfoBase::setSubmitButtonName(const std::string& name)
{
    m_submitButtonName = name;
}

const std::string& ConnectPromptInfoBase::getSubmitButtonName() const
{
    return m_submitButtonName;
}

void ConnectPromptInfoBase::setHasEnrollmentCA(bool hasEnrollmentCA)
{
    m_hasEnrollmentCA = hasEnrollmentCA;
}

bool ConnectPromptInfoBase::hasEnrollmentCA() const
{
    return m_hasEnrollmentCA;
}

void ConnectPromptInfoBase::setUseEnrollmentCA(bool useEnrollmentCA)
{
    m_useEnrollmentCA = useEnrollmentCA;
}

bool ConnectPromptInfoBase::useEnrollmentCA() const
{
    return m_useEnrollmentCA;
}

void ConnectPromptInfoBase::setAgentRequest(bool agentRequest)
{
    m_agentRequest = agentRequest;
}

bool ConnectPromptInfoBase::isAgentRequest() const
{
    return m_agentRequest;
}

void ConnectPromptInfoBase::setAutoSubmit(bool autoSubmit)
{
    m_autoSubmit = autoSubmit;
}

bool ConnectPromptInfoBase::isAutoSubmit() const
{
    return m_autoSubmit;
}

void ConnectPromptInfoBase::setMessageSensitive(bool sensitive)
{
    m_messageSensitive = sensitive;
}

bool ConnectPromptInfoBase::isMessageSensitive() const
{
    return m_messageSensitive;
}

void ConnectPromptInfoBase::setRequestContext(int context)
{
    m_requestContext = context;
}

int ConnectPromptInfoBase::getRequestContext() const
{
    return m_requestContext;
}

bool ConnectPromptInfoBase::setTunnelGroup(const std::string& group)
{
    PromptEntry* groupEntry = getPromptEntry(PromptEntry::GroupList);
    if (groupEntry == nullptr || group.empty())
    {
        return false;
    }
    // Accepts the group's label or its option value. An unknown group leaves the earlier selection
    // and all other entries as they were.
    if (!groupEntry->setValue(group))
    {
        VQC_LOG_RETURN_CODE('E', "PromptEntry::setValue", GLOBAL_ERROR_BAD_PARAMETER, nullptr, nullptr);
        return false;
    }
    // Without its text the old error no longer hides the message in getMessage. The error code
    // stays, so hasAuthenticationError does not change.
    m_authErrorMessage.clear();

    // The group's record is keyed by its label, which the entry now holds even
    // when the group was given by its option value.
    const PromptEntryBase::GroupAttributes& attributes = groupEntry->getGroupAttributes(groupEntry->getValue());
    for (PromptEntry* entry : m_entries.items())
    {
        if (entry == nullptr || (entry->getPromptType() != Prompt_Input && entry->getPromptType() != Prompt_Password))
        {
            continue;
        }
        // A group without credentials locks every input and password entry. A group with
        // credentials but no second authentication locks just those marked as
        // second-authentication entries.
        bool editable = attributes.m_credentials &&
                        (attributes.m_secondAuthentication || !entry->getSingleAttributes().m_secondAuthEntry);
        std::string groupText;
        if (entry->getPromptName() == PromptEntry::Username)
        {
            editable = editable && attributes.m_usernameEditable;
            groupText = attributes.m_username;
        }
        else if (entry->getPromptName() == PromptEntry::SecondaryUsername)
        {
            editable = editable && attributes.m_secondaryUsernameEditable;
            groupText = attributes.m_secondaryUsername;
        }
        // Text is kept only if the entry was open to the user and stays so. For example, if one
        // group fixed the user name to "guest" and the next leaves it editable with no preset, the
        // entry was disabled until now, so "guest" is replaced by the empty text. Enabled must
        // therefore be read here, before it is updated below.
        if (!(entry->isEnabled() && editable))
        {
            entry->setValue(groupText);
        }
        entry->setEnabled(editable);
        // A locked entry with a preset text stays in view, while a locked entry with nothing in it
        // is hidden. This reads the value, so it must follow the setValue call.
        entry->setVisible(editable || !entry->getValue().empty());
    }
    return true;
}

bool ConnectPromptInfoBase::isEmpty() const
{
    for (const PromptEntry* entry : m_entries.items())
    {
        if (entry == nullptr || !entry->isEnabled() || !entry->isVisible())
        {
            continue;
        }
        const PromptType type = entry->getPromptType();
        // Check boxes, banners, headers and hidden entries do not count as something to fill in.
        // An entry that already holds a value does count, since the value is not looked at.
        if (type == Prompt_Input || type == Prompt_Password || type == Prompt_Combo || type == Prompt_SSO)
        {
            return false;
        }
    }
    return true;
}

bool ConnectPromptInfoBase::valid() const
{
    // A credentials set is valid even with no content. For example, a Prompt set of type
    // ConnectPromptType_Eap needs a message, an entry or an enrollment CA.
    return !(getMessage().empty() && m_entries.items().empty() && !m_hasEnrollmentCA &&
             m_type != ConnectPromptType_Credentials);
}

std::string ConnectPromptInfoBase::toString() const
{
    std::list<std::string> names;
    getListPromptNames(names);
    std::string text;
    for (const std::string& name : names)
    {
        // Cannot be null, because each name was just taken from an entry of this set.
        const PromptEntry* entry = getPromptEntry(name);
        const bool secret = isSecretEntry(*entry);
        if (!text.empty())
        {
            text += "\n";
        }
        text += "label: " + entry->getPromptLabel();
        text += "\tvalue: " + (secret ? std::string(kMaskedValue) : entry->getValue());
        text += "\ttrue value: " + (secret ? std::string(kMaskedValue) : entry->getTrueValue());
    }
    return text;
}
