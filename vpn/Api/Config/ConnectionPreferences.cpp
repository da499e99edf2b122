/*
 * Translates preference and profile values into settings a connection can use: address families,
 * always-on options and certificate pins. The functions keep no state between calls; they read
 * through what the caller passes and answer in output parameters or a returned list. The always-on
 * reader hands its host list to parseAllowedHosts, which splits it into names and networks. There,
 * a preference or list entry that cannot be read is logged and skipped, so the others still take
 * effect.
 */
#include "Api/Config/ConnectionPreferences.h"

#include <cstdint>
#include <cstdlib>

#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Common/Foundation/IP/CIPAddrUtil.h"
#include "Common/Foundation/IP/NETWORK.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CNetworkList.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/CURIUtility.h"
#include "StatusCodes.h"

namespace
{

// Limits the tokens examined, not the entries stored: blank and rejected tokens count too, and
// those from the 501st on are ignored without a log entry.
constexpr std::size_t kMaxAllowedHostTokens = 500;

} // namespace

// primary and secondary are read as well as written: a value that matches no known setting leaves
// them as the caller passed them, and the checks at the end then judge those.
long ConnectionPreferences::GetSupportedIPProtocols(const std::string& value, bool ipv6Supported, ADDR_FAMILY& primary,
                                                    ADDR_FAMILY& secondary, bool& ipv6OnlyOverridden,
                                                    bool& mixedOverridden)
{
    const bool asksIPv6Only = value == PreferenceBase::IPv6;
    const bool asksMixed = value == PreferenceBase::IPv4_IPv6 || value == PreferenceBase::IPv6_IPv4;
    // Comes first so that a request for IPv6 cannot reach the later branches on an endpoint
    // without it. IPv6_IPv4 then gives IPv4 with no secondary family and sets mixedOverridden;
    // IPv6 gives the same families and sets ipv6OnlyOverridden.
    if (!ipv6Supported && (asksIPv6Only || asksMixed))
    {
        VQC_LOG_DEBUG('I',
                      "The endpoint does not fully support IPv6. IPProtocolSupport value %s is being "
                      "overridden and only IPv4 will be used.",
                      value.c_str());
        primary = ADDR_FAMILY_IPV4;
        secondary = ADDR_FAMILY_NONE;
        // The two flags are written on this path alone, so the caller must initialize them.
        ipv6OnlyOverridden = asksIPv6Only;
        mixedOverridden = asksMixed;
    }
    else if (value == PreferenceBase::IPv4)
    {
        primary = ADDR_FAMILY_IPV4;
        secondary = ADDR_FAMILY_NONE;
    }
    else if (asksIPv6Only)
    {
        primary = ADDR_FAMILY_IPV6;
        secondary = ADDR_FAMILY_NONE;
    }
    else if (value == PreferenceBase::IPv4_IPv6)
    {
        primary = ADDR_FAMILY_IPV4;
        secondary = ADDR_FAMILY_IPV6;
    }
    else if (value == PreferenceBase::IPv6_IPv4)
    {
        primary = ADDR_FAMILY_IPV6;
        secondary = ADDR_FAMILY_IPV4;
    }

    if (primary == secondary)
    {
        VQC_LOG_DEBUG('E', "Primary and secondary IP protocols cannot be the same.");
        return PREFERENCEMGR_ERROR_UNEXPECTED;
    }
    // ADDR_FAMILY_NONE is refused here although it is valid as the secondary family: there must be
    // one family to connect with.
    if (primary != ADDR_FAMILY_IPV4 && primary != ADDR_FAMILY_IPV6)
    {
        VQC_LOG_DEBUG('E', "Invalid primary IP protocol [%i]", static_cast<int>(primary));
        return PREFERENCEMGR_ERROR_UNEXPECTED;
    }
    // The range test depends on the order of the enum, with IPV4 as the lowest accepted value and
    // NONE as the highest.
    if (secondary < ADDR_FAMILY_IPV4 || secondary > ADDR_FAMILY_NONE)
    {
        VQC_LOG_DEBUG('E', "Invalid secondary IP protocol [%i]", static_cast<int>(secondary));
        return PREFERENCEMGR_ERROR_UNEXPECTED;
    }
    return 0;
}

// Appends to both outputs without clearing them; GetAlwaysOnPreferences empties them before the
// call.
void ConnectionPreferences::parseAllowedHosts(const std::string& value, std::list<std::string>& allowedHostNames,
                                              CNetworkList& allowedNetworks)
{
    // Lower case is applied to the whole list before splitting, so " Gate.Example.com" is stored
    // as "gate.example.com" once trimmed and accepted as a name.
    const std::vector<std::string> tokens = CStringUtils::tokenize(CStringUtils::toLower(value), ',');
    for (std::size_t i = 0; i < tokens.size() && i < kMaxAllowedHostTokens; ++i)
    {
        const std::string token = CStringUtils::removeLeadingAndTrailingWhitespacesA(tokens[i]);
        if (token.empty())
        {
            continue;
        }
        // Names are tried first; a token is parsed as an address or network only when it is not a
        // valid FQDN.
        if (CURIUtility::ValidateFQDN(token))
        {
            allowedHostNames.push_back(token);
            continue;
        }
        NETWORK network;
        long result = CIPAddrUtil::ConvertAddressToNetwork(token.c_str(), network);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE_AS("GetAlwaysOnPreferences", 'E', "CIPAddrUtil::ConvertAddressToNetwork", result,
                                   nullptr, "%s", token.c_str());
            continue;
        }
        result = allowedNetworks.AddNetwork(network.address, network.mask);
        // A network listed twice is no failure and is not logged. Host names are not compared, so
        // repeated ones stay in their list.
        if (result != 0 && result != NETWORKLIST_ERROR_ALREADY_IN_LIST)
        {
            VQC_LOG_RETURN_CODE_AS("GetAlwaysOnPreferences", 'E', "CNetworkList::AddNetwork", result, nullptr, "%s",
                                   token.c_str());
        }
    }
}

void ConnectionPreferences::GetAlwaysOnPreferences(const ValueReader& getPreferenceValue, bool& connectFailureOpen,
                                                   bool& applyLastVpnLocalResourceRules,
                                                   bool& allowCaptivePortalRemediation,
                                                   unsigned long& captivePortalRemediationTimeout,
                                                   std::list<std::string>& allowedHostNames,
                                                   CNetworkList& allowedNetworks)
{
    // All outputs are reset first, so a preference that cannot be read keeps its default and
    // nothing from an earlier call remains.
    connectFailureOpen = false;
    applyLastVpnLocalResourceRules = false;
    allowCaptivePortalRemediation = false;
    captivePortalRemediationTimeout = 0;
    allowedHostNames.clear();
    allowedNetworks.ResetNetworkList();

    // Logs a failed read and answers false, so one missing preference skips its own setting and
    // the next one is still tried.
    const auto read = [&getPreferenceValue](PreferenceId id, std::string& value)
    {
        const long result = getPreferenceValue(id, value);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreferenceValue", result, nullptr, "%s",
                                PreferenceBase::getPreferenceNameFromId(id).c_str());
            return false;
        }
        return true;
    };

    // Shared by all the reads; it is used only after a successful one, so text from the previous
    // preference is not taken for the next.
    std::string value;
    if (read(ConnectFailurePolicy, value))
    {
        // Any text other than Open, an unknown one included, leaves the policy closed.
        connectFailureOpen = value == PreferenceBase::Open;
    }
    if (read(ApplyLastVPNLocalResourceRules, value))
    {
        applyLastVpnLocalResourceRules = value == PreferenceBase::PreferenceEnabled;
    }
    if (read(AllowCaptivePortalRemediation, value))
    {
        allowCaptivePortalRemediation = value == PreferenceBase::PreferenceEnabled;
    }
    if (read(CaptivePortalRemediationTimeout, value))
    {
        // Text without a leading number gives 0, the same as the default.
        const auto timeout = static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 10));
        captivePortalRemediationTimeout = static_cast<unsigned long>(static_cast<long>(timeout));
    }
    if (!read(AllowedHosts, value))
    {
        return;
    }
    parseAllowedHosts(value, allowedHostNames, allowedNetworks);
}

// Returns the host's pins followed by the profile-wide ones, with duplicates kept. The list is
// empty when no profile matches the address, when the profile's CertificatePinning preference is
// off, or when the profile has no host list.
std::list<std::string> ConnectionPreferences::GetCertificatePins(const ProfileMgr& profiles,
                                                                 const std::string& currentProfile,
                                                                 const std::string& serverAddress,
                                                                 ConnectProtocolType protocol)
{
    std::list<std::string> pins;
    std::string profileKey;
    if (!currentProfile.empty())
    {
        // The key is used for both the settings and the host list below, so it must have the form
        // under which the profiles are stored: directory plus file name.
        profileKey = ProfileMgr::getProfileDir(VPN_TUNNEL_SCOPE_USER) + currentProfile;
    }
    else
    {
        const long result = profiles.GetProfileNameFromAddress(serverAddress, protocol, profileKey);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ProfileMgr::GetProfileNameFromAddress", result, nullptr,
                                "Server address %s not found in any profile.", serverAddress.c_str());
            return pins;
        }
    }
    const HostInitSettings* settings = profiles.getHostInitSettings(profileKey, true);
    // Checked before any pins are gathered, so pins in a profile with pinning switched off have no
    // effect.
    if (settings == nullptr || !settings->isEnabled(CertificatePinning))
    {
        return pins;
    }
    const auto& profileHosts = profiles.getProfileHostLists();
    const auto hosts = profileHosts.find(profileKey);
    if (hosts == profileHosts.end())
    {
        return pins;
    }
    HostProfile* host = nullptr;
    const long result = profiles.GetHostProfileFromList(&hosts->second, serverAddress, protocol, host);
    // A host that is not in the list does not end the search for pins: a warning is logged and the
    // profile-wide pins are still returned.
    if (result == 0 && host != nullptr)
    {
        // Copied, so that appending the profile-wide pins does not change the host's own list.
        pins = host->getCertificatePinList();
    }
    else
    {
        VQC_LOG_RETURN_CODE('W', "ProfileMgr::GetHostProfileFromList", result, nullptr,
                            "Host entry %s not found in %s profile.", serverAddress.c_str(), profileKey.c_str());
    }
    const std::list<std::string>& profilePins = settings->getCertificatePinList();
    pins.insert(pins.end(), profilePins.begin(), profilePins.end());
    return pins;
}
