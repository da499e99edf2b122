/*
 * Passes the connection manager's agent calls one for one to the AgentIfc given at construction
 * and hands the results back unchanged. It keeps no state beyond that reference, takes no lock and
 * adds no check, so status codes and thread rules are those of AgentIfc itself. Two methods differ
 * from a plain mirror: the state text comes from a static function, and the handed-over disconnect
 * goes to a differently named command.
 */
#include "Api/Engine/ConnectMgrAgentLink.h"

#include "Api/Engine/AgentIfc.h"

STATE ConnectMgrAgentLink::getCurrentState()
{
    return m_agent.getCurrentState();
}

AgentTunnelState ConnectMgrAgentLink::getCurrentStates()
{
    return m_agent.getCurrentStates();
}

std::string ConnectMgrAgentLink::getStateText(STATE state, VPNCON_SUBSTATE subState, NETENV_STATE netEnvState)
{
    // Static, so no agent instance is consulted; the caller passes in the states it wants
    // described.
    return AgentIfc::getStateText(state, subState, netEnvState);
}

bool ConnectMgrAgentLink::isConnectedToAgent()
{
    return m_agent.isConnectedToAgent();
}

bool ConnectMgrAgentLink::IsIpcThreadRunning()
{
    return m_agent.IsIpcThreadRunning();
}

AgentDisconnect ConnectMgrAgentLink::disconnect()
{
    return m_agent.disconnect();
}

AgentDisconnect ConnectMgrAgentLink::disconnectHandedOverTunnel()
{
    // Goes to sendDisconnectCommand, not to the agent's disconnect() as the method above does, so
    // the two must not be merged.
    return m_agent.sendDisconnectCommand();
}

long ConnectMgrAgentLink::sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification)
{
    return m_agent.sendPreTunnelNotification(notification);
}

long ConnectMgrAgentLink::notifyAgentOfConnectHost(const std::string& host, const std::string& profile,
                                                   const std::string& protocol, bool determineProxy,
                                                   const std::shared_ptr<const CAbortToken>& abort)
{
    return m_agent.notifyAgentOfConnectHost(host, profile, protocol, determineProxy, abort);
}

AgentNotifyConnectResponse ConnectMgrAgentLink::getConnectNotifyResponse()
{
    return m_agent.getConnectNotifyResponse();
}

long ConnectMgrAgentLink::SendStartParams(const StartParams& params)
{
    return m_agent.SendStartParams(params);
}

long ConnectMgrAgentLink::SendIpcMessageToAgent(const CIpcMessage& message)
{
    return m_agent.SendIpcMessageToAgent(message);
}

void ConnectMgrAgentLink::setProxy(const ProxyIfc& proxy)
{
    m_agent.setProxy(proxy);
}

long ConnectMgrAgentLink::sendAgentConnectIfcRequest(AgentConnectRequestType type)
{
    return m_agent.sendAgentConnectIfcRequest(type);
}
