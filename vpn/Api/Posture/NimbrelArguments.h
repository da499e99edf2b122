#pragma once

#include <string>
#include <vector>

class ConnectIfcData;
class IPostureHost;

// The values a posture run is given, from the attempt's data: the library's
// argument texts and the legacy stub's argument vector.
class NimbrelArguments
{
public:
    // Prefix of the posture token in the client command.
    static const std::string NimbrelTokenTag; // "#nimbreltoken="
    // The client program the posture module reconnects with.
    static const std::string ClientProgram; // "/opt/varek/qorvelclient/bin/mirvakui"

    NimbrelArguments(const ConnectIfcData& data, IPostureHost& host);

    bool isStartBeforeLogon() const { return m_startBeforeLogon; }
    bool isFips() const { return m_fips; }
    // The proxy record's host data ("host[:port]"); empty without a proxy.
    std::string proxyHostData() const;
    // The URL of the gateway address in use (primary while in use, else secondary,
    // else the gateway URL's host) with the attempt's port, as https.
    std::string gatewayAddressURL() const;
    // The gateway URL's host when it is a name, not an address literal; else empty.
    std::string gatewayHostName() const;
    // The path the connection started with, without its first character.
    std::string group() const;
    // The attempt's URL with the result URL as its path, as https; empty when
    // either is missing or does not parse.
    std::string resultURL() const;
    // The client command given to the module: the client program, the gateway
    // URL and the posture token.
    std::string clientCommand(const std::string& gatewayURL) const;

    // The legacy stub's arguments after its path, one value per element (values
    // are never split); empty when the data lacks what the stub needs.
    std::vector<std::string> buildStubArguments() const;
    // The stub's arguments for the log: the ticket and the client command (which
    // holds the posture token) are masked.
    static std::string loggableStubArguments(const std::vector<std::string>& arguments);

private:
    const ConnectIfcData& m_data;
    IPostureHost& m_host;
    bool m_startBeforeLogon;
    bool m_fips;
};
