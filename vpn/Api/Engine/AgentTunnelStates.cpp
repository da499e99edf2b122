/*
 * Keeps the agent's latest tunnel reports and passes them in and out by value under one mutex.
 */
#include "Api/Engine/AgentTunnelStates.h"

#include <utility>

AgentTunnelStates::TunnelState AgentTunnelStates::set(STATE state, VPNCON_SUBSTATE subState)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The new value reads m_tunnel.subState before the exchange overwrites it, so the old
    // sub-state survives as the third field.
    return std::exchange(m_tunnel, TunnelState{state, subState, m_tunnel.subState});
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
