#pragma once

#include <istream>
#include <string>

class CIPAddr;

// Reads the DHCP server of one interface address from a dhclient lease file: the
// "option dhcp-server-identifier" of the last lease block whose "fixed-address"
// is that address (blocks without it, with another address or a server of the
// other family do not count; a block left open at the end is dropped).
class CDhcpLeaseReader
{
public:
    // 0 with the server; NETINTERFACE_ERROR_DHCP_SERVER_NOT_FOUND when no block
    // matches; NETINTERFACE_ERROR_UNEXPECTED (logged with fileName) when reading fails.
    [[nodiscard]] static long FindServer(std::istream& leases, const std::string& fileName,
                                         const CIPAddr& interfaceAddress, CIPAddr& server);
    // The address after key in line, up to the first terminator (or the end), blanks
    // trimmed. NETINTERFACE_ERROR_NOT_APPLICABLE without the key; the address
    // parser's failure (logged) for a text that is no address.
    [[nodiscard]] static long ExtractIPAddrFromString(const std::string& line, const std::string& key,
                                                      const std::string& terminator, CIPAddr& address);
};
