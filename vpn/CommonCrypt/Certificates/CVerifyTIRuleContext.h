#pragma once

#include <openssl/x509.h>

#include <list>
#include <string>
#include <vector>

// One certificate-template rule of a profile filter: a value followed by "="
// (equals the template name or template-information OID), "!" (equals neither)
// or ">" (occurs in either); further values are alternatives. Comparisons are on
// 16-bit units, letter case included.
class CVerifyTIRuleContext
{
public:
    static const std::vector<std::string> sm_sFilterConditions;

    // Registers the template objects with OpenSSL on first use, then parses.
    CVerifyTIRuleContext(long& status, const std::string& rule);

    [[nodiscard]] long parseRule(const std::string& rule);
    [[nodiscard]] long AddRuleValue(const std::string& value);
    [[nodiscard]] static bool HasConditional(const std::string& token);
    // 0 when some value passes, TUNNELSCOPESTATUS_ERROR_TUNNEL_SCOPE_UNDEFINED otherwise.
    [[nodiscard]] long CheckRule(const X509* cert) const;
    [[nodiscard]] bool testRule(const X509* cert, const std::string& value) const;
    static X509_EXTENSION* getExtensionFromOID(const X509* cert, int nid);
    static std::u16string getDataFromExtension(X509_EXTENSION* ext);

private:
    static void registerObjects();

    std::list<std::string> m_values;
    unsigned int m_condition = 3;

    static int ms_nameNID;
    static int ms_infoNID;
};
