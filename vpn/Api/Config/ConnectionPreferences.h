#pragma once

#include <functional>
#include <list>
#include <string>

#include "AgentEnums.h"
#include "Api/Config/PreferenceBase.h"
#include "Common/Foundation/IP/AddrFamily.h"

class CNetworkList;
class ProfileMgr;

// The connection settings the preference manager derives from effective
// preference values and from the profiles; it reads the values and hands them
// down, or hands down its reader.
namespace ConnectionPreferences
{
// The IP protocols of an IPProtocolSupport value, given whether this machine
// supports IPv6 connections; a value that needs IPv6 without it gives IPv4 only
// and the flag of what was overridden. PREFERENCEMGR_ERROR_UNEXPECTED for a pair
// that cannot be used.
[[nodiscard]] long GetSupportedIPProtocols(const std::string& value, bool ipv6Supported, ADDR_FAMILY& primary,
                                           ADDR_FAMILY& secondary, bool& ipv6OnlyOverridden, bool& mixedOverridden);
// Reads a preference's effective value: PreferenceMgr::getPreferenceValue.
using ValueReader = std::function<long(PreferenceId id, std::string& value)>;

// The Always On settings from the effective values the reader gives: cleared
// first, a value that cannot be read is logged and leaves its output cleared.
void GetAlwaysOnPreferences(const ValueReader& getPreferenceValue, bool& connectFailureOpen,
                            bool& applyLastVpnLocalResourceRules, bool& allowCaptivePortalRemediation,
                            unsigned long& captivePortalRemediationTimeout, std::list<std::string>& allowedHostNames,
                            CNetworkList& allowedNetworks);
// The AllowedHosts value (comma-separated, at most 500 entries): host names to
// the name list, addresses and networks to the network list; an entry that is
// neither is logged and passed over.
void parseAllowedHosts(const std::string& value, std::list<std::string>& allowedHostNames,
                       CNetworkList& allowedNetworks);
// The certificate pins of a gateway: its host entry's, then its profile's, when
// that profile (the current one, else the one that names the address) enables
// CertificatePinning.
std::list<std::string> GetCertificatePins(const ProfileMgr& profiles, const std::string& currentProfile,
                                          const std::string& serverAddress, ConnectProtocolType protocol);
} // namespace ConnectionPreferences
