#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/Config/HostEntry.h"
#include "Api/Config/IProfilesCB.h"
#include "Api/Config/ProfileHostLookup.h"
#include "Api/Config/ProfileHostTable.h"
#include "Api/Config/ProfileMonitorAction.h"
#include "Api/Config/ProfileServerLists.h"

class HostInitSettings;
class HostProfile;
class URL;

// The XML client profiles of one tunnel scope: lists the scope's profile files,
// loads them, notices changes by modification time, keeps the secure-gateway
// entries under several case-insensitive indexes, merges the client-initialization
// settings of all profiles into one default and answers host look-ups
// (ProfileHostLookup) and the server lists (ProfileServerLists), which it owns.
//
// No lock: the preference manager builds, reloads and destroys it under its own
// data lock; look-ups read between loads. Entries, settings and lists handed out
// stay valid until the next load that finds changes, or destruction. The entries are
// kept packed (ProfileHostTable); the forms handed out (HostProfile objects, the
// host-name list, the indexes, the entry lists and the server lists) are built when
// first read after a load, under locks of their own, so that commands that never read
// them do not pay for them; the load itself reports the server texts that are no URL.
class ProfileMgr
{
public:
    using PROFILE_MONITOR_ACTION = ::PROFILE_MONITOR_ACTION;
    static constexpr PROFILE_MONITOR_ACTION NONE = PROFILE_MONITOR_ACTION_NONE;
    static constexpr PROFILE_MONITOR_ACTION RESTART = PROFILE_MONITOR_ACTION_RESTART;
    // The longest host name or host address an entry may have; longer entries are
    // left out with a log line.
    static constexpr std::size_t kMaxHostTextLength = 1024;

    // Loads the profiles at once.
    ProfileMgr(const std::weak_ptr<IProfilesCB>& callback, VPN_TUNNEL_SCOPE scope, PROFILE_MONITOR_ACTION action);
    virtual ~ProfileMgr();
    ProfileMgr(const ProfileMgr&) = delete;
    ProfileMgr& operator=(const ProfileMgr&) = delete;

    // Brings the loaded state up to date with the profile folder: any change reloads
    // every profile; changed tells whether that happened. Always 0.
    [[nodiscard]] long loadProfiles(bool& changed, PROFILE_MONITOR_ACTION action);
    void unloadProfiles();

    // The registered entry of a host name (any case); for an unknown name an entry of
    // the calling thread's own that carries the name, protocol "SSL", not in a profile,
    // valid until that thread's next look-up. Never null.
    HostProfile* getHostProfile(const std::string& hostName) const;
    std::string GetHostAddressFromName(const std::string& hostName) const;
    // PROTOCOL_TYPE_IPSEC when the host's entry uses "IPsec", else PROTOCOL_TYPE_SSL.
    ConnectProtocolType getProtocolType(const std::string& hostName) const;
    // The host name of the entry with that address (protocol 0: any), else the address.
    std::string GetHostNameFromAddress(const std::string& address, ConnectProtocolType protocol) const;
    // The same, but empty when no entry matches.
    std::string getHostNameOrEmtpyFromAddress(const std::string& address, ConnectProtocolType protocol) const;
    // The profile path holding a host name, address or URL; empty when none.
    std::string getProfileNameFromHost(const std::string& host) const;
    // Whether the URL's host belongs to the profiles (entries, backup and
    // load-balancing servers, wildcard server names).
    bool IsHostInProfile(const URL& url) const;
    // The settings of a profile (by file name or by one of its hosts); the merged
    // default settings otherwise. Never null.
    HostInitSettings* getHostInitSettings(const std::string& name, bool isProfileName) const;
    [[nodiscard]] long GetProfileNameFromAddress(const std::string& address, ConnectProtocolType protocol,
                                                 std::string& profileName) const;
    [[nodiscard]] long GetHostProfileFromList(const std::list<HostProfile*>* list, const std::string& host,
                                              ConnectProtocolType protocol, HostProfile*& found) const;
    // Deletes every other profile file of the scope and reloads; nothing is deleted
    // when profileToKeep names none of the profile files.
    void enforceSingleAlwaysOnProfile(const std::string& profileToKeep);
    // Applies op to each file whose name is not fileToSkip; returns how many succeeded.
    unsigned applyFileOperation(int (*op)(const char*), const std::string& opName, const std::list<std::string>& files,
                                const std::string& fileToSkip) const;

    static std::list<std::string> getProfileList(VPN_TUNNEL_SCOPE scope);
    // The scope's profile folder followed by "/"; empty without a storage-path instance.
    static std::string getProfileDir(VPN_TUNNEL_SCOPE scope);
    static std::string ProfileMonitorActionToString(PROFILE_MONITOR_ACTION action, bool nameOnly);

    // Read in place between loads.
    const std::list<std::string>& getHostNameList() const { return m_hosts.hostNames(); }
    // A copy of the host-name list that builds no list to read in place: an
    // application's copy of many thousand names is not held twice.
    std::list<std::string> copyHostNameList() const { return m_hosts.copyHostNames(); }
    // Whether the host-name list has names, its first name, and whether it holds name
    // (compared without case), also without building that list.
    bool hasHostNames() const { return m_hosts.registeredCount() != 0; }
    std::string getFirstHostName() const { return m_hosts.firstHostName(); }
    bool hasHostName(const std::string& name) const { return m_hosts.findRegistered(name).has_value(); }
    const std::map<std::string, HostProfile*>& getHostIndex() const { return m_hosts.hostIndex(); }
    // Each registered entry in load order, followed by one entry per backup server and
    // then one per load-balancing server of it.
    const std::list<const HostProfile*>& getEntryList() const { return m_hosts.entryList(); }
    // One record per registered entry, in load order, with the path of its profile.
    const std::list<HostEntry>& getHostEntryList() const { return m_hosts.apiEntries(); }
    const std::map<std::string, std::list<HostProfile*>>& getProfileHostLists() const { return m_hosts.profileHosts(); }
    // Every address the profiles name (the entries' lower-case addresses, their backup
    // servers and the profiles' global backup servers), and the entries' load-balancing
    // servers: each sorted, without repeats or texts that are no URL.
    const std::list<std::string>& getServerList() const;
    const std::list<std::string>& getLoadBalancingList() const;
    HostInitSettings* getDefaultHostInitSettings() const { return m_pDefaultSettings.get(); }

private:
    bool loadProfile(std::string& path);
    // Drops every loaded profile, entry and index; unloadProfiles also resets the default settings.
    void forgetProfiles();
    bool haveProfilesChanged(std::list<std::string> files) const;
    void mergeDefaultHostInitSettings();
    // Registers an entry that m_hosts keeps, read from the profile at path (its key in
    // m_profiles), unless another entry has its name or it has no usable address.
    void registerEntry(ProfileHostTable::Index index, const std::string& path);
    // Hands the profiles' settings to the server lists, which log the servers that
    // are no URL: once per load that changed the profiles.
    void eliminateInvalidHosts();
    static void addProfile(std::list<std::string>& files, VPN_TUNNEL_SCOPE scope, std::string& dir, char* fileName);

    bool m_firstLoad = true;
    // True while the constructor's first load runs: the default settings were just
    // made and nobody else holds them yet, so resetting them would only rebuild them.
    bool m_defaultSettingsPristine = true;
    std::weak_ptr<IProfilesCB> m_callback;
    VPN_TUNNEL_SCOPE m_scope;
    std::unique_ptr<HostInitSettings> m_pDefaultSettings;
    // Every entry read from the profiles, registered or discarded, and what is built from them.
    ProfileHostTable m_hosts;
    // What a load keeps of one profile file: the modification time it had and its
    // settings, which are null when the file could not be parsed.
    struct LoadedProfile
    {
        std::time_t modificationTime = 0;
        std::unique_ptr<HostInitSettings> settings;
    };
    // By path: one copy of each path, to which the entries point as well.
    std::map<std::string, LoadedProfile> m_profiles;
    // Read from m_hosts and the profiles' settings.
    ProfileServerLists m_serverLists{m_hosts};
    ProfileHostLookup m_lookup{m_hosts, m_serverLists};
};
