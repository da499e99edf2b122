#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Api/Config/ProfileHostTable.h"

class HostInitSettings;

// The server lists of the loaded profiles: every address the profiles name (the
// entries' lower-case addresses, their backup servers and the profiles' global
// backup servers) and the entries' load-balancing servers, each sorted, without
// repeats or texts that are no URL. The load checks the texts; the lists are built
// when first read after it, under a lock of their own. Reads the host table it is
// given (not owned) and the settings of the last check, valid until clear.
class ProfileServerLists
{
public:
    explicit ProfileServerLists(const ProfileHostTable& hosts);
    ProfileServerLists(const ProfileServerLists&) = delete;
    ProfileServerLists& operator=(const ProfileServerLists&) = delete;

    // Keeps the profiles' settings (not owned) and logs, once per text and list in
    // text order, the servers that are no URL, which the lists leave out.
    void eliminateInvalidHosts(std::vector<const HostInitSettings*> profileSettings);
    // Forgets the lists, the settings and the texts found to be no URL.
    void clear();

    const std::list<std::string>& getServerList() const;
    const std::list<std::string>& getLoadBalancingList() const;

private:
    // Builds both lists unless built since the last clear. Called with
    // m_serverListsLock held.
    void buildServerLists() const;

    const ProfileHostTable& m_hosts;
    std::vector<const HostInitSettings*> m_profileSettings;
    // Server texts that are no URL, which the lists leave out.
    std::set<std::string, std::less<>> m_invalidServers;

    // Built by the first reader after a load; m_serverListsLock guards the building.
    mutable std::mutex m_serverListsLock;
    mutable bool m_serverListsBuilt = false;
    mutable std::list<std::string> m_serverList;
    mutable std::list<std::string> m_loadBalancingList;
};
