/*
 * Collects certificate matching rules from the profile reader's element events and renders them as
 * criterion texts. Start events open sections and create rules, attributes and values fill the
 * rule that the current pointers refer to, and end events drop those pointers. The lists own the
 * rules through unique_ptr, so the raw pointers stay valid while the lists grow. Unknown key names
 * are refused when they are read, whereas invalid or empty rules are stored and left out later,
 * when the texts are formatted.
 */
#include "Api/Config/CertificateMatch.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

const std::string CertificateMatch::MatchKey = "MatchKey";
const std::string CertificateMatch::ExtendedMatchKey = "ExtendedMatchKey";
const std::string CertificateMatch::CustomExtendedMatchKey = "CustomExtendedMatchKey";
const std::string CertificateMatch::MatchOnlyCertsWithEKU = "MatchOnlyCertsWithEKU";
const std::string CertificateMatch::MatchOnlyCertsWithKU = "MatchOnlyCertsWithKU";

// Key usage names map to positions counted from the far end of the X.509 bit string:
// Digital_Signature is bit 0 and gets "8", Decipher_Only is bit 8 and gets "0". Extended usages
// map to their object identifiers. Both tables also serve as the list of accepted names.
CertificateMatch::CertificateMatch()
    : m_keyUsageTable{{"Decipher_Only", "0"},    {"Encipher_Only", "1"},   {"CRL_Sign", "2"},
                      {"Key_Cert_Sign", "3"},    {"Key_Agreement", "4"},   {"Data_Encipherment", "5"},
                      {"Key_Encipherment", "6"}, {"Non_Repudiation", "7"}, {"Digital_Signature", "8"}},
      m_extendedKeyUsageTable{{"ServerAuth", "1.3.6.1.5.5.7.3.1"},     {"ClientAuth", "1.3.6.1.5.5.7.3.2"},
                              {"CodeSign", "1.3.6.1.5.5.7.3.3"},       {"EmailProtect", "1.3.6.1.5.5.7.3.4"},
                              {"IPSecEndSystem", "1.3.6.1.5.5.7.3.5"}, {"IPSecTunnel", "1.3.6.1.5.5.7.3.6"},
                              {"IPSecUser", "1.3.6.1.5.5.7.3.7"},      {"TimeStamp", "1.3.6.1.5.5.7.3.8"},
                              {"OCSPSign", "1.3.6.1.5.5.7.3.9"},       {"DVCS", "1.3.6.1.5.5.7.3.10"},
                              {"IKEIntermediate", "1.3.6.1.5.5.8.2.2"}}
{
}

void CertificateMatch::setActiveElement(const std::string& name)
{
    m_activeElement = name;
    if (name == DistinguishedName::DistinguishedNm)
    {
        m_inDistinguishedName = true;
    }
    else if (name == DistinguishedName::DistinguishedNmDef)
    {
        // Each start of a definition creates a rule and makes it current, so the attributes, name
        // and pattern that follow go to the newest one.
        m_distinguishedNames.push_back(std::make_unique<DistinguishedName>());
        m_pCurrentDN = m_distinguishedNames.back().get();
    }
    else if (name == TemplateIdentifier::sm_tstrTemplateIdentifier)
    {
        m_inTemplateIdentifier = true;
    }
    else if (name == TemplateIdentifier::sm_tstrTemplateIdentifierDef && m_pCurrentTemplate == nullptr)
    {
        // The reader announces a text-bearing element again before its value: one rule per element.
        m_templateIdentifiers.push_back(std::make_unique<TemplateIdentifier>());
        m_pCurrentTemplate = m_templateIdentifiers.back().get();
    }
}

// Attributes count only while their definition element is the active one, so they must arrive
// after its start and before a child element or a value replaces the name. Unknown or misplaced
// ones are logged and dropped; the reader gets no error.
void CertificateMatch::setAttribute(const std::string& name, const std::string& value)
{
    if (m_inDistinguishedName && m_pCurrentDN != nullptr && m_activeElement == DistinguishedName::DistinguishedNmDef)
    {
        if (name == DistinguishedName::Wildcard)
        {
            m_pCurrentDN->setWildcard(value);
        }
        else if (name == DistinguishedName::Oper)
        {
            m_pCurrentDN->setOperator(value);
        }
        else if (name == DistinguishedName::MatchCase)
        {
            m_pCurrentDN->setMatchCase(value);
        }
        else
        {
            VQC_LOG_RETURN_CODE('E', "CertificateMatch::setAttribute", GLOBAL_ERROR_UNEXPECTED, nullptr,
                                "Unrecognized attribute name (%s).", name.c_str());
        }
        return;
    }
    if (m_inTemplateIdentifier && m_pCurrentTemplate != nullptr &&
        m_activeElement == TemplateIdentifier::sm_tstrTemplateIdentifierDef)
    {
        if (name == TemplateIdentifier::sm_tstrOper)
        {
            m_pCurrentTemplate->m_operator = value;
        }
        else
        {
            VQC_LOG_RETURN_CODE('E', "CertificateMatch::setAttribute", GLOBAL_ERROR_UNEXPECTED, nullptr,
                                "Unrecognized attribute name (%s).", name.c_str());
        }
        return;
    }
    VQC_LOG_RETURN_CODE('E', "CertificateMatch::setAttribute", GLOBAL_ERROR_UNEXPECTED, nullptr,
                        "Unexpected attribute (name: %s) (value: %s) received.", name.c_str(), value.c_str());
}

void CertificateMatch::setActiveElementValue(const std::string& value)
{
    if (m_activeElement.empty())
    {
        return;
    }
    // Once a rule is open in this section, the branch takes every value, and element names it does
    // not know are dropped. A MatchKey element in here would not reach the key lists.
    if (m_inDistinguishedName && m_pCurrentDN != nullptr)
    {
        if (m_activeElement == DistinguishedName::DefinitionName)
        {
            m_pCurrentDN->isDNValid(value);
            m_pCurrentDN->setName(value);
        }
        else if (m_activeElement == DistinguishedName::DefinitionPattern)
        {
            m_pCurrentDN->setPattern(value);
        }
    }
    else if (m_inTemplateIdentifier && m_pCurrentTemplate != nullptr)
    {
        if (m_activeElement == TemplateIdentifier::sm_tstrTemplateIdentifierDef)
        {
            // Completes the rule whose operator may already have come from an attribute; a second
            // value for the same rule replaces the first.
            m_pCurrentTemplate->m_value = value;
        }
    }
    else if (m_activeElement == MatchKey)
    {
        // Only names in the table are stored, so getFormattedMatchKey finds a number for each of
        // them.
        if (isMatchKeyValid(value))
        {
            m_matchKeys.push_back(value);
        }
    }
    else if (m_activeElement == ExtendedMatchKey)
    {
        if (isExtMatchKeyValid(value))
        {
            m_extendedMatchKeys.push_back(value);
        }
    }
    else if (m_activeElement == CustomExtendedMatchKey)
    {
        // There is no table to check custom keys against; they go into the criterion text as
        // written.
        m_customExtendedMatchKeys.push_back(value);
    }
    else if (m_activeElement == MatchOnlyCertsWithEKU)
    {
        m_matchOnlyCertsWithEKU = value == "true";
    }
    else if (m_activeElement == MatchOnlyCertsWithKU)
    {
        m_matchOnlyCertsWithKU = value == "true";
    }
    // Cleared even when no branch knew the element, so its text cannot be applied twice.
    m_activeElement.clear();
}

void CertificateMatch::setEndElement(const std::string& name)
{
    if (name == DistinguishedName::DistinguishedNm)
    {
        // Without this reset the distinguished name branch of setActiveElementValue would go on
        // taking values, and a MatchKey element after the section would be lost.
        m_inDistinguishedName = false;
        m_pCurrentDN = nullptr;
    }
    else if (name == TemplateIdentifier::sm_tstrTemplateIdentifier)
    {
        m_inTemplateIdentifier = false;
        m_pCurrentTemplate = nullptr;
    }
    else if (name == TemplateIdentifier::sm_tstrTemplateIdentifierDef)
    {
        // A null pointer is what lets the next definition create a rule; if it stayed set, the
        // next value would overwrite this one.
        m_pCurrentTemplate = nullptr;
    }
}

// Tells the caller whether to store the key. An unknown name costs only that key, and the rest of
// the section is still read.
bool CertificateMatch::isMatchKeyValid(const std::string& key) const
{
    if (m_keyUsageTable.count(key) != 0)
    {
        return true;
    }
    VQC_LOG_RETURN_CODE('E', "CertificateMatch::isMatchKeyValid", GLOBAL_ERROR_UNEXPECTED, nullptr,
                        "Unrecognized certificate match key <%s> found.  Ignoring.", key.c_str());
    return false;
}

bool CertificateMatch::isExtMatchKeyValid(const std::string& key) const
{
    if (m_extendedKeyUsageTable.count(key) != 0)
    {
        return true;
    }
    VQC_LOG_RETURN_CODE('E', "CertificateMatch::isExtMatchKeyValid", GLOBAL_ERROR_UNEXPECTED, nullptr,
                        "Unrecognized certificate extended match key <%s> found.  Dropping.", key.c_str());
    return false;
}

// An unknown key gives an empty string and no log entry, which dump shows as empty brackets.
std::string CertificateMatch::getKeyValue(const std::map<std::string, std::string>& table, const std::string& key)
{
    auto found = table.find(key);
    return found != table.end() ? found->second : std::string();
}

// Keeps the order and the duplicates of the list: Digital_Signature followed by Key_Encipherment
// gives "8,6" with the key usage table.
std::string CertificateMatch::getFormattedKey(const std::list<std::string>& keys,
                                              const std::map<std::string, std::string>& table) const
{
    std::string result;
    for (const std::string& key : keys)
    {
        if (!result.empty())
        {
            result += ",";
        }
        // An empty table means the keys are already in their final form; the overload without a
        // table relies on this.
        if (table.empty())
        {
            result += key;
            continue;
        }
        auto found = table.find(key);
        if (found != table.end())
        {
            result += found->second;
            continue;
        }
        VQC_LOG_RETURN_CODE('E', "CertificateMatch::getFormattedKey", GLOBAL_ERROR_UNEXPECTED, nullptr,
                            "The cert match tag <%s> is not recognized. Validate profile using KestrelinkProfile.xsd",
                            key.c_str());
        result += key;
    }
    return result;
}

std::string CertificateMatch::getFormattedKey(const std::list<std::string>& keys) const
{
    return getFormattedKey(keys, {});
}

std::string CertificateMatch::getFormattedMatchKey() const
{
    return getFormattedKey(m_matchKeys, m_keyUsageTable);
}

std::string CertificateMatch::getFormattedExtendedMatchKey() const
{
    const std::string standard = getFormattedKey(m_extendedMatchKeys, m_extendedKeyUsageTable);
    const std::string custom = getFormattedKey(m_customExtendedMatchKeys);
    return standard + (!standard.empty() && !custom.empty() ? "," : "") + custom;
}

std::string CertificateMatch::getFormattedDistinguishedName() const
{
    std::string result;
    for (const auto& rule : m_distinguishedNames)
    {
        // Skipped before the comma is written, so an invalid rule leaves no empty entry in the
        // text.
        if (!rule->isValid())
        {
            continue;
        }
        if (!result.empty())
        {
            result += ",";
        }
        // Any operator other than Equal is written as "!", and any wildcard setting other than
        // Enabled means a plain comparison. The four results are "=", "*", "!" and "!*".
        const bool wildcard = rule->getWildcard() == DistinguishedName::Enabled;
        std::string token =
            rule->getOperator() == DistinguishedName::Equal ? (wildcard ? "*" : "=") : (wildcard ? "!*" : "!");
        // The caret is added unless case matching is Enabled. A rule for CN that is not equal, has
        // the wildcard enabled and does not match case gives "CN!*^Lab" for the pattern Lab.
        if (rule->getMatchCase() != DistinguishedName::Enabled)
        {
            token += "^";
        }
        result += rule->getName() + token + rule->getPattern();
    }
    return result;
}

std::string CertificateMatch::getFormattedTemplateIdentifierMatching() const
{
    std::string result;
    for (const auto& rule : m_templateIdentifiers)
    {
        // A definition that started but got no text has an operator at most; there is nothing to
        // match, so it is left out.
        if (rule->m_value.empty())
        {
            continue;
        }
        if (!result.empty())
        {
            result += TemplateIdentifier::sm_tstrDelimeter;
        }
        // The sign goes after the value here, while in a distinguished name rule the token stands
        // between name and pattern.
        result += rule->m_value;
        if (rule->m_operator == TemplateIdentifier::sm_tstrEqual)
        {
            result += "=";
        }
        else if (rule->m_operator == TemplateIdentifier::sm_tstrNotEqual)
        {
            result += "!";
        }
        else
        {
            // Covers every operator but the two above, so the value 4.5.6 becomes "4.5.6>".
            result += ">";
        }
    }
    return result;
}

// Lists the stored rules as readable text, with the number or object identifier in brackets after
// a known key. Unlike the criterion texts, it keeps a line for an invalid or empty rule, so the
// count of stored rules can still be seen.
std::string CertificateMatch::dump() const
{
    std::string text = "\nMatch Key:";
    for (const std::string& key : m_matchKeys)
    {
        text += "\n\t" + key + "\t(" + getKeyValue(m_keyUsageTable, key) + ")";
    }
    text += "\nExtended Match Key:";
    for (const std::string& key : m_extendedMatchKeys)
    {
        text += "\n\t" + key + "\t(" + getKeyValue(m_extendedKeyUsageTable, key) + ")";
    }
    text += "\nCustom Match Key:";
    for (const std::string& key : m_customExtendedMatchKeys)
    {
        text += "\n\t" + key;
    }
    text += "\nDistinguished Name Matching:";
    for (const auto& rule : m_distinguishedNames)
    {
        text += "\n\t";
        if (rule->isValid())
        {
            text += "Wildcard : " + rule->getWildcard() + "\tOperator : " + rule->getOperator() +
                    "MatchCase : " + rule->getMatchCase() + "\n\tName : " + rule->getName() +
                    "\tPattern : " + rule->getPattern() + "\n";
        }
    }
    text += "\nTemplate Identifier Matching:";
    for (const auto& rule : m_templateIdentifiers)
    {
        text += "\n\t";
        if (!rule->m_value.empty())
        {
            text += "Template Value : " + rule->m_value + "\tOperator : " + rule->m_operator + "\n";
        }
    }
    return text;
}
