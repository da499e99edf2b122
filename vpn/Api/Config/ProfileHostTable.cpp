/*
 * Stores host entries in parallel vectors indexed by load order and derives the other forms from
 * them on demand. During a load, add packs an entry and registerEntry makes it findable by name.
 * Later each getter takes m_builtLock, builds its form if the optional is still empty, and returns
 * a reference that outlives the lock, because a built form is not changed again before clear. The
 * forms share the HostProfile objects that made creates, so clear must drop them together.
 */
#include "Api/Config/ProfileHostTable.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "Api/Config/HostProfile.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/URL.h"

namespace
{

// The first arena block; each further one is larger, as the standard resource grows.
constexpr std::size_t kFirstArenaBlock = 16 * 1024;

} // namespace

ProfileHostTable::ProfileHostTable() : m_arena(kFirstArenaBlock) {}

// Defined here because the header only forward-declares HostProfile, and destroying the owned
// objects needs the complete type.
ProfileHostTable::~ProfileHostTable() = default;

ProfileHostTable::Index ProfileHostTable::add(const HostProfile& entry, const std::string& path)
{
    const auto index = static_cast<Index>(m_entries.size());
    // Compares the address of the path string, not its text, so the caller should pass the same
    // string object for all entries of a profile. Entries 0 to 2 from one profile and 3 to 4 from
    // the next leave two records, with first set to 0 and 3.
    if (m_paths.empty() || m_paths.back().path != &path)
    {
        m_paths.push_back(Profile{&path, index});
    }
    m_entries.push_back(PackedHostProfile::pack(entry, m_arena));
    m_registered.push_back(false);
    return index;
}

const std::string& ProfileHostTable::path(Index index) const
{
    // Finds the first profile that starts after index; the one before it holds the entry. With
    // starts 0 and 3, index 2 stops at the second record and yields the first, while index 4
    // reaches the end and yields the second. The first record starts at 0, so a valid index has a
    // predecessor.
    const auto after = std::upper_bound(m_paths.begin(), m_paths.end(), index,
                                        [](Index entry, const Profile& profile) { return entry < profile.first; });
    return *std::prev(after)->path;
}

void ProfileHostTable::registerEntry(Index index)
{
    // The name index and the flag must change together: registeredCount and findRegistered use the
    // former, the list builders the latter.
    m_names.insert(m_entries[index].hostName(), index);
    m_registered[index] = true;
}

std::optional<ProfileHostTable::Index> ProfileHostTable::findRegistered(std::string_view name) const
{
    // The lambda turns an index back into its packed host name, so that the search can compare
    // names.
    return m_names.find(name, [this](Index index) { return m_entries[index].hostName(); });
}

HostProfile* ProfileHostTable::made(Index index) const
{
    // The first call after a load sizes the slots to the entries. The slots start out null, and
    // each object is made only when its entry is asked for.
    if (m_profiles.size() != m_entries.size())
    {
        m_profiles.resize(m_entries.size());
    }
    std::unique_ptr<HostProfile>& profile = m_profiles[index];
    if (profile == nullptr)
    {
        profile = m_entries[index].unpack();
    }
    return profile.get();
}

HostProfile* ProfileHostTable::hostProfile(Index index) const
{
    // The mutex is not recursive, so the builders below, which already hold it, call made directly
    // instead of this method.
    std::lock_guard<std::mutex> guard(m_builtLock);
    return made(index);
}

const std::list<std::string>& ProfileHostTable::hostNames() const
{
    std::lock_guard<std::mutex> guard(m_builtLock);
    if (!m_hostNames)
    {
        m_hostNames.emplace(copyHostNames());
    }
    return *m_hostNames;
}

// Takes no lock, as it reads only what the load wrote; that also lets hostNames call it while
// holding m_builtLock.
std::list<std::string> ProfileHostTable::copyHostNames() const
{
    std::list<std::string> names;
    for (Index index = 0; index < m_entries.size(); ++index)
    {
        if (m_registered[index])
        {
            names.emplace_back(m_entries[index].hostName());
        }
    }
    return names;
}

std::string ProfileHostTable::firstHostName() const
{
    const auto first = std::find(m_registered.begin(), m_registered.end(), true);
    return first != m_registered.end() ? std::string(m_entries[first - m_registered.begin()].hostName())
                                       : std::string();
}

const std::map<std::string, HostProfile*>& ProfileHostTable::hostIndex() const
{
    std::lock_guard<std::mutex> guard(m_builtLock);
    if (!m_hostIndex)
    {
        m_hostIndex.emplace();
        for (Index index = 0; index < m_entries.size(); ++index)
        {
            if (m_registered[index])
            {
                // Registered names differ even without regard to case, so no two entries compete
                // for one lower-case key.
                m_hostIndex->emplace(CStringUtils::toLower(std::string(m_entries[index].hostName())), made(index));
            }
        }
    }
    return *m_hostIndex;
}

const std::map<std::string, std::list<HostProfile*>>& ProfileHostTable::profileHosts() const
{
    std::lock_guard<std::mutex> guard(m_builtLock);
    if (!m_profileHosts)
    {
        m_profileHosts.emplace();
        // Discarded entries are not filtered out here. Each list keeps load order, while the map
        // itself sorts the profiles by path text.
        for (Index index = 0; index < m_entries.size(); ++index)
        {
            (*m_profileHosts)[path(index)].push_back(made(index));
        }
    }
    return *m_profileHosts;
}

const std::list<const HostProfile*>& ProfileHostTable::entryList() const
{
    std::lock_guard<std::mutex> guard(m_builtLock);
    if (!m_entryList)
    {
        // The list must exist before the loop, since addServerEntries appends to it directly.
        m_entryList.emplace();
        for (Index index = 0; index < m_entries.size(); ++index)
        {
            if (m_registered[index])
            {
                const HostProfile* entry = made(index);
                m_entryList->push_back(entry);
                addServerEntries(*entry, m_entries[index].backupServers());
                addServerEntries(*entry, m_entries[index].loadBalancingServers());
            }
        }
    }
    return *m_entryList;
}

void ProfileHostTable::addServerEntries(const HostProfile& entry, PackedHostProfile::Texts servers) const
{
    for (const std::string_view server : servers)
    {
        // The entry list keeps pointers to these objects, which works because a std::list does not
        // move its elements as it grows.
        HostProfile& added = m_serverEntries.emplace_back(true);
        added.setHostName(std::string(server));
        added.setHostAddress(std::string(server));
        added.setPrimaryProtocol(entry.getPrimaryProtocol());
        m_entryList->push_back(&added);
    }
}

const std::list<HostEntry>& ProfileHostTable::apiEntries() const
{
    std::lock_guard<std::mutex> guard(m_builtLock);
    if (!m_apiEntries)
    {
        m_apiEntries.emplace();
        for (Index index = 0; index < m_entries.size(); ++index)
        {
            if (m_registered[index])
            {
                addApiEntry(*made(index), path(index));
            }
        }
    }
    return *m_apiEntries;
}

void ProfileHostTable::addApiEntry(const HostProfile& entry, const std::string& path) const
{
    const std::string policy = entry.getCertificatePolicy();
    // A policy text that is neither manual nor none becomes automatic. The protocol and
    // authentication method below also have a default for unmatched text: SSL and EAP aggregate.
    const CertAuthMode mode = policy == HostProfile::CertPolicyManual ? CERT_AUTH_MODE_MANUAL
                              : policy == HostProfile::CertPolicyNone ? CERT_AUTH_MODE_NONE
                                                                      : CERT_AUTH_MODE_AUTOMATIC;
    const ConnectProtocolType protocol =
        entry.getPrimaryProtocol() == HostProfile::ProtocolIPsec ? PROTOCOL_TYPE_IPSEC : PROTOCOL_TYPE_SSL;
    const std::string method = entry.getAuthMethodDuringIKENegotiation();
    const USER_AUTH_METHOD authMethod = method == HostProfile::AuthMethodIKE_RSA        ? USER_AUTH_METHOD_IKE_RSA
                                        : method == HostProfile::AuthMethodIKE_ECDSA    ? USER_AUTH_METHOD_IKE_ECDSA
                                        : method == HostProfile::AuthMethodEAP_MD5      ? USER_AUTH_METHOD_EAP_MD5
                                        : method == HostProfile::AuthMethodEAP_MSCHAPv2 ? USER_AUTH_METHOD_EAP_MSCHAPV2
                                        : method == HostProfile::AuthMethodEAP_GTC      ? USER_AUTH_METHOD_EAP_GTC
                                                                                   : USER_AUTH_METHOD_EAP_AGGREGATE;
    m_apiEntries->emplace_back(entry.getHostName(), entry.getHostAddress(), entry.getUserGroup(), path, mode,
                               entry.getCertAuthHash(), std::string(), entry.isActiveOnImportEnabled(), protocol,
                               authMethod, entry.getIKEIdentity());
}

// The search is exact, so the caller must lower the case first. The returned vector belongs to the
// index and lasts until clear.
const std::vector<ProfileHostTable::Index>* ProfileHostTable::entriesAtAddress(const std::string& lowerAddress) const
{
    std::lock_guard<std::mutex> guard(m_builtLock);
    if (!m_addresses)
    {
        buildAddressIndex();
    }
    const auto found = m_addresses->find(lowerAddress);
    return found != m_addresses->end() ? &found->second : nullptr;
}

void ProfileHostTable::buildAddressIndex() const
{
    m_addresses.emplace();
    for (Index index = 0; index < m_entries.size(); ++index)
    {
        if (!m_registered[index])
        {
            continue;
        }
        std::string address = CStringUtils::toLower(std::string(m_entries[index].hostAddress()));
        const auto [indexed, firstOfAddress] = m_addresses->try_emplace(address);
        indexed->second.push_back(index);
        // Only the first entry with a given address goes on to add a normalized key. A bare host
        // is already its own normalized form, so parsing it would add nothing.
        if (!firstOfAddress || isBareHost(address))
        {
            continue;
        }
        long status = 0;
        const URL url(status, address);
        // An address that does not parse stays findable under its own lower-case text.
        if (status != 0)
        {
            continue;
        }
        // try_emplace keeps a key that is there already.
        if (std::string normalized = url.getNormalizedURL(URL::URL_PROTOCOL_NONE); !normalized.empty())
        {
            // If entries 0 and 1 share an address whose normalized form is "gw/a", the address key
            // lists both but "gw/a" lists only 0. An entry 2 with the plain address "gw/a" then
            // joins that key, giving 0 and 2.
            if (const auto [alias, added] = m_addresses->try_emplace(std::move(normalized)); added)
            {
                alias->second.push_back(index);
            }
        }
    }
}

bool ProfileHostTable::isBareHost(std::string_view text)
{
    // A table built at compile time, with one flag per byte value, so the test costs one array
    // read per character.
    static constexpr auto kNotInHost = []
    {
        std::array<bool, 256> marks{};
        for (const unsigned char c : std::string_view(":/?[]"))
        {
            marks[c] = true;
        }
        return marks;
    }();
    // The cast matters where char is signed, as bytes from 0x80 up would give a negative index.
    // "gw.example.com" passes; "gw:8443" and an empty text do not.
    return !text.empty() &&
           std::none_of(text.begin(), text.end(), [](char c) { return kNotInHost[static_cast<unsigned char>(c)]; });
}

// Takes things down in order of dependence: first the forms that point into the HostProfile
// objects, then those objects, then the packed entries, and last the arena that holds their texts.
// References and pointers handed out earlier are invalid afterwards.
void ProfileHostTable::clear()
{
    {
        std::lock_guard<std::mutex> guard(m_builtLock);
        m_addresses.reset();
        m_apiEntries.reset();
        m_entryList.reset();
        m_serverEntries.clear();
        m_profileHosts.reset();
        m_hostIndex.reset();
        m_hostNames.reset();
        // The slots have to go as well: made fills only null ones, so objects left here would be
        // returned for the entries of the next load.
        m_profiles = std::vector<std::unique_ptr<HostProfile>>();
    }
    m_names.clear();
    m_entries = {};
    m_registered = {};
    m_paths = {};
    m_arena.release();
}
