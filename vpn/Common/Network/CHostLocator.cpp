/*
 * Turns a host given as a name, an address or a URL into a parsed location with a port and at most
 * one address per family, while the calling thread waits. Construction from a text goes through
 * buildHostLocator and later changes through the SetLocation overloads; both use ResolveHostname
 * for names. That method tries IPv4 first and derives the IPv6 wait from the time this took. For
 * the own DNS client, resolveHostNameAlt runs an execution context until OnDNSRequestComplete has
 * filled m_dnsStatus and m_dnsAddr, the two fields that connect the query with the waiting loop.
 */
#include "Common/Network/CHostLocator.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Common/Foundation/IP/CIPAddrList.h"
#include "Common/Foundation/IP/CSocketSupportBase.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/Foundation/Utility/SystemUtilities.h"
#include "Common/Network/CDNSRequest.h"
#include "Common/Network/IHostLocatorCB.h"
#include "StatusCodes.h"

namespace
{
// Both the clamp in ResolveHostname and the range check in resolveHostNameAlt use these bounds, so
// a computed wait passes the check. Change them together with the range promised in the header.
constexpr unsigned kMinAltSeconds = 2;
constexpr unsigned kMaxAltSeconds = 4;

bool isAddress(const std::string& host)
{
    return CIPAddr::IsIPv6Address(host.c_str()) || CIPAddr::IsIPv4Address(host.c_str());
}

// An address equal to a default-constructed CIPAddr counts as not given, just like a null pointer.
bool presentAndSet(const CIPAddr* address)
{
    return address != nullptr && !(*address == CIPAddr());
}

// Releases the execution context that one lookup created.
struct ContextRelease
{
    void operator()(CExecutionContext* context) const { context->releaseInstance(); }
};
} // namespace

CHostLocator::CHostLocator() : m_dnsStatus(HOSTLOCATOR_ERROR_NOT_INITIALIZED) {}

CHostLocator::CHostLocator(long& result, const char* location, const CIPAddr* ipv4, const CIPAddr* ipv6, bool resolve,
                           IHostLocatorCB* callback, ADDR_FAMILY family, unsigned long timeLimitMs)
    : m_dnsStatus(HOSTLOCATOR_ERROR_NOT_INITIALIZED)
{
    result = buildHostLocator(location, ipv4, ipv6, resolve, callback, family, timeLimitMs);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHostLocator::buildHostLocator", static_cast<unsigned>(result), nullptr, nullptr);
    }
}

// The temporary URL text outlives the delegated constructor call, so the pointer from c_str stays
// valid while the location is parsed.
CHostLocator::CHostLocator(long& result, const URL& url, const CIPAddr* ipv4, const CIPAddr* ipv6, bool resolve,
                           IHostLocatorCB* callback, ADDR_FAMILY family, unsigned long timeLimitMs)
    : CHostLocator(result, url.getURL(URL::URL_PROTOCOL_HTTPS).c_str(), ipv4, ipv6, resolve, callback, family,
                   timeLimitMs)
{
}

// The callback pointer is shared with the source, not its target, so the callback object has to
// outlive both locators. m_dnsAddr is left out because resolveHostNameAlt resets it before each
// query.
CHostLocator::CHostLocator(const CHostLocator& other)
    : IDNSRequestCB(), m_kind(other.m_kind), m_ipv4Addr(other.m_ipv4Addr), m_ipv6Addr(other.m_ipv6Addr),
      m_location(other.m_location), m_builtLocation(other.m_builtLocation), m_setLocation(other.m_setLocation),
      m_dnsStatus(other.m_dnsStatus), m_addressFamily(other.m_addressFamily), m_timeLimitMs(other.m_timeLimitMs),
      m_pCallback(other.m_pCallback)
{
}

CHostLocator& CHostLocator::operator=(const CHostLocator& other)
{
    if (this == &other)
    {
        return *this;
    }
    m_kind = other.m_kind;
    m_ipv4Addr = other.m_ipv4Addr;
    m_ipv6Addr = other.m_ipv6Addr;
    m_location = other.m_location;
    m_builtLocation = other.m_builtLocation;
    m_setLocation = other.m_setLocation;
    m_timeLimitMs = other.m_timeLimitMs;
    m_addressFamily = other.m_addressFamily;
    m_dnsStatus = other.m_dnsStatus;
    m_pCallback = other.m_pCallback;
    return *this;
}

// Two locators built from the same text can still differ: the comparison covers the resolved
// addresses and the host name that a reverse lookup may have put into m_location.
bool CHostLocator::operator==(const CHostLocator& other) const
{
    return m_kind == other.m_kind && m_ipv4Addr == other.m_ipv4Addr && m_ipv6Addr == other.m_ipv6Addr &&
           m_location == other.m_location && m_builtLocation == other.m_builtLocation &&
           m_timeLimitMs == other.m_timeLimitMs && m_addressFamily == other.m_addressFamily &&
           m_setLocation == other.m_setLocation;
}

unsigned short CHostLocator::getPort() const
{
    // An empty port text makes strtol return 0, which is how a location without a port is
    // reported.
    return static_cast<unsigned short>(std::strtol(m_location.getPort().c_str(), nullptr, 10));
}

// ADDR_FAMILY_NONE equals none of the compared values, so it refuses both families.
bool CHostLocator::allows(bool ipv6) const
{
    return m_addressFamily == ADDR_FAMILY_ANY || m_addressFamily == (ipv6 ? ADDR_FAMILY_IPV6 : ADDR_FAMILY_IPV4);
}

bool CHostLocator::needToResolve(const std::string& host) const
{
    return !isAddress(host);
}

// The built and set locations, the family, the time limit and the callback survive, so the locator
// can be pointed at a new host under the same settings.
void CHostLocator::ClearLocation()
{
    m_location.clear();
    m_ipv4Addr.setDefaultValues();
    m_ipv6Addr.setDefaultValues();
    m_kind = KIND_NAME;
}

void CHostLocator::ClearAddr(ADDR_FAMILY family)
{
    if (family == ADDR_FAMILY_ANY || family == ADDR_FAMILY_IPV6)
    {
        m_ipv6Addr.setDefaultValues();
    }
    if (family == ADDR_FAMILY_ANY || family == ADDR_FAMILY_IPV4)
    {
        m_ipv4Addr.setDefaultValues();
    }
}

// Only constructors call this, so both addresses still hold their defaults and are not cleared
// here. The family has to be stored before the first call of allows, and the callback before
// ResolveHostname.
long CHostLocator::buildHostLocator(const char* location, const CIPAddr* ipv4, const CIPAddr* ipv6, bool resolve,
                                    IHostLocatorCB* callback, ADDR_FAMILY family, unsigned long timeLimitMs)
{
    if (location == nullptr || *location == '\0')
    {
        VQC_LOG_DEBUG('E', "Invalid URL.");
        return HOSTLOCATOR_ERROR_BAD_PARAMETER;
    }
    // A zero ipv6 argument passes whatever family it reports, while the ipv4 argument is refused
    // as soon as it reports IPv6.
    if ((ipv4 != nullptr && ipv4->isIPv6()) || (ipv6 != nullptr && !ipv6->isIPv6() && !ipv6->isZero()))
    {
        VQC_LOG_DEBUG('E', "Invalid IP address family.");
        return HOSTLOCATOR_ERROR_BAD_PARAMETER;
    }
    m_kind = KIND_NAME;
    m_dnsStatus = HOSTLOCATOR_ERROR_NOT_INITIALIZED;
    m_addressFamily = family;
    m_timeLimitMs = timeLimitMs;
    m_pCallback = callback;

    long result = m_location.setURL(location);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "URL::setURL", static_cast<unsigned>(result), nullptr, "Failed to parse URL %s",
                            location);
        return result;
    }
    // The port is filled in before the copies into m_builtLocation and m_setLocation and before
    // the reverse lookup, which passes it on through getPort.
    if (m_location.getPort().empty())
    {
        m_location.setPort(DEFAULT_PORT);
    }
    const std::string host = m_location.getHost();
    if (isAddress(host))
    {
        const CIPAddr address(result, host.c_str());
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CIPAddr", static_cast<unsigned>(result), nullptr, nullptr);
            return result;
        }
        m_kind = KIND_ADDRESS;
        if (!allows(address.isIPv6()))
        {
            VQC_LOG_DEBUG('E', "CHostLocator not configured to support %s addresses",
                          address.isIPv6() ? "IPv6" : "IPv4");
            return HOSTLOCATOR_ERROR_BAD_PARAMETER;
        }
        (address.isIPv6() ? m_ipv6Addr : m_ipv4Addr) = address;
    }
    else
    {
        const std::pair<const CIPAddr*, bool> given[] = {{ipv4, false}, {ipv6, true}};
        for (const auto& [address, isIPv6] : given)
        {
            // A given address of a refused family is dropped with a warning and the build goes on.
            // An address used as the host itself fails the build instead, as nothing else would be
            // left to connect to.
            if (!presentAndSet(address))
            {
                continue;
            }
            if (allows(isIPv6))
            {
                (isIPv6 ? m_ipv6Addr : m_ipv4Addr) = *address;
            }
            else
            {
                VQC_LOG_DEBUG('W', "CHostLocator not configured to support %s addresses", isIPv6 ? "IPv6" : "IPv4");
            }
        }
        // One accepted address is enough to skip the lookup, and the other family then stays
        // empty. The null argument keeps the callback stored above.
        if (resolve && m_ipv4Addr.isZero() && m_ipv6Addr.isZero())
        {
            result = ResolveHostname(nullptr);
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CHostLocator::ResolveHostname", static_cast<unsigned>(result), nullptr,
                                    nullptr);
            }
        }
    }
    // These copies are taken before the reverse lookup, so they keep the host as it was given;
    // only m_location can receive the full name.
    m_builtLocation = m_location;
    m_setLocation = m_location;

    // A host such as "gateway" has no dot and is completed, while "gateway.example.com" is left
    // alone. The test uses the host text saved earlier.
    const bool shortName = m_kind == KIND_NAME && host.find('.') == std::string::npos;
    if (resolve && (!m_ipv4Addr.isZero() || !m_ipv6Addr.isZero()) && (m_kind == KIND_ADDRESS || shortName))
    {
        // IPv4 is preferred when both addresses are set. A failed reverse lookup leaves the
        // location and the kind unchanged and does not fail the build.
        const CIPAddr& asked = !m_ipv4Addr.isZero() ? m_ipv4Addr : m_ipv6Addr;
        std::string fullName;
        result = CSocketSupportBase::getHostName(asked, getPort(), fullName);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CSocketSupport::getHostName", static_cast<unsigned>(result), nullptr,
                                "failed to resolve IP address %s", asked.getIPAddrStr());
        }
        else
        {
            VQC_LOG_DEBUG('I', "FQDN: %s", fullName.c_str());
            m_location.setHost(fullName);
            m_kind = KIND_COMPLETED_NAME;
        }
    }
    return 0;
}

long CHostLocator::ResolveHostname(IHostLocatorCB* callback)
{
    if (callback != nullptr)
    {
        m_pCallback = callback;
    }
    const std::string host = m_location.getHost();
    if (isAddress(host))
    {
        return 0;
    }
    const unsigned start = GetCurrentTimeMillis();
    if (m_addressFamily == ADDR_FAMILY_NONE)
    {
        logResolutionResult();
        return 0;
    }
    long lastFailure = 0;
    bool ipv4Resolved = false;
    // This minimum applies when only IPv6 is allowed, because there is then no IPv4 lookup to
    // measure.
    unsigned ipv6Seconds = kMinAltSeconds;
    if (m_addressFamily == ADDR_FAMILY_ANY || m_addressFamily == ADDR_FAMILY_IPV4)
    {
        const long result = resolveHostName(host, false, 0, m_ipv4Addr);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CHostLocator::resolveHostName", static_cast<unsigned>(result), nullptr,
                                "failed to resolve host name %s to IPv4 address", host.c_str());
            lastFailure = result;
        }
        else
        {
            ipv4Resolved = true;
        }
        if (m_addressFamily == ADDR_FAMILY_ANY)
        {
            // Twice the seconds the IPv4 lookup took, plus one, held between 2 and 4.
            const unsigned elapsedMs = GetCurrentTimeMillis() - start;
            // An IPv4 lookup of 300 ms gives 1600 / 1000 = 1, raised to 2; 1200 ms gives 3400 /
            // 1000 = 3; 3000 ms gives 7, cut to 4. A failed IPv4 lookup is measured in the same
            // way.
            const unsigned seconds = (2 * elapsedMs + 1000) / 1000;
            ipv6Seconds = std::clamp(seconds, kMinAltSeconds, kMaxAltSeconds);
        }
    }
    if (m_addressFamily == ADDR_FAMILY_ANY || m_addressFamily == ADDR_FAMILY_IPV6)
    {
        const long result = resolveHostName(host, true, ipv6Seconds, m_ipv6Addr);
        // An IPv6 success ends the call with 0 even if the IPv4 lookup failed before it.
        if (result == 0)
        {
            logResolutionResult();
            return 0;
        }
        VQC_LOG_RETURN_CODE('W', "CHostLocator::resolveHostName", static_cast<unsigned>(result), nullptr,
                            "failed to resolve host name %s to IPv6 address", host.c_str());
        // When both lookups fail, the IPv6 failure replaces the IPv4 one as the result.
        if (!ipv4Resolved)
        {
            lastFailure = result;
        }
    }
    if (ipv4Resolved || lastFailure == 0)
    {
        logResolutionResult();
        return 0;
    }
    // The limit does not interrupt a lookup; it only selects the code of a failure that has
    // already happened. With 5000 ms, a failure after 5200 ms reports the exceeded limit and one
    // after exactly 5000 ms returns lastFailure.
    if (GetCurrentTimeMillis() - start > m_timeLimitMs)
    {
        VQC_LOG_DEBUG('W', "Failed to resolve host %s after more than %u ms", host.c_str(),
                      static_cast<unsigned>(m_timeLimitMs));
        return HOSTLOCATOR_ERROR_DNS_TIME_LIMIT_EXCEEDED;
    }
    return lastFailure;
}

// The seconds count only for IPv6, since the IPv4 branch goes straight to the native resolver and
// ignores them.
long CHostLocator::resolveHostName(const std::string& name, bool ipv6, unsigned seconds, CIPAddr& address)
{
    if (!ipv6)
    {
        const long result = CSocketSupportBase::getHostIPAddrByName(name.c_str(), address, false);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CSocketSupport::getHostIPAddrByName", static_cast<unsigned>(result), nullptr,
                                nullptr);
        }
        return result;
    }
    long result = resolveHostNameAlt(name, true, seconds, address);
    if (result == 0)
    {
        return 0;
    }
    VQC_LOG_RETURN_CODE('W', "CHostLocator::resolveHostNameAlt", static_cast<unsigned>(result), nullptr, nullptr);
    // A time-out is final, because the native resolver would add its own wait to the time already
    // spent. Other failures, including a context that could not be created, go on to the native
    // resolver below.
    if (result == DNSREQUEST_ERROR_TIMEOUT)
    {
        return result;
    }
    result = CSocketSupportBase::getHostIPAddrByName(name.c_str(), address, true);
    if (result == 0)
    {
        VQC_LOG_DEBUG(
            'W', "[%s] query of %s was resolved using the native resolver after failing via the alternate resolver.",
            "AAAA", name.c_str());
        return 0;
    }
    VQC_LOG_RETURN_CODE('I', "CSocketSupport::getHostIPAddrByName", static_cast<unsigned>(result), nullptr, nullptr);
    return result;
}

long CHostLocator::resolveHostNameAlt(const std::string& name, bool ipv6, unsigned seconds, CIPAddr& address)
{
    if (seconds < kMinAltSeconds || seconds > kMaxAltSeconds || name.empty())
    {
        return HOSTLOCATOR_ERROR_BAD_PARAMETER;
    }
    CExecutionContext* created = nullptr;
    long result = CExecutionContext::CreateMultitonInstance(created, CExecutionContext::HOST_LOCATOR);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CExecutionContext::CreateMultitonInstance", static_cast<unsigned>(result), nullptr,
                            nullptr);
        return result;
    }
    // From here on each return releases the context. It must exist before the request is made,
    // because the request's constructor looks it up under the same HOST_LOCATOR id.
    const std::unique_ptr<CExecutionContext, ContextRelease> context(created);
    // Declared after the context, so that it goes first.
    const auto request = std::make_unique<CDNSRequest>(result, CExecutionContext::HOST_LOCATOR);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CDNSRequest", static_cast<unsigned>(result), nullptr, nullptr);
        return result;
    }
    // HOSTLOCATOR_ERROR_UNKNOWN marks the query as not completed yet.
    m_dnsStatus = HOSTLOCATOR_ERROR_UNKNOWN;
    m_dnsAddr.setDefaultValues();
    // Query can complete inside this call from the hosts file or the cache, so the status and
    // address have to be reset before it. A reset afterwards would erase the result and leave the
    // loop waiting. The global time-out of 0 lets the client derive one: 2 servers at 3 seconds
    // give 2 x 3 + 1 = 7.
    result = request->Query(name, ipv6 ? DNS_TYPE_AAAA : DNS_TYPE_A, seconds, 0, this, true, false, true, "");
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "DNSRequest::Query", static_cast<unsigned>(result), nullptr, nullptr);
        return result;
    }
    // Each pass lets the context handle its timers and events on this thread, which is what brings
    // the completion. After a completion inside Query the body does not run.
    while (m_dnsStatus == HOSTLOCATOR_ERROR_UNKNOWN)
    {
        result = context->WaitOnTimersAndEvents(false);
        // Leaving early is possible because destroying the request ends the query without a
        // completion, so no callback arrives after the return.
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CExecutionContext::WaitOnTimersAndEvents()", static_cast<unsigned>(result),
                                nullptr, nullptr);
            return result;
        }
    }
    // On a failure the caller's address keeps its earlier value.
    if (m_dnsStatus == 0)
    {
        address = m_dnsAddr;
    }
    return static_cast<long>(m_dnsStatus);
}

// Runs on the waiting thread, inside Query or the wait loop, and the stored status is what ends
// that loop. The request must not be destroyed here. Only the first record is used, so further
// addresses in the answer are ignored.
void CHostLocator::OnDNSRequestComplete(long status, const std::string& /*name*/, const DnsResponseList& records)
{
    m_dnsStatus = status;
    if (status == 0 && !records.empty() &&
        (records.front().type == DNS_TYPE_A || records.front().type == DNS_TYPE_AAAA))
    {
        m_dnsAddr = records.front().address;
    }
}

long CHostLocator::GetDnsServers(CIPAddrList& servers)
{
    // Clearing first means that no earlier entries remain in the list when there is no callback to
    // fill it.
    servers.clear();
    if (m_pCallback == nullptr)
    {
        return GLOBAL_ERROR_NOT_IMPLEMENTED;
    }
    return m_pCallback->GetDnsServersForNameResolution(servers);
}

// The address must not refer to this locator's own m_ipv4Addr or m_ipv6Addr, since both are reset
// before it is read. On failure the locator ends up cleared, not back at its previous host.
long CHostLocator::SetLocation(const CIPAddr& address, unsigned short port)
{
    m_location.clear();
    m_ipv4Addr.setDefaultValues();
    m_ipv6Addr.setDefaultValues();
    m_kind = KIND_ADDRESS;
    // A locator whose family is still ADDR_FAMILY_NONE, as after default construction, refuses
    // every address here.
    if (!allows(address.isIPv6()))
    {
        VQC_LOG_DEBUG('E', "CHostLocator not configured to support %s addresses", address.isIPv6() ? "IPv6" : "IPv4");
        ClearLocation();
        return HOSTLOCATOR_ERROR_BAD_PARAMETER;
    }
    (address.isIPv6() ? m_ipv6Addr : m_ipv4Addr) = address;
    const long result = m_location.setURL(address.getIPAddrStr());
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "URL::setURL", static_cast<unsigned>(result), nullptr, nullptr);
        ClearLocation();
        return result;
    }
    m_location.setPort(port);
    m_setLocation = m_location;
    return 0;
}

long CHostLocator::SetLocation(const std::string& location, unsigned short port)
{
    ClearLocation();
    long result = m_location.setURL(location);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "URL::setURL", static_cast<unsigned>(result), nullptr, "Failed to parse URL %s",
                            location.c_str());
        ClearLocation();
        return result;
    }
    // A port in the text wins over the argument: "host:8443" with port 443 stays at 8443.
    if (m_location.getPort().empty())
    {
        m_location.setPort(port);
    }
    m_setLocation = m_location;
    const std::string host = m_location.getHost();
    if (!isAddress(host))
    {
        // The result is 0 even when the lookup fails, so a caller has to check the addresses to
        // learn whether the name was resolved.
        result = ResolveHostname(nullptr);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CHostLocator::ResolveHostname", static_cast<unsigned>(result), nullptr, nullptr);
        }
        return 0;
    }
    const CIPAddr address(result, host.c_str());
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPAddr", static_cast<unsigned>(result), nullptr, nullptr);
        ClearLocation();
        return result;
    }
    // The port is read before the other overload clears m_location. That overload rebuilds the
    // location from the address and port alone, so other parts of the given URL are not kept for
    // an address host.
    result = SetLocation(address, getPort());
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHostLocator::SetLocation", static_cast<unsigned>(result), nullptr, nullptr);
        ClearLocation();
    }
    return result;
}

void CHostLocator::logResolutionResult() const
{
    if (m_kind == KIND_ADDRESS)
    {
        return;
    }
    CIPAddrList addresses;
    // This lists every address held, including ones supplied at construction. At most two can be
    // collected, so a size of 2 is the plural case below.
    for (const CIPAddr* address : {&m_ipv4Addr, &m_ipv6Addr})
    {
        if (!address->isZero())
        {
            addresses.push_back(*address);
        }
    }
    if (!addresses.empty())
    {
        VQC_LOG_DEBUG('I', "Host %s has been resolved to IP address%s %s", m_location.getHost().c_str(),
                      addresses.size() == 2 ? "es" : "", addresses.GetAddrListString().c_str());
    }
}
