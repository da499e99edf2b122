#pragma once

#include <string>

#include "AgentEnums.h"
#include "Api/Model/ApiTypes.h"
#include "NetworkStateTypes.h"

// Display texts of notice types, tunnel states and network states, and the
// conversions of the agent's raw states into the API's. Static, lock-free and
// callable from any thread; every text except the notice-type names comes from
// the message catalogue, with the English text as the key.
class StateTexts
{
public:
    // A fixed English name, never translated.
    static std::string getNoticeTypeText(MessageType type);
    // detail, when not empty, is shown in the connected texts.
    static std::string getStateText(VPNState state, VPNSubState subState, NETENV_STATE netEnv,
                                    const std::string& detail);
    static std::string getNetEnvText(NETENV_STATE netEnv, bool shortForm);
    static std::string getNetCtrlText(NETCTRL_STATE netCtrl);
    static std::string getNetTypeText(NETWORK_TYPE netType);
    static std::string getQuarantinedStatusText();
    static std::string getNetworkStatusSimpleText(NETENV_STATE netEnv, NETCTRL_STATE netCtrl);
    // The text of one of the agent's raw states: the connected and reconnecting
    // texts as getStateText gives them, the others by the state alone
    // ("Authenticating" included).
    static std::string getAgentStateText(STATE state, VPNCON_SUBSTATE subState, NETENV_STATE netEnv);

    // The agent's states 0 to 7 become the API states (7, authenticating, reads
    // as DISCONNECTED); any other value is UNKNOWN.
    static VPNState convertToVPNState(STATE state);
    // Single-bit sub-states pass through; anything else becomes VPNSS_NORMAL.
    static VPNSubState convertToVPNSubState(VPNCON_SUBSTATE subState);
};
