#pragma once

#include <list>
#include <mutex>
#include <string>

// The hosts of one attempt: the host asked for, the host or backup host contacted
// now, the gateway's name as the agent was told it, and the backup hosts still to
// try. A new attempt starts with its request's host and backup hosts and no
// gateway name, so nothing of an earlier request's gateway reaches it.
//
// Threads: the engine reads the host contacted now and whether backup hosts are
// left, and sets the host asked for (a request taken, the active host), on its own
// threads; those names are kept under m_namesLock. The gateway's name is the
// attempt's thread's alone and is not locked.
class AttemptHosts
{
public:
    AttemptHosts(const std::string& host, std::list<std::string> backupHosts);
    AttemptHosts(const AttemptHosts&) = delete;
    AttemptHosts& operator=(const AttemptHosts&) = delete;

    // The host asked for, which also becomes the current one.
    void SetConnectHost(const std::string& host);
    std::string getConnectHost();
    void setConnectHostCurrent(const std::string& host);
    std::string GetConnectHostCurrent();
    void SetConnectHostFqdn(const std::string& host) { m_connectHostFqdn = host; }
    const std::string& getConnectHostFqdn() const { return m_connectHostFqdn; }

    void setBackupHosts(std::list<std::string> hosts);
    bool hasBackupHosts();
    // Removes and returns the next backup host; empty when none is left.
    std::string getNextBackupServer();

private:
    // Guards the three names below; nothing is called under it.
    std::mutex m_namesLock;
    std::string m_connectHost;
    std::string m_connectHostCurrent;
    std::list<std::string> m_backupHosts;
    std::string m_connectHostFqdn;
};
