/*
 * Translates between host names, addresses, URLs and profile paths, using the registered entries
 * of the host table and, in IsHostInProfile, the server lists. Name look-ups go through
 * findRegistered and address look-ups through the table's address index; the URL look-ups reduce
 * their input to such keys and try them in turn. The two list searches at the end work
 * differently: they walk the HostProfile objects of each profile and compare parsed hosts, backup
 * servers included.
 */
#include "Api/Config/ProfileHostLookup.h"

#include "Api/Config/HostProfile.h"
#include "Api/Config/PackedHostProfile.h"
#include "Api/Config/ProfileServerLists.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/URL.h"
#include "StatusCodes.h"

namespace
{

// Gives the text to compare with an entry's stored protocol. Other protocol values give an empty
// text, which the address look-up treats as no match.
const char* protocolText(ConnectProtocolType protocol)
{
    return protocol == PROTOCOL_TYPE_SSL ? "SSL" : protocol == PROTOCOL_TYPE_IPSEC ? "IPsec" : "";
}

// The host part of text parsed as a URL; false when it does not parse.
bool hostOf(const std::string& text, std::string& host)
{
    long status = 0;
    URL url(status, text);
    if (status != 0)
    {
        return false;
    }
    host = url.getHost();
    return true;
}

} // namespace

ProfileHostLookup::ProfileHostLookup(const ProfileHostTable& hosts, const ProfileServerLists& serverLists)
    : m_hosts(hosts), m_serverLists(serverLists)
{
}

HostProfile* ProfileHostLookup::getHostProfile(const std::string& hostName) const
{
    if (const auto found = m_hosts.findRegistered(hostName))
    {
        return m_hosts.hostProfile(*found);
    }
    // One fallback per thread: a look-up never rewrites an entry another thread is reading.
    thread_local HostProfile fallback(false);
    // Starting from a fresh object drops whatever an earlier look-up or its caller left in the
    // entry. The other methods here that call getHostProfile with an unknown name overwrite it
    // too.
    fallback = HostProfile(false);
    fallback.setHostName(hostName);
    return &fallback;
}

std::string ProfileHostLookup::GetHostAddressFromName(const std::string& hostName) const
{
    const std::string address = getHostProfile(hostName)->getHostAddress();
    // An entry without an address is taken to be reachable under its own name.
    return address.empty() ? hostName : address;
}

ConnectProtocolType ProfileHostLookup::getProtocolType(const std::string& hostName) const
{
    return getHostProfile(hostName)->getPrimaryProtocol() == HostProfile::ProtocolIPsec ? PROTOCOL_TYPE_IPSEC
                                                                                        : PROTOCOL_TYPE_SSL;
}

std::string ProfileHostLookup::getHostNameOrEmtpyFromAddress(const std::string& address,
                                                             ConnectProtocolType protocol) const
{
    const std::vector<ProfileHostTable::Index>* entries = m_hosts.entriesAtAddress(CStringUtils::toLower(address));
    if (entries == nullptr)
    {
        return {};
    }
    if (protocol == PROTOCOL_TYPE_UNKNOWN)
    {
        // Without a protocol the first entry in load order wins. If entries 2 (SSL) and 5 (IPsec)
        // share an address, this returns the name of 2, while a request for IPsec goes through the
        // loop below and returns the name of 5.
        return std::string(m_hosts.packed(entries->front()).hostName());
    }
    const std::string_view wanted = protocolText(protocol);
    if (wanted.empty())
    {
        return {};
    }
    for (const ProfileHostTable::Index index : *entries)
    {
        if (const PackedHostProfile entry = m_hosts.packed(index); entry.primaryProtocol() == wanted)
        {
            return std::string(entry.hostName());
        }
    }
    return {};
}

std::string ProfileHostLookup::GetHostNameFromAddress(const std::string& address, ConnectProtocolType protocol) const
{
    const std::string name = getHostNameOrEmtpyFromAddress(address, protocol);
    return name.empty() ? address : name;
}

std::string ProfileHostLookup::getProfileNameFromHost(const std::string& host) const
{
    if (host.empty())
    {
        return {};
    }
    // The name is tried before any parsing, so a registered name is found even if it would not
    // parse as a URL.
    if (const auto byName = m_hosts.findRegistered(host))
    {
        return m_hosts.path(*byName);
    }
    long status = 0;
    URL url(status, host);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "URL", static_cast<unsigned>(status), nullptr, "Failed to parse host string %s.",
                            host.c_str());
        return {};
    }
    const std::string fragment = CStringUtils::toLower(url.getHostFragment());
    // All three keys are computed before the first is tried. The last covers a host given by
    // address: if the fragment is the address of an entry named "Office", the key is "office",
    // which findRegistered resolves to that entry.
    for (const std::string& key :
         {CStringUtils::toLower(url.getNormalizedURL(URL::URL_PROTOCOL_NONE)), fragment,
          CStringUtils::toLower(getHostNameOrEmtpyFromAddress(fragment, PROTOCOL_TYPE_UNKNOWN))})
    {
        // The third key is empty when no entry has that address, and an empty key is passed over.
        if (const auto found = key.empty() ? std::nullopt : m_hosts.findRegistered(key))
        {
            return m_hosts.path(*found);
        }
    }
    VQC_LOG_DEBUG('W', "No profile available for host %s.", url.getHost().c_str());
    return {};
}

bool ProfileHostLookup::IsHostInProfile(const URL& url) const
{
    const std::string urlHost = CStringUtils::toLower(url.getHost());
    // This is a copy, so appending the load-balancing servers leaves the stored list as it was.
    std::list<std::string> candidates = m_serverLists.getServerList();
    candidates.insert(candidates.end(), m_serverLists.getLoadBalancingList().begin(),
                      m_serverLists.getLoadBalancingList().end());
    for (const std::string& candidate : candidates)
    {
        long status = 0;
        URL server(status, candidate);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "URL::URL", static_cast<unsigned>(status), nullptr, "malformed profile URL");
            continue;
        }
        const std::string host = CStringUtils::toLower(server.getHost());
        // A server name with a wildcard is only matched as a pattern; the exact and by-address
        // comparisons below do not apply to it.
        if (host.find('*') != std::string::npos)
        {
            if (CStringUtils::compareWithWildStr(urlHost, host))
            {
                return true;
            }
            continue;
        }
        if (host == urlHost)
        {
            return true;
        }
        const std::string name = getHostNameOrEmtpyFromAddress(host, PROTOCOL_TYPE_UNKNOWN);
        if (CStringUtils::toLower(name.empty() ? host : name) == urlHost)
        {
            return true;
        }
    }
    // No listed server matched, so what remains is a registered entry found by name, URL or
    // address.
    return !getProfileNameFromHost(url.getHostFragment()).empty();
}

long ProfileHostLookup::GetHostProfileFromList(const std::list<HostProfile*>* list, const std::string& host,
                                               ConnectProtocolType protocol, HostProfile*& found) const
{
    found = nullptr;
    if (list == nullptr || list->empty())
    {
        return PROFILEMGR_ERROR_HOST_PROFILE_NOT_FOUND;
    }
    for (HostProfile* entry : *list)
    {
        const std::string entryProtocol = entry->getPrimaryProtocol();
        const ConnectProtocolType type = entryProtocol == HostProfile::ProtocolSSL     ? PROTOCOL_TYPE_SSL
                                         : entryProtocol == HostProfile::ProtocolIPsec ? PROTOCOL_TYPE_IPSEC
                                                                                       : PROTOCOL_TYPE_UNKNOWN;
        // An entry with an unrecognised protocol is passed over even if the caller asks for
        // PROTOCOL_TYPE_UNKNOWN, so that value finds nothing.
        if (type == PROTOCOL_TYPE_UNKNOWN || type != protocol)
        {
            continue;
        }
        std::string entryHost;
        // The comparison is case-sensitive, so host must be spelled as URL::getHost returns it. An
        // address that does not parse counts as no match, and the backup servers are still tried.
        if (hostOf(entry->getHostAddress(), entryHost) && entryHost == host)
        {
            found = entry;
            return 0;
        }
        // List order outranks the kind of match: an earlier entry that names the host as a backup
        // server is returned before a later one that has it as its own address.
        for (const std::string& backup : entry->getBackupServerList())
        {
            if (hostOf(backup, entryHost) && entryHost == host)
            {
                found = entry;
                return 0;
            }
        }
    }
    return PROFILEMGR_ERROR_HOST_PROFILE_NOT_FOUND;
}

long ProfileHostLookup::GetProfileNameFromAddress(const std::string& address, ConnectProtocolType protocol,
                                                  std::string& profileName) const
{
    profileName.clear();
    const std::map<std::string, std::list<HostProfile*>>& profileHosts = m_hosts.profileHosts();
    // This code means that no profile has any entries; when there are entries but none fits, the
    // status of the last search is returned instead.
    if (profileHosts.empty())
    {
        return PROFILEMGR_ERROR_HOST_ADDRESS_NOT_FOUND_IN_ANY_PROFILE;
    }
    long status = PROFILEMGR_ERROR_HOST_PROFILE_NOT_FOUND;
    // The map is sorted by profile path, so if two profiles hold the address, the one whose path
    // sorts first is reported, whatever the load order. The lists also hold entries that were
    // discarded on load.
    for (const auto& profile : profileHosts)
    {
        HostProfile* found = nullptr;
        status = GetHostProfileFromList(&profile.second, address, protocol, found);
        if (status == 0)
        {
            profileName = profile.first;
            return 0;
        }
        VQC_LOG_RETURN_CODE('W', "ProfileMgr::GetHostProfileFromList", static_cast<unsigned>(status), nullptr,
                            "Host entry %s not found in %s profile.", address.c_str(), profile.first.c_str());
    }
    return status;
}
