#pragma once

#include "AgentEnums.h"
#include "Api/Model/ClientIfcTypes.h"

// The engine's service and operating modes, as nearly every part of it asks them:
// whether the service is ready or shut down, the delivery model, the standalone
// proof of the facade, and the operating-mode bits. ClientIfcInternal implements
// it; the parts on threads the engine does not own reach it through its gate
// (GuardedEngine).
class IEngineService
{
public:
    virtual ~IEngineService() = default;

    virtual bool isEventShutdown() = 0;
    virtual bool isVPNServiceReady() = 0;
    virtual bool isUsingEventModel() = 0;
    virtual void setStandaloneConnection(bool standalone) = 0;
    virtual bool isStandaloneConnection() = 0;
    virtual bool isOperatingMode(OperatingMode mode) = 0;
    virtual void setOperatingMode(OperatingMode mode) = 0;
    virtual void unsetOperatingMode(OperatingMode mode) = 0;
    virtual VPN_TUNNEL_SCOPE getVpnTunnelScope() = 0;
};
