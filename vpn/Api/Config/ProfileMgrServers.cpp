// ProfileMgr's server lists, built when first read after a load (the load checks them).

#include <algorithm>
#include <set>
#include <vector>

#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"

void ProfileMgr::buildServerLists() const
{
    std::vector<std::string_view> servers;
    std::vector<std::string_view> loadBalancers;
    for (const Registered& registered : m_registered)
    {
        servers.push_back(registered.address);
        const std::list<std::string>& backups = registered.entry->getBackupServerList();
        servers.insert(servers.end(), backups.begin(), backups.end());
        const std::list<std::string>& balancers = registered.entry->getLoadBalancingServerList();
        loadBalancers.insert(loadBalancers.end(), balancers.begin(), balancers.end());
    }
    for (const auto& profile : m_settings)
    {
        if (profile.second == nullptr)
        {
            continue;
        }
        const std::list<std::string>& backups = profile.second->getBackupServerList();
        servers.insert(servers.end(), backups.begin(), backups.end());
    }
    const auto build = [this](std::vector<std::string_view>& texts, std::list<std::string>& list)
    {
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
    std::lock_guard<std::mutex> guard(m_derivedLock);
    if (!m_serverListsBuilt)
    {
        buildServerLists();
        m_serverListsBuilt = true;
    }
    return m_serverList;
}

const std::list<std::string>& ProfileMgr::getLoadBalancingList() const
{
    std::lock_guard<std::mutex> guard(m_derivedLock);
    if (!m_serverListsBuilt)
    {
        buildServerLists();
        m_serverListsBuilt = true;
    }
    return m_loadBalancingList;
}
