#pragma once

#include <functional>

#include "Api/Config/PreferenceInfo.h"

class Preference;

// Fills the preference set the application may edit: the effective values of the
// preferences the current profile lets the user control, in the profile's display
// order. It runs under the preference manager's data lock, for the call that made it.
class ApplicationPreferenceSet
{
public:
    // Finds the effective preference inside its store; the pointer is valid while
    // the data lock is held.
    using FindPreference = std::function<long(PreferenceId id, Preference*& preference)>;

    ApplicationPreferenceSet(const PreferenceInfo& profileSet, FindPreference findPreference);

    // Adds to the set, whose type and heading are set, the effective values of the
    // profile's available, user-controllable preferences of the scope (both scopes
    // match either), then orders them as the profile lists them. A look-up failure
    // is returned; PREFERENCEMGR_ERROR_UNEXPECTED when the set refuses an addition
    // or a move.
    [[nodiscard]] long getPreferenceInfo(PreferenceScope scope, PreferenceInfo& preferences) const;

private:
    const PreferenceInfo& m_profileSet;
    FindPreference m_findPreference;
};
