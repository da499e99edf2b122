#pragma once

#include <cstdint>
#include <string>

#include "Common/Foundation/IP/AddrFamily.h"
#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Network/IDNSRequestCB.h"

class CIPAddrList;
class IHostLocatorCB;

// One remote host: a location given as a host name, an address or a whole URL,
// its port, the addresses it resolves to (at most one IPv4 and one IPv6), the
// address families the holder allows (ADDR_FAMILY: 0 both, 1 IPv4, 2 IPv6, 3
// none), a time limit for resolution and an optional source of DNS servers.
//
// Resolution blocks the calling thread: the IPv4 address through getaddrinfo, the
// IPv6 address through the own DNS client (CDNSRequest on the execution context
// slot HOST_LOCATOR, created and released for each lookup, 2 to 4 seconds per
// server) and, when that fails for a reason other than its time-out, through
// getaddrinfo. Only one thread of the process can use the own DNS client at a
// time; a second falls back to getaddrinfo. No lock: a locator belongs to one thread.
class CHostLocator : private IDNSRequestCB
{
public:
    enum KIND : std::int32_t
    {
        KIND_ADDRESS = 0,
        KIND_NAME = 1,
        KIND_COMPLETED_NAME = 2,
    };

    static constexpr unsigned long DEFAULT_TIME_LIMIT_MS = 5000;
    static constexpr unsigned short DEFAULT_PORT = 443;

    // Kind 1, no addresses or location, family 3 (none), time limit 5000 ms.
    CHostLocator();
    // Builds the locator from a location text (host, address or URL; port 443 when
    // it names none). An address host is taken when the family allows it; a name host
    // keeps the given addresses of allowed families and, with resolve and no address,
    // is resolved (a failure is only logged). With resolve, an address or a name
    // without a dot is completed to its full name by a reverse lookup (kind 2).
    // result: 0; HOSTLOCATOR_ERROR_BAD_PARAMETER for an empty location, an address
    // argument of the wrong family or an address host the family refuses; the URL
    // parser's failure.
    CHostLocator(long& result, const char* location, const CIPAddr* ipv4, const CIPAddr* ipv6, bool resolve,
                 IHostLocatorCB* callback, ADDR_FAMILY family, unsigned long timeLimitMs);
    // The same with the URL written with the "https://" scheme.
    CHostLocator(long& result, const URL& url, const CIPAddr* ipv4, const CIPAddr* ipv6, bool resolve,
                 IHostLocatorCB* callback, ADDR_FAMILY family, unsigned long timeLimitMs);
    // Copies everything but the last DNS address.
    CHostLocator(const CHostLocator& other);
    CHostLocator& operator=(const CHostLocator& other);
    ~CHostLocator() override = default;

    // Kind, addresses, the three locations, time limit and family; not the DNS
    // results nor the callback.
    bool operator==(const CHostLocator& other) const;

    std::string getLocationHost() const { return m_location.getHost(); }
    const CIPAddr& getIPv4Addr() const { return m_ipv4Addr; }
    const CIPAddr& getIPv6Addr() const { return m_ipv6Addr; }
    // The location's port, 0 when it names none.
    unsigned short getPort() const;
    KIND getKind() const { return m_kind; }
    ADDR_FAMILY getAddressFamily() const { return m_addressFamily; }
    unsigned long getTimeLimit() const { return m_timeLimitMs; }

    // Resolves a name location for the allowed families (a given callback replaces
    // the stored one). 0 when the IPv4 lookup succeeded or nothing failed (an IPv6
    // failure alone does not count); else HOSTLOCATOR_ERROR_DNS_TIME_LIMIT_EXCEEDED
    // after more than the time limit, or the last failure.
    [[nodiscard]] long ResolveHostname(IHostLocatorCB* callback);
    // Points the locator at an address of an allowed family with the port (kind 0).
    [[nodiscard]] long SetLocation(const CIPAddr& address, unsigned short port);
    // Points the locator at a location text (port given when it names none) and
    // resolves a name host (a failure is only logged).
    [[nodiscard]] long SetLocation(const std::string& location, unsigned short port);
    void ClearLocation();
    // Clears the address of the family (0 both, 3 none).
    void ClearAddr(ADDR_FAMILY family);
    // True when the text is neither an IPv4 nor an IPv6 address.
    bool needToResolve(const std::string& host) const;

    // The blocking lookup through the own DNS client: seconds 2 to 4 per server and a
    // non-empty name, else HOSTLOCATOR_ERROR_BAD_PARAMETER without any lookup.
    [[nodiscard]] long resolveHostNameAlt(const std::string& name, bool ipv6, unsigned seconds, CIPAddr& address);

private:
    void OnDNSRequestComplete(long status, const std::string& name, const DnsResponseList& records) override;
    [[nodiscard]] long GetDnsServers(CIPAddrList& servers) override;

    long buildHostLocator(const char* location, const CIPAddr* ipv4, const CIPAddr* ipv6, bool resolve,
                          IHostLocatorCB* callback, ADDR_FAMILY family, unsigned long timeLimitMs);
    long resolveHostName(const std::string& name, bool ipv6, unsigned seconds, CIPAddr& address);
    void logResolutionResult() const;
    bool allows(bool ipv6) const;

    KIND m_kind = KIND_NAME;
    CIPAddr m_ipv4Addr;
    CIPAddr m_ipv6Addr;
    URL m_location;
    URL m_builtLocation;
    URL m_setLocation;
    std::int64_t m_dnsStatus;
    CIPAddr m_dnsAddr;
    ADDR_FAMILY m_addressFamily = ADDR_FAMILY_NONE;
    unsigned long m_timeLimitMs = DEFAULT_TIME_LIMIT_MS;
    IHostLocatorCB* m_pCallback = nullptr;
};
