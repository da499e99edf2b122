#pragma once

#include <list>
#include <string>

#include "AgentEnums.h"

class HostProfile;
class ProfileHostTable;
class ProfileServerLists;
class URL;

// The host look-ups of the loaded profiles: entries by name, address and URL, and
// the profile that holds a host. Reads the host table and the server lists it is
// given (not owned); answers stay valid until the next load that finds changes.
class ProfileHostLookup
{
public:
    ProfileHostLookup(const ProfileHostTable& hosts, const ProfileServerLists& serverLists);
    ProfileHostLookup(const ProfileHostLookup&) = delete;
    ProfileHostLookup& operator=(const ProfileHostLookup&) = delete;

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
    [[nodiscard]] long GetProfileNameFromAddress(const std::string& address, ConnectProtocolType protocol,
                                                 std::string& profileName) const;
    [[nodiscard]] long GetHostProfileFromList(const std::list<HostProfile*>* list, const std::string& host,
                                              ConnectProtocolType protocol, HostProfile*& found) const;

private:
    const ProfileHostTable& m_hosts;
    const ProfileServerLists& m_serverLists;
};
