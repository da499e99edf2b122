#pragma once

#include <sys/types.h>

#include <istream>

// Tells whether the TCP socket that listens for the agent on a loopback port
// belongs to a trusted user: root or the user running the client. The owner of a
// listening socket is read from the kernel's socket tables ("/proc/net/tcp" and
// "/proc/net/tcp6"), so another local user cannot pose as the agent and receive
// the session's secrets.
class AgentListenerCheck
{
public:
    // Looks in one socket table (the text of "/proc/net/tcp" or "/proc/net/tcp6")
    // for every socket that listens on the port and accepts connections to
    // 127.0.0.1 (bound to 127.0.0.1, to the IPv4 wildcard, to ::ffff:127.0.0.1 or to
    // the IPv6 wildcard). Counts them in found and clears trusted when one of them
    // belongs to a user other than root and trustedUid. Returns 0, or EINVAL when a
    // listener line cannot be read.
    [[nodiscard]] static long ScanTable(std::istream& table, unsigned short port, uid_t trustedUid, unsigned& found,
                                        bool& trusted);

    // Checks the machine's socket tables for the port against the effective user.
    // Returns 0 when at least one listener was found and all of them are trusted,
    // EACCES when one is not, ENOENT when none was found, or the failure of
    // reading a table; each refusal is logged.
    [[nodiscard]] static long VerifyListenerOwner(unsigned short port);
};
