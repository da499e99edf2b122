#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "Api/Config/PreferenceCatalogue.h"

class Preference;
class PromptEntry;

// One client preference: its id, its value (held in a prompt entry with the
// translated label and the choices of its control), the file a user change goes
// to, the four attribute flags and the children linked under it.
// Only preferences of valid catalogue rows (PreferenceCatalogue) ever become
// objects.
class PreferenceBase
{
public:
    // Translates the label, takes the name and scope from the id's catalogue row and
    // makes the value holder; all flags false, no children.
    PreferenceBase(PreferenceId id, const std::string& label, PromptType type, const std::string& value,
                   const std::map<std::string, std::string>* options);
    virtual ~PreferenceBase();
    PreferenceBase(const PreferenceBase&) = delete;
    PreferenceBase& operator=(const PreferenceBase&) = delete;

    // False when the value holder refuses the value (which then stays).
    bool setPreferenceValue(const std::string& value);
    // The true value: the option value of a stored option label, else the stored text.
    const std::string& getPreferenceValue() const;
    const PreferenceId& getPreferenceId() const { return m_id; }
    PreferenceScope getPreferenceScope() const { return m_scope; }
    const std::list<Preference*>& getChildren() const { return m_children; }
    // Still owned by the preference.
    PromptEntry* getPromptEntry() const { return m_pPromptEntry.get(); }

    // An index above 3 changes nothing and is logged.
    void setPreferenceAttribute(const PreferenceAttribute& attribute, bool value);
    // False, logged, for an index above 3.
    bool getPreferenceAttribute(const PreferenceAttribute& attribute) const;

    // The children are linked, not owned; no duplicate check.
    void addChildPreference(Preference* child);
    // Removes every occurrence.
    void removeChildPreference(Preference* child);

    // Takes the other's id, a copy of its value holder, scope and flags; empties the
    // children list; children are not copied.
    PreferenceBase& deepCopy(const PreferenceBase& other);

    // A new preference from its catalogue row (translated label and options, the
    // row's default and flags); null for an id above 62 or not valid here.
    static Preference* createPreferenceFromId(PreferenceId id);

    // Catalogue look-ups (PreferenceCatalogue).
    static bool isPreferenceDefined(PreferenceId id);
    static bool isValidPreference(PreferenceId id);
    static std::string getPreferenceNameFromId(PreferenceId id);
    static PreferenceId getPreferenceIdFromName(const std::string& name);
    static std::string getAttributeNameFromId(PreferenceAttribute attribute);
    static PreferenceAttribute getAttributeIdFromName(const std::string& name);
    static PreferenceScope getPreferenceScopeFromId(PreferenceId id);
    static PreferenceId getParentId(PreferenceId id);
    static bool isParentPreference(PreferenceId id);

    // The value words that preference values are compared against.
    static const std::string PreferenceEnabled;
    static const std::string PreferenceDisabled;
    static const std::string DisconnectOnSuspend;
    static const std::string ReconnectAfterResume;
    static const std::string AllStores;
    static const std::string MachineStore;
    static const std::string UserStore;
    static const std::string SystemStore;
    static const std::string LoginStore;
    static const std::string UserFirefoxNSS;
    static const std::string UserPEMFile;
    static const std::string Automatic;
    static const std::string SoftwareToken;
    static const std::string HardwareToken;
    static const std::string SingleLogon;
    static const std::string SingleLocalLogon;
    static const std::string SingleLogonNoRemote;
    static const std::string LocalUsersOnly;
    static const std::string AllowRemoteUsers;
    static const std::string ProxyNative;
    static const std::string ProxyIgnoreProxy;
    static const std::string ProxyOverride;
    static const std::string PPPExclusionAutomatic;
    static const std::string PPPExclusionDisable;
    static const std::string PPPExclusionOverride;
    static const std::string Connect;
    static const std::string Pause;
    static const std::string Disconnect;
    static const std::string DoNothing;
    static const std::string SameUserOnly;
    static const std::string AnyUser;
    static const std::string PasswordComplexityAlpha;
    static const std::string PasswordComplexityPin;
    static const std::string PasswordComplexityStrong;
    static const std::string Open;
    static const std::string Closed;
    static const std::string IPv4;
    static const std::string IPv6;
    static const std::string IPv4_IPv6;
    static const std::string IPv6_IPv4;

    // The catalogue's row type and table, under the names preferences use.
    static constexpr unsigned MaxOptions = PreferenceCatalogue::MaxOptions;
    static constexpr std::uint32_t PlatformMask = PreferenceCatalogue::PlatformMask;
    using PreferenceDefinition = PreferenceCatalogue::PreferenceDefinition;
    static constexpr const PreferenceDefinition (&sm_defaultPreferences)[UnknownPreference + 1] =
        PreferenceCatalogue::sm_defaultPreferences;
    static constexpr const char* const (&sm_attributeStrs)[4] = PreferenceCatalogue::sm_attributeStrs;

private:
    PreferenceId m_id;
    std::unique_ptr<PromptEntry> m_pPromptEntry;
    PreferenceScope m_scope;
    bool m_attributes[4];
    std::list<Preference*> m_children;
};
