#include "Api/Engine/AgentListenerCheck.h"

#include <unistd.h>

#include <cerrno>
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
    return address == "0100007F" || address == "00000000" || address == "0000000000000000FFFF00000100007F" ||
           address == "00000000000000000000000000000000";
}
} // namespace

long AgentListenerCheck::ScanTable(std::istream& table, unsigned short port, uid_t trustedUid, unsigned& found,
                                   bool& trusted)
{
    std::string line;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        long long uid = -1;
        if (!(fields >> slot) || slot == "sl")
        {
            continue;
        }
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

long AgentListenerCheck::VerifyListenerOwner(unsigned short port)
{
    unsigned found = 0;
    bool trusted = true;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"})
    {
        std::ifstream table(path);
        if (!table)
        {
            // The IPv6 table is missing when the kernel has no IPv6.
            continue;
        }
        long result = ScanTable(table, port, geteuid(), found, trusted);
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "AgentListenerCheck::ScanTable", result, nullptr, "%s", path);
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
