#pragma once

#include "Api/Config/PreferenceInfoBase.h"

// The preference set that the client API and the configuration pass around.
class PreferenceInfo : public PreferenceInfoBase
{
public:
    PreferenceInfo() = default;
    PreferenceInfo(const PreferenceInfo& other) = default;
    PreferenceInfo& operator=(const PreferenceInfo& other) = default;
    ~PreferenceInfo() override = default;
};
