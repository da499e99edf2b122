#pragma once

#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/Engine/AgentStatsDecoder.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/VPNStats.h"
#include "Common/TLV/IpcMessageTypes.h"
#include "NetworkStateTypes.h"

class CIpcMessage;
class CSessionInfoTlv;
class CStateTlv;
class CUserMessageTlv;
class IAgentLinkCB;

// The agent's messages about the tunnel as the IPC thread receives them: each is
// decoded and turned into events of the agent model (states after the transition
// check, network states, operating modes, notices, connect failures, the active
// host, the messages for the engine's collaborators) and into the statistics
// record it keeps, which it hands on when it changes. The endpoint keeps the
// link's own messages (key exchange, termination, the answers to the model's
// requests, the agent's requests). Used on the IPC thread only, apart from
// getStats and exportStats.
class AgentMessageReader
{
public:
    explicit AgentMessageReader(IAgentLinkCB& agent);
    AgentMessageReader(const AgentMessageReader&) = delete;
    AgentMessageReader& operator=(const AgentMessageReader&) = delete;

    // Dispatches one received message by its id. A message of no known kind is
    // logged (the 1st, 2nd, 4th, 8th ... of them, so a flood keeps the log short)
    // and dropped; the link goes on.
    void read(CIpcMessage* message);

    // Whether a state message arrived since the last reset (each new connection resets it).
    bool isInitialStateReceived() const { return m_bInitialStateReceived; }
    void resetInitialState();
    // Marks that session information was asked for, so its answer is handed on.
    void setSessionInfoRequested(bool requested) { m_bSessionInfoRequested = requested; }
    // Whether the last state asks for the session information, which the
    // statistics still lack; asking clears it.
    bool takeSessionInfoWanted();
    // Forgets the gateway of the last session (the link went down).
    void forgetActiveGateway();
    // Makes domain the active gateway domain; true when it was another one.
    bool noteActiveGateway(const std::string& domain);
    // The operating modes the agent granted at registration, for the statistics.
    void setClientOperatingMode(unsigned modes);

    // A copy of the statistics record.
    VPNStats getStats();
    bool exportStats(const std::string& path);

private:
    void deliverStats();
    [[nodiscard]] long forwardIPCMessage(CIpcMessage* message);
    void processAcknowledge(CIpcMessage* message, IPC_MESSAGE_ID id);
    bool isValidStateTransition(STATE current, STATE next, VPNCON_SUBSTATE currentSub, VPNCON_SUBSTATE nextSub,
                                NETENV_STATE netEnv);
    void processStateTlv(std::shared_ptr<CStateTlv>& state);
    // The network states of a state message, when they changed.
    void applyNetworkStates(NETENV_STATE netEnv, NETCTRL_STATE netCtrl, NETWORK_TYPE netType, bool refreshState);
    // What a new tunnel state means for the statistics, the session information
    // and a client started before logon.
    void applyTunnelState(STATE newState, STATE currentState);
    void processSessionInfo(CIpcMessage* message);
    // The operating modes and the single-sign-on logout URL of session information.
    void applySessionModes(const CSessionInfoTlv& info);
    // The session's gateway as the active host; true when it became another one.
    bool applyActiveGateway(const CSessionInfoTlv& info);
    void processVpnStatus(CIpcMessage* message);
    void processConnectFailure(CIpcMessage* message);
    void processUserMessage(CIpcMessage* message);
    // The notice type and flag of a user message's kind; false when the message is
    // not to be shown.
    bool classifyUserMessage(unsigned kind, MessageType& type, bool& flag);
    // The user message as one text, or as a translatable message with arguments.
    void sendUserMessage(CUserMessageTlv& notice, MessageType type, bool flag);

    IAgentLinkCB& m_agent;
    VPNStats m_stats;
    AgentStatsDecoder m_decoder;
    std::string m_activeGatewayDomain;
    bool m_bInitialStateReceived = false;
    bool m_bSessionInfoRequested = false;
    bool m_bSessionInfoWanted = false;
    unsigned long long m_unrecognizedCount = 0;
};
