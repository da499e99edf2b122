#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <istream>

// Tells whether the TCP socket that listens for the agent on a loopback port
// belongs to a trusted user: root or the user running the client, so another
// local user cannot pose as the agent and receive the session's secrets. The
// owners of the listening sockets come from the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG, asked for listeners on the port only), or, where the kernel
// does not answer those, from its socket tables ("/proc/net/tcp" and
// "/proc/net/tcp6", which the kernel writes out whole).
class AgentListenerCheck
{
public:
    // Checks the listeners of the port against the effective user, through the
    // socket diagnostics or, when they fail, the socket tables. Returns 0 when at
    // least one listener was found and all of them are trusted, EACCES when one is
    // not, ENOENT when none was found, or the failure of reading a table; each
    // refusal is logged.
    [[nodiscard]] static long VerifyListenerOwner(unsigned short port);

private:
    // The tests reach the readers below through this seam.
    friend struct AgentListenerCheckProbe;

    // Counts in found the IPv4 and IPv6 TCP sockets that listen on the port and
    // accept connections to 127.0.0.1, and clears trusted when one belongs to a
    // user other than root and trustedUid. Through the socket diagnostics: 0, or
    // the errno of the netlink exchange (or EINVAL for a malformed reply).
    [[nodiscard]] static long QuerySocketDiag(unsigned short port, uid_t trustedUid, unsigned& found, bool& trusted);
    // Asks for the listeners of one family on the port and reads the whole dump.
    [[nodiscard]] static long queryFamily(int socket, std::uint8_t family, unsigned short port, uid_t trustedUid,
                                          unsigned& found, bool& trusted);
    // The same from "/proc/net/tcp" and "/proc/net/tcp6": 0, or EINVAL when a
    // listener line cannot be read.
    [[nodiscard]] static long ReadProcTables(unsigned short port, uid_t trustedUid, unsigned& found, bool& trusted);

    // Reads one buffer of a socket-diagnostics dump (netlink messages carrying
    // inet_diag_msg records) as ScanTable reads a table; done is set at the
    // dump's end. Returns 0, EINVAL for a message cut short, or the error that an
    // NLMSG_ERROR message carries.
    [[nodiscard]] static long ScanDiagReply(const unsigned char* data, std::size_t length, unsigned short port,
                                            uid_t trustedUid, unsigned& found, bool& trusted, bool& done);

    // Looks in one socket table (the text of "/proc/net/tcp" or "/proc/net/tcp6")
    // for every socket that listens on the port and accepts connections to
    // 127.0.0.1 (bound to 127.0.0.1, to the IPv4 wildcard, to ::ffff:127.0.0.1 or to
    // the IPv6 wildcard). Counts them in found and clears trusted when one of them
    // belongs to a user other than root and trustedUid. Returns 0, or EINVAL when a
    // listener line cannot be read.
    [[nodiscard]] static long ScanTable(std::istream& table, unsigned short port, uid_t trustedUid, unsigned& found,
                                        bool& trusted);
};
