/*
 * Creates the storage paths and then the preference manager for the HTTP test driver, and releases
 * them in the reverse order. A release clears its pointer, so a second one does nothing.
 */
#include "DriverPreferences.h"

#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Utility/CStoragePath.h"

namespace
{
PreferenceMgr* sm_preferences = nullptr;
CStoragePath* sm_paths = nullptr;
} // namespace

bool CreateDriverPreferences()
{
    // The preference manager is not attempted when the paths fail.
    return CStoragePath::CreateSingletonInstance(sm_paths) == 0 &&
           PreferenceMgr::createSingletonInstance(sm_preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}) == 0;
}

void ReleaseDriverPreferences()
{
    if (sm_preferences != nullptr)
    {
        sm_preferences->releaseInstance();
        sm_preferences = nullptr;
    }
    if (sm_paths != nullptr)
    {
        sm_paths->releaseInstance();
        sm_paths = nullptr;
    }
}
