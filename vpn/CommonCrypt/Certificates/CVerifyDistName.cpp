/*
 * Splits a filter at its commas into rules and requires a certificate to pass each of them. Verify
 * parses, checks and then clears; between these steps the rules travel as raw pointers in one
 * list, which owns them until clearFilters runs. For example, "CN=a,b,ISSUER-O*x" gives two rules:
 * a subject CN must equal a or b, and an issuer O must contain x.
 */
#include "CommonCrypt/Certificates/CVerifyDistName.h"

#include <memory>
#include <string>

#include "Common/Foundation/Logging/LogMacros.h"
#include "CommonCrypt/Certificates/CVerifyDNRuleContext.h"
#include "StatusCodes.h"

long CVerifyDistName::Verify(const char* filter, const X509* cert)
{
    if (filter == nullptr || cert == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    std::list<CVerifyDNRuleContext*> rules;
    long status = parseDNFilter(filter, rules);
    if (status == 0)
    {
        status = checkFilters(rules, cert);
    }
    else if (status != CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED)
    {
        VQC_LOG_RETURN_CODE('E', "CVerifyDistName::parseDNFilter", status, nullptr, nullptr);
    }
    // Needed after a failed parse too, since the rules built before the bad token are already in
    // the list.
    clearFilters(rules);
    return status;
}

long CVerifyDistName::parseDNFilter(const char* filter, std::list<CVerifyDNRuleContext*>& rules)
{
    if (filter == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const std::string text = filter;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t comma = text.find(',', start);
        const std::string token = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // An empty filter, a doubled comma and a trailing comma all end here, because the text
        // after the last comma is taken as a token as well.
        if (token.empty())
        {
            return CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED;
        }
        if (CVerifyDNRuleContext::HasConditional(token))
        {
            long status = 0;
            auto rule = std::make_unique<CVerifyDNRuleContext>(status, token);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CVerifyDNRuleContext::CVerifyDNRuleContext", status, nullptr, nullptr);
                return status;
            }
            // Up to this point the unique_ptr frees a rule that failed to parse; from here on the
            // list holds it.
            rules.push_back(rule.release());
        }
        else if (!rules.empty())
        {
            // A value that cannot be empty here: empty tokens ended parsing above.
            (void)rules.back()->AddRuleValue(token);
        }
        if (comma == std::string::npos)
        {
            break;
        }
        start = comma + 1;
    }
    return rules.empty() ? CERTIFICATE_ERROR_NULL_POINTER : 0;
}

long CVerifyDistName::checkFilters(std::list<CVerifyDNRuleContext*>& rules, const X509* cert)
{
    if (rules.empty())
    {
        VQC_LOG_RETURN_CODE('E', "CVerifyDistName::checkFilters", CERTIFICATE_ERROR_BAD_PARAMETER, nullptr, nullptr);
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    for (const auto* rule : rules)
    {
        if (rule == nullptr)
        {
            VQC_LOG_RETURN_CODE('E', "CVerifyDistName::checkFilters", CERTIFICATE_ERROR_NULL_POINTER, nullptr, nullptr);
            return CERTIFICATE_ERROR_NULL_POINTER;
        }
        if (rule->CheckRule(cert) != 0)
        {
            return CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED;
        }
    }
    return 0;
}

void CVerifyDistName::clearFilters(std::list<CVerifyDNRuleContext*>& rules)
{
    // The one release of the rules that the parse handed out.
    for (CVerifyDNRuleContext* rule : rules)
    {
        const std::unique_ptr<CVerifyDNRuleContext> owned(rule);
    }
    // The pointers dangle after the loop; emptying the list keeps a second call from releasing
    // them again.
    rules.clear();
}
