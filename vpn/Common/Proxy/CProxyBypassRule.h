#pragma once

#include <string>

class CHostLocator;

// The proxy bypass text of the environment and whether it sends a secure gateway
// past the proxies: patterns separated by ";", "*" for any run of characters, an
// optional "https://" and ":port", and a last "<local>" for host names without a
// dot. A gateway with addresses also matches a pattern that is one of them.
class CProxyBypassRule
{
public:
    explicit CProxyBypassRule(std::string bypass);

    // bypassed when the gateway matches the text; 0 also when nothing matches.
    // PROXYCOMMON_ERROR_BAD_PARAMETER for an empty text,
    // HOSTLOCATOR_ERROR_DOMAIN_NAME_NOT_PRESENT for a gateway without host name.
    [[nodiscard]] long determineSGProxyBypass(const CHostLocator& gateway, bool& bypassed) const;
    // Every "," becomes ";", and ";*" where a "." follows the comma. Returns 0.
    [[nodiscard]] static long convertNoProxyStringFormat(std::string& bypass);

private:
    // The walk over the entries after the "<local>" rule.
    bool bypassEntryMatches(const std::string& entry, const std::string& gatewayHost, const CHostLocator& gateway,
                            bool gatewayHasAddress) const;

    const std::string m_bypass;
};
