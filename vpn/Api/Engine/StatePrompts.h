#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/Model/ApiTypes.h"
#include "Common/TLV/IpcMessageTypes.h"

class AgentIfc;
class ConnectPromptInfo;
class EngineNotices;
class EnginePreferences;
class IConnectMgr;
class IStatePromptsReports;
class MsgWithArg;
class NetworkStates;
class StateMessages;
class UserPrompts;

// What a state change shows the user besides the state: the state message as a
// notice, or as the message of a status prompt while the network is restricted or
// Always On waits for a connection; the quarantine's remediation prompt and the
// security notice of a session with an administrator's message; the connection
// errors (a failed connection, a captive portal); and the minimize hint of a
// session that came up.
class StatePrompts
{
public:
    // agentIfc and connectMgr are the engine's slots, filled by its Init.
    StatePrompts(IStatePromptsReports& reports, EngineNotices& notices, EnginePreferences& preferences,
                 StateMessages& stateMessages, UserPrompts& prompts, NetworkStates& networkStates,
                 const std::unique_ptr<AgentIfc>& agentIfc, const std::unique_ptr<IConnectMgr>& connectMgr);
    StatePrompts(const StatePrompts&) = delete;
    StatePrompts& operator=(const StatePrompts&) = delete;

    void setCurrentStatePrompts(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                                bool initialState);
    void setCurrentStateErrorMessage(VPNState state, CONNECT_FAILURE_REASON failure);
    // The minimize hint by "MinimizeOnConnect", unless a remediation banner was just shown.
    void processMinimize();

private:
    // Whether the change is worth a notice: a new state, a cancelled
    // authentication, a new network environment, or a new reconnecting sub-state.
    bool isNoticeWorthy(VPNState state, VPNState previousState, VPNSubState subState, bool initialState);
    // The CONNECTED part: the administrator's message, the quarantine prompt, and
    // the connect prompt's answers forgotten. Gives whether the session
    // information has come (the notice waits for it otherwise).
    bool prepareConnectedPrompt(ConnectPromptInfo& statePrompt, MsgWithArg& message, VPNState previousState,
                                bool& showStatus, std::string& securityText);
    // The quarantine part of a CONNECTED state prompt: the administrator's message as
    // a banner entry, the submit label and the prompt's message. Under Always On the
    // prompt offers a reconnect: the connection manager connects again once the
    // disconnect it asks for has ended the quarantined session.
    void addQuarantinePrompt(ConnectPromptInfo& prompt, MsgWithArg& message, const std::string& dap, bool hasDap,
                             VPNState previousState);
    // The status prompt: the network status line and the state message.
    void showStatusPrompt(ConnectPromptInfo& statePrompt, MsgWithArg& message, VPNState state, VPNSubState subState,
                          bool stateMessage);
    // The security notice, shown even while connection errors are suppressed.
    void showSecurityNotice(const std::string& text);

    IStatePromptsReports& m_reports;
    EngineNotices& m_notices;
    EnginePreferences& m_preferences;
    StateMessages& m_stateMessages;
    UserPrompts& m_prompts;
    NetworkStates& m_networkStates;
    const std::unique_ptr<AgentIfc>& m_pAgentIfc;
    const std::unique_ptr<IConnectMgr>& m_pConnectMgr;
    // Set by the state changes of the agent link and of the connection manager.
    std::atomic<bool> m_bCaptivePortalErrorShown{false};
    bool m_bMinimizeSuppressed = false;
};
