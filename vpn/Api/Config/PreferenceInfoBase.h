#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Api/Config/PreferenceBase.h"

class PreferenceInfo;

// A set of preferences kept as a tree: the top-level preferences in a display
// order, each child linked under its parent. The set owns every preference it
// holds. No lock: the owner of a set serializes access to it.
class PreferenceInfoBase
{
public:
    PreferenceInfoBase();
    // An empty set that then deep-copies other.
    PreferenceInfoBase(const PreferenceInfoBase& other);
    PreferenceInfoBase& operator=(const PreferenceInfoBase& other);
    virtual ~PreferenceInfoBase();

    // The number of preferences, top-level and children.
    unsigned countPreferences() const;
    // preference is cleared first; false (logged where it points to a fault) when
    // the id is not valid or not in the set.
    bool getPreference(const PreferenceId& id, Preference*& preference) const;
    // The top-level preferences in display order.
    const std::vector<Preference*>& getListPreferences() const { return m_displayList; }
    std::string getPreferenceHeading() const { return m_heading; }
    // The heading becomes the catalogue translation of text.
    void setPreferenceHeading(const std::string& text);
    PreferenceScope getPreferencesType() const { return m_type; }
    void setPreferencesType(PreferenceScope type) { m_type = type; }

    // Takes ownership on success. Refused (false, logged, still the caller's) when
    // the id is not valid, already in the set, or a child's parent is missing.
    bool addPreference(Preference* preference);
    // Builds a preference from the catalogue by name, sets the value (keeping the
    // default when the value is refused) and adds it. A non-empty parentName must
    // name the catalogue parent. The attribute map is not consulted.
    bool addNewPreference(const std::string& name, const std::string& value,
                          std::map<std::string, std::string>& attributes, const std::string& parentName);
    // A top-level preference moves to position (below the display list's length);
    // for a child, position receives its top-level ancestor's position and nothing moves.
    bool movePreference(Preference* preference, unsigned& position);
    // Removes and deletes a preference with all its descendants.
    bool removeAndDeletePreference(const PreferenceId& id, bool parentIsBeingRemoved);
    // Empties the set without deleting the preferences; they go back to the caller.
    void removeAllPreferences();
    // Every preference in ascending id order.
    std::vector<Preference*> getAllPreferences() const;
    // Each preference with its nesting level, every preference before its
    // descendants and the top-level ones in display order; the children of one
    // preference come last-linked first.
    void getAllPreferencesSorted(std::list<std::pair<Preference*, unsigned>>& sorted) const;
    // Replaces the contents by copies of other's preferences, keeping the display
    // order and the order of every children list.
    PreferenceInfoBase& deepCopy(const PreferenceInfoBase& other);
    // Each top-level preference in display order as "name:value ".
    std::string getString() const;

    // Every preference valid on this platform with its catalogue default; null
    // when a preference cannot be built. The caller owns the result.
    static PreferenceInfo* createDefaultPreferenceInfo();

    // Passed to addNewPreference when no parent name is given.
    static const std::string EmptyString;

private:
    // addPreference for a preference the caller holds: the set takes it over when
    // it is added, else the caller keeps it.
    bool adopt(std::unique_ptr<Preference>& preference);
    void deleteAll();
    void addCopyOf(const Preference* source);

    std::vector<Preference*> m_displayList;
    std::map<PreferenceId, unsigned> m_positions;
    // The one owner of the set's preferences; the display list and the children
    // lists only point at them.
    std::map<PreferenceId, std::unique_ptr<Preference>> m_preferences;
    PreferenceScope m_type = PreferenceScopeUser;
    std::string m_heading;
};
