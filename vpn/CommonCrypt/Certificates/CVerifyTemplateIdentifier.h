#pragma once

#include <openssl/x509.h>

#include <list>

class CVerifyTIRuleContext;

// Checks a certificate against a profile's certificate-template filter: rules
// joined by ","; a token without a condition adds a value to the rule before it.
class CVerifyTemplateIdentifier
{
public:
    // 0 when every rule passes; CERTTEMPLATE_ERROR_MATCH_FAILED for a failed rule.
    [[nodiscard]] static long Verify(const char* filter, const X509* cert);
    [[nodiscard]] static long parseTIFilter(const char* filter, std::list<CVerifyTIRuleContext*>& rules);
    [[nodiscard]] static long checkFilters(std::list<CVerifyTIRuleContext*>& rules, const X509* cert);
    static void clearFilters(std::list<CVerifyTIRuleContext*>& rules);
};
