/*
 * Wraps the system's resolver and socket calls so that callers work with CIPAddr values, strings
 * and one family of status codes. Lookups by name take the first result that getaddrinfo returns
 * and ignore the rest. Calls that start from a CIPAddr first turn it into a socket address through
 * one shared helper. Resolver lists and the probing socket are released on every path, and the
 * system's own error goes to the log while the caller gets the status code.
 */
#include "Common/Foundation/IP/CSocketSupportBase.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{

// Lets unique_ptr release a getaddrinfo list. It does not call its deleter for a null pointer, so
// freeaddrinfo is never handed one.
struct AddrInfoFree
{
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// Recognises ::ffff:a.b.c.d, an IPv4 address in IPv6 form. The family is tested first because the
// cast is only valid for an AF_INET6 address.
bool IsIPv4Mapped(const sockaddr* address)
{
    if (address->sa_family != AF_INET6)
    {
        return false;
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr);
}

// The socket address of an address value and port, with its length.
socklen_t ToSocketAddress(const CIPAddr& address, unsigned short port, sockaddr_storage& out)
{
    // Zeroing also fixes the fields that are not set below; for IPv6 the flow information and the
    // scope id stay 0.
    std::memset(&out, 0, sizeof(out));
    if (address.isIPv6())
    {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        // The address bytes are already in network order and are copied as they are; only the port
        // needs htons.
        std::memcpy(&v6->sin6_addr, address.getIPAddrBytes(), 16);
        return sizeof(sockaddr_in6);
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    std::memcpy(&v4->sin_addr, address.getIPAddrBytes(), 4);
    return sizeof(sockaddr_in);
}
} // namespace

long CSocketSupportBase::startSocketSupport()
{
    return 0;
}

long CSocketSupportBase::startSocketSupport(unsigned short /*version*/)
{
    return 0;
}

long CSocketSupportBase::stopSocketSupport()
{
    return 0;
}

long CSocketSupportBase::stringToAddress(const char* text, in_addr& out)
{
    if (text == nullptr)
    {
        return SOCKETSUPPORT_ERROR_BAD_PARAMETER;
    }
    in_addr converted{};
    // inet_aton returns 0 for failure, unlike most socket calls, and it also takes short forms:
    // "10.1" converts to 10.0.0.1.
    if (inet_aton(text, &converted) == 0)
    {
        VQC_LOG_RETURN_CODE('E', "inet_aton", SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS, nullptr,
                            "failed to convert '%s' to IPv4 address", text);
        return SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS;
    }
    out = converted;
    return 0;
}

long CSocketSupportBase::stringFromAddress(const sockaddr_storage& address, std::string& out)
{
    char host[INET6_ADDRSTRLEN] = {};
    // Any family other than AF_INET6 gets the IPv4 length; getnameinfo itself rejects a family it
    // does not know.
    const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    // NI_NUMERICHOST formats the address without a name lookup, so this call does not wait for
    // DNS.
    const int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof(host), nullptr, 0,
                               NI_NUMERICHOST);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "getnameinfo", static_cast<unsigned>(errno), nullptr, nullptr);
        return SOCKETSUPPORT_ERROR_GETNAMEINFO;
    }
    out = host;
    return 0;
}

long CSocketSupportBase::getHostIPAddrByName(const char* host, CIPAddr& out, bool ipv6)
{
    if (host == nullptr || *host == '\0')
    {
        return SOCKETSUPPORT_ERROR_BAD_PARAMETER;
    }
    addrinfo hints{};
    hints.ai_family = ipv6 ? AF_INET6 : AF_INET;
    addrinfo* raw = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &raw);
    // The list gets its owner before the result is checked, so each return below frees it. The
    // pointer starts as null, which makes a failed lookup harmless here.
    AddrInfoList results(raw);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('W', "getaddrinfo", static_cast<unsigned>(rc), gai_strerror(rc), nullptr);
        return SOCKETSUPPORT_ERROR_GETADDRINFO;
    }
    if (!results || results->ai_addr == nullptr)
    {
        return SOCKETSUPPORT_ERROR_NULL_POINTER;
    }
    // A caller that asked for IPv6 must not get an IPv4 address in disguise, so a mapped first
    // result is reported as a failed lookup.
    if (ipv6 && IsIPv4Mapped(results->ai_addr))
    {
        sockaddr_storage storage{};
        // The copy is bounded by both sizes, so it neither reads past the result nor writes past
        // the storage.
        std::memcpy(&storage, results->ai_addr, std::min<std::size_t>(results->ai_addrlen, sizeof(storage)));
        std::string text;
        // The text is for the log line only; an unprintable address leaves it empty.
        static_cast<void>(stringFromAddress(storage, text));
        VQC_LOG_DEBUG('I', "Host %s resolved to unacceptable IPv4-mapped IPv6 address %s", host, text.c_str());
        return SOCKETSUPPORT_ERROR_GETADDRINFO;
    }
    // The output is first touched here, so the failures above leave it unchanged.
    const long set = out.setIPAddress(*results->ai_addr);
    if (set != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPAddr::setIPAddress", static_cast<unsigned>(set), nullptr, nullptr);
    }
    return set;
}

long CSocketSupportBase::getHostIPAddrByName(const char* /*host*/, std::vector<CIPAddr>& /*out*/, bool /*ipv6*/)
{
    return SOCKETSUPPORT_ERROR_NOT_IMPLEMENTED;
}

long CSocketSupportBase::getHostName(std::string& out)
{
    char name[256] = {};
    // Passing one byte less than the zeroed buffer keeps the last byte zero, so the name is
    // terminated even if gethostname cuts it off.
    if (gethostname(name, sizeof(name) - 1) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "gethostname", static_cast<unsigned>(errno), nullptr, nullptr);
        return SOCKETSUPPORT_ERROR_GETHOSTNAME;
    }
    out = name;
    return 0;
}

long CSocketSupportBase::getHostName(const CIPAddr& address, unsigned short port, std::string& out)
{
    sockaddr_storage storage{};
    const socklen_t length = ToSocketAddress(address, port, storage);
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name an error; otherwise getnameinfo would return the
    // numeric text as if it were a name. No service is requested, so the port does not appear in
    // the result.
    const int rc =
        getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, name, sizeof(name), nullptr, 0, NI_NAMEREQD);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('W', "getnameinfo", static_cast<unsigned>(rc), gai_strerror(rc), nullptr);
        return SOCKETSUPPORT_ERROR_GETNAMEINFO;
    }
    if (name[0] == '\0')
    {
        return SOCKETSUPPORT_ERROR_EMPTY_HOSTNAME;
    }
    out = name;
    return 0;
}

long CSocketSupportBase::resolveAddress(const char* host, unsigned short port, sockaddr_storage& out, int family,
                                        int socketType, int protocol)
{
    if (host == nullptr || *host == '\0')
    {
        return SOCKETSUPPORT_ERROR_BAD_PARAMETER;
    }
    // The caller's family, type and protocol go straight into the hints; AF_UNSPEC as family
    // therefore allows either an IPv4 or an IPv6 result.
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = socketType;
    hints.ai_protocol = protocol;
    addrinfo* raw = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &raw);
    AddrInfoList results(raw);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "getaddrinfo", static_cast<unsigned>(errno), gai_strerror(rc), nullptr);
        return SOCKETSUPPORT_ERROR_GETADDRINFO;
    }
    // The size test must come before the copy, which uses the result's own length.
    if (!results || results->ai_addr == nullptr || results->ai_addrlen > sizeof(out))
    {
        return SOCKETSUPPORT_ERROR_GETADDRINFO;
    }
    std::memset(&out, 0, sizeof(out));
    std::memcpy(&out, results->ai_addr, results->ai_addrlen);
    // getaddrinfo was given no service, so the port is still unset. It is filled in through the
    // structure that fits the returned family, which may differ from what the caller expected if
    // the family was left open.
    if (out.ss_family == AF_INET6)
    {
        reinterpret_cast<sockaddr_in6*>(&out)->sin6_port = htons(port);
    }
    else
    {
        reinterpret_cast<sockaddr_in*>(&out)->sin_port = htons(port);
    }
    return 0;
}

// Asks the kernel which local address it would use to reach the destination. The source is reset
// first and holds the default value after any failure, so it must not be the same object as the
// destination.
long CSocketSupportBase::DetermineSourceAddress(const CIPAddr& destination, CIPAddr& source)
{
    source.setDefaultValues();
    const int family = destination.isIPv6() ? AF_INET6 : AF_INET;
    const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
    {
        VQC_LOG_RETURN_CODE('E', "socket", static_cast<unsigned>(errno), nullptr, nullptr);
        return SOCKETSUPPORT_ERROR_SOCKET;
    }
    long result = 0;
    sockaddr_storage remote{};
    const socklen_t remoteLength = ToSocketAddress(destination, 443, remote);
    // Connecting a UDP socket sends nothing: the kernel picks a route and binds a local address,
    // which getsockname then reads. An unreachable destination shows up here as a connect error.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&remote), remoteLength) != 0)
    {
        VQC_LOG_RETURN_CODE('W', "connect", static_cast<unsigned>(errno), nullptr, nullptr);
        result = SOCKETSUPPORT_ERROR_CONNECT;
    }
    sockaddr_storage local{};
    socklen_t localLength = sizeof(local);
    // From here on each step runs only while the result is 0, so the first failure is the one
    // returned and control still reaches the close at the end.
    if (result == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "getsockname", static_cast<unsigned>(errno), nullptr, nullptr);
        result = SOCKETSUPPORT_ERROR_GETSOCKNAME;
    }
    if (result == 0)
    {
        result = source.setIPAddress(*reinterpret_cast<const sockaddr*>(&local));
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CIPAddr::setIPAddress", static_cast<unsigned>(result), nullptr, nullptr);
            source.setDefaultValues();
        }
    }
    // This is the one exit after the socket is opened; an earlier return added above would leak
    // the descriptor.
    close(fd);
    return result;
}
