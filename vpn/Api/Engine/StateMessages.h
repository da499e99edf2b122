#pragma once

#include <functional>
#include <string>

#include "Api/Model/ApiTypes.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "NetworkStateTypes.h"

class ConnectPromptInfo;
class IEngineReports;
class MsgWithArg;

// The texts the engine shows for its states: the state messages of its notices,
// the network status line, the captive-portal message and the status line it puts
// at the head of a connect prompt. Each is looked up in the message catalogue by
// its English text; the engine's state is read through its interface.
class StateMessages
{
public:
    explicit StateMessages(IEngineReports& engine);
    StateMessages(const StateMessages&) = delete;
    StateMessages& operator=(const StateMessages&) = delete;

    // The catalogue's translation of an English text.
    static std::string translate(const char* text);

    // Sets message to the notice of a state change and gives its type.
    // prevNoticeWasStateMsg: the last notice was a state message; sessionHost gives
    // the gateway of the session when the connect host is not known.
    MessageType getStateMessage(VPNState state, VPNState previousState, VPNSubState subState, NETENV_STATE netEnvState,
                                MsgWithArg& message, bool prevNoticeWasStateMsg,
                                const std::function<std::string()>& sessionHost);
    // The status line of a connect prompt, but for the text of a failed connection
    // under Always On, which the engine gives from its connect-failure policy.
    std::string getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                     NETCTRL_STATE netCtrlState);
    std::string getCaptivePortalDetectedMsg();
    // Puts the engine's status line (IEngineReports::getNetworkStatusText) at the
    // head of the prompt.
    void insertStateToConnectPrompt(ConnectPromptInfo& prompt);

private:
    IEngineReports& m_engine;
    CManualLock m_lock{500};
};
