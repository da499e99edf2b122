/*
 * Keeps proxies in trial order and walks them with an index and a validity flag. NextProxyServer
 * moves the cursor and GetCurProxyServer reads under it, so the flag must be false whenever the
 * index may lie outside the vector.
 */
#include "Common/Proxy/CProxyServerList.h"

#include <algorithm>

#include "Common/Foundation/Logging/LogMacros.h"

void CProxyServerList::ClearProxyServerList()
{
    m_proxyServers.clear();
    m_bCurValid = false;
}

void CProxyServerList::AddProxyServerToList(const CProxyServer& server)
{
    // The cursor is untouched: after a finished walk, a new entry is reached by starting again
    // with first set.
    m_proxyServers.push_back(server);
}

bool CProxyServerList::NextProxyServer(bool& first)
{
    if (!first && !m_bCurValid)
    {
        return false;
    }
    if (first)
    {
        m_uiCurIndex = 0;
        first = false;
    }
    else
    {
        ++m_uiCurIndex;
    }
    // With two entries, positions 0 and 1 are valid; the step to 2 ends the walk.
    m_bCurValid = m_uiCurIndex < m_proxyServers.size();
    return m_bCurValid;
}

CProxyServer CProxyServerList::GetCurProxyServer() const
{
    return m_bCurValid ? m_proxyServers[m_uiCurIndex] : m_emptyServer;
}

void CProxyServerList::ClearLocalOrRemoteProxyServers(bool local)
{
    std::erase_if(m_proxyServers,
                  [local](const CProxyServer& server)
                  {
                      if (server.m_bLocal != local)
                      {
                          return false;
                      }
                      VQC_LOG_DEBUG('I', "Delete %s proxy server %s", local ? "local" : "remote",
                                    server.GetDisplayText().c_str());
                      return true;
                  });
    m_uiCurIndex = 0;
    m_bCurValid = !m_proxyServers.empty();
}
