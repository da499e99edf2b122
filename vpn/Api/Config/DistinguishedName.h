#pragma once

#include <list>
#include <string>

// One distinguished-name rule of a certificate-match section: the attribute to
// test ("CN", "ISSUER-O", ...), the pattern and how to compare. Attribute values
// are kept as written; only "Equal" and "Enabled" have their meaning.
class DistinguishedName
{
public:
    DistinguishedName();
    virtual ~DistinguishedName() = default;

    // True when name is one the certificate stores understand; else a warning.
    bool isDNValid(const std::string& name) const;
    // Name and pattern both set.
    bool isValid() const { return !m_name.empty() && !m_pattern.empty(); }

    void setOperator(const std::string& value) { m_operator = value; }
    void setWildcard(const std::string& value) { m_wildcard = value; }
    void setMatchCase(const std::string& value) { m_matchCase = value; }
    void setName(const std::string& value) { m_name = value; }
    void setPattern(const std::string& value) { m_pattern = value; }
    const std::string& getOperator() const { return m_operator; }
    const std::string& getWildcard() const { return m_wildcard; }
    const std::string& getMatchCase() const { return m_matchCase; }
    const std::string& getName() const { return m_name; }
    const std::string& getPattern() const { return m_pattern; }

    static const std::string DistinguishedNm;
    static const std::string DistinguishedNmDef;
    static const std::string Wildcard;
    static const std::string MatchCase;
    static const std::string Oper;
    static const std::string DefinitionName;
    static const std::string DefinitionPattern;
    static const std::string Enabled;
    static const std::string Disabled;
    static const std::string Equal;
    static const std::string NotEqual;

private:
    std::string m_operator;
    std::string m_wildcard;
    std::string m_matchCase;
    std::string m_name;
    std::string m_pattern;
    std::list<std::string> m_knownNames;
};
