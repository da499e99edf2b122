#pragma once

#include "Common/Foundation/IP/AddrFamily.h"

class CIPAddr;
class CIPAddrList;

// Implemented by a creator of the public-proxies singleton that answers, in its
// place, which DNS servers resolve proxy names, whether a connection to a proxy
// address is feasible and which address families proxies may have.
class IPublicProxiesCB
{
public:
    [[nodiscard]] virtual long GetDnsServersForNameResolution(CIPAddrList& servers) = 0;
    virtual bool IsProxyConnectionFeasible(const CIPAddr& address) = 0;
    [[nodiscard]] virtual long GetProxySupportedIPProtocols(ADDR_FAMILY& primary, ADDR_FAMILY& secondary) = 0;

protected:
    ~IPublicProxiesCB() = default;
};
