/*
 * Converts IPv6 text and finds out whether the host can use IPv6. Two separate signs are
 * consulted: whether the kernel opens an IPv6 socket, and whether its disable_ipv6 switches are
 * set. The conversion itself needs neither and uses the socket probe only to choose its error
 * code.
 */
#include "Common/Foundation/IP/CSocketSupport.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{

// True when the kernel switch file exists and its first character is '1'.
bool SwitchFileSaysDisabled(const char* path)
{
    std::ifstream in(path);
    char first = 0;
    // A file that is missing or unreadable fails the read and counts as not disabled, which leaves
    // the decision to the socket probe.
    return in.get(first) && first == '1';
}
} // namespace

long CSocketSupport::stringToAddress(const char* text, in6_addr& out)
{
    if (text == nullptr)
    {
        return SOCKETSUPPORT_ERROR_BAD_PARAMETER;
    }
    long rc = startSocketSupport();
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSocketSupportBase::startSocketSupport", static_cast<unsigned>(rc), nullptr, nullptr);
        return rc;
    }
    in6_addr converted{};
    if (inet_pton(AF_INET6, text, &converted) == 1)
    {
        out = converted;
        return 0;
    }
    VQC_LOG_RETURN_CODE('E', "inet_pton", static_cast<unsigned>(errno), nullptr,
                        "failed to convert '%s' to IPv6 address", text);
    // The probe runs only after a failed conversion, so a well-formed text converts even on a host
    // without IPv6.
    if (ipv6Installed() != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSocketSupport::ipv6Installed",
                            static_cast<unsigned>(SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED), nullptr, nullptr);
        return SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED;
    }
    return SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS;
}

long CSocketSupport::ipv6Installed()
{
    // Socket support needs no start-up on this platform; the call keeps the pairing.
    static_cast<void>(startSocketSupport());
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd >= 0)
    {
        close(fd);
    }
    // Socket support needs no start-up on this platform; the call keeps the pairing.
    static_cast<void>(stopSocketSupport());
    // The descriptor is already closed; only its number is tested, to tell whether the open
    // succeeded.
    return fd >= 0 ? 0 : SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED;
}

long CSocketSupport::ipv6Enabled()
{
    // The switches are read first because Linux can still open an IPv6 socket while they disable
    // IPv6 on the interfaces.
    if (SwitchFileSaysDisabled("/proc/sys/net/ipv6/conf/all/disable_ipv6") ||
        SwitchFileSaysDisabled("/proc/sys/net/ipv6/conf/default/disable_ipv6"))
    {
        return SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED;
    }
    return ipv6Installed();
}

long CSocketSupport::ipv6EnabledOnVA()
{
    return ipv6Enabled();
}

long CSocketSupport::CloseSocket(int fd)
{
    // Only -1 is caught here; another invalid descriptor reaches close and comes back as
    // SOCKETSUPPORT_ERROR_CLOSE_FAILURE.
    if (fd == -1)
    {
        return SOCKETSUPPORT_ERROR_BAD_HANDLE;
    }
    if (close(fd) != 0)
    {
        VQC_LOG_RETURN_CODE('W', "close", static_cast<unsigned>(errno), nullptr, nullptr);
        return SOCKETSUPPORT_ERROR_CLOSE_FAILURE;
    }
    return 0;
}
