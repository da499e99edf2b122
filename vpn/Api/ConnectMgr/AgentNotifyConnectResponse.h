#pragma once

#include <map>
#include <string>

#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"

// The agent's answer to a connect-host notice: whether the attempt may go on and
// with which gateway addresses, or why it must stop; the proxy hints, the
// device identity for the gateway and the STRAP keys. valid is set only when the
// answer was read completely.
struct AgentNotifyConnectResponse
{
    std::string hostAddress;
    bool valid = false;
    bool connectContinue = false;
    CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON connectStopReason = CNotifyAgentPreTunnelTlv::CONNECT_STOP_INVALID;
    std::string primaryHostIPAddress;
    std::string secondaryHostIPAddress;
    std::string proxyString;
    bool hostRequiresProxyWithAlwaysOn = false;
    bool hostMightRequireProxyWithAlwaysOn = false;
    std::string platformVersion;
    std::string deviceType;
    std::string deviceUniqueId;
    std::string deviceGlobalUniqueId;
    std::string deviceName;
    std::map<std::string, bool> macAddresses;
    std::string strapPublicKey;
    std::string strapDHPublicKey;

    // Empties every field and clears both flags.
    void Reset() { *this = AgentNotifyConnectResponse(); }
};
