#pragma once

#include <memory>
#include <string>

#include "Api/Model/ApiTypes.h"
#include "NetworkStateTypes.h"

class AgentIfc;
class ConnectPromptInfo;
class EngineNotices;
class EnginePreferences;
class IConnectMgr;
class IStateMessagesReports;
class MsgWithArg;

// The texts the engine shows for its states: the text of the current state, the
// state messages of its notices, the network status line (with the connect-failure
// policy's text when Always On holds a failed connection), the captive-portal
// message and the status line it puts at the head of a connect prompt. Each is
// looked up in the message catalogue by its English text; the engine's state is
// read through its interface.
class StateMessages
{
public:
    // agentIfc and connectMgr are the engine's slots, filled by its Init.
    StateMessages(IStateMessagesReports& reports, EngineNotices& notices, EnginePreferences& preferences,
                  const std::unique_ptr<AgentIfc>& agentIfc, const std::unique_ptr<IConnectMgr>& connectMgr);
    StateMessages(const StateMessages&) = delete;
    StateMessages& operator=(const StateMessages&) = delete;

    // The catalogue's translation of an English text.
    static std::string translate(const char* text);

    // The text of the current state; the translated "Unknown" once the service is shut down.
    std::string getStateText();
    // Sets message to the notice of a state change and gives its type. The gateway
    // of the session stands in for a connect host that is not known.
    MessageType getStateMessage(VPNState state, VPNState previousState, VPNSubState subState, NETENV_STATE netEnvState,
                                MsgWithArg& message);
    // The status line of a connect prompt.
    std::string getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                     NETCTRL_STATE netCtrlState);
    std::string getCaptivePortalDetectedMsg();
    // Puts the engine's status line (IStateReports::getNetworkStatusText) at the
    // head of the prompt.
    void insertStateToConnectPrompt(ConnectPromptInfo& prompt);

private:
    // The DISCONNECTED part of getStateMessage: the network's state, else whether a
    // session ended, else the network's trust.
    MessageType getDisconnectedMessage(VPNState previousState, NETENV_STATE netEnvState, MsgWithArg& message);
    // The status line while Always On holds a failed connection and the user may
    // not disconnect: what the connect-failure policy leaves of the network.
    std::string getConnectFailurePolicyText();
    // The gateway of the session, from the agent's session information.
    std::string getSessionHost();

    IStateMessagesReports& m_reports;
    EngineNotices& m_notices;
    EnginePreferences& m_preferences;
    const std::unique_ptr<AgentIfc>& m_pAgentIfc;
    const std::unique_ptr<IConnectMgr>& m_pConnectMgr;
};
