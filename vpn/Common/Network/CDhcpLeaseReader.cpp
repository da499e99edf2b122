/*
 * Scans lease text line by line with two states, outside and inside a brace block, and gathers
 * what it learns about the current block in Block. The closing brace is where a block is judged
 * and its state reset; a later match overwrites an earlier one, so the last one wins.
 * ExtractIPAddrFromString reads both keys, and its result separates a line without the key, which
 * is passed over, from an unreadable address, which rules out the whole block.
 */
#include "Common/Network/CDhcpLeaseReader.h"

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "StatusCodes.h"

namespace
{
const char kFixedAddress[] = "fixed-address";
const char kServerIdentifier[] = "option dhcp-server-identifier";
// The lines of the reading are those of the interface query it serves.
const char kReader[] = "getDhcpServerFromDhcpLeaseFile";

// The state of the lease block being read.
struct Block
{
    bool fixedAddressSeen = false;
    bool serverSeen = false;
    bool mismatched = false;
    CIPAddr server;
};
} // namespace

long CDhcpLeaseReader::ExtractIPAddrFromString(const std::string& line, const std::string& key,
                                               const std::string& terminator, CIPAddr& address)
{
    address.setDefaultValues();
    const std::size_t found = line.find(key);
    if (found == std::string::npos)
    {
        return NETINTERFACE_ERROR_NOT_APPLICABLE;
    }
    const std::size_t start = found + key.size();
    const std::size_t end = line.find(terminator, start);
    const std::string text = CStringUtils::removeLeadingAndTrailingWhitespaces(
        line.substr(start, end == std::string::npos ? end : end - start));
    const long result = address.setIPAddress(text.c_str());
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE_AS("extractIPAddrFromString", 'W', "CIPAddr::setIPAddress", static_cast<unsigned>(result),
                               nullptr, "invalid IP address %s", text.c_str());
    }
    return result;
}

long CDhcpLeaseReader::FindServer(std::istream& leases, const std::string& fileName, const CIPAddr& interfaceAddress,
                                  CIPAddr& server)
{
    server.setDefaultValues();
    bool inBlock = false;
    Block block;
    std::string line;
    while (std::getline(leases, line))
    {
        if (!inBlock)
        {
            inBlock = line.find('{') != std::string::npos;
            continue;
        }
        if (line.find('}') != std::string::npos)
        {
            if (block.fixedAddressSeen && block.serverSeen && !block.mismatched)
            {
                server = block.server;
            }
            block = Block{};
            inBlock = false;
            continue;
        }
        // The first readable fixed-address settles the block. Once it differs from
        // interfaceAddress, the remaining lines are skipped up to the closing brace.
        if (!block.fixedAddressSeen && !block.mismatched)
        {
            CIPAddr fixed;
            const long result = ExtractIPAddrFromString(line, kFixedAddress, ";", fixed);
            if (result == 0)
            {
                block.fixedAddressSeen = true;
                block.mismatched = !(fixed == interfaceAddress);
            }
            else if (result != NETINTERFACE_ERROR_NOT_APPLICABLE)
            {
                VQC_LOG_RETURN_CODE_AS(kReader, 'W', "CNetInterface::extractIPAddrFromString",
                                       static_cast<unsigned>(result), nullptr, "DHCP lease record line %s",
                                       line.c_str());
                block.mismatched = true;
            }
        }
        // The two keys may come in either order, because each has its own flag and they are
        // combined only at the closing brace.
        if (block.mismatched || block.serverSeen)
        {
            continue;
        }
        CIPAddr candidate;
        const long result = ExtractIPAddrFromString(line, kServerIdentifier, ";", candidate);
        if (result == 0)
        {
            block.serverSeen = true;
            block.server = candidate;
            block.mismatched = candidate.isIPv6() != interfaceAddress.isIPv6();
        }
        else if (result != NETINTERFACE_ERROR_NOT_APPLICABLE)
        {
            VQC_LOG_RETURN_CODE_AS(kReader, 'W', "CNetInterface::extractIPAddrFromString",
                                   static_cast<unsigned>(result), nullptr, "DHCP lease record line %s", line.c_str());
            block.mismatched = true;
        }
    }
    // A normal end of input sets eofbit and failbit but not badbit, so only a read error gets
    // here. A server found before the error is discarded, since a later block might have replaced
    // it.
    if (leases.bad())
    {
        VQC_LOG_DEBUG_AS(kReader, 'E', "Failed to read from file %s", fileName.c_str());
        server.setDefaultValues();
        return NETINTERFACE_ERROR_UNEXPECTED;
    }
    return server.isZero() ? NETINTERFACE_ERROR_DHCP_SERVER_NOT_FOUND : 0;
}
