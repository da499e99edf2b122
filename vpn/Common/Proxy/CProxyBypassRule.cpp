// The settings and discovery members of CProxyCommonInfo: recording the
// settings, building the list from them, the environment's texts, the secure
// gateway's bypass and the credential cache.

#include <algorithm>
#include <cstring>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Network/CHostLocator.h"
#include "Common/Proxy/CProxyCommonInfo.h"
#include "Common/ProxyRecord/CLinuxProxyUtility.h"
#include "StatusCodes.h"

namespace
{

const char kLocalRule[] = "<local>";
const char kHttpsScheme[] = "https://";

// Lower case, and every blank, tab, carriage return and line feed turned into ";".
std::string normalised(const std::string& text)
{
    std::string result = CStringUtils::toLower(text);
    std::replace_if(
        result.begin(), result.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }, ';');
    return result;
}

} // namespace

long CProxyCommonInfo::ObtainProxySettings(const std::string& overrideText, PROXY_PREFERENCE preference, bool flag)
{
    ClearCachedProxySettings();
    ResetProxyState();
    if (static_cast<std::uint32_t>(preference) > PROXY_PREFERENCE_OVERRIDE)
    {
        return PROXYCOMMON_ERROR_BAD_PARAMETER;
    }
    m_tstrOverrideProxyString = overrideText;
    m_proxyPreference = preference;
    if (preference == PROXY_PREFERENCE_IGNORE)
    {
        return 0;
    }
    if (preference == PROXY_PREFERENCE_OVERRIDE && !overrideText.empty())
    {
        m_settingsType = PROXY_SETTINGS_FIXED;
        return 0;
    }
    return getNativeProxySetting(m_settingsType, flag);
}

long CProxyCommonInfo::getNativeProxySetting(PROXY_SETTINGS_TYPE& type, bool)
{
    const CLinuxProxyUtility utility;
    type = utility.IsLinuxProxySettingFixedLocal() ? PROXY_SETTINGS_FIXED : PROXY_SETTINGS_NO_PROXY;
    return 0;
}

long CProxyCommonInfo::DetermineProxyServers(const CHostLocator* gateway, bool resolve)
{
    ResetProxyState();
    if (m_proxyPreference == PROXY_PREFERENCE_IGNORE)
    {
        return 0;
    }
    std::string proxies;
    std::string bypass;
    long stringsResult = 0;
    if (m_proxyPreference == PROXY_PREFERENCE_OVERRIDE && !m_tstrOverrideProxyString.empty())
    {
        proxies = m_tstrOverrideProxyString;
    }
    else
    {
        stringsResult = getProxyStrings(proxies, bypass);
        if (stringsResult != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CProxyCommonInfo::getProxyStrings", static_cast<unsigned>(stringsResult), nullptr,
                                nullptr);
            proxies.clear();
            bypass.clear();
        }
    }
    if (proxies.empty())
    {
        return stringsResult != 0 ? stringsResult : PROXYCOMMON_ERROR_NO_PROXY_SERVER;
    }

    const long addResult = AddProxyServersToList(proxies, resolve);
    if (addResult != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CPublicProxies::AddProxyServersToList", static_cast<unsigned>(addResult), nullptr,
                            nullptr);
    }
    if (gateway != nullptr && !bypass.empty())
    {
        const long bypassResult = determineSGProxyBypass(*gateway, bypass);
        if (bypassResult != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CProxyCommonInfo::determineSGProxyBypass", static_cast<unsigned>(bypassResult),
                                nullptr, nullptr);
            return bypassResult;
        }
    }
    return 0;
}

long CProxyCommonInfo::getProxyStrings(std::string& proxies, std::string& bypass)
{
    proxies.clear();
    bypass.clear();
    if (m_settingsType == PROXY_SETTINGS_FIXED)
    {
        const CLinuxProxyUtility utility;
        const long result = utility.GetLinuxSystemProxyStrings(proxies, bypass);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CLinuxProxyUtility::GetLinuxSystemProxyStrings", static_cast<unsigned>(result),
                                nullptr, nullptr);
            return result;
        }
    }
    if (!proxies.empty())
    {
        CAppLog::LogMessage(MID_QVXAGENT_I_CONNECT_PROXY_CONFIG, proxies.c_str());
        proxies = normalised(proxies);
    }
    if (!bypass.empty())
    {
        CAppLog::LogMessage(MID_QVXAGENT_I_CONNECT_PROXY_EXCEPTION, bypass.c_str());
        bypass = normalised(bypass);
        static_cast<void>(convertNoProxyStringFormat(bypass));
    }
    return 0;
}

long CProxyCommonInfo::convertNoProxyStringFormat(std::string& bypass)
{
    std::string converted;
    converted.reserve(bypass.size() * 2);
    for (std::size_t i = 0; i < bypass.size(); ++i)
    {
        if (bypass[i] != ',')
        {
            converted += bypass[i];
            continue;
        }
        converted += ';';
        if (i + 1 < bypass.size() && bypass[i + 1] == '.')
        {
            converted += '*';
        }
    }
    bypass = converted;
    return 0;
}

long CProxyCommonInfo::determineSGProxyBypass(const CHostLocator& gateway, const std::string& bypass)
{
    if (bypass.empty())
    {
        return PROXYCOMMON_ERROR_BAD_PARAMETER;
    }
    std::string host = gateway.getLocationHost();
    if (host.empty())
    {
        VQC_LOG_RETURN_CODE('E', "CVpnParam::getSGDomainName",
                            static_cast<unsigned>(HOSTLOCATOR_ERROR_DOMAIN_NAME_NOT_PRESENT), nullptr, nullptr);
        return HOSTLOCATOR_ERROR_DOMAIN_NAME_NOT_PRESENT;
    }
    host = CStringUtils::toLower(host);
    const bool hasAddress = !gateway.getIPv4Addr().isZero() || !gateway.getIPv6Addr().isZero();
    if (!hasAddress)
    {
        VQC_LOG_DEBUG('I', "No Secure Gateway IP Address.  Checking domain name only for proxy bypass.");
    }

    // "<local>" as the last pattern bypasses every gateway named without a dot.
    const std::size_t localRule = bypass.rfind(kLocalRule);
    const bool endsWithLocalRule = localRule != std::string::npos &&
                                   localRule + std::strlen(kLocalRule) == bypass.size() &&
                                   (localRule == 0 || bypass[localRule - 1] == ';');
    if (gateway.getKind() != CHostLocator::KIND_ADDRESS && endsWithLocalRule && host.find('.') == std::string::npos)
    {
        m_proxyState = PROXY_STATE_BYPASS;
        return 0;
    }

    for (const std::string& entry : CStringUtils::tokenize(bypass, ';'))
    {
        if (!entry.empty() && entry != kLocalRule && bypassEntryMatches(entry, host, gateway, hasAddress))
        {
            m_proxyState = PROXY_STATE_BYPASS;
            break;
        }
    }
    return 0;
}

bool CProxyCommonInfo::bypassEntryMatches(const std::string& entry, const std::string& gatewayHost,
                                          const CHostLocator& gateway, bool gatewayHasAddress) const
{
    const std::string pattern = entry.starts_with(kHttpsScheme) ? entry.substr(std::strlen(kHttpsScheme)) : entry;
    URL url;
    const long result = url.setURL(pattern);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('W', "URL", static_cast<unsigned>(result), nullptr, "Invalid proxy exception %s",
                            entry.c_str());
        return false;
    }
    bool matches = false;
    if (gatewayHasAddress)
    {
        CIPAddr address;
        matches = address.setIPAddress(url.getHost().c_str()) == 0 &&
                  (address == gateway.getIPv4Addr() || address == gateway.getIPv6Addr());
    }
    if (!matches)
    {
        matches = CStringUtils::compareWithWildStr(gatewayHost, url.getHost());
    }
    if (matches && !url.getPort().empty())
    {
        matches = std::to_string(gateway.getPort()) == url.getPort();
    }
    return matches;
}

void CProxyCommonInfo::ResetProxyState()
{
    m_proxyState = PROXY_STATE_RESET;
    ClearProxyServerList();
    m_bHasLocalProxy = false;
    m_bHasRemoteProxy = false;
}

void CProxyCommonInfo::ClearCachedProxySettings()
{
    m_settingsType = PROXY_SETTINGS_NOT_DETERMINED;
    m_tstrOverrideProxyString.clear();
    m_proxyPreference = PROXY_PREFERENCE_IGNORE;
}

long CProxyCommonInfo::CacheProxyCredentials(const std::vector<unsigned char>& user,
                                             const std::vector<unsigned char>& pswd,
                                             const std::vector<unsigned char>& authority)
{
    ClearProxyCredentials();
    m_cachedCredsServer = GetCurProxyServer();
    m_cachedUser = user;
    m_cachedPswd = pswd;
    m_cachedAuthority = authority;
    return 0;
}

bool CProxyCommonInfo::AreCachedCredsForCurProxy() const
{
    if (m_proxyState != PROXY_STATE_CURRENT ||
        (m_cachedUser.empty() && m_cachedPswd.empty() && m_cachedAuthority.empty()))
    {
        return false;
    }
    return m_cachedCredsServer == GetCurProxyServer();
}

void CProxyCommonInfo::ClearProxyCredentials()
{
    m_cachedCredsServer.Clear();
    m_cachedUser.clear();
    m_cachedPswd.clear();
    m_cachedAuthority.clear();
}
