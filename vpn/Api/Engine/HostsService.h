#pragma once

#include <list>
#include <memory>
#include <string>

class EnginePreferences;
class HostEntry;
class INoticeReports;
class ProfileMgr;
class UserPreferences;

// The profiles' hosts, the management tunnel's host and the user's default host as
// the engine answers for them, read through the engine's preference manager (none
// while the engine runs without preferences). A manager that cannot give its profiles or the user's file is
// logged and reported to the user as a notice through the engine.
class HostsService
{
public:
    HostsService(INoticeReports& noticeReports, EnginePreferences& preferences);
    HostsService(const HostsService&) = delete;
    HostsService& operator=(const HostsService&) = delete;

    std::shared_ptr<ProfileMgr> getProfileMgr();
    std::shared_ptr<UserPreferences> getUserPreferences();
    std::list<std::string> getHostNames();
    std::list<HostEntry> getHostEntries();
    // The user's default host, else the first host of the profiles, else empty.
    std::string getDefaultHostName();
    // Stores the profile host named by host (by name or address, any case) as the
    // user's default; any host when the profiles name none.
    void setDefaultHost(std::string& host);
    // Drops a stored default host that no profile names.
    void validateCurrentDefaultHost();
    // The first profile host with a group path or a user group: the management
    // tunnel's; empty when there is none.
    std::string getMgmtTunnelHostname();

private:
    INoticeReports& m_noticeReports;
    EnginePreferences& m_preferences;
};
