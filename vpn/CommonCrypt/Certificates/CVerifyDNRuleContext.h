#pragma once

#include <openssl/x509.h>

#include <list>
#include <string>

// One distinguished-name rule of a profile filter: a field name (subject, or
// "ISSUER-" prefixed for the issuer), a condition ("!*" contains none, "!" equals
// none, "=" some equals, "*" some contains) and alternative values; a value
// starting with "^" compares without letter case.
class CVerifyDNRuleContext
{
public:
    struct FieldEntry
    {
        const char* name;
        int nid;
        bool issuer;
    };
    static const FieldEntry sm_NameToNIDTable[32];
    static constexpr unsigned int sm_nFilterConditions = 4;
    static const char* const sm_sFilterConditions[sm_nFilterConditions];

    // CERTIFICATE_ERROR_BAD_PARAMETER for an empty rule; parse failures as parseRule.
    CVerifyDNRuleContext(long& status, const std::string& rule);

    [[nodiscard]] long parseRule(const std::string& rule);
    [[nodiscard]] long AddRuleValue(const std::string& value);
    [[nodiscard]] static bool HasConditional(const std::string& token);
    // 0 when some value passes, CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED otherwise.
    [[nodiscard]] long CheckRule(const X509* cert) const;
    [[nodiscard]] bool testRule(const X509* cert, const std::string& value) const;

private:
    int m_fieldIndex = -1;
    std::list<std::string> m_values;
    unsigned int m_condition = sm_nFilterConditions;
};
