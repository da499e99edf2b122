#pragma once

#include <cstdint>
#include <string>

#include "Common/Foundation/IP/CIPAddr.h"

// One proxy server of a proxy list: the host as the proxy text wrote it (a name,
// or the address text), its port, its address when one was given or resolved,
// and whether it runs on this machine. A plain value: copies copy all four.
class CProxyServer
{
public:
    // Empty host, port 0, unset (all-zero) address, not local.
    CProxyServer() = default;
    virtual ~CProxyServer() = default;
    CProxyServer(const CProxyServer&) = default;
    CProxyServer& operator=(const CProxyServer&) = default;

    // Host text (byte for byte), port, address and local flag all equal.
    bool operator==(const CProxyServer& other) const;

    // Back to the empty entry.
    void Clear();
    std::string GetHostName() const { return m_tstrHostName; }
    // The entry for log lines and lists: "[address]:port" when it has an address,
    // else "host:port".
    std::string GetDisplayText() const;

    std::string m_tstrHostName;
    std::uint16_t m_port = 0;
    // All zero when the entry was kept by name only.
    CIPAddr m_ipAddr;
    bool m_bLocal = false;
};
