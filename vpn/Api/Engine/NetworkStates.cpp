#include "Api/Engine/NetworkStates.h"

void NetworkStates::update(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType)
{
    CAutoLock guard(m_lock);
    m_prevNetEnvState = m_netEnvState;
    m_netEnvState = netEnvState;
    m_netCtrlState = netCtrlState;
    m_netType = netType;
}

NETENV_STATE NetworkStates::getNetEnvState()
{
    CAutoLock guard(m_lock);
    return m_netEnvState;
}

NETENV_STATE NetworkStates::getPreviousNetEnvState()
{
    CAutoLock guard(m_lock);
    return m_prevNetEnvState;
}

NETCTRL_STATE NetworkStates::getNetCtrlState()
{
    CAutoLock guard(m_lock);
    return m_netCtrlState;
}

NETWORK_TYPE NetworkStates::getNetType()
{
    CAutoLock guard(m_lock);
    return m_netType;
}
