#pragma once

#include <mutex>

#include "AgentEnums.h"
#include "Api/ConnectMgr/AgentTunnelState.h"

// The agent's tunnel states as it last reported them: the tunnel's state with its
// sub-state and the sub-state before it, and the management tunnel's state and
// sub-state. Each is set and read as one, under one lock, so that no reader sees a
// state with another report's sub-state: the agent link's thread sets them, and
// so does the application's thread through a failure notice (a refused proxy
// answer); any thread reads them. Nothing is called under the lock.
class AgentTunnelStates
{
public:
    using TunnelState = AgentTunnelState;

    // A report of the tunnel: its sub-state until now becomes the previous one.
    // Returns the reading it replaced.
    TunnelState set(STATE state, VPNCON_SUBSTATE subState);
    TunnelState get() const;
    // The management tunnel's report: its state and sub-state only.
    struct ManagementState
    {
        STATE state = STATE_UNDEFINED;
        VPNCON_SUBSTATE subState = VPNCON_SUBSTATE_NORMAL;
    };
    void setManagement(STATE state, VPNCON_SUBSTATE subState);
    ManagementState getManagement() const;

private:
    mutable std::mutex m_lock;
    TunnelState m_tunnel;
    ManagementState m_management;
};
