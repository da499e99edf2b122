#pragma once

#include "Common/Foundation/Utility/CManualLock.h"
#include "NetworkStateTypes.h"

// The network states as the agent last reported them: environment (with the one
// before it), access control and trust. Any thread; a reading and an update are
// each atomic as a whole.
class NetworkStates
{
public:
    NetworkStates() = default;
    NetworkStates(const NetworkStates&) = delete;
    NetworkStates& operator=(const NetworkStates&) = delete;

    // Keeps the current environment as the previous one and takes the new states.
    void update(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType);
    // The four states of one reading.
    struct Reading
    {
        NETENV_STATE netEnv;
        NETENV_STATE previousNetEnv;
        NETCTRL_STATE netCtrl;
        NETWORK_TYPE netType;
    };
    Reading read();

private:
    // Guards the four states together: several threads update them, and an
    // update keeps the current environment as the previous one.
    CManualLock m_lock{500};
    NETENV_STATE m_netEnvState = NETENV_NETWORK_ACCESSIBLE;
    NETENV_STATE m_prevNetEnvState = NETENV_NO_CONNECTIVITY;
    NETCTRL_STATE m_netCtrlState = NETCTRL_AVAILABLE;
    NETWORK_TYPE m_netType = NETWORK_UNDEFINED;
};
