#pragma once

#include <netinet/in.h>

#include "Common/Foundation/IP/CSocketSupportBase.h"

// The platform socket helpers: IPv6 text conversion and the host's IPv6 checks.
class CSocketSupport : public CSocketSupportBase
{
public:
    using CSocketSupportBase::stringToAddress;

    // Converts a standard IPv6 text into out. A null text gives
    // SOCKETSUPPORT_ERROR_BAD_PARAMETER. A text that does not convert is logged and
    // gives SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS, or SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED
    // when the host cannot open an IPv6 socket; out is then unchanged.
    [[nodiscard]] static long stringToAddress(const char* text, in6_addr& out);

    // 0 when an IPv6 TCP socket can be opened (it is closed at once), else
    // SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED.
    [[nodiscard]] static long ipv6Installed();

    // SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED when the kernel's "all" or "default"
    // disable_ipv6 switch reads 1; otherwise the result of ipv6Installed.
    [[nodiscard]] static long ipv6Enabled();

    // The same answer as ipv6Enabled.
    [[nodiscard]] static long ipv6EnabledOnVA();

    // Closes a descriptor: SOCKETSUPPORT_ERROR_BAD_HANDLE for -1,
    // SOCKETSUPPORT_ERROR_CLOSE_FAILURE (logged) when close fails.
    [[nodiscard]] static long CloseSocket(int fd);
};
