#pragma once

#include <list>
#include <string>

#include "Api/Config/TrustedHttpsHost.h"

// The "TrustedHttpsServerList" section of a profile and its text form, the value
// of the TrustedHttpsServerList preference: "address!port!hash" rules joined by ",".
class SecureTNDServerList
{
public:
    SecureTNDServerList() = default;
    SecureTNDServerList(const SecureTNDServerList& other);
    SecureTNDServerList& operator=(const SecureTNDServerList& other);
    ~SecureTNDServerList() = default;

    // Reader callbacks of the section.
    void setActiveElement(const std::string& name);
    void setActiveElementValue(const std::string& value);
    void setEndElement(const std::string& name);

    std::string getFormattedPrefValue() const;
    // Splits one rule: the server (required), the port (443 when empty or not 1 to
    // 65535) and the hash in lower case.
    static bool getTrustedServerDetails(const std::string& rule, std::string& server, unsigned short& port,
                                        std::string& hash);
    void clearTrustedHttpHostList();
    const std::list<TrustedHttpsHost>& getHosts() const { return m_hosts; }

    static const std::string SecureTNDRuleDelimiter;

private:
    std::list<TrustedHttpsHost> m_hosts;
    // Index of the entry receiving values, or -1 for none.
    long m_current = -1;
    std::string m_currentElement;
};
