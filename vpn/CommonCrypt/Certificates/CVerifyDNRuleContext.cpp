/*
 * Parses one distinguished-name rule and tests certificates against it. parseRule splits the text
 * into field, condition and first value; AddRuleValue appends alternatives, and CheckRule passes
 * as soon as testRule accepts one of them. testRule walks the matching entries of the subject or
 * issuer name. Field and condition are kept as indexes into the two static tables, so a rule is
 * ready for use only once the constructor has set status to 0.
 */
#include "CommonCrypt/Certificates/CVerifyDNRuleContext.h"

#include <strings.h>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "StatusCodes.h"

// SP and ST are two spellings for the same nid. parseRule loops over a fixed 32 entries, so a
// change in the number of entries must also reach that loop and the array size in the header.
const CVerifyDNRuleContext::FieldEntry CVerifyDNRuleContext::sm_NameToNIDTable[32] = {
    {"CN", 13, false},       {"SN", 100, false},         {"GN", 99, false},         {"N", 49, false},
    {"I", 101, false},       {"GENQ", 509, false},       {"DNQ", 174, false},       {"C", 14, false},
    {"L", 15, false},        {"SP", 16, false},          {"ST", 16, false},         {"O", 17, false},
    {"OU", 18, false},       {"T", 106, false},          {"EA", 48, false},         {"DC", 391, false},
    {"ISSUER-CN", 13, true}, {"ISSUER-SN", 100, true},   {"ISSUER-GN", 99, true},   {"ISSUER-N", 49, true},
    {"ISSUER-I", 101, true}, {"ISSUER-GENQ", 509, true}, {"ISSUER-DNQ", 174, true}, {"ISSUER-C", 14, true},
    {"ISSUER-L", 15, true},  {"ISSUER-SP", 16, true},    {"ISSUER-ST", 16, true},   {"ISSUER-O", 17, true},
    {"ISSUER-OU", 18, true}, {"ISSUER-T", 106, true},    {"ISSUER-EA", 48, true},   {"ISSUER-DC", 391, true},
};

// Tried in this order by parseRule, so "!*" must stand before "!" and "*", which are both part of
// it. The positions must agree with the constants below.
const char* const CVerifyDNRuleContext::sm_sFilterConditions[sm_nFilterConditions] = {"!*", "!", "=", "*"};

namespace
{
enum : unsigned int
{
    kNotContains = 0,
    kNotEquals = 1,
    kEquals = 2,
    kContains = 3,
};
} // namespace

CVerifyDNRuleContext::CVerifyDNRuleContext(long& status, const std::string& rule)
{
    if (rule.empty())
    {
        status = CERTIFICATE_ERROR_BAD_PARAMETER;
        return;
    }
    status = parseRule(rule);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CVerifyDNRuleContext::parseRule", status, nullptr, nullptr);
    }
}

long CVerifyDNRuleContext::parseRule(const std::string& rule)
{
    if (rule.empty())
    {
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    std::size_t split = std::string::npos;
    for (unsigned int i = 0; i < sm_nFilterConditions; ++i)
    {
        // For "CN!*Test" the first condition is found at 2, which gives field "CN", condition 0
        // and value "Test". Were "!" tried first, the value would become "*Test".
        split = rule.find(sm_sFilterConditions[i]);
        if (split != std::string::npos)
        {
            m_condition = i;
            break;
        }
    }
    if (split == std::string::npos)
    {
        VQC_LOG_RETURN_CODE('E', "CTokenParser::NextToken", CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED, nullptr,
                            "Failed to parse: %s", rule.c_str());
        return CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED;
    }
    const std::string field = rule.substr(0, split);
    for (int i = 0; i < 32; ++i)
    {
        // strcasecmp stops at a NUL that size() counts past, so the length test keeps a field with
        // an embedded NUL from matching. Spaces are not trimmed: "cn" finds entry 0, " CN" finds
        // none.
        if (field.size() == std::char_traits<char>::length(sm_NameToNIDTable[i].name) &&
            strcasecmp(field.c_str(), sm_NameToNIDTable[i].name) == 0)
        {
            m_fieldIndex = i;
            break;
        }
    }
    if (m_fieldIndex < 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTokenParser::NextToken", CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED, nullptr,
                            "Failed to parse: %s", field.c_str());
        return CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED;
    }
    // Skips the whole condition, one or two characters long. A rule with nothing after it, such as
    // "CN=", fails here with CERTIFICATE_ERROR_BAD_PARAMETER.
    const long status =
        AddRuleValue(rule.substr(split + std::char_traits<char>::length(sm_sFilterConditions[m_condition])));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CVerifyDNRuleContext::AddRuleValue", status, nullptr, nullptr);
    }
    return status;
}

long CVerifyDNRuleContext::AddRuleValue(const std::string& value)
{
    if (value.empty())
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    m_values.push_back(value);
    return 0;
}

bool CVerifyDNRuleContext::HasConditional(const std::string& token)
{
    for (const char* condition : sm_sFilterConditions)
    {
        if (token.find(condition) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

long CVerifyDNRuleContext::CheckRule(const X509* cert) const
{
    if (cert == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    for (const auto& value : m_values)
    {
        if (testRule(cert, value))
        {
            return 0;
        }
    }
    return CERTIFICATE_ERROR_VERIFY_DISTNAME_FAILED;
}

bool CVerifyDNRuleContext::testRule(const X509* cert, const std::string& value) const
{
    if (cert == nullptr || value.empty() || m_fieldIndex < 0)
    {
        return false;
    }
    const FieldEntry& field = sm_NameToNIDTable[m_fieldIndex];
    const X509_NAME* name = field.issuer ? X509_get_issuer_name(cert) : X509_get_subject_name(cert);
    if (name == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "X509_get_some_name", CERTIFICATE_ERROR_NULL_POINTER, nullptr, nullptr);
        return false;
    }
    // The "^" is only a marker and is cut off. Both sides are then lowered, so "=^Test" accepts an
    // entry "TEST".
    const bool ignoreCase = value[0] == '^';
    const std::string pattern = ignoreCase ? CStringUtils::toLower(value.substr(1)) : value;
    int position = -1;
    std::string entry;
    // A name may hold several entries of one nid, such as repeated OU fields. position carries the
    // search from one entry to the next, and a non-zero status ends the loop.
    while (COpenSSLCertUtils::GetDistNameStringByNID(name, field.nid, entry, position) == 0)
    {
        const std::string text = ignoreCase ? CStringUtils::toLower(entry) : entry;
        // A single hit settles the result, against the rule for the negative conditions and for it
        // with the positive ones; without a hit the next entry is tried.
        switch (m_condition)
        {
        case kNotContains:
            if (text.find(pattern) != std::string::npos)
            {
                return false;
            }
            break;
        case kNotEquals:
            if (text == pattern)
            {
                return false;
            }
            break;
        case kEquals:
            if (text == pattern)
            {
                return true;
            }
            break;
        case kContains:
            if (text.find(pattern) != std::string::npos)
            {
                return true;
            }
            break;
        default:
            return false;
        }
    }
    // No entry settled the result, which includes a name that lacks the field: "!*" and "!" then
    // hold, "=" and "*" do not.
    return m_condition == kNotContains || m_condition == kNotEquals;
}
