/*
 * Splits a filter into rules and requires the certificate to satisfy each of them. Verify runs the
 * steps in a fixed order: parseTIFilter fills a list of heap-allocated rules, checkFilters runs
 * only if parsing succeeded, and clearFilters frees the list on both paths. The list holds raw
 * owning pointers, so any other caller of parseTIFilter must call clearFilters too.
 */
#include "CommonCrypt/Certificates/CVerifyTemplateIdentifier.h"

#include <memory>
#include <string>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "CommonCrypt/Certificates/CVerifyTIRuleContext.h"
#include "StatusCodes.h"

long CVerifyTemplateIdentifier::Verify(const char* filter, const X509* cert)
{
    if (filter == nullptr || cert == nullptr)
    {
        return TUNNELSCOPESTATUS_ERROR_BAD_PARAMETER;
    }
    std::list<CVerifyTIRuleContext*> rules;
    long status = parseTIFilter(filter, rules);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CVerifyTemplateIdentifier::parseTIFilter", status, nullptr, nullptr);
    }
    else
    {
        status = checkFilters(rules, cert);
    }
    // Needed after a failed parse as well, since rules built before the bad token are already in
    // the list.
    clearFilters(rules);
    return status;
}

long CVerifyTemplateIdentifier::parseTIFilter(const char* filter, std::list<CVerifyTIRuleContext*>& rules)
{
    if (filter == nullptr)
    {
        return TUNNELSCOPESTATUS_ERROR_BAD_PARAMETER;
    }
    const std::string text = filter;
    std::size_t start = 0;
    // The filter "A=,B,C>" gives two rules: "A=" starts one, "B" becomes its second value, and
    // "C>" starts another. A comma at the very end is accepted because start then equals the text
    // size, while "A=,,B" stops at the empty token. An empty filter yields no rules and status 0,
    // which checkFilters then refuses.
    while (start < text.size())
    {
        const std::size_t comma = text.find(',', start);
        const std::string token = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (token.empty())
        {
            return TUNNELSCOPESTATUS_ERROR_TUNNEL_SCOPE_DEFINED;
        }
        if (CVerifyTIRuleContext::HasConditional(token))
        {
            long status = 0;
            // The unique_ptr frees the rule if its own parse failed; ownership passes to the list
            // only at the release below.
            auto rule = std::make_unique<CVerifyTIRuleContext>(
                status, CStringUtils::removeLeadingAndTrailingWhitespaces(token));
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CVerifyTIRuleContext::CVerifyTIRuleContext", status, nullptr, nullptr);
                return status;
            }
            rules.push_back(rule.release());
        }
        else if (rules.empty())
        {
            VQC_LOG_RETURN_CODE('I', "CVerifyTIRuleContext::AddRuleValue", TUNNELSCOPESTATUS_ERROR_NULL_POINTER,
                                nullptr, nullptr);
            return TUNNELSCOPESTATUS_ERROR_NULL_POINTER;
        }
        else
        {
            // Never empty here: empty tokens ended parsing above.
            (void)rules.back()->AddRuleValue(token);
        }
        if (comma == std::string::npos)
        {
            break;
        }
        start = comma + 1;
    }
    return 0;
}

long CVerifyTemplateIdentifier::checkFilters(std::list<CVerifyTIRuleContext*>& rules, const X509* cert)
{
    if (rules.empty())
    {
        VQC_LOG_RETURN_CODE('E', "CVerifyTemplateIdentifier::checkFilters", TUNNELSCOPESTATUS_ERROR_BAD_PARAMETER,
                            nullptr, nullptr);
        return TUNNELSCOPESTATUS_ERROR_BAD_PARAMETER;
    }
    // Rules are joined by "and", the values within one by "or", so the first failing rule ends the
    // check. Whatever non-zero code CheckRule gives, the caller gets
    // TUNNELSCOPESTATUS_ERROR_TUNNEL_SCOPE_UNDEFINED.
    for (const auto* rule : rules)
    {
        if (rule == nullptr)
        {
            VQC_LOG_DEBUG('I', "Context cannot be null when checking filters");
            VQC_LOG_RETURN_CODE('E', "CVerifyTemplateIdentifier::checkFilters", TUNNELSCOPESTATUS_ERROR_NULL_POINTER,
                                nullptr, nullptr);
            return TUNNELSCOPESTATUS_ERROR_NULL_POINTER;
        }
        if (rule->CheckRule(cert) != 0)
        {
            return TUNNELSCOPESTATUS_ERROR_TUNNEL_SCOPE_UNDEFINED;
        }
    }
    return 0;
}

void CVerifyTemplateIdentifier::clearFilters(std::list<CVerifyTIRuleContext*>& rules)
{
    // The one release of the rules that the parse handed out.
    for (CVerifyTIRuleContext* rule : rules)
    {
        const std::unique_ptr<CVerifyTIRuleContext> owned(rule);
    }
    // The pointers dangle once the loop has run; emptying the list makes a second call do nothing.
    rules.clear();
}
