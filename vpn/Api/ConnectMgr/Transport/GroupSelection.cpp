/*
 * Works out which group an attempt asks the gateway for, from the requested or cached group, the
 * user's preferences, the profile entry and the attempt's URL. getGroupInfo uses getConvertedHost
 * to find the profile entry, and keeps the requested group in the attempt's history for later
 * calls that ask for the cached one.
 */
#include "Api/ConnectMgr/Transport/GroupSelection.h"

#include <memory>

#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Common/Foundation/Utility/URL.h"

GroupSelection::GroupSelection(AttemptContext& context) : m_context(context) {}

void GroupSelection::getConvertedHost(std::string& out)
{
    const URL& url = m_context.data().getURLObject();
    out = url.getHostFragment();
    // Host gw with port 8443 and path /eng gives "gw:8443/eng"; without a port and with path "/"
    // it gives just "gw".
    if (!url.getPort().empty())
    {
        out += ":" + url.getPort();
    }
    if (url.getPath() != "/")
    {
        out += url.getPath();
    }
}

void GroupSelection::getGroupInfo(std::string& group, std::string& groupAccess, bool useCachedGroup)
{
    std::string converted;
    getConvertedHost(converted);
    std::shared_ptr<ProfileMgr> profiles = m_context.getProfileMgr();
    const HostProfile* entry = profiles != nullptr ? profiles->getHostProfile(converted) : nullptr;
    if (useCachedGroup)
    {
        group = m_context.attempt().history().getAggAuthCachedConnectGroup();
    }
    else
    {
        group = m_context.attempt().connectGroup();
        // Stored even when empty, so a later cached call sees the same choice.
        m_context.attempt().history().setAggAuthCachedConnectGroup(group);
    }
    groupAccess.clear();
    // A requested group wins and goes out with empty group access.
    if (!group.empty())
    {
        return;
    }
    if (std::shared_ptr<UserPreferences> user = m_context.getUserPreferences(); user != nullptr)
    {
        group = user->getDefaultGroup();
    }
    if (m_context.data().getProtocolType() == PROTOCOL_TYPE_SSL)
    {
        groupAccess = m_context.data().getURL();
        return;
    }
    groupAccess = entry != nullptr ? entry->getUserGroup() : std::string();
    if (groupAccess.empty())
    {
        const std::string location = m_context.data().getLocation();
        const std::string::size_type slash = location.rfind('/');
        if (slash != std::string::npos)
        {
            // A location ending in "/eng" gives "eng"; one without a slash leaves the group access
            // empty.
            groupAccess = location.substr(slash + 1);
        }
    }
}
