/*
 * Finds which user owns the other end of a local TCP connection by searching the kernel's socket
 * tables. Both endpoints are first put into the table's own text form, so that matching a row is a
 * plain string comparison. The uid found there is then compared with root and with this process's
 * effective user.
 */
#include "Common/IPC/CPeerCredentials.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "StatusCodes.h"

namespace
{
// The "ADDRESS:PORT" form of the kernel's socket tables: the address as the 32-bit
// words of its network-order bytes, each printed in host order, and the port in hex.
std::string TableEndpoint(const sockaddr_storage& address)
{
    char text[64] = {};
    if (address.ss_family == AF_INET6)
    {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        std::uint32_t words[4];
        std::memcpy(words, &v6->sin6_addr, sizeof(words));
        std::snprintf(text, sizeof(text), "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
                      ntohs(v6->sin6_port));
    }
    else
    {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        std::snprintf(text, sizeof(text), "%08X:%04X", v4->sin_addr.s_addr, ntohs(v4->sin_port));
    }
    return text;
}
} // namespace

long CPeerCredentials::GetTcpPeerUid(const sockaddr_storage& peer, const sockaddr_storage& local, uid_t& uid)
{
    const std::string peerEnd = TableEndpoint(peer);
    const std::string localEnd = TableEndpoint(local);
    // If the table cannot be opened, the reads below fail and the result is the same as for a
    // missing connection.
    std::ifstream table(peer.ss_family == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    std::string line;
    // Skips the column headings.
    std::getline(table, line);
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot;
        std::string localAddress;
        std::string remoteAddress;
        std::string state;
        std::string queues;
        std::string timer;
        std::string retransmits;
        unsigned long owner = 0;
        // The uid is the eighth column; the fields before it are read only to reach it. A row that
        // does not parse is skipped.
        if (!(fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >> owner))
        {
            continue;
        }
        // The ends are swapped on purpose: the peer's socket has the peer's address as its local
        // end. Comparing them unswapped would find this process's own socket and report its owner
        // instead.
        if (localAddress == peerEnd && remoteAddress == localEnd)
        {
            uid = static_cast<uid_t>(owner);
            return 0;
        }
    }
    return GLOBAL_ERROR_NOT_INITIALIZED;
}

bool CPeerCredentials::IsTrustedTcpPeer(const sockaddr_storage& peer, const sockaddr_storage& local)
{
    uid_t uid = 0;
    // A failed lookup must return here, because uid still holds 0, which the test below would
    // accept as root.
    if (GetTcpPeerUid(peer, local, uid) != 0)
    {
        return false;
    }
    return uid == 0 || uid == geteuid();
}
