#pragma once

#include <openssl/x509.h>

#include <list>

class CVerifyDNRuleContext;

// Checks a certificate against a profile's distinguished-name filter: rules
// joined by ","; a token without a condition adds a value to the rule before it.
class CVerifyDistName
{
public:
    // 0 when every rule passes; CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED for a
    // failed rule and for most malformed filters.
    [[nodiscard]] static long Verify(const char* filter, const X509* cert);
    [[nodiscard]] static long parseDNFilter(const char* filter, std::list<CVerifyDNRuleContext*>& rules);
    [[nodiscard]] static long checkFilters(std::list<CVerifyDNRuleContext*>& rules, const X509* cert);
    static void clearFilters(std::list<CVerifyDNRuleContext*>& rules);
};
