/*
 * Reads what the gateway's configuration says about the profile and the certificates and carries
 * it into the preferences and the attempt. The configuration is parsed anew on each read, from the
 * aggregate-authentication XML or else from the cookie; the object keeps only the context, so
 * results follow the attempt that is current at the call. verifyProfileHash checks a profile file
 * on disk, and reloadGatewayProfile loads a profile and picks the default host.
 * rememberAuthenticatedClientCert turns the announced certificate hash into a stored preference.
 */
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/Gateway/CConfigCookie.h"
#include "Api/Gateway/CCustomAttributes.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Foundation/Xml/XmlHierarchicalElement.h"
#include "Common/Foundation/Xml/XmlHierarchicalMgr.h"
#include "CommonCrypt/COpenSSLHash.h"
#include "StatusCodes.h"

ProfileSync::ProfileSync(AttemptContext& context) : m_context(context) {}

long ProfileSync::getProfileConfiguredOnSG(std::string& fileName, std::string& hash, std::string& location)
{
    fileName.clear();
    hash.clear();
    location.clear();
    if (m_context.attempt().isAggAuthEnabled())
    {
        long status = 0;
        const XmlHierarchicalMgr config(status, m_context.aggAuth().getConfigStr(), false, true);
        // The constructor reports a parse failure through status, so config must not be searched
        // before this check.
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "XmlHierarchicalMgr::XmlHierarchicalMgr", status, nullptr, nullptr);
            return status;
        }
        const XmlHierarchicalElement* manifest = config.getDescendant("vpn-profile-manifest", "", "");
        if (manifest == nullptr)
        {
            VQC_LOG_DEBUG('E', "VPN Profile Manifest entry not present");
            return CONNECTMGR_ERROR_UNEXPECTED;
        }
        // Only the entry of this tunnel's kind will do: when it is missing the call fails and does
        // not fall back to the other service type.
        const char* serviceType = m_context.isOperatingMode(OM_MANAGEMENT_TUNNEL) ? "vpn-mgmt" : "user";
        const XmlHierarchicalElement* profile = manifest->getDescendant("file", "service-type", serviceType);
        if (profile == nullptr)
        {
            VQC_LOG_DEBUG('E', "VPN Profile entry not present");
            return CONNECTMGR_ERROR_UNEXPECTED;
        }
        fileName = profile->getDescendantValue("uri");
        hash = profile->getDescendantValue("hash");
    }
    else if (const std::string& text = m_context.data().getConfigCookie(); !text.empty())
    {
        CConfigCookie cookie;
        if (const long status = cookie.ParseConfigCookie(text); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CConfigCookie::ParseConfigCookie", status, nullptr, nullptr);
            return status;
        }
        location = cookie.GetCfgCookieValue(QVX_CFG_COOKIE_BU);
        if (location.empty() || location.back() != '/')
        {
            location += "/";
        }
        fileName = cookie.GetCfgCookieValue(QVX_CFG_COOKIE_FU);
        hash = cookie.GetCfgCookieValue(QVX_CFG_COOKIE_FH);
    }
    // The location is built from the full name before the folders are cut off. A base of cache and
    // a name of profiles/user.xml give the location cache/profiles/user.xml and the file name
    // user.xml. Under aggregate authentication location is still empty here, so it becomes the uri
    // itself.
    location += fileName;
    if (const std::string::size_type slash = fileName.rfind('/'); slash != std::string::npos)
    {
        fileName.erase(0, slash + 1);
    }
    if (!fileName.empty())
    {
        CAppLog::LogMessage(MID_QVXAPI_I_PROFILE_ON_SG, fileName.c_str());
    }
    else
    {
        CAppLog::LogMessage(MID_QVXAPI_I_NO_PROFILE_ON_SG);
    }
    return 0;
}

long ProfileSync::verifyProfileHash(const std::string& fileName, const std::string& hash)
{
    if (fileName.empty())
    {
        return 0;
    }
    long status = 0;
    COpenSSLHash sha1(status, "sha1");
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHash", status, nullptr, nullptr);
        return status;
    }
    std::string digest;
    // Folder and name are joined as they are, so the folder's text must bring its own separator. A
    // file that cannot be hashed is logged with its own status but returned as a mismatch, so
    // callers have one result for a missing and a differing copy.
    if (status = sha1.HashFile(ProfileMgr::getProfileDir(m_context.getVpnTunnelScope()) + fileName, digest);
        status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHash::HashFile", status, nullptr, nullptr);
        return CONNECTMGR_ERROR_PROFILE_MISMATCH;
    }
    // An empty hash accepts whatever file was read, but the file had to be readable to get here.
    // The comparison is exact, letter case included.
    return hash.empty() || digest == hash ? 0 : CONNECTMGR_ERROR_PROFILE_MISMATCH;
}

// Only the check is done: location is ignored and nothing is fetched, so a mismatch goes straight
// back to the caller.
long ProfileSync::verifyAndSync(const std::string& /*location*/, const std::string& fileName, const std::string& hash)
{
    const long status = verifyProfileHash(fileName, hash);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::verifyProfileHash", status, nullptr, nullptr);
    }
    return status;
}

long ProfileSync::reloadPreferencesAfterUpdates(const std::string& profileFileName, const std::string& gateway,
                                                HostProfile& hostEntry)
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    if (const long status =
            preferences->loadPreferences("", profileFileName, false, m_context.getVpnTunnelScope(), ProfileMgr::NONE);
        status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::loadPreferences", status, nullptr, nullptr);
        return status;
    }
    std::shared_ptr<ProfileMgr> profiles;
    // The manager is taken after the load, so the lookups below follow the reload. Without one the
    // preferences are still loaded, so only the choice of the default host is skipped and the
    // result is 0.
    if (const long status = preferences->getProfileMgr(profiles); status != 0 || profiles == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getProfileMgr", status, nullptr, nullptr);
        return 0;
    }
    // A text that does not parse as a URL counts as absent from the profile, so the next candidate
    // is tried.
    const auto known = [&profiles](const std::string& text)
    {
        long result = 0;
        const URL url(result, text);
        return result == 0 && profiles->IsHostInProfile(url);
    };
    std::string host;
    if (known(gateway))
    {
        host = gateway;
    }
    else if (known(hostEntry.getHostName()))
    {
        host = hostEntry.getHostName();
    }
    else if (known(hostEntry.getHostAddress()))
    {
        // The default host is set by name, so a match by address is translated first; an empty
        // translation ends in the warning below.
        host = profiles->GetHostNameFromAddress(hostEntry.getHostAddress(), PROTOCOL_TYPE_UNKNOWN);
    }
    // The default host stays as it was and nothing is stored, but the load itself succeeded, hence
    // the 0.
    if (host.empty())
    {
        VQC_LOG_DEBUG('W', "Secure gateway (%s) was not found in profile %s.", gateway.c_str(),
                      profileFileName.c_str());
        return 0;
    }
    m_context.setDefaultHost(host);
    std::shared_ptr<UserPreferences> user;
    if (preferences->getParsedPreferenceFile(PreferenceScopeUser, user) == 0 && user != nullptr)
    {
        static_cast<void>(user->storeAutomaticPreferences());
    }
    return 0;
}

void ProfileSync::reloadGatewayProfile(const std::string& profileName)
{
    const std::string host = m_context.attempt().hosts().getConnectHost();
    const std::shared_ptr<ProfileMgr> profiles = m_context.getProfileMgr();
    if (const HostProfile* entry = profiles != nullptr ? profiles->getHostProfile(host) : nullptr; entry != nullptr)
    {
        // A copy, so that the name and address compared after the reload are those the entry had
        // before it.
        HostProfile hostEntry(*entry);
        if (const long status = reloadPreferencesAfterUpdates(profileName, host, hostEntry); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::reloadPreferencesAfterUpdates", status, nullptr, nullptr);
        }
    }
}

bool ProfileSync::useLocalProfileAsAlternative(const std::string& gatewayProfile)
{
    // Cleared first, so that a name from an earlier call cannot survive a return of false.
    m_context.attempt().history().alternativeProfileName().clear();
    // custom stays null with a cookie configuration or when the gateway names a profile, and the
    // answer is then false.
    const XmlHierarchicalElement* custom = gatewayProfile.empty() && m_context.attempt().isAggAuthEnabled()
                                               ? m_context.aggAuth().getCustomPart()
                                               : nullptr;
    if (custom == nullptr || !CCustomAttributes(*custom).UseLocalProfileAsAlternative())
    {
        return false;
    }
    VQC_LOG_DEBUG('I', "Using local profile as default");
    m_context.attempt().history().alternativeProfileName() = m_context.getActiveProfile();
    return true;
}

// hash is empty after every error. modules is written only once the configuration has been read,
// so the earlier returns leave it untouched.
long ProfileSync::getServerCertHashFromSGConfig(std::string& hash, std::string* modules)
{
    hash.clear();
    std::string optionalModules;
    if (m_context.attempt().isAggAuthEnabled())
    {
        long status = 0;
        const XmlHierarchicalMgr config(status, m_context.aggAuth().getConfigStr(), false, true);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "XmlHierarchicalMgr::XmlHierarchicalMgr", status, nullptr, nullptr);
            return status;
        }
        const XmlHierarchicalElement* base = config.getDescendant("vpn-base-config", "", "");
        if (base == nullptr)
        {
            VQC_LOG_DEBUG('E', "Profile manifest not present");
            return CONNECTMGR_ERROR_UNEXPECTED;
        }
        hash = base->getDescendantValue("server-cert-hash");
        optionalModules = base->getDescendantValue("optional-modules");
    }
    else if (const std::string& text = m_context.data().getConfigCookie(); !text.empty())
    {
        CConfigCookie cookie;
        if (const long status = cookie.ParseConfigCookie(text); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CConfigCookie::ParseConfigCookie", status, nullptr, nullptr);
            return status;
        }
        hash = cookie.GetCfgCookieValue(QVX_CFG_COOKIE_SH);
        optionalModules = cookie.GetCfgCookieValue(QVX_CFG_COOKIE_M);
    }
    if (modules != nullptr)
    {
        *modules = std::move(optionalModules);
    }
    // A missing server hash is an error, unlike a missing profile; this also catches an attempt
    // with neither configuration. modules has already been filled by now.
    if (hash.empty())
    {
        VQC_LOG_DEBUG('E', "unexpected empty server cert hash");
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    return 0;
}

// Does no work and returns the same error on every call, so a caller cannot take it for a
// completed synchronization.
long ProfileSync::synchronizeProfile()
{
    VQC_LOG_DEBUG('I', "Profile synchronization not handled by ConnectMgr on this platform");
    return CONNECTMGR_ERROR_NOT_IMPLEMENTED;
}

// A configuration that cannot be parsed, lacks its base element or names no hash gives the same
// empty text; only the log tells these cases apart.
std::string ProfileSync::getClientAuthCertHash()
{
    if (m_context.attempt().isAggAuthEnabled())
    {
        long status = 0;
        const XmlHierarchicalMgr config(status, m_context.aggAuth().getConfigStr(), false, true);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "XmlHierarchicalMgr::XmlHierarchicalMgr", status, nullptr, nullptr);
            return {};
        }
        const XmlHierarchicalElement* base = config.getDescendant("vpn-base-config", "", "");
        if (base == nullptr)
        {
            VQC_LOG_DEBUG('E', "Profile manifest not present");
            return {};
        }
        return base->getDescendantValue("client-cert-hash");
    }
    const std::string& text = m_context.data().getConfigCookie();
    if (text.empty())
    {
        return {};
    }
    CConfigCookie cookie;
    if (const long status = cookie.ParseConfigCookie(text); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CConfigCookie::ParseConfigCookie", status, nullptr, nullptr);
        return {};
    }
    return cookie.GetCfgCookieValue(QVX_CFG_COOKIE_CH);
}

void ProfileSync::rememberAuthenticatedClientCert()
{
    const std::string hash = getClientAuthCertHash();
    const std::shared_ptr<UserPreferences> preferences = m_context.getUserPreferences();
    // getClientAuthCertHash also returns an empty text when parsing fails, so that failure clears
    // the certificate too. Clearing does not depend on the preferences being available.
    if (hash.empty())
    {
        m_context.data().clearClientAuthCert();
    }
    else if (preferences != nullptr)
    {
        preferences->setClientCertThumbprint(hash);
    }
    if (preferences != nullptr)
    {
        static_cast<void>(preferences->storeAutomaticPreferences());
    }
}

void ProfileSync::handleClientServicesPort(const std::string& text)
{
    if (m_context.attempt().connectionType() != Attempt::kConnectionTypeIpsec)
    {
        return;
    }
    // A text without leading digits converts to 0. For example, 8443 becomes the attempt's port,
    // abc gives 0 and keeps the present port with a warning, and 0 itself forbids HTTP.
    const auto port = static_cast<std::uint16_t>(std::strtol(text.c_str(), nullptr, 10));
    if (port == 443)
    {
        return;
    }
    // Compared as text, because the number 0 also results from unreadable input, which must warn
    // and not forbid.
    const bool forbidden = text == "0";
    // The flag is written in both directions, so a later port such as 8443 lifts an earlier ban.
    // Without a connection object only the flag is skipped; the port is still handled.
    if (IConnectIfc* conversation = m_context.attempt().getConnectIfc(); conversation != nullptr)
    {
        conversation->setHttpNotAllowed(forbidden);
    }
    if (forbidden)
    {
        VQC_LOG_DEBUG('E', "HTTP access is not allowed due to SG policy.");
        return;
    }
    if (port != 0)
    {
        m_context.data().setPort(text);
    }
    else
    {
        VQC_LOG_DEBUG('W', "Invalid Client Services port (%s), defaulting to: %s", text.c_str(),
                      m_context.data().getPort().c_str());
    }
}
