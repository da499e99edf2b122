/*
 * Finds which users own the TCP sockets listening on a loopback port and turns that into 0 or an
 * error code. VerifyListenerOwner starts with found at 0 and trusted at true and passes both by
 * reference through the readers, which only add to the count and only clear the flag, so the IPv4
 * and IPv6 results accumulate. It asks the kernel over netlink first, where ScanDiagReply judges
 * each received buffer, and falls back to the text tables, which ScanTable parses, when that
 * fails. Both ways apply the same tests: listening state, port, local address and owner. The
 * verdict is drawn only after a reader has returned 0.
 */
#include "Api/Engine/AgentListenerCheck.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Common/Foundation/Logging/LogMacros.h"

namespace
{

// The "st" column value of a listening socket.
const char* const kListenState = "0A";

// Local addresses, as the tables print them, at which a connection to 127.0.0.1 can arrive.
bool acceptsLoopbackV4(const std::string& address)
{
    // The tables print each 32-bit word of an address as a host-order number: on a little-endian
    // machine the bytes 7F 00 00 01 appear as 0100007F, and the 00 00 FF FF of a mapped address as
    // FFFF0000.
    return address == "0100007F" || address == "00000000" || address == "0000000000000000FFFF00000100007F" ||
           address == "00000000000000000000000000000000";
}

// The same for an address of a diagnostics record (network byte order).
bool acceptsLoopbackV4(const inet_diag_msg& record)
{
    // The address field has room for four 32-bit words; an IPv4 record uses just the first, so the
    // family decides how many are compared.
    const std::uint32_t* words = record.id.idiag_src;
    if (record.idiag_family == AF_INET)
    {
        return words[0] == htonl(INADDR_LOOPBACK) || words[0] == htonl(INADDR_ANY);
    }
    const bool wildcard = words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0;
    const bool mappedLoopback =
        words[0] == 0 && words[1] == 0 && words[2] == htonl(0xFFFF) && words[3] == htonl(INADDR_LOOPBACK);
    return record.idiag_family == AF_INET6 && (wildcard || mappedLoopback);
}

// Closes the netlink socket when the query ends.
struct SocketCloser
{
    int socket;
    ~SocketCloser() { close(socket); }
};

} // namespace

// The caller uses one socket for both families, so a reply has to be read up to its end marker:
// messages left behind would be taken for the start of the next family's answer.
long AgentListenerCheck::queryFamily(int socket, std::uint8_t family, unsigned short port, uid_t trustedUid,
                                     unsigned& found, bool& trusted)
{
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // The field is a bit mask indexed by TCP state: TCP_LISTEN is 10, so the mask is 0x400.
    message.request.idiag_states = 1U << TCP_LISTEN;
    // The kernel reports only the listeners on this port.
    message.request.id.idiag_sport = htons(port);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(socket, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0)
    {
        return errno;
    }
    alignas(nlmsghdr) unsigned char buffer[16384];
    for (bool done = false; !done;)
    {
        const ssize_t received = recv(socket, buffer, sizeof(buffer), 0);
        // An interrupted receive has taken nothing from the socket, so the loop simply tries again
        // with done still false.
        if (received < 0 && errno == EINTR)
        {
            continue;
        }
        if (received <= 0)
        {
            // A receive of 0 bytes does not set errno, so it gets an error code of its own.
            return received < 0 ? errno : EINVAL;
        }
        const long result =
            ScanDiagReply(buffer, static_cast<std::size_t>(received), port, trustedUid, found, trusted, done);
        if (result != 0)
        {
            return result;
        }
    }
    return 0;
}

long AgentListenerCheck::ScanDiagReply(const unsigned char* data, std::size_t length, unsigned short port,
                                       uid_t trustedUid, unsigned& found, bool& trusted, bool& done)
{
    while (length > 0 && !done)
    {
        nlmsghdr header;
        if (length < sizeof(header))
        {
            return EINVAL;
        }
        std::memcpy(&header, data, sizeof(header));
        // Both bounds must hold before the length is used: a shorter value would not even cover
        // the header, a longer one would lead past the received bytes.
        if (header.nlmsg_len < sizeof(header) || header.nlmsg_len > length)
        {
            return EINVAL;
        }
        const unsigned char* payload = data + NLMSG_HDRLEN;
        const std::size_t payloadLength = header.nlmsg_len - std::min<std::size_t>(header.nlmsg_len, NLMSG_HDRLEN);
        if (header.nlmsg_type == NLMSG_DONE)
        {
            done = true;
        }
        else if (header.nlmsg_type == NLMSG_ERROR)
        {
            nlmsgerr error{};
            if (payloadLength < sizeof(error))
            {
                return EINVAL;
            }
            std::memcpy(&error, payload, sizeof(error));
            // The kernel sends errno values negated, so -2 comes back as 2 (ENOENT). An error
            // field of 0 becomes EINVAL, because returning 0 here would look like success.
            return error.error != 0 ? -error.error : EINVAL;
        }
        else if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY)
        {
            inet_diag_msg record{};
            if (payloadLength < sizeof(record))
            {
                return EINVAL;
            }
            std::memcpy(&record, payload, sizeof(record));
            if (record.idiag_state == TCP_LISTEN && ntohs(record.id.idiag_sport) == port && acceptsLoopbackV4(record))
            {
                ++found;
                if (record.idiag_uid != 0 && record.idiag_uid != trustedUid)
                {
                    trusted = false;
                }
            }
        }
        // Messages are padded to 4 bytes: one of 70 bytes advances by 72. The last may come
        // without its padding, and the minimum keeps length from wrapping below zero.
        const std::size_t step = std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), length);
        data += step;
        length -= step;
    }
    return 0;
}

long AgentListenerCheck::QuerySocketDiag(unsigned short port, uid_t trustedUid, unsigned& found, bool& trusted)
{
    const int socket = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (socket < 0)
    {
        return errno;
    }
    const SocketCloser closer{socket};
    for (const std::uint8_t family : {static_cast<std::uint8_t>(AF_INET), static_cast<std::uint8_t>(AF_INET6)})
    {
        const long result = queryFamily(socket, family, port, trustedUid, found, trusted);
        // A kernel without IPv6 knows no such family: it has no IPv6 listeners.
        if (result != 0 && !(family == AF_INET6 && (result == ENOENT || result == EAFNOSUPPORT)))
        {
            return result;
        }
    }
    return 0;
}

long AgentListenerCheck::ScanTable(std::istream& table, unsigned short port, uid_t trustedUid, unsigned& found,
                                   bool& trusted)
{
    std::string line;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        long long uid = -1;
        // Skips blank lines and the heading line, whose first word is "sl".
        if (!(fields >> slot) || slot == "sl")
        {
            continue;
        }
        // The queue pair and the timer pair are each one colon-joined word, which makes the uid
        // the eighth. This runs before the state test, so an unreadable line of a socket in
        // another state also ends the scan.
        if (!(fields >> local >> remote >> state >> queues >> timer >> retransmits >> uid) || uid < 0)
        {
            return EINVAL;
        }
        std::string::size_type colon = local.find(':');
        if (colon == std::string::npos || state != kListenState)
        {
            continue;
        }
        unsigned long localPort = 0;
        try
        {
            // The port is printed in hexadecimal: "1F90" is 8080. Text without a number makes
            // stoul throw, which the handler turns into EINVAL.
            localPort = std::stoul(local.substr(colon + 1), nullptr, 16);
        }
        catch (const std::exception&)
        {
            return EINVAL;
        }
        if (localPort != port || !acceptsLoopbackV4(local.substr(0, colon)))
        {
            continue;
        }
        ++found;
        if (uid != 0 && uid != static_cast<long long>(trustedUid))
        {
            trusted = false;
        }
    }
    return 0;
}

long AgentListenerCheck::ReadProcTables(unsigned short port, uid_t trustedUid, unsigned& found, bool& trusted)
{
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"})
    {
        std::ifstream table(path);
        // If neither table opens, found stays 0 and VerifyListenerOwner answers ENOENT.
        if (!table)
        {
            // The IPv6 table is missing when the kernel has no IPv6.
            continue;
        }
        long result = ScanTable(table, port, trustedUid, found, trusted);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "AgentListenerCheck::ScanTable", result, nullptr, "%s", path);
            return result;
        }
    }
    return 0;
}

long AgentListenerCheck::VerifyListenerOwner(unsigned short port)
{
    unsigned found = 0;
    bool trusted = true;
    long result = QuerySocketDiag(port, geteuid(), found, trusted);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('W', "AgentListenerCheck::QuerySocketDiag", result, nullptr,
                            "reading the socket tables instead");
        // The netlink query may have counted some listeners before it failed; without this reset
        // they would be counted again from the tables.
        found = 0;
        trusted = true;
        result = ReadProcTables(port, geteuid(), found, trusted);
        if (result != 0)
        {
            return result;
        }
    }
    if (found == 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentListenerCheck::ScanTable", ENOENT, nullptr,
                            "No listening socket found for Agent IPC port %u", port);
        return ENOENT;
    }
    if (!trusted)
    {
        VQC_LOG_RETURN_CODE('E', "AgentListenerCheck::VerifyListenerOwner", EACCES, nullptr,
                            "Agent IPC port %u is held by a user other than root or the current user; refusing "
                            "to attach",
                            port);
        return EACCES;
    }
    return 0;
}
