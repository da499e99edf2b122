/*
 * Fetches preference files and profiles and turns a failure into null or an empty string, so
 * callers test the result and not a status code. Each getter obtains the preference manager anew
 * through its own CInstanceSmartPtr, and no result is kept between calls. The three getters that
 * return a pointer also show the user an error notice, while the active profile's failure is only
 * logged and a failed clearing of pending changes passes silently.
 */
#include "Api/ConnectMgr/Attempt/PreferenceAccess.h"

#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "StatusCodes.h"

PreferenceAccess::PreferenceAccess(IConnectMgrHost& host) : m_host(host) {}

std::shared_ptr<UserPreferences> PreferenceAccess::getUserPreferences()
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    std::shared_ptr<UserPreferences> file;
    // Starts as the no-instance error, so that a missing manager ends in the same failure branch
    // as a failed read.
    long status = PREFERENCEMGR_ERROR_NO_INSTANCE;
    if (preferences.get() != nullptr)
    {
        status = preferences->getParsedPreferenceFile(PreferenceScopeUser, file);
    }
    // A null file counts as a failure even when the status is 0, so a caller that gets a pointer
    // can use it.
    if (status != 0 || file == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getParsedPreferenceFile", status, nullptr, nullptr);
        m_host.notice("Unable to proceed. Unexpected error occurred.", MsgType_Error);
        return nullptr;
    }
    return file;
}

std::shared_ptr<ProfileMgr> PreferenceAccess::getProfileMgr()
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    std::shared_ptr<ProfileMgr> profiles;
    long status = PREFERENCEMGR_ERROR_NO_INSTANCE;
    if (preferences.get() != nullptr)
    {
        status = preferences->getProfileMgr(profiles);
    }
    if (status != 0 || profiles == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getProfileMgr", status, nullptr, nullptr);
        m_host.notice("Unable to proceed. Unexpected error occurred.", MsgType_Error);
        return nullptr;
    }
    return profiles;
}

std::shared_ptr<UserPreferences> PreferenceAccess::getGlobalPreferences()
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    std::shared_ptr<UserPreferences> file;
    long status = PREFERENCEMGR_ERROR_NO_INSTANCE;
    // The log tells a missing manager from a failed read here; the notice further down is the same
    // for both.
    if (preferences.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", status, nullptr, nullptr);
    }
    else if (status = preferences->getParsedPreferenceFile(PreferenceScopeGlobal, file); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getParsedPreferenceFile", status, nullptr, nullptr);
    }
    if (status != 0 || file == nullptr)
    {
        m_host.notice("Unable to proceed. Unexpected error occurred.", MsgType_Error);
        return nullptr;
    }
    return file;
}

std::string PreferenceAccess::getActiveProfile()
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (preferences.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return "";
    }
    return preferences->getCurrentProfile();
}

void PreferenceAccess::clearPendingUserPreferences()
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    std::shared_ptr<UserPreferences> file;
    // The order of the tests matters: the manager is checked before it is asked, and the file
    // before it is used.
    if (preferences.get() != nullptr && preferences->getParsedPreferenceFile(PreferenceScopeUser, file) == 0 &&
        file != nullptr)
    {
        file->clearPendingPreferences();
    }
}

std::string PreferenceAccess::hostAddressOf(const std::string& host)
{
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    // Without profiles, getProfileMgr has already logged and shown the error, and host is passed
    // on unchanged.
    return profiles != nullptr ? profiles->GetHostAddressFromName(host) : host;
}
