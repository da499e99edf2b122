#pragma once

#include <openssl/x509.h>

#include <list>

class CVerifyTIRuleContext;

// Checks a certificate against a profile's certificate-template filter: rules
// joined by ","; a token without a condition adds a value to the rule before it.
//
// The rules report codes of the TUNNELSCOPESTATUS family, whose names the log
// shows for them: _BAD_PARAMETER (no filter or certificate, an empty rule list or
// value), _NULL_POINTER (a value before any rule), _TUNNEL_SCOPE_UNDEFINED (a
// failed match), _TUNNEL_SCOPE_DEFINED (an empty token) and
// _TUNNEL_SCOPE_ALREADY_OPERATIONAL (a rule without a condition).
class CVerifyTemplateIdentifier
{
public:
    // 0 when every rule passes; TUNNELSCOPESTATUS_ERROR_TUNNEL_SCOPE_UNDEFINED for a failed rule.
    [[nodiscard]] static long Verify(const char* filter, const X509* cert);
    [[nodiscard]] static long parseTIFilter(const char* filter, std::list<CVerifyTIRuleContext*>& rules);
    [[nodiscard]] static long checkFilters(std::list<CVerifyTIRuleContext*>& rules, const X509* cert);
    static void clearFilters(std::list<CVerifyTIRuleContext*>& rules);
};
