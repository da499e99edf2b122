/*
 * Checks the server texts of a load and later turns them into two sorted lists, one of servers and
 * one of load-balancing servers. eliminateInvalidHosts runs first: it parses the doubtful texts,
 * remembers those that fail and keeps the settings pointers. The first getter called then builds
 * both lists under m_serverListsLock, leaving out the remembered texts. clear returns to the
 * unbuilt state and has to run before the settings are freed.
 */
#include "Api/Config/ProfileServerLists.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "Api/Config/HostInitSettings.h"
#include "Api/Config/PackedHostProfile.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/URL.h"

ProfileServerLists::ProfileServerLists(const ProfileHostTable& hosts) : m_hosts(hosts) {}

void ProfileServerLists::eliminateInvalidHosts(std::vector<const HostInitSettings*> profileSettings)
{
    // The texts that need a parse, per list (servers, then load-balancing servers),
    // sorted and each once: the order and number of the warnings of the lists' check.
    // The server list holds the entries' addresses in lower case.
    std::array<std::set<std::string, std::less<>>, 2> unchecked;
    // A text that is a bare host skips the URL parse. The others are gathered in sets first, so a
    // server named by many entries is parsed and logged once per list.
    const auto consider = [&unchecked](std::size_t list, std::string_view text, bool lower)
    {
        if (!ProfileHostTable::isBareHost(text))
        {
            std::string server(text);
            unchecked[list].insert(lower ? CStringUtils::toLower(server) : std::move(server));
        }
    };
    for (ProfileHostTable::Index index = 0; index < m_hosts.size(); ++index)
    {
        if (!m_hosts.isRegistered(index))
        {
            continue;
        }
        const PackedHostProfile entry = m_hosts.packed(index);
        // The address is checked in lower case because buildServerLists looks it up that way: if
        // "GW/x" fails to parse, it has to be remembered as "gw/x" to be left out.
        consider(0, entry.hostAddress(), true);
        for (const std::string_view server : entry.backupServers())
        {
            consider(0, server, false);
        }
        for (const std::string_view server : entry.loadBalancingServers())
        {
            consider(1, server, false);
        }
    }
    // The pointers are kept, not owned, because the lists are built later and need the global
    // backup servers again.
    m_profileSettings = std::move(profileSettings);
    for (const HostInitSettings* settings : m_profileSettings)
    {
        for (const std::string& server : settings->getBackupServerList())
        {
            consider(0, server, false);
        }
    }
    // A text found in both sets is parsed and logged once for each.
    for (const std::set<std::string, std::less<>>& texts : unchecked)
    {
        for (const std::string& server : texts)
        {
            long status = 0;
            URL url(status, server);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('W', "URL::URL", static_cast<unsigned>(status), nullptr,
                                    "Failed to parse host string %s, will discard", server.c_str());
                m_invalidServers.insert(server);
            }
        }
    }
}

void ProfileServerLists::clear()
{
    {
        // The lists and their flag change together under the lock, so a getter cannot see empty
        // lists that are still marked as built.
        std::lock_guard<std::mutex> guard(m_serverListsLock);
        m_serverList.clear();
        m_loadBalancingList.clear();
        m_serverListsBuilt = false;
    }
    m_profileSettings.clear();
    m_invalidServers.clear();
}

// Expects the caller to hold m_serverListsLock and must not take it itself, since a std::mutex
// cannot be locked twice by one thread. The flag makes repeated calls cheap and keeps the appends
// below from filling the lists twice.
void ProfileServerLists::buildServerLists() const
{
    if (m_serverListsBuilt)
    {
        return;
    }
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
        servers.push_back(addresses.emplace_back(CStringUtils::toLower(std::string(entry.hostAddress()))));
        const PackedHostProfile::Texts backups = entry.backupServers();
        servers.insert(servers.end(), backups.begin(), backups.end());
        const PackedHostProfile::Texts balancers = entry.loadBalancingServers();
        loadBalancers.insert(loadBalancers.end(), balancers.begin(), balancers.end());
    }
    for (const HostInitSettings* settings : m_profileSettings)
    {
        const std::list<std::string>& backups = settings->getBackupServerList();
        servers.insert(servers.end(), backups.begin(), backups.end());
    }
    const auto build = [this](std::vector<std::string_view>& texts, std::list<std::string>& list)
    {
        // Sorting puts equal texts side by side, which unique needs to drop the repeats. A server
        // that is both an entry's address and another's backup is thus listed once.
        std::sort(texts.begin(), texts.end());
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        for (std::string_view text : texts)
        {
            // The texts are views, and only those that pass are copied into the list, which
            // therefore does not depend on the local addresses.
            if (m_invalidServers.count(text) == 0)
            {
                list.emplace_back(text);
            }
        }
    };
    build(servers, m_serverList);
    build(loadBalancers, m_loadBalancingList);
    m_serverListsBuilt = true;
}

const std::list<std::string>& ProfileServerLists::getServerList() const
{
    // The lock is taken even when the lists exist, because the flag itself is read under it.
    std::lock_guard<std::mutex> guard(m_serverListsLock);
    buildServerLists();
    return m_serverList;
}

const std::list<std::string>& ProfileServerLists::getLoadBalancingList() const
{
    std::lock_guard<std::mutex> guard(m_serverListsLock);
    buildServerLists();
    return m_loadBalancingList;
}
