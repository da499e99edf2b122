// ProfileMgr's server lists, built when first read after a load (the load checks them).

#include <algorithm>
#include <list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Api/Config/HostInitSettings.h"
#include "Api/Config/PackedHostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Common/Foundation/Utility/CStringUtils.h"

// Appends to both lists without emptying them, so the getters call it only while
// m_serverListsBuilt is false, and with m_serverListsLock held.
void ProfileMgr::buildServerLists() const
{
    // The entries' addresses are listed in lower case; the views below point into them.
    std::list<std::string> addresses;
    std::vector<std::string_view> servers;
    std::vector<std::string_view> loadBalancers;
    for (ProfileHostTable::Index index = 0; index < m_hosts.size(); ++index)
    {
        if (!m_hosts.isRegistered(index))
        {
            continue;
        }
        const PackedHostProfile entry = m_hosts.packed(index);
        // The lower-case copy needs an owner that outlives the view. A std::list never moves its
        // elements; in a growing vector, short strings would move and leave the views dangling.
        servers.push_back(addresses.emplace_back(CStringUtils::toLower(std::string(entry.hostAddress()))));
        const PackedHostProfile::Texts backups = entry.backupServers();
        servers.insert(servers.end(), backups.begin(), backups.end());
        const PackedHostProfile::Texts balancers = entry.loadBalancingServers();
        loadBalancers.insert(loadBalancers.end(), balancers.begin(), balancers.end());
    }
    for (const auto& profile : m_profiles)
    {
        // Profiles that could not be parsed have no backup servers to add.
        if (profile.second.settings == nullptr)
        {
            continue;
        }
        const std::list<std::string>& backups = profile.second.settings->getBackupServerList();
        servers.insert(servers.end(), backups.begin(), backups.end());
    }
    const auto build = [this](std::vector<std::string_view>& texts, std::list<std::string>& list)
    {
        // unique removes only neighbouring repeats, so the sort has to come first: "b", "a", "b"
        // becomes "a", "b".
        std::sort(texts.begin(), texts.end());
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        for (std::string_view text : texts)
        {
            if (m_invalidServers.count(text) == 0)
            {
                list.emplace_back(text);
            }
        }
    };
    build(servers, m_serverList);
    build(loadBalancers, m_loadBalancingList);
}

const std::list<std::string>& ProfileMgr::getServerList() const
{
    // One build fills both lists, so the two getters share the lock and the flag, and whichever is
    // called first does the work for both. The lock covers the build; the caller reads the
    // returned list after it is released.
    std::lock_guard<std::mutex> guard(m_serverListsLock);
    if (!m_serverListsBuilt)
    {
        buildServerLists();
        m_serverListsBuilt = true;
    }
    return m_serverList;
}

const std::list<std::string>& ProfileMgr::getLoadBalancingList() const
{
    std::lock_guard<std::mutex> guard(m_serverListsLock);
    if (!m_serverListsBuilt)
    {
        buildServerLists();
        m_serverListsBuilt = true;
    }
    return m_loadBalancingList;
}
