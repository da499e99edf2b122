/*
 * Keeps the latest network states under one lock, so a reading never mixes two updates.
 */
#include "Api/Engine/NetworkStates.h"

void NetworkStates::update(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType)
{
    CAutoLock guard(m_lock);
    // Must precede the overwrite below; repeating the same environment makes previous equal
    // current.
    m_prevNetEnvState = m_netEnvState;
    m_netEnvState = netEnvState;
    m_netCtrlState = netCtrlState;
    m_netType = netType;
}

NetworkStates::Reading NetworkStates::read()
{
    CAutoLock guard(m_lock);
    return Reading{m_netEnvState, m_prevNetEnvState, m_netCtrlState, m_netType};
}
