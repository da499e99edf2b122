#pragma once

#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/Engine/AgentStatsDecoder.h"
#include "Api/Model/VPNStats.h"
#include "Common/TLV/IpcMessageTypes.h"
#include "NetworkStateTypes.h"

class AgentIfc;
class ApiIpc;
class CIpcMessage;
class CStateTlv;

// The agent's messages as the IPC thread receives them: each is decoded and
// turned into calls of the agent model (states after the transition check,
// network states, operating modes, notices, connect failures, the active host)
// and into the statistics record it keeps, which it hands on when it changes.
// Key exchanges and termination requests go back to the endpoint. Used on the
// IPC thread only, apart from getStats and exportStats.
class AgentMessageReader
{
public:
    AgentMessageReader(ApiIpc& endpoint, AgentIfc* owner);
    AgentMessageReader(const AgentMessageReader&) = delete;
    AgentMessageReader& operator=(const AgentMessageReader&) = delete;

    // Dispatches one received message by its id.
    void read(CIpcMessage* message);

    // Whether a state message arrived since the last reset (each new connection resets it).
    bool isInitialStateReceived() const { return m_bInitialStateReceived; }
    void resetInitialState();
    // Marks that session information was asked for, so its answer is handed on.
    void setSessionInfoRequested(bool requested) { m_bSessionInfoRequested = requested; }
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
    void processSessionInfo(CIpcMessage* message);
    void processVpnStatus(CIpcMessage* message);
    void processConnectFailure(CIpcMessage* message);
    void processUserMessage(CIpcMessage* message);

    ApiIpc& m_endpoint;
    AgentIfc* m_pOwner;
    VPNStats m_stats;
    AgentStatsDecoder m_decoder;
    std::string m_activeGatewayDomain;
    bool m_bInitialStateReceived = false;
    bool m_bSessionInfoRequested = false;
    unsigned long long m_unrecognizedCount = 0;
};
