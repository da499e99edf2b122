/*
 * Scans route table text line by line and takes the next hop of the first default route that
 * belongs to the named interface. Both searches reset the gateway first, skip lines that are too
 * long or do not parse, and return at the first match with the result of setting the address. They
 * differ in layout: the IPv4 table starts with a header line and prints addresses as native
 * numbers, the IPv6 table has no header and prints 32 hexadecimal digits.
 */
#include "Common/Network/CRouteTableReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
constexpr std::size_t kMaxLine = 511;

// The check for an empty string is needed because all_of is true for an empty range.
bool allZeroDigits(const char* text)
{
    return *text != '\0' && std::all_of(text, text + std::strlen(text), [](char c) { return c == '0'; });
}

bool isHexAddress(const char* text)
{
    // The length is tested first, so the range of 32 characters below stays inside the string.
    return std::strlen(text) == 32 &&
           std::all_of(text, text + 32, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}
} // namespace

long CRouteTableReader::FindIPv4DefaultGateway(std::istream& routes, const std::string& interfaceName, CIPAddr& gateway)
{
    gateway.setDefaultValues();
    std::string line;
    // The first line holds the column titles; it is read only to be passed over and to detect an
    // empty source.
    if (!std::getline(routes, line))
    {
        return NETINTERFACE_ERROR_ROUTE_FILE_READ_FAILED;
    }
    while (std::getline(routes, line))
    {
        if (line.size() > kMaxLine)
        {
            continue;
        }
        char name[128] = {};
        unsigned destination = 0;
        unsigned via = 0;
        unsigned flags = 0;
        int references = 0;
        int use = 0;
        int metric = 0;
        unsigned mask = 0;
        // The width of 127 leaves room for the terminating zero in name. All eight conversions
        // must succeed, and columns after the mask are ignored.
        if (std::sscanf(line.c_str(), "%127s %x %x %x %d %d %d %x", name, &destination, &via, &flags, &references, &use,
                        &metric, &mask) != 8)
        {
            continue;
        }
        if (interfaceName != name || destination != 0 || mask != 0)
        {
            continue;
        }
        // The kernel prints the address bytes in network order read as a native number.
        unsigned char bytes[4];
        std::memcpy(bytes, &via, sizeof(bytes));
        const long result = gateway.setIPAddress(bytes, sizeof(bytes));
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CIPAddr::setIPAddress", static_cast<unsigned>(result), nullptr, nullptr);
        }
        return result;
    }
    return 0;
}

long CRouteTableReader::FindIPv6DefaultGateway(std::istream& routes, const std::string& interfaceName, CIPAddr& gateway)
{
    gateway.setDefaultValues();
    std::string line;
    bool any = false;
    while (std::getline(routes, line))
    {
        // Set before the line is examined, so a table with only unusable lines counts as read and
        // gives 0, not the read failure.
        any = true;
        if (line.size() > kMaxLine)
        {
            continue;
        }
        char destination[33] = {};
        unsigned destinationPrefix = 0;
        char source[33] = {};
        unsigned sourcePrefix = 0;
        char nextHop[33] = {};
        unsigned metric = 0;
        unsigned references = 0;
        unsigned use = 0;
        unsigned flags = 0;
        char name[128] = {};
        if (std::sscanf(line.c_str(), "%32s %x %32s %x %32s %x %x %x %x %127s", destination, &destinationPrefix, source,
                        &sourcePrefix, nextHop, &metric, &references, &use, &flags, name) != 10)
        {
            continue;
        }
        if (interfaceName != name || destinationPrefix != 0 || !allZeroDigits(destination) || !isHexAddress(nextHop) ||
            allZeroDigits(nextHop))
        {
            continue;
        }
        // The digits come without separators, so a colon goes before each group of four but the
        // first: fe80000000000000021a2bfffe3c4d5e becomes fe80:0000:0000:0000:021a:2bff:fe3c:4d5e.
        std::string text;
        for (std::size_t i = 0; i < 32; ++i)
        {
            if (i != 0 && i % 4 == 0)
            {
                text.push_back(':');
            }
            text.push_back(nextHop[i]);
        }
        const long result = gateway.setIPAddress(text.c_str());
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CIPAddr::setIPAddress", static_cast<unsigned>(result), nullptr, nullptr);
        }
        return result;
    }
    return any ? 0 : NETINTERFACE_ERROR_ROUTE_FILE_READ_FAILED;
}
