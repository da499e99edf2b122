#pragma once

#include <sys/socket.h>
#include <sys/types.h>

// Who is at the other end of a local TCP connection. A loopback peer cannot prove
// its identity in the protocol, but the kernel knows the owner of its socket: the
// connection appears in /proc/net/tcp (or tcp6) with the owner's uid.
class CPeerCredentials
{
public:
    // The uid owning the socket whose local end is peer and remote end is local (the
    // addresses as this process sees the connection); GLOBAL_ERROR_NOT_INITIALIZED
    // when the connection is not in the table.
    [[nodiscard]] static long GetTcpPeerUid(const sockaddr_storage& peer, const sockaddr_storage& local, uid_t& uid);
    // True for a peer owned by root or by this process's own user.
    static bool IsTrustedTcpPeer(const sockaddr_storage& peer, const sockaddr_storage& local);
};
