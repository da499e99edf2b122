#include "Api/Engine/AgentTunnelStates.h"

void AgentTunnelStates::set(STATE state, VPNCON_SUBSTATE subState)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_tunnel = TunnelState{state, subState, m_tunnel.subState};
}

void AgentTunnelStates::setState(STATE state)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_tunnel.state = state;
}

void AgentTunnelStates::setSubState(VPNCON_SUBSTATE subState)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_tunnel.previousSubState = m_tunnel.subState;
    m_tunnel.subState = subState;
}

AgentTunnelStates::TunnelState AgentTunnelStates::get() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tunnel;
}

void AgentTunnelStates::setManagement(STATE state, VPNCON_SUBSTATE subState)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_management = ManagementState{state, subState};
}

AgentTunnelStates::ManagementState AgentTunnelStates::getManagement() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_management;
}
