/*
 * Gives a certificate-match rule its default comparison settings and checks attribute names
 * against a list that each object builds for itself. The check only reports: an unlisted name is
 * logged and answered with false, and the rule itself stays unchanged.
 */
#include "Api/Config/DistinguishedName.h"

#include <algorithm>

#include "Common/Foundation/Logging/LogMacros.h"

const std::string DistinguishedName::DistinguishedNm = "DistinguishedName";
const std::string DistinguishedName::DistinguishedNmDef = "DistinguishedNameDefinition";
const std::string DistinguishedName::Wildcard = "Wildcard";
const std::string DistinguishedName::MatchCase = "MatchCase";
const std::string DistinguishedName::Oper = "Operator";
const std::string DistinguishedName::DefinitionName = "Name";
const std::string DistinguishedName::DefinitionPattern = "Pattern";
const std::string DistinguishedName::Enabled = "Enabled";
const std::string DistinguishedName::Disabled = "Disabled";
const std::string DistinguishedName::Equal = "Equal";
const std::string DistinguishedName::NotEqual = "NotEqual";

DistinguishedName::DistinguishedName() : m_operator(Equal), m_wildcard(Disabled), m_matchCase(Enabled)
{
    static const char* const names[] = {"CN", "DC", "SN", "GN", "N", "I",  "GENQ", "DNQ",
                                        "C",  "L",  "SP", "ST", "O", "OU", "T",    "EA"};
    for (const char* name : names)
    {
        m_knownNames.emplace_back(name);
    }
    // The second pass adds the issuer form of each subject name, so "CN" also gives "ISSUER-CN"
    // and the 16 names become 32.
    for (const char* name : names)
    {
        m_knownNames.push_back(std::string("ISSUER-") + name);
    }
}

bool DistinguishedName::isDNValid(const std::string& name) const
{
    // The comparison is exact and minds letter case, so "cn" is not found although "CN" is listed.
    if (std::find(m_knownNames.begin(), m_knownNames.end(), name) != m_knownNames.end())
    {
        return true;
    }
    const std::string text = "Unrecognized distinguished name <" + name + "> found.  Using anyway.";
    VQC_LOG_RETURN_CODE('W', "CertificateMatch::isDNValid", 0, nullptr, "%s", text.c_str());
    return false;
}
