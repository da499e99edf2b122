#pragma once

class CIPAddrList;

// Implemented by the holder of a CHostLocator that has DNS servers of its own for
// the locator's IPv6 lookups.
class IHostLocatorCB
{
public:
    // Fills the servers; GLOBAL_ERROR_NOT_IMPLEMENTED means none of its own (the
    // host's default servers are asked).
    [[nodiscard]] virtual long GetDnsServersForNameResolution(CIPAddrList& servers) = 0;
    virtual ~IHostLocatorCB() = default;
};
