/*
 * Builds preferences from the rows of the catalogue table and keeps their values, flags and child
 * links. A value goes in and out through the prompt entry that each object owns, so no second copy
 * of it is kept here. createPreferenceFromId leads from an id to a finished object: it translates
 * the option labels, runs the constructor, then sets the row's flags, which the constructor leaves
 * false. Children are plain pointers, so a child must not be deleted while a parent in use still
 * links it. The static look-ups at the end hold no state and forward to PreferenceCatalogue.
 */
#include "Api/Config/PreferenceBase.h"

#include <algorithm>

#include "Api/Config/Preference.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/i18n/MsgCatalog.h"
#include "StatusCodes.h"

namespace
{

// A null or empty key never reaches the catalog and gives an empty string; for any other key the
// result is whatever getMessage leaves in out, which starts empty.
std::string translate(const char* key)
{
    std::string out;
    if (key != nullptr && *key != '\0')
    {
        MsgCatalog::getMessage(key, out);
    }
    return out;
}

} // namespace

// A static initialiser in another source file cannot count on these strings being ready, as the
// order of initialisation between source files is not fixed.
const std::string PreferenceBase::PreferenceEnabled = "true";
const std::string PreferenceBase::PreferenceDisabled = "false";
const std::string PreferenceBase::DisconnectOnSuspend = "DisconnectOnSuspend";
const std::string PreferenceBase::ReconnectAfterResume = "ReconnectAfterResume";
const std::string PreferenceBase::AllStores = "All";
const std::string PreferenceBase::MachineStore = "Machine";
const std::string PreferenceBase::UserStore = "User";
const std::string PreferenceBase::SystemStore = "System";
const std::string PreferenceBase::LoginStore = "Login";
const std::string PreferenceBase::UserFirefoxNSS = "UserFirefoxNSS";
const std::string PreferenceBase::UserPEMFile = "UserPEMFile";
const std::string PreferenceBase::Automatic = "Automatic";
const std::string PreferenceBase::SoftwareToken = "SoftwareToken";
const std::string PreferenceBase::HardwareToken = "HardwareToken";
const std::string PreferenceBase::SingleLogon = "SingleLogon";
const std::string PreferenceBase::SingleLocalLogon = "SingleLocalLogon";
const std::string PreferenceBase::SingleLogonNoRemote = "SingleLogonNoRemote";
const std::string PreferenceBase::LocalUsersOnly = "LocalUsersOnly";
const std::string PreferenceBase::AllowRemoteUsers = "AllowRemoteUsers";
const std::string PreferenceBase::ProxyNative = "Native";
const std::string PreferenceBase::ProxyIgnoreProxy = "IgnoreProxy";
const std::string PreferenceBase::ProxyOverride = "Override";
// Same text as Automatic above, just as PPPExclusionOverride repeats ProxyOverride, so a word has
// a meaning only together with the id of its preference.
const std::string PreferenceBase::PPPExclusionAutomatic = "Automatic";
const std::string PreferenceBase::PPPExclusionDisable = "Disable";
const std::string PreferenceBase::PPPExclusionOverride = "Override";
const std::string PreferenceBase::Connect = "Connect";
const std::string PreferenceBase::Pause = "Pause";
const std::string PreferenceBase::Disconnect = "Disconnect";
const std::string PreferenceBase::DoNothing = "DoNothing";
const std::string PreferenceBase::SameUserOnly = "SameUserOnly";
const std::string PreferenceBase::AnyUser = "AnyUser";
const std::string PreferenceBase::PasswordComplexityAlpha = "alpha";
const std::string PreferenceBase::PasswordComplexityPin = "pin";
const std::string PreferenceBase::PasswordComplexityStrong = "strong";
const std::string PreferenceBase::Open = "Open";
const std::string PreferenceBase::Closed = "Closed";
const std::string PreferenceBase::IPv4 = "IPv4";
const std::string PreferenceBase::IPv6 = "IPv6";
// The pair is one value, with a comma and no space, and its order counts: "IPv4,IPv6" and
// "IPv6,IPv4" compare as different.
const std::string PreferenceBase::IPv4_IPv6 = "IPv4,IPv6";
const std::string PreferenceBase::IPv6_IPv4 = "IPv6,IPv4";

PreferenceBase::PreferenceBase(PreferenceId id, const std::string& label, PromptType type, const std::string& value,
                               const std::map<std::string, std::string>* options)
    : m_id(id), m_scope(PreferenceScopeBoth), m_attributes{false, false, false, false}
{
    std::string name;
    // The table has UnknownPreference + 1 rows, so index 63 is still inside it; an id such as 70
    // is not looked up and leaves the name empty.
    if (id <= UnknownPreference && sm_defaultPreferences[id].name != nullptr)
    {
        name = sm_defaultPreferences[id].name;
    }
    m_pPromptEntry = std::make_unique<PromptEntry>(name, translate(label.c_str()), type, value,
                                                   options != nullptr ? *options : PromptEntryBase::EmptyLabelValues);
    // A combo value given as an option value is stored as its label; any other value stays as passed.
    m_pPromptEntry->setValue(value);
    // An id past the table, such as 70, takes the scope of row 63, while m_id keeps the id as
    // passed. This replaces the PreferenceScopeBoth of the initialiser list.
    m_scope = sm_defaultPreferences[id <= UnknownPreference ? id : UnknownPreference].scope;
}

// Defined here because the header only forward-declares PromptEntry, and unique_ptr needs the
// complete type to delete it. Linked children are not deleted.
PreferenceBase::~PreferenceBase() = default;

bool PreferenceBase::setPreferenceValue(const std::string& value)
{
    return m_pPromptEntry->setValue(value);
}

const std::string& PreferenceBase::getPreferenceValue() const
{
    return m_pPromptEntry->getTrueValue();
}

void PreferenceBase::setPreferenceAttribute(const PreferenceAttribute& attribute, bool value)
{
    // UnknownAttribute is 4, the first index past the array of four flags, so the test has to stay
    // ahead of the access.
    if (attribute >= UnknownAttribute)
    {
        VQC_LOG_RETURN_CODE('E', "setPreferenceAttribute", GLOBAL_ERROR_UNEXPECTED, nullptr, "attribute %u",
                            static_cast<unsigned>(attribute));
        return;
    }
    m_attributes[attribute] = value;
}

bool PreferenceBase::getPreferenceAttribute(const PreferenceAttribute& attribute) const
{
    if (attribute >= UnknownAttribute)
    {
        VQC_LOG_RETURN_CODE('E', "getPreferenceAttribute", GLOBAL_ERROR_UNEXPECTED, nullptr, "attribute %u",
                            static_cast<unsigned>(attribute));
        // Only the log tells this false from that of a flag that is off.
        return false;
    }
    return m_attributes[attribute];
}

void PreferenceBase::addChildPreference(Preference* child)
{
    m_children.push_back(child);
}

void PreferenceBase::removeChildPreference(Preference* child)
{
    m_children.remove(child);
}

PreferenceBase& PreferenceBase::deepCopy(const PreferenceBase& other)
{
    // Without this test, copying an object onto itself would empty its own children list.
    if (&other == this)
    {
        return *this;
    }
    m_children.clear();
    m_id = other.m_id;
    // Replaces the entry object itself, so a pointer got earlier from getPromptEntry dangles after
    // this line.
    m_pPromptEntry = std::make_unique<PromptEntry>(*other.m_pPromptEntry);
    m_scope = other.m_scope;
    std::copy(std::begin(other.m_attributes), std::end(other.m_attributes), std::begin(m_attributes));
    return *this;
}

Preference* PreferenceBase::createPreferenceFromId(PreferenceId id)
{
    // UnknownPreference has a row that the constructor can read, but no object is made from it
    // here. The range test comes first, so an id past the table reaches neither the look-up nor
    // the row access.
    if (id >= UnknownPreference || !isValidPreference(id))
    {
        return nullptr;
    }
    const PreferenceDefinition& definition = sm_defaultPreferences[id];
    std::map<std::string, std::string> options;
    for (unsigned index = 0; index < definition.optionCount && index < MaxOptions; ++index)
    {
        // The key is the translated label, so two options whose labels translate to the same text
        // become one entry with the later value.
        options[translate(definition.optionLabels[index])] = definition.optionValues[index];
    }
    // The caller owns the new object. No parent is passed even when the row names one, so linking
    // it is left to the caller.
    auto* preference = new Preference(id, definition.label, definition.type,
                                      definition.defaultValue != nullptr ? definition.defaultValue : "",
                                      definition.optionCount > 0 ? &options : nullptr, nullptr);
    for (unsigned index = 0; index < UnknownAttribute; ++index)
    {
        preference->setPreferenceAttribute(static_cast<PreferenceAttribute>(index), definition.attributes[index]);
    }
    return preference;
}

bool PreferenceBase::isPreferenceDefined(PreferenceId id)
{
    return PreferenceCatalogue::isPreferenceDefined(id);
}

bool PreferenceBase::isValidPreference(PreferenceId id)
{
    return PreferenceCatalogue::isValidPreference(id);
}

std::string PreferenceBase::getPreferenceNameFromId(PreferenceId id)
{
    return PreferenceCatalogue::getPreferenceNameFromId(id);
}

PreferenceId PreferenceBase::getPreferenceIdFromName(const std::string& name)
{
    return PreferenceCatalogue::getPreferenceIdFromName(name);
}

std::string PreferenceBase::getAttributeNameFromId(PreferenceAttribute attribute)
{
    return PreferenceCatalogue::getAttributeNameFromId(attribute);
}

PreferenceAttribute PreferenceBase::getAttributeIdFromName(const std::string& name)
{
    return PreferenceCatalogue::getAttributeIdFromName(name);
}

PreferenceScope PreferenceBase::getPreferenceScopeFromId(PreferenceId id)
{
    return PreferenceCatalogue::getPreferenceScopeFromId(id);
}

PreferenceId PreferenceBase::getParentId(PreferenceId id)
{
    return PreferenceCatalogue::getParentId(id);
}

bool PreferenceBase::isParentPreference(PreferenceId id)
{
    return PreferenceCatalogue::isParentPreference(id);
}
