#pragma once

#include "Api/Config/ProfileMonitorAction.h"

// Told by the profile manager when profiles load or are about to be changed by the
// client itself. Held weakly; never owned by the manager.
class IProfilesCB
{
public:
    // Asked before the manager deletes profile files; the answer is the action of the following load.
    virtual PROFILE_MONITOR_ACTION PrepForInBandProfileFileChanges(bool inBand) = 0;
    // Told at the start of every load.
    virtual void OnLoadingProfiles(PROFILE_MONITOR_ACTION action) = 0;
    virtual ~IProfilesCB() = default;
};
