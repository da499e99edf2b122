#pragma once

#include "AgentEnums.h"

// One reading of the agent's tunnel as it last reported it: the state with the
// sub-state of the same report, and the sub-state before it. A reader that needs
// more than one of them takes them from one reading, never from separate calls,
// between which another report may come.
struct AgentTunnelState
{
    STATE state = STATE_UNDEFINED;
    VPNCON_SUBSTATE subState = VPNCON_SUBSTATE_NORMAL;
    VPNCON_SUBSTATE previousSubState = VPNCON_SUBSTATE_NORMAL;
};
