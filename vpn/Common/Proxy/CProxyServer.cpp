/*
 * Compares, resets and prints a proxy entry.
 */
#include "Common/Proxy/CProxyServer.h"

bool CProxyServer::operator==(const CProxyServer& other) const
{
    // An entry kept by name differs from the same host with its address filled in.
    return m_tstrHostName == other.m_tstrHostName && m_port == other.m_port && m_ipAddr == other.m_ipAddr &&
           m_bLocal == other.m_bLocal;
}

void CProxyServer::Clear()
{
    *this = CProxyServer();
}

std::string CProxyServer::GetDisplayText() const
{
    const std::string port = ":" + std::to_string(m_port);
    if (m_ipAddr.isZero())
    {
        // Host "proxy1" and port 8080 give "proxy1:8080".
        return m_tstrHostName + port;
    }
    return "[" + std::string(m_ipAddr.getIPAddrStr()) + "]" + port;
}
