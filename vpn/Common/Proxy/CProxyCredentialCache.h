#pragma once

#include <vector>

#include "Common/Proxy/CProxyServer.h"

// The proxy credentials last given for one proxy entry, enciphered as the proxy
// record holds them.
class CProxyCredentialCache
{
public:
    // Replaces the cache: the entry and a copy of each credential.
    void Cache(const CProxyServer& server, const std::vector<unsigned char>& user,
               const std::vector<unsigned char>& pswd, const std::vector<unsigned char>& authority);
    // True when a credential is cached and the cache belongs to the entry.
    bool IsFor(const CProxyServer& server) const;
    void Clear();

    const std::vector<unsigned char>& User() const { return m_user; }
    const std::vector<unsigned char>& Pswd() const { return m_pswd; }
    const std::vector<unsigned char>& Authority() const { return m_authority; }

private:
    CProxyServer m_server;
    std::vector<unsigned char> m_user;
    std::vector<unsigned char> m_pswd;
    std::vector<unsigned char> m_authority;
};
