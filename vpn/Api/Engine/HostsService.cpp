/*
 * Answers questions about hosts by combining the profiles with the user's preference file. Both
 * are fetched anew through the preference manager on each call, and nothing is cached here. The
 * other methods build on getProfileMgr and getUserPreferences and treat a null from either as
 * having no data, so callers get an empty answer or no change instead of an error.
 */
#include "Api/Engine/HostsService.h"

#include "Api/Config/HostEntry.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/EnginePreferences.h"
#include "Api/Engine/INoticeReports.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/URL.h"

HostsService::HostsService(INoticeReports& noticeReports, EnginePreferences& preferences)
    : m_noticeReports(noticeReports), m_preferences(preferences)
{
}

// Null has two causes: without a manager the engine simply runs without preferences, which is only
// logged, while a manager that fails also raises a notice to the user.
std::shared_ptr<ProfileMgr> HostsService::getProfileMgr()
{
    std::shared_ptr<ProfileMgr> profiles;
    PreferenceMgr* manager = m_preferences.manager();
    if (manager == nullptr)
    {
        VQC_LOG_DEBUG('W', "Running without preferences.");
        return nullptr;
    }
    long status = manager->getProfileMgr(profiles);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getProfileMgr", status, nullptr, nullptr);
        CUserNoticeData data(std::string("Unable to proceed. Unexpected error occurred."), MsgType_Error, false, false,
                             false, false);
        m_noticeReports.notice(data);
        return nullptr;
    }
    return profiles;
}

// Tells a missing manager from a failing one in the same way as getProfileMgr.
std::shared_ptr<UserPreferences> HostsService::getUserPreferences()
{
    std::shared_ptr<UserPreferences> file;
    PreferenceMgr* manager = m_preferences.manager();
    if (manager == nullptr)
    {
        VQC_LOG_DEBUG('W', "Running without preferences.");
        return nullptr;
    }
    long status = manager->getParsedPreferenceFile(PreferenceScopeUser, file);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getParsedPreferenceFile", status, nullptr, nullptr);
        CUserNoticeData data(std::string("Unable to proceed. Unexpected error occurred."), MsgType_Error, false, false,
                             false, false);
        m_noticeReports.notice(data);
        return nullptr;
    }
    return file;
}

std::list<std::string> HostsService::getHostNames()
{
    std::list<std::string> names;
    if (std::shared_ptr<ProfileMgr> profiles = getProfileMgr())
    {
        names = profiles->copyHostNameList();
    }
    return names;
}

std::list<HostEntry> HostsService::getHostEntries()
{
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    return profiles ? profiles->getHostEntryList() : std::list<HostEntry>();
}

std::string HostsService::getDefaultHostName()
{
    if (std::shared_ptr<UserPreferences> user = getUserPreferences())
    {
        // An empty stored name counts as no choice and falls through to the profiles, as does a
        // missing user file.
        if (std::string host = user->getDefaultHostName(); !host.empty())
        {
            return host;
        }
    }
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    if (!profiles || !profiles->hasHostNames())
    {
        return std::string();
    }
    return profiles->getFirstHostName();
}

void HostsService::setDefaultHost(std::string& host)
{
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    std::shared_ptr<UserPreferences> user = getUserPreferences();
    if (!profiles || !user)
    {
        return;
    }
    const std::list<std::string>& names = profiles->getHostNameList();
    if (names.empty())
    {
        user->setDefaultHostName(host);
        return;
    }
    const std::string wanted = CStringUtils::toLower(host);
    for (const std::string& name : names)
    {
        // The profile's own spelling is stored, not the caller's: "GW-EAST" stores "gw-east", and
        // the address of that host stores its name as well. Without a match the previous default
        // stays.
        if (CStringUtils::toLower(name) == wanted ||
            CStringUtils::toLower(profiles->GetHostAddressFromName(name)) == wanted)
        {
            user->setDefaultHostName(name);
            return;
        }
    }
}

void HostsService::validateCurrentDefaultHost()
{
    if (m_preferences.manager() == nullptr)
    {
        return;
    }
    // This may already be the fallback to the first profile host, which the profiles know, so
    // nothing is dropped then.
    const std::string host = CStringUtils::toLower(getDefaultHostName());
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    if (host.empty() || !profiles)
    {
        return;
    }
    // The names are registered once each without regard to case.
    if (!profiles->hasHostNames() || profiles->hasHostName(host))
    {
        return;
    }
    if (std::shared_ptr<UserPreferences> user = getUserPreferences())
    {
        // Address and group belong to the dropped host and go with it. Example: with "old-gw"
        // stored and profiles naming gw1 and gw2, the name is emptied and getDefaultHostName then
        // falls back to gw1.
        user->setDefaultHostName("");
        user->setDefaultHostAddress("");
        user->setDefaultGroup("");
        if (!user->storeAutomaticPreferences())
        {
            VQC_LOG_DEBUG('E', "Failed to store the preference file.");
        }
    }
}

std::string HostsService::getMgmtTunnelHostname()
{
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    if (profiles == nullptr)
    {
        return "";
    }
    const auto hasPath = [](const std::string& text)
    {
        URL url;
        // Text that does not parse as a URL counts as having no path.
        return url.setURL(text) == 0 && !url.getPath().empty();
    };
    for (const HostProfile* entry : profiles->getEntryList())
    {
        // One of the three signs is enough and the first entry in profile order wins. The host
        // name is returned even when the path was found in the address.
        if (hasPath(entry->getHostName()) || hasPath(entry->getHostAddress()) || !entry->getUserGroup().empty())
        {
            return entry->getHostName();
        }
    }
    return "";
}
