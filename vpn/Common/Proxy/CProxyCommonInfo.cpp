/*
 * Builds the list of proxy servers for a connection attempt and tracks how far it has been used.
 * ObtainProxySettings records where the proxies come from; DetermineProxyServers then takes the
 * text from the override or the environment, turns its entries into list entries and applies the
 * bypass text. m_proxyState carries the outcome between the steps: adding makes it ready, a bypass
 * match replaces that, and walking makes it current or exhausted. The settings must be recorded
 * first, because the initial preference is ignore, which yields 0 and an empty list. Cached
 * credentials are tied to the entry under the cursor.
 */
#include "Common/Proxy/CProxyCommonInfo.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/IP/CSocketSupportBase.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Network/CHostLocator.h"
#include "Common/Network/CNetInterface.h"
#include "Common/Proxy/CProxyBypassRule.h"
#include "Common/ProxyRecord/CLinuxProxyUtility.h"
#include "StatusCodes.h"

namespace
{

const char kHttpsKey[] = "https=";
const char kSchemeEnd[] = "://";

// The host-and-port part of one entry's text: after the scheme, without user
// name and password (everything up to the last "@", whatever the password
// holds), cut at the first "/".
std::string hostAndPortOf(const std::string& text)
{
    std::string part = text;
    const std::size_t schemeEnd = part.find(kSchemeEnd);
    if (schemeEnd != std::string::npos)
    {
        part.erase(0, schemeEnd + std::strlen(kSchemeEnd));
    }
    const std::size_t at = part.rfind('@');
    if (at != std::string::npos)
    {
        part.erase(0, at + 1);
    }
    return part.substr(0, part.find('/'));
}

// Lower case, and every blank, tab, carriage return and line feed turned into ";".
std::string normalised(const std::string& text)
{
    // "A:80 b:81" becomes "a:80;b:81". Two blanks in a row give two separators, which does no
    // harm: the readers of both texts skip an empty entry.
    std::string result = CStringUtils::toLower(text);
    std::replace_if(
        result.begin(), result.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }, ';');
    return result;
}

} // namespace

CProxyCommonInfo::~CProxyCommonInfo()
{
    ClearProxyCredentials();
}

bool CProxyCommonInfo::IsProxyConnectionFeasible(const CIPAddr&)
{
    return true;
}

long CProxyCommonInfo::GetProxySupportedIPProtocols(ADDR_FAMILY&, ADDR_FAMILY&)
{
    return PROXYCOMMON_ERROR_NOT_IMPLEMENTED;
}

long CProxyCommonInfo::GetDnsServersForNameResolution(CIPAddrList&)
{
    return PROXYCOMMON_ERROR_NOT_IMPLEMENTED;
}

bool CProxyCommonInfo::NextProxyServer(bool& first)
{
    const bool onEntry = CProxyServerList::NextProxyServer(first);
    // Replaces whatever state there was, a bypass included, so the state has to be read before a
    // walk begins. AreCachedCredsForCurProxy relies on PROXY_STATE_CURRENT being set here.
    m_proxyState = onEntry ? PROXY_STATE_CURRENT : PROXY_STATE_EXHAUSTED;
    return onEntry;
}

// The order of the two arguments does not matter. IPv4 with none gives IPv4, IPv4 with IPv6 gives
// any, and none with none gives none, with which addAddressEntry refuses every address.
ADDR_FAMILY CProxyCommonInfo::combinedFamily(ADDR_FAMILY primary, ADDR_FAMILY secondary)
{
    const auto either = [&](ADDR_FAMILY family) { return primary == family || secondary == family; };
    if (either(ADDR_FAMILY_ANY) || (either(ADDR_FAMILY_IPV4) && either(ADDR_FAMILY_IPV6)))
    {
        return ADDR_FAMILY_ANY;
    }
    if (either(ADDR_FAMILY_IPV4))
    {
        return ADDR_FAMILY_IPV4;
    }
    if (either(ADDR_FAMILY_IPV6))
    {
        return ADDR_FAMILY_IPV6;
    }
    return ADDR_FAMILY_NONE;
}

long CProxyCommonInfo::AddProxyServersToList(const std::string& proxyText, bool resolve)
{
    // These values stand if an override returns 0 without setting them: IPv4 only.
    ADDR_FAMILY primary = ADDR_FAMILY_IPV4;
    ADDR_FAMILY secondary = ADDR_FAMILY_NONE;
    const long result = GetProxySupportedIPProtocols(primary, secondary);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CProxyCommonInfo::GetProxySupportedIPProtocols", static_cast<unsigned>(result),
                            nullptr, nullptr);
        return result;
    }
    const ADDR_FAMILY family = combinedFamily(primary, secondary);

    for (const std::string& entry : CStringUtils::tokenize(proxyText, ';'))
    {
        // A fresh candidate for each entry, so no host, port or address carries over from the one
        // before.
        CProxyServer candidate;
        long status = getProxyNamePort(entry, candidate.m_tstrHostName, candidate.m_port);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CProxyCommonInfo::getProxyNamePort", static_cast<unsigned>(status), nullptr,
                                nullptr);
            continue;
        }
        CIPAddr address;
        // This parse also tells addresses from names: 0 is an address,
        // IPADDR_ERROR_INVALID_IP_ADDRESS is taken to mean a name, and any other status drops the
        // entry.
        status = address.setIPAddress(candidate.m_tstrHostName.c_str());
        if (status == 0)
        {
            addAddressEntry(candidate, address, family);
        }
        else if (status != IPADDR_ERROR_INVALID_IP_ADDRESS)
        {
            VQC_LOG_RETURN_CODE('W', "CIPAddr::setIPAddress", static_cast<unsigned>(status), nullptr, "%s",
                                candidate.m_tstrHostName.c_str());
        }
        else if (resolve)
        {
            addResolvedEntries(candidate, family);
        }
        else
        {
            // The name goes in without an address, so GetProxyServerList prints the host name for
            // it.
            addServer(candidate);
        }
    }
    // 0 even when every entry was skipped. Whether something was added shows in the state, which
    // becomes PROXY_STATE_READY only then.
    return 0;
}

void CProxyCommonInfo::addServer(const CProxyServer& server)
{
    AddProxyServerToList(server);
    (server.m_bLocal ? m_bHasLocalProxy : m_bHasRemoteProxy) = true;
    // Set after each entry, so one usable entry is enough, whatever happens to those after it.
    m_proxyState = PROXY_STATE_READY;
}

void CProxyCommonInfo::addAddressEntry(const CProxyServer& candidate, const CIPAddr& address, ADDR_FAMILY family)
{
    const bool familyAllowed =
        family == ADDR_FAMILY_ANY || (family == (address.isIPv6() ? ADDR_FAMILY_IPV6 : ADDR_FAMILY_IPV4));
    if (!familyAllowed || !IsProxyConnectionFeasible(address))
    {
        VQC_LOG_DEBUG('I', "Proxy server %s not supported for current connection, skip", address.getIPAddrStr());
        return;
    }
    CProxyServer server = candidate;
    server.m_ipAddr = address;
    // An address: there is nothing to resolve.
    server.m_bLocal = IsLocalProxy(candidate.m_tstrHostName, false);
    addServer(server);
}

void CProxyCommonInfo::addResolvedEntries(const CProxyServer& candidate, ADDR_FAMILY family)
{
    long result = 0;
    // The constructor does the resolving and reports through result, so the locator is read only
    // when that is 0. Passing this hands it the IHostLocatorCB interface, whose
    // GetDnsServersForNameResolution a subclass can answer with its own servers.
    const CHostLocator locator(result, candidate.m_tstrHostName.c_str(), nullptr, nullptr, true, this, family,
                               RESOLVE_TIME_LIMIT_MS);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CHostLocator", static_cast<unsigned>(result), nullptr, "%s",
                            candidate.m_tstrHostName.c_str());
        return;
    }
    bool added = false;
    bool lastLocal = false;
    for (const CIPAddr* address : {&locator.getIPv4Addr(), &locator.getIPv6Addr()})
    {
        // A zero address means that the name gave none of this family.
        if (address->isZero())
        {
            continue;
        }
        if (!IsProxyConnectionFeasible(*address))
        {
            VQC_LOG_DEBUG('I', "Connecting to proxy server %s is not supported, skip", address->getIPAddrStr());
            continue;
        }
        CProxyServer server = candidate;
        server.m_ipAddr = *address;
        server.m_bLocal = IsLocalProxy(address->getIPAddrStr(), true);
        AddProxyServerToList(server);
        added = true;
        lastLocal = server.m_bLocal;
    }
    // When no address was kept, the state stays as earlier entries left it.
    if (added)
    {
        (lastLocal ? m_bHasLocalProxy : m_bHasRemoteProxy) = true;
        m_proxyState = PROXY_STATE_READY;
    }
}

long CProxyCommonInfo::getProxyNamePort(const std::string& entry, std::string& host, std::uint16_t& port)
{
    host.clear();
    port = 0;
    if (entry.empty())
    {
        return PROXYCOMMON_ERROR_BAD_PARAMETER;
    }
    std::string part = entry;
    // "https=proxy:8080" gives "proxy:8080", "http=proxy:80" is refused, and an entry without "="
    // is taken whole.
    if (const std::size_t key = entry.find(kHttpsKey); key != std::string::npos)
    {
        part = entry.substr(key + std::strlen(kHttpsKey));
    }
    else if (entry.find('=') != std::string::npos)
    {
        return PROXYCOMMON_ERROR_PROXY_NO_HTTPS_PROTOCOL;
    }
    // Matters when a caller passes more than one entry: "https=b:2;ftp=c:3" is cut to "b:2".
    // AddProxyServersToList has already split its text at ";".
    part = part.substr(0, part.find(';'));

    const std::string hostAndPort = hostAndPortOf(part);
    URL url;
    const long result = url.setURL(hostAndPort);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "URL", static_cast<unsigned>(result), nullptr, "invalid proxy setting %s",
                            hostAndPort.c_str());
        return result;
    }
    host = url.getHost();
    if (host.empty())
    {
        return PROXYCOMMON_ERROR_NO_PROXY_SERVER_NAME;
    }
    const std::string portText = url.getPort();
    unsigned value = 0;
    // from_chars leaves value at 0 when the text is empty or does not begin with a digit, so these
    // cases take the default port just as a written 0 does.
    std::from_chars(portText.data(), portText.data() + portText.size(), value);
    port = value == 0 ? DEFAULT_PROXY_PORT : static_cast<std::uint16_t>(value);
    return 0;
}

bool CProxyCommonInfo::IsLocalProxy(const std::string& host, bool resolve)
{
    CIPAddr address;
    // An address skips this block. A name leaves it only by being resolved into address, so the
    // tests below have an address to work on either way.
    if (address.setIPAddress(host.c_str()) != 0)
    {
        if (CStringUtils::toLower(host) == "localhost")
        {
            return true;
        }
        if (!resolve)
        {
            return false;
        }
        const long result = CSocketSupportBase::getHostIPAddrByName(host.c_str(), address, false);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CSocketSuport::getHostIPAddrByName", static_cast<unsigned>(result), nullptr, "%s",
                                host.c_str());
            // A name that cannot be resolved counts as remote.
            return false;
        }
    }
    // Tested first, so a loopback address is settled without reading the machine's interfaces.
    if (address.IsLoopbackAddress())
    {
        return true;
    }
    long result = 0;
    // Reports failure through result. If the interfaces cannot be read, the proxy counts as
    // remote.
    CNetInterface interfaces(result, nullptr);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNetInterface", static_cast<unsigned>(result), nullptr, nullptr);
        return false;
    }
    return interfaces.IsValidInterface(address);
}

std::string CProxyCommonInfo::GetProxyServerList() const
{
    std::string text;
    for (const CProxyServer& server : m_proxyServers)
    {
        std::string host = server.m_tstrHostName;
        if (!server.m_ipAddr.isZero())
        {
            URL url;
            // The address passes through URL for the form that may stand before a port. An entry
            // with 2001:db8::1 and port 8080 gives "[2001:db8::1]:8080;"; without the brackets the
            // port could not be told from the address.
            if (url.setURL(server.m_ipAddr.getIPAddrStr()) != 0)
            {
                VQC_LOG_DEBUG('E', "Invalid proxy host %s", server.m_ipAddr.getIPAddrStr());
                continue;
            }
            host = url.getHostFragment();
        }
        text += host + ":" + std::to_string(server.m_port) + ";";
    }
    return text;
}

void CProxyCommonInfo::ClearLocalProxyServers()
{
    // Only the entries and their flag change here; m_proxyState keeps its value even if this
    // empties the list.
    ClearLocalOrRemoteProxyServers(true);
    m_bHasLocalProxy = false;
}

void CProxyCommonInfo::ClearRemoteProxyServers()
{
    ClearLocalOrRemoteProxyServers(false);
    m_bHasRemoteProxy = false;
}

bool CProxyCommonInfo::IsConfiguredProxyServer(const std::string& server) const
{
    URL url;
    if (url.setURL(hostAndPortOf(server)) != 0 || url.getHost().empty())
    {
        return false;
    }
    const std::string host = CStringUtils::toLower(url.getHost());
    CIPAddr address;
    const bool isAddress = address.setIPAddress(host.c_str()) == 0;
    const std::string portText = url.getPort();
    unsigned port = 0;
    std::from_chars(portText.data(), portText.data() + portText.size(), port);

    for (const CProxyServer& entry : m_proxyServers)
    {
        const bool hostMatches = CStringUtils::toLower(entry.m_tstrHostName) == host ||
                                 (isAddress && !entry.m_ipAddr.isZero() && entry.m_ipAddr == address);
        // DEFAULT_PROXY_PORT is not filled in for the text: "proxy.example" also matches an entry
        // on port 8080.
        if (hostMatches && (portText.empty() || port == entry.m_port))
        {
            return true;
        }
    }
    return false;
}

long CProxyCommonInfo::ObtainProxySettings(const std::string& overrideText, PROXY_PREFERENCE preference, bool flag)
{
    // Clearing comes before the check, so a refused preference leaves ignore in force and
    // DetermineProxyServers then uses no proxy.
    ClearCachedProxySettings();
    ResetProxyState();
    // The cast to unsigned lets one comparison catch negative values too: -1 becomes 4294967295
    // and fails as 3 does.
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
    // Drops the entries of an earlier call, which would otherwise stay in front of the new ones.
    ResetProxyState();
    if (m_proxyPreference == PROXY_PREFERENCE_IGNORE)
    {
        return 0;
    }
    std::string proxies;
    std::string bypass;
    long stringsResult = 0;
    // The same condition as in ObtainProxySettings, and the two must agree: there it sets the type
    // to FIXED, which would make getProxyStrings read the environment. An override brings no
    // bypass text, so the bypass step below is skipped for it.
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
            // Nothing half-read is used after a failure. The code itself is kept, to be returned
            // below instead of the general PROXYCOMMON_ERROR_NO_PROXY_SERVER.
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
    // Must come after the entries are added, because addServer sets PROXY_STATE_READY and would
    // overwrite the bypass. It also runs when nothing was added, so PROXY_STATE_BYPASS can go with
    // an empty list.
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
    // With any other type both texts stay empty and the result is 0, which DetermineProxyServers
    // turns into PROXYCOMMON_ERROR_NO_PROXY_SERVER.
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
        // "A.com,.B.org" arrives here as "a.com,.b.org" and leaves as "a.com;*.b.org". The result
        // is 0 on every path, so it is dropped; the cast satisfies nodiscard.
        static_cast<void>(convertNoProxyStringFormat(bypass));
    }
    return 0;
}

long CProxyCommonInfo::convertNoProxyStringFormat(std::string& bypass)
{
    return CProxyBypassRule::convertNoProxyStringFormat(bypass);
}

long CProxyCommonInfo::determineSGProxyBypass(const CHostLocator& gateway, const std::string& bypass)
{
    bool bypassed = false;
    const long result = CProxyBypassRule(bypass).determineSGProxyBypass(gateway, bypassed);
    // Without a match the state is left alone, so a list that was ready stays ready.
    if (bypassed)
    {
        m_proxyState = PROXY_STATE_BYPASS;
    }
    return result;
}

// The recorded settings and the cached credentials stay, so DetermineProxyServers can build the
// list again without another ObtainProxySettings.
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
    // With ignore in force, DetermineProxyServers gives an empty list until settings are recorded
    // again.
    m_proxyPreference = PROXY_PREFERENCE_IGNORE;
}

long CProxyCommonInfo::CacheProxyCredentials(const std::vector<unsigned char>& user,
                                             const std::vector<unsigned char>& pswd,
                                             const std::vector<unsigned char>& authority)
{
    // Binds the credentials to the entry under the cursor at this moment, so this has to be called
    // before the walk moves on.
    m_credentials.Cache(GetCurProxyServer(), user, pswd, authority);
    return 0;
}

bool CProxyCommonInfo::AreCachedCredsForCurProxy() const
{
    // The state is tested first because, without a valid cursor, the current server is the empty
    // entry, and credentials cached at such a time belong to that same empty entry.
    return m_proxyState == PROXY_STATE_CURRENT && m_credentials.IsFor(GetCurProxyServer());
}

void CProxyCommonInfo::ClearProxyCredentials()
{
    m_credentials.Clear();
}
