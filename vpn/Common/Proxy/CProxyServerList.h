#pragma once

#include <cstdint>
#include <vector>

#include "Common/Proxy/CProxyServer.h"

// The proxy servers of one connection attempt in trial order, with a cursor. A
// walker starts with first set to true, calls NextProxyServer before each
// trial, uses GetCurProxyServer and stops when NextProxyServer says false.
// No lock: the list is filled and walked on one thread.
class CProxyServerList
{
public:
    CProxyServerList() = default;
    virtual ~CProxyServerList() = default;
    // Entries, cursor position and flag are copied.
    CProxyServerList(const CProxyServerList&) = default;
    CProxyServerList& operator=(const CProxyServerList&) = default;

    // Removes every entry; the cursor is no longer valid (its position stays).
    void ClearProxyServerList();
    // Appends a copy.
    void AddProxyServerToList(const CProxyServer& server);
    // The cursor step: with first set, to position 0 (and first cleared);
    // otherwise one on, unless the cursor is not valid, which ends the walk.
    // True when the cursor then stands on an entry.
    virtual bool NextProxyServer(bool& first);
    // A copy of the entry under the cursor; the empty entry when it stands on none.
    CProxyServer GetCurProxyServer() const;
    // Removes (and logs) every entry whose local flag equals local, keeping the
    // order of the rest; the cursor goes to position 0, valid when entries remain.
    void ClearLocalOrRemoteProxyServers(bool local);

    const std::vector<CProxyServer>& GetProxyServers() const { return m_proxyServers; }
    bool IsCursorValid() const { return m_bCurValid; }
    std::uint32_t GetCursorPosition() const { return m_uiCurIndex; }

protected:
    std::vector<CProxyServer> m_proxyServers;
    std::uint32_t m_uiCurIndex = 0;
    bool m_bCurValid = false;
    // Always empty: what GetCurProxyServer gives without a valid cursor.
    CProxyServer m_emptyServer;
};
