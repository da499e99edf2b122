#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Api/Config/FoldedTextIndex.h"
#include "Api/Config/HostEntry.h"
#include "Api/Config/PackedHostProfile.h"

class HostProfile;

// The host entries of the loaded profiles, as the profile manager keeps them: every
// entry read, registered or discarded, packed into one arena in load order, and the
// registered ones found by host name without regard to case. An entry costs its texts,
// a few bytes of bookkeeping and an index slot; clear() frees the arena in one go.
//
// The forms that callers read in place (the entries as HostProfile objects, the
// host-name list, the host index, the profile host lists, the entry list, the API
// entries and the address index) are built from the packed entries when first asked
// for after a load, under a lock of their own, and stay until clear(): a command that
// only lists the host names builds that list and nothing else.
//
// Adding, registering and clearing come from the loading thread only, as loads do;
// the rest may be called from any thread between loads.
class ProfileHostTable
{
public:
    using Index = std::uint32_t;

    ProfileHostTable();
    ~ProfileHostTable();
    ProfileHostTable(const ProfileHostTable&) = delete;
    ProfileHostTable& operator=(const ProfileHostTable&) = delete;

    // Keeps a packed copy of entry, read from the profile at path (a text that stays
    // until clear()), and returns its index.
    Index add(const HostProfile& entry, const std::string& path);
    // Registers the entry under its host name, which no registered entry has yet.
    void registerEntry(Index index);
    // The registered entry whose host name equals name without regard to case.
    std::optional<Index> findRegistered(std::string_view name) const;

    std::size_t size() const { return m_entries.size(); }
    PackedHostProfile packed(Index index) const { return m_entries[index]; }
    // The path of the profile the entry was read from.
    const std::string& path(Index index) const;
    bool isRegistered(Index index) const { return m_registered[index]; }

    // The entry as a HostProfile, made at the first call; the same object until clear().
    HostProfile* hostProfile(Index index) const;
    // The registered entries' host names in load order.
    const std::list<std::string>& hostNames() const;
    // A copy of hostNames(), made from the entries without building that list.
    std::list<std::string> copyHostNames() const;
    // The number of registered entries, and the first one's host name (empty for none).
    std::size_t registeredCount() const { return m_names.size(); }
    std::string firstHostName() const;
    // The registered entries by lower-case host name.
    const std::map<std::string, HostProfile*>& hostIndex() const;
    // Every entry of each profile, discarded ones included, by profile path; only
    // profiles with entries have a list.
    const std::map<std::string, std::list<HostProfile*>>& profileHosts() const;
    // Each registered entry in load order, followed by one entry per backup server
    // and then one per load-balancing server of it (named and addressed by the
    // server, with the entry's protocol).
    const std::list<const HostProfile*>& entryList() const;
    // One record per registered entry, in load order, with the path of its profile.
    const std::list<HostEntry>& apiEntries() const;
    // The registered entries under an address key, in load order: a key is an entry's
    // lower-case address, or the normalized URL without scheme of an address that
    // first took its own key, when no key had that text yet. Null for no such key.
    const std::vector<Index>* entriesAtAddress(const std::string& lowerAddress) const;

    // A text without scheme, port, path, query or brackets is a host name: the URL
    // parser always accepts it, and it is its own normalized form.
    static bool isBareHost(std::string_view text);

    // Forgets every entry and everything built from them.
    void clear();

private:
    // A profile with entries: its path (a key of the manager's settings map) and its first entry.
    struct Profile
    {
        const std::string* path;
        Index first;
    };

    // Called with m_builtLock held.
    HostProfile* made(Index index) const;
    void buildAddressIndex() const;
    void addServerEntries(const HostProfile& entry, PackedHostProfile::Texts servers) const;
    void addApiEntry(const HostProfile& entry, const std::string& path) const;

    std::pmr::monotonic_buffer_resource m_arena;
    // The entries in load order, and whether each is registered.
    std::vector<PackedHostProfile> m_entries;
    std::vector<bool> m_registered;
    // The profiles with entries, in load order.
    std::vector<Profile> m_paths;
    FoldedTextIndex m_names;

    // Guards what is built from the entries; each form is empty (not built) until
    // first asked for.
    mutable std::mutex m_builtLock;
    mutable std::vector<std::unique_ptr<HostProfile>> m_profiles;
    mutable std::optional<std::list<std::string>> m_hostNames;
    mutable std::optional<std::map<std::string, HostProfile*>> m_hostIndex;
    mutable std::optional<std::map<std::string, std::list<HostProfile*>>> m_profileHosts;
    mutable std::optional<std::list<const HostProfile*>> m_entryList;
    // The entries of the backup and load-balancing servers in the entry list.
    mutable std::list<HostProfile> m_serverEntries;
    mutable std::optional<std::list<HostEntry>> m_apiEntries;
    mutable std::optional<std::unordered_map<std::string, std::vector<Index>>> m_addresses;
};
