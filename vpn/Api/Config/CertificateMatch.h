#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include "Api/Config/DistinguishedName.h"
#include "Api/Config/TemplateIdentifier.h"

// The "CertificateMatch" section of a profile: which client certificates are
// acceptable. Filled through the four reader callbacks in document order, then
// read through four criterion texts whose syntax the certificate stores parse:
//   key usages            "8,6"                 (8 minus the KeyUsage bit)
//   extended key usages   "1.3.6.1.5.5.7.3.2,1.2.3.4"
//   distinguished names   "CN*^Gate,O=Corp"     (name, operator token, pattern)
//   template identifiers  "1.2.3=,4.5.6>"       (value, then = ! or >)
class CertificateMatch
{
public:
    CertificateMatch();
    virtual ~CertificateMatch() = default;
    CertificateMatch(const CertificateMatch&) = delete;
    CertificateMatch& operator=(const CertificateMatch&) = delete;

    void setActiveElement(const std::string& name);
    void setAttribute(const std::string& name, const std::string& value);
    void setActiveElementValue(const std::string& value);
    void setEndElement(const std::string& name);

    bool isMatchKeyValid(const std::string& key) const;
    bool isExtMatchKeyValid(const std::string& key) const;
    static std::string getKeyValue(const std::map<std::string, std::string>& table, const std::string& key);
    std::string getMatchKeyValue(const std::string& key) const { return getKeyValue(m_keyUsageTable, key); }
    std::string getExtendedMatchKeyValue(const std::string& key) const
    {
        return getKeyValue(m_extendedKeyUsageTable, key);
    }
    // Keys joined by ","; with a table each key is replaced by its value (an
    // unknown key is logged and kept).
    std::string getFormattedKey(const std::list<std::string>& keys,
                                const std::map<std::string, std::string>& table) const;
    std::string getFormattedKey(const std::list<std::string>& keys) const;

    std::string getFormattedMatchKey() const;
    std::string getFormattedExtendedMatchKey() const;
    std::string getFormattedDistinguishedName() const;
    std::string getFormattedTemplateIdentifierMatching() const;
    bool isMatchOnlyCertsWithEKU() const { return m_matchOnlyCertsWithEKU; }
    bool isMatchOnlyCertsWithKU() const { return m_matchOnlyCertsWithKU; }
    std::string dump() const;

    static const std::string MatchKey;
    static const std::string ExtendedMatchKey;
    static const std::string CustomExtendedMatchKey;
    static const std::string MatchOnlyCertsWithEKU;
    static const std::string MatchOnlyCertsWithKU;

private:
    std::string m_activeElement;
    std::list<std::string> m_matchKeys;
    std::list<std::string> m_extendedMatchKeys;
    std::list<std::string> m_customExtendedMatchKeys;
    std::list<std::unique_ptr<DistinguishedName>> m_distinguishedNames;
    std::list<std::unique_ptr<TemplateIdentifier>> m_templateIdentifiers;
    bool m_inDistinguishedName = false;
    bool m_inTemplateIdentifier = false;
    bool m_matchOnlyCertsWithEKU = false;
    bool m_matchOnlyCertsWithKU = false;
    DistinguishedName* m_pCurrentDN = nullptr;
    TemplateIdentifier* m_pCurrentTemplate = nullptr;
    std::map<std::string, std::string> m_keyUsageTable;
    std::map<std::string, std::string> m_extendedKeyUsageTable;
};
