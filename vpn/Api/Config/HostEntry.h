/*
 * Carries the settings of one host entry as a plain value. The constructor takes them all at once,
 * the getters hand out copies, and after that only assignment from another entry changes them.
 */
#pragma once

#include <string>

#include "AgentEnums.h"
#include "Api/Config/HostEnums.h"

// The summary of one profile host entry as the client API hands it out.
class HostEntry
{
public:
    // Several neighbouring parameters are plain strings, so the compiler accepts swapped
    // arguments; callers must keep to the order name, host, user group, profile name.
    HostEntry(const std::string& name, const std::string& host, const std::string& userGroup,
              const std::string& profileName, const CertAuthMode& certAuthMode, const std::string& certHash,
              const std::string& certCommonName, const bool& activeOnImport,
              const ConnectProtocolType& connectionProtocol, const USER_AUTH_METHOD& ipsecAuthMethod,
              const std::string& ikeIdentity);
    HostEntry(const HostEntry& other) = default;
    HostEntry& operator=(const HostEntry& other) = default;
    ~HostEntry() = default;

    // Strings are returned by value, so a result stays usable after the entry is assigned to or
    // destroyed.
    std::string getName() const { return m_name; }
    std::string getHost() const { return m_host; }
    std::string getUserGroup() const { return m_userGroup; }
    std::string getProfileName() const { return m_profileName; }
    CertAuthMode getCertAuthMode() const { return m_certAuthMode; }
    std::string getCertHash() const { return m_certHash; }
    std::string getCertCommonName() const { return m_certCommonName; }
    bool isActiveOnImport() const { return m_activeOnImport; }
    ConnectProtocolType getConnectionProtocol() const { return m_connectionProtocol; }
    std::string getIKEIdentity() const { return m_ikeIdentity; }
    USER_AUTH_METHOD getIPsecAuthMethod() const { return m_ipsecAuthMethod; }

private:
    std::string m_profileName;
    std::string m_userGroup;
    std::string m_name;
    std::string m_host;
    // The enum has a fixed underlying type, so this can hold a number that no enumerator names.
    CertAuthMode m_certAuthMode;
    std::string m_certHash;
    std::string m_certCommonName;
    bool m_activeOnImport;
    ConnectProtocolType m_connectionProtocol;
    std::string m_ikeIdentity;
    USER_AUTH_METHOD m_ipsecAuthMethod;
};
