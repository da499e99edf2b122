/*
 * Fills a host entry summary by copying each argument into its member, without checking or
 * changing any. The initialisers follow the order in which the class declares its members, which
 * is the order they are built in, not the parameter order.
 */
#include "Api/Config/HostEntry.h"

HostEntry::HostEntry(const std::string& name, const std::string& host, const std::string& userGroup,
                     const std::string& profileName, const CertAuthMode& certAuthMode, const std::string& certHash,
                     const std::string& certCommonName, const bool& activeOnImport,
                     const ConnectProtocolType& connectionProtocol, const USER_AUTH_METHOD& ipsecAuthMethod,
                     const std::string& ikeIdentity)
    : m_profileName(profileName), m_userGroup(userGroup), m_name(name), m_host(host), m_certAuthMode(certAuthMode),
      m_certHash(certHash), m_certCommonName(certCommonName), m_activeOnImport(activeOnImport),
      m_connectionProtocol(connectionProtocol), m_ikeIdentity(ikeIdentity), m_ipsecAuthMethod(ipsecAuthMethod)
{
}
