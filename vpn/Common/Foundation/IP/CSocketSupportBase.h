#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

class CIPAddr;

// Portable socket helpers, all static; every operation returns a status code of
// the SOCKETSUPPORT family and logs its failures where it sees them.
class CSocketSupportBase
{
public:
    virtual ~CSocketSupportBase() = default;

    // Hooks that bracket socket use; nothing is needed on this platform, so both return 0.
    [[nodiscard]] static long startSocketSupport();
    [[nodiscard]] static long startSocketSupport(unsigned short version);
    [[nodiscard]] static long stopSocketSupport();

    // Converts a dotted IPv4 text (decimal, octal with a leading 0 or hexadecimal with
    // 0x in each part, as inet_aton reads it) into out, in network order. A null text
    // gives SOCKETSUPPORT_ERROR_BAD_PARAMETER; a text that cannot be read as an address
    // gives SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS and leaves out unchanged.
    [[nodiscard]] static long stringToAddress(const char* text, in_addr& out);

    // The numeric host text of an IPv4 or IPv6 socket address.
    [[nodiscard]] static long stringFromAddress(const sockaddr_storage& address, std::string& out);

    // The first address getaddrinfo gives for host, IPv6 when ipv6 is set. An IPv6
    // lookup whose first answer is an IPv4-mapped address is refused.
    [[nodiscard]] static long getHostIPAddrByName(const char* host, CIPAddr& out, bool ipv6);
    // Not provided: SOCKETSUPPORT_ERROR_NOT_IMPLEMENTED.
    [[nodiscard]] static long getHostIPAddrByName(const char* host, std::vector<CIPAddr>& out, bool ipv6);

    // The local host name.
    [[nodiscard]] static long getHostName(std::string& out);
    // The name an address reverse-resolves to.
    [[nodiscard]] static long getHostName(const CIPAddr& address, unsigned short port, std::string& out);

    // The first address getaddrinfo gives for host with the hints, with port set.
    [[nodiscard]] static long resolveAddress(const char* host, unsigned short port, sockaddr_storage& out, int family,
                                             int socketType, int protocol);

    // The local address the kernel would use toward destination (a connected UDP
    // socket; nothing is sent). source holds the default address on failure.
    [[nodiscard]] static long DetermineSourceAddress(const CIPAddr& destination, CIPAddr& source);
};
