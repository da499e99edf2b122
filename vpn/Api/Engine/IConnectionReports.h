#pragma once

#include <string>

#include "AgentEnums.h"
#include "Api/Model/ClientIfcTypes.h"

class CertObj;

// The connection requests the engine's parts, the agent model and the
// certificate enrollment start or end, and what they report and read of the
// connection: the active host, the enrolled certificate, the last error and the
// disconnect time of the delay rule. ClientIfcInternal implements it,
// GuardedEngine for the parts on other threads.
class IConnectionReports
{
public:
    virtual ~IConnectionReports() = default;

    virtual bool connect(std::string host, unsigned int initiator) = 0;
    virtual void disconnect(VPNDisconnectReason reason) = 0;
    virtual bool isConnectRequestActive() = 0;
    virtual std::string getConnectHost() = 0;
    virtual void deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool flag) = 0;
    virtual void setEnrollClientCert(CertObj* cert) = 0;
    virtual void setLastVpnError(VPNError error) = 0;
    virtual void resetLastDisconnectTime(long time) = 0;
    [[nodiscard]] virtual long getLastDisconnectTime() = 0;
};
