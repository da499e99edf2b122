#pragma once

#include <memory>
#include <string>

class IConnectMgrHost;
class ProfileMgr;
class UserPreferences;

// The preference files and profiles an attempt reads, from the preference
// manager: a failure to reach them is logged and shown ("Unable to proceed.
// Unexpected error occurred."), and the callers go on without them.
class PreferenceAccess
{
public:
    explicit PreferenceAccess(IConnectMgrHost& host);
    PreferenceAccess(const PreferenceAccess&) = delete;
    PreferenceAccess& operator=(const PreferenceAccess&) = delete;

    // The user's preference file, the profiles and the global preference file;
    // null (after an error notice) without a preference manager.
    std::shared_ptr<UserPreferences> getUserPreferences();
    std::shared_ptr<ProfileMgr> getProfileMgr();
    std::shared_ptr<UserPreferences> getGlobalPreferences();
    // The profile in use; empty (logged) without a preference manager.
    std::string getActiveProfile();
    // Drops the user preference changes not yet written; nothing without preferences.
    void clearPendingUserPreferences();
    // The address of a profile host name, or host itself when it names no entry
    // (or there are no profiles).
    std::string hostAddressOf(const std::string& host);

private:
    IConnectMgrHost& m_host;
};
