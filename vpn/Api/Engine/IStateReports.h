#pragma once

#include <string>

#include "Api/ConnectMgr/AgentTunnelState.h"
#include "Api/Model/ApiTypes.h"
#include "NetworkStateTypes.h"

// The VPN state and the network states as the agent model, the connection manager
// and the engine's state parts report and read them, with the texts and the
// captive-portal answers that depend on them. ClientIfcInternal implements it,
// GuardedEngine for the parts on other threads.
class IStateReports
{
public:
    virtual ~IStateReports() = default;

    virtual void setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                          bool onlyUpdateUI, bool initialState) = 0;
    virtual VPNState getCurrentVPNState() = 0;
    virtual VPNSubState getCurrentVPNSubState() = 0;
    // The agent's tunnel state with its sub-state as one reading (STATE_UNDEFINED
    // while the service is shut down): a reader that needs both takes this, since
    // the agent may report between two calls of the getters above.
    virtual AgentTunnelState getCurrentStates() = 0;
    virtual void setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType,
                                  bool flag1, bool flag2) = 0;
    virtual void refreshOperatingModeForCurrentNetStates() = 0;
    virtual NETENV_STATE getCurrentNetEnvState() = 0;
    virtual NETCTRL_STATE getCurrentNetCtrlState() = 0;
    virtual NETWORK_TYPE getCurrentNetType() = 0;
    virtual std::string getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                             NETCTRL_STATE netCtrlState) = 0;
    virtual std::string getCaptivePortalDetectedMsg() = 0;
    virtual bool isKLBrowserForCPRemediation() = 0;
    virtual bool CanRemediateCaptivePortal() = 0;
    virtual bool policyAllowsCaptivePortalRemediation() = 0;
};
