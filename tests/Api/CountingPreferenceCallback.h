#pragma once

#include "Api/Config/IPreferenceUpdateCB.h"

// A preference callback that counts completed loads and overrides nothing.
class CountingCallback : public IPreferenceUpdateCB
{
public:
    void OnLoadPreferencesComplete() override { ++loads; }
    bool IsPreferenceOverridable(PreferenceId) override { return false; }
    void OverridePreferenceValue(PreferenceId, std::string&, bool& overridden) override { overridden = false; }
    int loads = 0;
};
