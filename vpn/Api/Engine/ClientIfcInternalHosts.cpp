#include "Api/Config/HostEntry.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/ClientIfcInternal.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"

// Statistics, the profiles' hosts and the default host, and the engine's side
// of the preferences.

void ClientIfcInternal::startStats()
{
    m_pAgentIfc->setDeliverStats(true);
}

void ClientIfcInternal::stopStats()
{
    m_pAgentIfc->setDeliverStats(false);
}

void ClientIfcInternal::resetStats()
{
    getAgentIfc(false)->resetStats();
}

void ClientIfcInternal::getStats()
{
    if (!isVPNServiceReady())
    {
        VQC_LOG_DEBUG('W', "%s", sm_notReady);
        return;
    }
    VPNStats stats = getAgentIfc(false)->getStats();
    m_pEventMgr->setStats(&stats);
}

void ClientIfcInternal::setStats(VPNStats& stats)
{
    if (isEventShutdown())
    {
        return;
    }
    m_pEventMgr->setStats(&stats);
}

void ClientIfcInternal::exportStats(const std::string& path)
{
    getAgentIfc(false)->exportStats(path);
}

std::shared_ptr<ProfileMgr> ClientIfcInternal::getProfileMgr()
{
    std::shared_ptr<ProfileMgr> profiles;
    if (m_pPreferenceMgr == nullptr)
    {
        VQC_LOG_DEBUG('W', "Running without preferences.");
        return nullptr;
    }
    long status = m_pPreferenceMgr->getProfileMgr(profiles);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getProfileMgr", status, nullptr, nullptr);
        CUserNoticeData data(std::string("Unable to proceed. Unexpected error occurred."), MsgType_Error, false, false,
                             false, false);
        notice(data);
        return nullptr;
    }
    return profiles;
}

std::shared_ptr<UserPreferences> ClientIfcInternal::getUserPreferences()
{
    std::shared_ptr<UserPreferences> file;
    if (m_pPreferenceMgr == nullptr)
    {
        VQC_LOG_DEBUG('W', "Running without preferences.");
        return nullptr;
    }
    long status = m_pPreferenceMgr->getParsedPreferenceFile(PreferenceScopeUser, file);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getParsedPreferenceFile", status, nullptr, nullptr);
        CUserNoticeData data(std::string("Unable to proceed. Unexpected error occurred."), MsgType_Error, false, false,
                             false, false);
        notice(data);
        return nullptr;
    }
    return file;
}

std::list<std::string> ClientIfcInternal::getHostNames()
{
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    return profiles ? profiles->getHostNameList() : std::list<std::string>();
}

std::list<HostEntry> ClientIfcInternal::getHostEntries()
{
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    return profiles ? profiles->getHostEntryList() : std::list<HostEntry>();
}

std::string ClientIfcInternal::getDefaultHostName()
{
    if (std::shared_ptr<UserPreferences> user = getUserPreferences())
    {
        if (std::string host = user->getDefaultHostName(); !host.empty())
        {
            return host;
        }
    }
    std::list<std::string> hosts = getHostNames();
    return hosts.empty() ? std::string() : hosts.front();
}

void ClientIfcInternal::setDefaultHost(std::string& host)
{
    if (isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return;
    }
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
        if (CStringUtils::toLower(name) == wanted ||
            CStringUtils::toLower(profiles->GetHostAddressFromName(name)) == wanted)
        {
            user->setDefaultHostName(name);
            return;
        }
    }
}

void ClientIfcInternal::validateCurrentDefaultHost()
{
    if (m_pPreferenceMgr == nullptr || isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return;
    }
    const std::string host = CStringUtils::toLower(getDefaultHostName());
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    if (host.empty() || !profiles)
    {
        return;
    }
    const std::list<std::string>& names = profiles->getHostNameList();
    if (names.empty())
    {
        return;
    }
    for (const std::string& name : names)
    {
        if (CStringUtils::toLower(name) == host)
        {
            return;
        }
    }
    if (std::shared_ptr<UserPreferences> user = getUserPreferences())
    {
        user->setDefaultHostName("");
        user->setDefaultHostAddress("");
        user->setDefaultGroup("");
        if (!user->storeAutomaticPreferences())
        {
            VQC_LOG_DEBUG('E', "Failed to store the preference file.");
        }
    }
}

void ClientIfcInternal::OnLoadPreferencesComplete()
{
    if (!isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        setWMHint(WMHint_PreferencesLoaded, WMHintReason_Preferences);
    }
}

bool ClientIfcInternal::IsPreferenceOverridable(PreferenceId /*id*/)
{
    return false;
}

void ClientIfcInternal::OverridePreferenceValue(PreferenceId /*id*/, std::string& /*value*/, bool& overridden)
{
    overridden = false;
}

// Management tunnel, preference editing and headend selection are not provided
// yet: each gives the neutral answer.

std::string ClientIfcInternal::getMgmtTunnelHostname()
{
    return "";
}

PreferenceInfo& ClientIfcInternal::getPreferences()
{
    if (m_pPreferenceInfo == nullptr)
    {
        m_pPreferenceInfo = new PreferenceInfo();
    }
    return *m_pPreferenceInfo;
}

bool ClientIfcInternal::savePreferences()
{
    logNotAvailable(__func__);
    return false;
}

bool ClientIfcInternal::syncProfileChange(const std::string& /*profile*/)
{
    return false;
}

void ClientIfcInternal::startAHS(unsigned int /*requestType*/, const ProxyIfc& /*proxy*/) {}

void ClientIfcInternal::AHSSelectedHost(unsigned int /*requestType*/, const std::vector<std::string>& /*hosts*/,
                                        long /*status*/, const std::string& /*text*/)
{
}

std::vector<std::string> ClientIfcInternal::getAHSHostList()
{
    return {};
}

int ClientIfcInternal::getAHSState()
{
    return 0;
}

bool ClientIfcInternal::IsAHSCachingRestricted()
{
    return false;
}

bool ClientIfcInternal::isAHSHasRun()
{
    return false;
}
