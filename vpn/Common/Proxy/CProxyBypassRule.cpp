/*
 * Decides from a bypass text whether a gateway is reached without a proxy. The "<local>" rule at
 * the end of the text is tried first; then the entries between the ";" are walked up to the first
 * match. Each entry is parsed as a URL and compared by address if the gateway has one, then by
 * wildcard on the host name, and last by port. The text must already be separated by ";", which
 * the static conversion does for comma lists.
 */
#include "Common/Proxy/CProxyBypassRule.h"

#include <cstring>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Network/CHostLocator.h"
#include "StatusCodes.h"

namespace
{

const char kLocalRule[] = "<local>";
const char kHttpsScheme[] = "https://";

} // namespace

CProxyBypassRule::CProxyBypassRule(std::string bypass) : m_bypass(std::move(bypass)) {}

long CProxyBypassRule::convertNoProxyStringFormat(std::string& bypass)
{
    std::string converted;
    // A comma grows to two characters at most, so twice the size is enough.
    converted.reserve(bypass.size() * 2);
    for (std::size_t i = 0; i < bypass.size(); ++i)
    {
        if (bypass[i] != ',')
        {
            converted += bypass[i];
            continue;
        }
        converted += ';';
        // "a.com,.b.org" becomes "a.com;*.b.org". The bounds test covers a comma at the very end.
        if (i + 1 < bypass.size() && bypass[i + 1] == '.')
        {
            converted += '*';
        }
    }
    bypass = converted;
    return 0;
}

long CProxyBypassRule::determineSGProxyBypass(const CHostLocator& gateway, bool& bypassed) const
{
    bypassed = false;
    const std::string& bypass = m_bypass;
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
    // Only the gateway's name is lowered here. The pattern keeps its case, and
    // CProxyCommonInfo::getProxyStrings delivers it in lower case.
    host = CStringUtils::toLower(host);
    const bool hasAddress = !gateway.getIPv4Addr().isZero() || !gateway.getIPv6Addr().isZero();
    if (!hasAddress)
    {
        VQC_LOG_DEBUG('I', "No Secure Gateway IP Address.  Checking domain name only for proxy bypass.");
    }

    // "<local>" as the last pattern bypasses every gateway named without a dot.
    const std::size_t localRule = bypass.rfind(kLocalRule);
    // In "a.com;<local>" the rule is found at 6, and 6 + 7 is the full length 13, with ";" before
    // it. "x<local>" fails the last test.
    const bool endsWithLocalRule = localRule != std::string::npos &&
                                   localRule + std::strlen(kLocalRule) == bypass.size() &&
                                   (localRule == 0 || bypass[localRule - 1] == ';');
    // An IPv6 address has no dot either, so the kind test keeps a gateway given as an address from
    // passing for a local name.
    if (gateway.getKind() != CHostLocator::KIND_ADDRESS && endsWithLocalRule && host.find('.') == std::string::npos)
    {
        bypassed = true;
        return 0;
    }

    for (const std::string& entry : CStringUtils::tokenize(bypass, ';'))
    {
        if (!entry.empty() && entry != kLocalRule && bypassEntryMatches(entry, host, gateway, hasAddress))
        {
            bypassed = true;
            break;
        }
    }
    return 0;
}

bool CProxyBypassRule::bypassEntryMatches(const std::string& entry, const std::string& gatewayHost,
                                          const CHostLocator& gateway, bool gatewayHasAddress) const
{
    const std::string pattern = entry.starts_with(kHttpsScheme) ? entry.substr(std::strlen(kHttpsScheme)) : entry;
    URL url;
    const long result = url.setURL(pattern);
    if (result != 0)
    {
        // A pattern that cannot be parsed counts as no match, and the walk goes on with the next
        // entry.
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
    // The port can only narrow a match: "*.b.org:8443" needs gateway port 8443, while "*.b.org"
    // accepts any port.
    if (matches && !url.getPort().empty())
    {
        matches = std::to_string(gateway.getPort()) == url.getPort();
    }
    return matches;
}
