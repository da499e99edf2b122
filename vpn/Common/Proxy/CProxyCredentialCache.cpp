/*
 * Ties one set of proxy credentials to the entry they were given for; the getters check nothing,
 * so a reader asks IsFor first.
 */
#include "Common/Proxy/CProxyCredentialCache.h"

void CProxyCredentialCache::Cache(const CProxyServer& server, const std::vector<unsigned char>& user,
                                  const std::vector<unsigned char>& pswd, const std::vector<unsigned char>& authority)
{
    Clear();
    m_server = server;
    m_user = user;
    m_pswd = pswd;
    m_authority = authority;
}

bool CProxyCredentialCache::IsFor(const CProxyServer& server) const
{
    // A cleared cache holds the empty entry, which would equal another empty entry.
    if (m_user.empty() && m_pswd.empty() && m_authority.empty())
    {
        return false;
    }
    return m_server == server;
}

void CProxyCredentialCache::Clear()
{
    m_server.Clear();
    m_user.clear();
    m_pswd.clear();
    m_authority.clear();
}
