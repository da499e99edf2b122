/*
 * Stores one prompt field and guards two things: secrets are wiped before their memory is reused
 * or released, and choice data is shared between copies until one of them changes it. The field's
 * type decides what setValue accepts and whether the value is wiped. For a combo or check box the
 * value is a label, and getTrueValue translates it through the options. Group records hang on the
 * same shared choices and are looked up by label. Methods that change the choices go through
 * ownChoices first, so other copies do not see the change.
 */
#include "Api/Model/PromptEntryBase.h"

#include <utility>

#include "Common/Foundation/Utility/SecureString.h"

// These are returned by reference when an entry has no data of its own, so they must outlive the
// callers' use of them.
const std::string PromptEntryBase::EmptyString;
const std::list<std::string> PromptEntryBase::EmptyList;
const std::map<std::string, std::string> PromptEntryBase::EmptyLabelValues;
const PromptEntryBase::GroupAttributes PromptEntryBase::DefaultGroupAttributes;

void PromptEntryBase::SingleAttributes::deepCopy(const SingleAttributes& other)
{
    if (this == &other)
    {
        return;
    }
    m_secondAuthEntry = other.m_secondAuthEntry;
    m_ssoLoginURL = other.m_ssoLoginURL;
    m_ssoFinalURL = other.m_ssoFinalURL;
    m_ssoTokenCookieName = other.m_ssoTokenCookieName;
    m_ssoErrorCookieName = other.m_ssoErrorCookieName;
    m_ssoTimeout = other.m_ssoTimeout;
    m_ssoUserAgent = other.m_ssoUserAgent;
    m_ssoExternalBrowser = other.m_ssoExternalBrowser;
    // Insert adds to the names already held and does not remove old ones.
    m_ssoCookieNames.insert(other.m_ssoCookieNames.begin(), other.m_ssoCookieNames.end());
    m_ssoTokenEncoded = other.m_ssoTokenEncoded;
}

PromptEntryBase::PromptEntryBase(std::string name, std::string label, PromptType type, const std::string& value,
                                 std::map<std::string, std::string> options)
    : m_name(std::move(name)), m_label(std::move(label)), m_type(type), m_value(value)
{
    // A check box gets this fixed pair whatever options were passed. Other types except a combo
    // drop their options, and a combo without options gets no choices, so setValue refuses every
    // value for it.
    if (type == Prompt_CheckBox)
    {
        options = {{"false", "false"}, {"true", "true"}};
    }
    else if (type != Prompt_Combo || options.empty())
    {
        return;
    }
    m_pChoices = std::make_shared<Choices>();
    m_pChoices->options = std::move(options);
    for (const auto& option : m_pChoices->options)
    {
        // The order is that of the map, sorted by label, not the order in which the options were
        // given.
        m_pChoices->valueOptions.push_back(option.first);
    }
}

// The type needs a value before deepCopy runs, because wiping the old value reads it.
PromptEntryBase::PromptEntryBase(const PromptEntryBase& other) : m_type(Prompt_Input)
{
    deepCopy(other);
}

PromptEntryBase& PromptEntryBase::operator=(const PromptEntryBase& other)
{
    deepCopy(other);
    return *this;
}

PromptEntryBase::~PromptEntryBase()
{
    wipeValue();
}

void PromptEntryBase::deepCopy(const PromptEntryBase& other)
{
    // Without this test a self-assignment would wipe the value and then copy the wiped text.
    if (this == &other)
    {
        return;
    }
    // The old value is wiped when either the old or the new kind may hold a
    // secret, so a secret is never left behind in released memory.
    if (isWipedType(other.m_type))
    {
        SecureString<std::string>::Reset(m_value);
    }
    else
    {
        // This tests m_type, which still holds the old kind, so it must stay ahead of the
        // assignment of the new type.
        wipeValue();
    }
    m_name = other.m_name;
    m_label = other.m_label;
    m_type = other.m_type;
    m_value = other.m_value;
    // Only the pointer is copied, so copies of a field with many groups stay cheap; ownChoices
    // separates them on the first change.
    m_pChoices = other.m_pChoices;
    m_entryGroup = other.m_entryGroup;
    m_enabled = other.m_enabled;
    m_visible = other.m_visible;
    // A fresh object is needed because SingleAttributes::deepCopy adds cookie names to those
    // already present, and the old names would remain.
    m_singleAttributes = SingleAttributes();
    m_singleAttributes.deepCopy(other.m_singleAttributes);
}

void PromptEntryBase::copyGroupAttributesMap(const std::map<std::string, GroupAttributes>& from,
                                             std::map<std::string, GroupAttributes>& to)
{
    // If both were the same map, the clear below would empty the source.
    if (&from == &to)
    {
        return;
    }
    to.clear();
    for (const auto& [group, attributes] : from)
    {
        to.emplace(group, attributes);
    }
}

const std::string& PromptEntryBase::getPromptName() const
{
    return m_name;
}

const std::string& PromptEntryBase::getPromptLabel() const
{
    return m_label;
}

void PromptEntryBase::setPromptLabel(std::string label)
{
    m_label = std::move(label);
}

PromptType PromptEntryBase::getPromptType() const
{
    return m_type;
}

const std::string& PromptEntryBase::getValue() const
{
    return m_value;
}

bool PromptEntryBase::setValue(const std::string& value)
{
    if (isWipedType(m_type))
    {
        // setValue(getValue()) passes the member itself; wiping it first would destroy the text
        // about to be stored.
        if (&value != &m_value)
        {
            SecureString<std::string>::Reset(m_value);
            m_value = value;
        }
        return true;
    }
    // Kinds such as a banner or header get their text at construction or by copying, and refuse a
    // change here.
    if (m_type != Prompt_Combo && m_type != Prompt_CheckBox)
    {
        return false;
    }
    if (m_pChoices == nullptr)
    {
        return false;
    }
    // Labels win over option values. With the options "Staff" to "g1" and "g1" to "g2", the input
    // "g1" selects the label "g1", not "Staff".
    if (m_pChoices->options.count(value) != 0)
    {
        m_value = value;
        return true;
    }
    // The first label in map order wins when values repeat: with "A" and "B" both mapped to "x",
    // the input "x" selects "A".
    for (const auto& [label, optionValue] : m_pChoices->options)
    {
        if (optionValue == value)
        {
            m_value = label;
            return true;
        }
    }
    return false;
}

const std::string& PromptEntryBase::getTrueValue() const
{
    if (m_pChoices == nullptr)
    {
        return m_value;
    }
    const auto option = m_pChoices->options.find(m_value);
    // With "Staff" mapped to "g1", the value "Staff" gives "g1". A value that is no label, which
    // the constructor does not prevent, is returned unchanged.
    return option != m_pChoices->options.end() ? option->second : m_value;
}

void PromptEntryBase::clearValue()
{
    // Has an effect only on the types named in isWipedType, so a combo or check box keeps its
    // selection.
    wipeValue();
}

const std::list<std::string>& PromptEntryBase::getValueOptions() const
{
    return m_pChoices != nullptr ? m_pChoices->valueOptions : EmptyList;
}

bool PromptEntryBase::isEntryGroup() const
{
    return m_entryGroup;
}

void PromptEntryBase::setEntryGroup(bool entryGroup)
{
    m_entryGroup = entryGroup;
}

bool PromptEntryBase::isEnabled() const
{
    return m_enabled;
}

void PromptEntryBase::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

bool PromptEntryBase::isVisible() const
{
    return m_visible;
}

void PromptEntryBase::setVisible(bool visible)
{
    m_visible = visible;
}

bool PromptEntryBase::isReadOnly() const
{
    // Depends on the type alone: an input that was disabled by setEnabled is still not read-only
    // in this sense.
    return m_type == Prompt_Banner || m_type == Prompt_Header || m_type == Prompt_Hidden;
}

const PromptEntryBase::GroupAttributes& PromptEntryBase::getGroupAttributes(const std::string& group) const
{
    // A missing map and an unknown label both give the default record, so callers need no null
    // test. The reference points into the shared map and must not be kept once the map may be
    // replaced.
    if (m_pChoices == nullptr || m_pChoices->groupAttributes == nullptr)
    {
        return DefaultGroupAttributes;
    }
    const auto found = m_pChoices->groupAttributes->find(group);
    return found != m_pChoices->groupAttributes->end() ? found->second : DefaultGroupAttributes;
}

void PromptEntryBase::setGroupAttributesMap(const std::map<std::string, GroupAttributes>& groups)
{
    auto copy = std::make_shared<std::map<std::string, GroupAttributes>>();
    // The copy is finished before the old map is let go, so the argument may even be this entry's
    // own map.
    copyGroupAttributesMap(groups, *copy);
    ownChoices().groupAttributes = std::move(copy);
}

void PromptEntryBase::setGroupAttributesMap(std::map<std::string, GroupAttributes>&& groups)
{
    ownChoices().groupAttributes = std::make_shared<const std::map<std::string, GroupAttributes>>(std::move(groups));
}

void PromptEntryBase::setGroupAttributesMap(std::shared_ptr<const std::map<std::string, GroupAttributes>> groups)
{
    // Shares the caller's map without copying it, so several entries can use one. A null pointer
    // is allowed and means no group records.
    ownChoices().groupAttributes = std::move(groups);
}

size_t PromptEntryBase::GetGroupAttributesCount() const
{
    return m_pChoices != nullptr && m_pChoices->groupAttributes != nullptr ? m_pChoices->groupAttributes->size() : 0;
}

const PromptEntryBase::SingleAttributes& PromptEntryBase::getSingleAttributes() const
{
    return m_singleAttributes;
}

void PromptEntryBase::setSingleAttributes(const SingleAttributes& attributes)
{
    m_singleAttributes.deepCopy(attributes);
}

PromptEntryBase::Choices& PromptEntryBase::ownChoices()
{
    if (m_pChoices == nullptr)
    {
        m_pChoices = std::make_shared<Choices>();
    }
    else if (m_pChoices.use_count() > 1)
    {
        // Another copy still uses these choices, so this entry takes its own before a change.
        // After B is copied from A the count is 2; setting groups on B gives B new choices and
        // leaves A as it was.
        m_pChoices = std::make_shared<Choices>(*m_pChoices);
    }
    return *m_pChoices;
}

bool PromptEntryBase::isWipedType(PromptType type)
{
    // This list has two effects: it selects the values to wipe, and it makes setValue accept free
    // text for the type. A type added here gets both.
    return type == Prompt_Input || type == Prompt_Password || type == Prompt_Hidden || type == Prompt_SSO;
}

void PromptEntryBase::wipeValue()
{
    if (isWipedType(m_type))
    {
        SecureString<std::string>::Reset(m_value);
    }
}
