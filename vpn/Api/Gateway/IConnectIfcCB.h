#pragma once

#include <string>

#include "Common/Http/ITransportCB.h"

// What the gateway conversation asks of the connection manager: the server
// certificate decision (from ITransportCB, asked by the transport), the agent's
// blessing when a redirect moves the attempt to another gateway host, and the
// text shown when a captive portal stands in the way.
class IConnectIfcCB : public ITransportCB
{
public:
    ~IConnectIfcCB() override = default;

    // Tells the agent that the attempt now contacts host and takes its answer,
    // which may replace the attempt's gateway addresses. 0, or
    // CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT when the agent refuses, or another
    // failure. Runs on the caller's thread and may block for the agent's answer.
    [[nodiscard]] virtual long NotifyAgentOfConnectHostCB(const std::string& host, bool determineProxy) = 0;
    virtual std::string GetCaptivePortalDetectedMsg() = 0;
};
