/*
 * Answers host questions from m_hosts, with two operating modes taking precedence: the management
 * tunnel takes its host from the profile and ignores changes to the default, and automatic
 * selection puts its own first host ahead of the stored one. The same code receives the preference
 * manager's load callback, which raises a window hint and then tries to tell the agent about
 * legacy SCEP enrollment.
 */
#include "Api/Config/HostEntry.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/ClientIfcInternal.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/SCEPIfc.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/URL.h"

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
    if (isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return getMgmtTunnelHostname();
    }
    if (isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION))
    {
        // An empty selection falls through to the stored default host.
        if (std::vector<std::string> chosen = getAHSHostList(); !chosen.empty())
        {
            return chosen.front();
        }
    }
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
    if (isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return;
    }
    setWMHint(WMHint_PreferencesLoaded, WMHintReason_Preferences);
    informAgentOfLegacyScep();
}

void ClientIfcInternal::informAgentOfLegacyScep()
{
    // One lock covers both the test and the setting of the flag, so two threads cannot both send
    // the request. setState clears the flag under the same lock on DISCONNECTED.
    CAutoLock guard(m_scepLock);
    if (m_bLegacyScepInformed || m_pConnectMgr == nullptr || m_pScepIfc == nullptr || isEventShutdown() ||
        getCurrentVPNState() != CONNECTED || !m_pConnectMgr->ShouldAutoSCEPEnroll(true))
    {
        return;
    }
    VQC_LOG_DEBUG('I', "Informing Agent legacy auto SCEP should be performed");
    std::string host = m_pConnectMgr->getConnectHost();
    // A failure leaves the flag unset, so a later call tries again.
    if (long status = m_pScepIfc->InformAgentLegacyRequest(host); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPIfc::InformatAgentManualRequest", status, nullptr, nullptr);
        return;
    }
    m_bLegacyScepInformed = true;
}

bool ClientIfcInternal::IsPreferenceOverridable(PreferenceId /*id*/)
{
    return false;
}

void ClientIfcInternal::OverridePreferenceValue(PreferenceId /*id*/, std::string& /*value*/, bool& overridden)
{
    // The value is left untouched, in line with IsPreferenceOverridable.
    overridden = false;
}

std::string ClientIfcInternal::getMgmtTunnelHostname()
{
    std::shared_ptr<ProfileMgr> profiles = m_hosts.getProfileMgr();
    if (profiles == nullptr)
    {
        return "";
    }
    // Text that does not parse as a URL counts as having no path.
    const auto hasPath = [](const std::string& text)
    {
        URL url;
        return url.setURL(text) == 0 && !url.getPath().empty();
    };
    // The first match wins. If the first entry is a plain host without a group and the second has
    // a user group, the second is chosen. The host name is returned even when the path was found
    // in the address.
    for (const HostProfile* entry : profiles->getEntryList())
    {
        if (hasPath(entry->getHostName()) || hasPath(entry->getHostAddress()) || !entry->getUserGroup().empty())
        {
            return entry->getHostName();
        }
    }
    return "";
}
