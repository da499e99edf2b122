/*
 * Declares the adapter that lets the connection manager drive the agent through IConnectMgrAgent
 * without depending on AgentIfc. The forward declaration is enough because the class stores just a
 * reference.
 */
#pragma once

#include <string>

#include "Api/ConnectMgr/IConnectMgrAgent.h"

class AgentIfc;

// The agent model as the connection manager reaches it: every call goes to the
// engine's AgentIfc, which lives as long as the engine.
class ConnectMgrAgentLink : public IConnectMgrAgent
{
public:
    // A reference cannot be reseated, so a link serves the same agent for its whole life.
    explicit ConnectMgrAgentLink(AgentIfc& agent) : m_agent(agent) {}

    STATE getCurrentState() override;
    AgentTunnelState getCurrentStates() override;
    std::string getStateText(STATE state, VPNCON_SUBSTATE subState, NETENV_STATE netEnvState) override;
    bool isConnectedToAgent() override;
    bool IsIpcThreadRunning() override;
    AgentDisconnect disconnect() override;
    AgentDisconnect disconnectHandedOverTunnel() override;
    // A long result marked nodiscard draws a compiler warning when a caller ignores it.
    [[nodiscard]] long sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification) override;
    [[nodiscard]] long notifyAgentOfConnectHost(const std::string& host, const std::string& profile,
                                                const std::string& protocol, bool determineProxy,
                                                const std::shared_ptr<const CAbortToken>& abort) override;
    AgentNotifyConnectResponse getConnectNotifyResponse() override;
    [[nodiscard]] long SendStartParams(const StartParams& params) override;
    [[nodiscard]] long SendIpcMessageToAgent(const CIpcMessage& message) override;
    void setProxy(const ProxyIfc& proxy) override;
    [[nodiscard]] long sendAgentConnectIfcRequest(AgentConnectRequestType type) override;

private:
    // Not owned: destroying the link leaves the agent alone, and the agent must outlive every call
    // made through it.
    AgentIfc& m_agent;
};
