#pragma once

#include <string>

#include "Api/Config/PreferenceBase.h"

// Told by the preference manager after every load of the preferences. A callback
// may also replace the effective value of a preference it declares overridable.
class IPreferenceUpdateCB
{
public:
    virtual void OnLoadPreferencesComplete() = 0;
    virtual bool IsPreferenceOverridable(PreferenceId id) = 0;
    // May change value; sets overridden when it did.
    virtual void OverridePreferenceValue(PreferenceId id, std::string& value, bool& overridden) = 0;
    virtual ~IPreferenceUpdateCB() = default;
};
