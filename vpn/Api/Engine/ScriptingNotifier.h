#pragma once

#include "AgentEnums.h"
#include "NetworkStateTypes.h"

class CSessionInfoTlv;

// What the agent link and the engine tell the scripting manager: tunnel and
// network state changes, the session information, the kind of agent connection
// and the preference reload of a start-before-logon session. Each report borrows
// the scripting singleton for the call; without it the report is logged and
// dropped.
class ScriptingNotifier
{
public:
    static void tunnelStateChange(STATE previousState, STATE newState);
    static void networkStateChange(NETENV_STATE netEnvState, bool canRemediateCaptivePortal);
    // The invoked-by code ("vg": started before logon) and the gateway's script
    // names, each name only when the message carries one.
    static void sessionInfo(const CSessionInfoTlv& info);
    static void fullAgentConnection(bool full);
    // A host became active: reported as a preference reload only while the
    // session was started before logon.
    static void activeHostDelivered();
};
