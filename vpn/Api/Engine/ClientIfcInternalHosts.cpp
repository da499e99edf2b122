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

// The profiles' hosts and the default host, and the preference manager's
// callbacks.

std::list<std::string> ClientIfcInternal::getHostNames()
{
    return m_hosts.getHostNames();
}

std::list<HostEntry> ClientIfcInternal::getHostEntries()
{
    return m_hosts.getHostEntries();
}

std::string ClientIfcInternal::getDefaultHostName()
{
    return m_hosts.getDefaultHostName();
}

void ClientIfcInternal::setDefaultHost(std::string& host)
{
    if (isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return;
    }
    m_hosts.setDefaultHost(host);
}

void ClientIfcInternal::validateCurrentDefaultHost()
{
    if (isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return;
    }
    m_hosts.validateCurrentDefaultHost();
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

// Management tunnel and headend selection are not provided
// yet: each gives the neutral answer.

std::string ClientIfcInternal::getMgmtTunnelHostname()
{
    return "";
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
