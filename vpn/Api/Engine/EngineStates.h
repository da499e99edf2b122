#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "AgentEnums.h"
#include "Api/ConnectMgr/AgentTunnelState.h"
#include "Api/Model/ApiTypes.h"
#include "Common/TLV/IpcMessageTypes.h"
#include "NetworkStateTypes.h"

class AgentIfc;
class EnginePreferences;
class EventMgr;
class IConnectMgr;
class IEngineStatesReports;
class NetworkStates;
class StatePrompts;

// The VPN states and network states as the engine passes them to the application:
// a state change is logged, held back while a local enrollment or an embedded
// browser's retry keeps the request going, ends the connect request a DISCONNECTED
// closes (or moves an IPsec attempt to its backup host), reaches the event manager
// and the state prompts, and ends a management tunnel's run; without the event
// model the connection manager then cleans the ended request up on this thread,
// outside the lock of the step. The network states set the restricted-network,
// trusted-network and user-may-disconnect modes.
class EngineStates
{
public:
    // The unique_ptr references are the engine's slots, filled by its Init;
    // usingEventModel is the engine's flag.
    EngineStates(IEngineStatesReports& reports, EnginePreferences& preferences, StatePrompts& statePrompts,
                 NetworkStates& networkStates, const std::unique_ptr<EventMgr>& eventMgr,
                 const std::unique_ptr<AgentIfc>& agentIfc, const std::unique_ptr<IConnectMgr>& connectMgr,
                 const bool& usingEventModel);
    EngineStates(const EngineStates&) = delete;
    EngineStates& operator=(const EngineStates&) = delete;

    void setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                  bool onlyUpdateUI, bool initialState);
    void setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType, bool ignored,
                          bool refreshState);
    void refreshOperatingModeForCurrentNetStates();

    // The agent's states as the application sees them; neutral once the service is
    // shut down. A reader that needs more than one of them takes getCurrentStates,
    // one reading of the agent model (STATE_UNDEFINED once shut down).
    AgentTunnelState getCurrentStates();
    VPNState getCurrentVPNState();
    VPNSubState getCurrentVPNSubState();
    VPNSubState getPreviousVPNSubState();
    STATE getCurrentState();

    void resetLastDisconnectTime(long time) { m_lastDisconnectTime = time; }
    long getLastDisconnectTime() const { return m_lastDisconnectTime; }

    bool CanRemediateCaptivePortal();
    bool isKLBrowserForCPRemediation() const { return m_bKLBrowserForCPRemediation; }
    bool policyAllowsCaptivePortalRemediation();

private:
    // The state's text, logged with the network states.
    std::string logState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                         bool onlyUpdateUI, bool initialState, NETENV_STATE netEnv);
    // A DISCONNECTED of a failed IPsec attempt with backup hosts left moves it to
    // the next one instead of ending its request; true when it did (nothing more
    // to do with the state then).
    bool movesToBackupHost(CONNECT_FAILURE_REASON failure, NETENV_STATE netEnv);
    // A DISCONNECTED before it is published ends the request it closes (a refresh of
    // the application's view only on a restricted network); true when the request
    // is tried again (see endConnectRequest).
    bool endsRequest(VPNState previousState, bool onlyUpdateUI, CONNECT_FAILURE_REASON failure);
    // Hands the state to the event manager (a DISCONNECTED only when not heldBack);
    // false when it refused (no prompts then).
    bool publishState(VPNState state, VPNState previousState, VPNSubState subState, const std::string& stateText,
                      bool heldBack);
    // What follows a published state: a management tunnel's end, the idle timer,
    // and the selection a disconnect starts.
    void afterStateChange(VPNState state, VPNState previousState, bool onlyUpdateUI);
    // A DISCONNECTED state ends the connect request that was running (or the
    // session that was up): the disconnect time is recorded and the connection
    // manager cleans up after it. True when the request was a login in an embedded
    // browser that was not cancelled: it is tried again, so the state is held back.
    bool endConnectRequest(VPNState previousState, CONNECT_FAILURE_REASON failure);
    // A connect request is under way with a local enrollment request pending: a
    // DISCONNECTED then is the tunnel the enrollment ended, not the request's end.
    bool isLocalEnrollmentHoldingTheRequest();
    // Records the time of a disconnect, once the first CONNECTED started the
    // recording (until then the time stays 0).
    void setLastDisconnectTime(long time);
    // The modes the network environment and trust give.
    void setNetworkModes(NETENV_STATE netEnvState, NETWORK_TYPE netType);

    IEngineStatesReports& m_reports;
    EnginePreferences& m_preferences;
    StatePrompts& m_statePrompts;
    NetworkStates& m_networkStates;
    const std::unique_ptr<EventMgr>& m_pEventMgr;
    const std::unique_ptr<AgentIfc>& m_pAgentIfc;
    const std::unique_ptr<IConnectMgr>& m_pConnectMgr;
    const bool& m_bUsingEventModel;
    std::atomic<long> m_lastDisconnectTime{0};
    // A DISCONNECTED is decided (held back for a cancel or not) and published in one
    // step: the cancel's own report and the agent's do not cross. Recursive, as the
    // end of a request that a DISCONNECTED brings may report its cancel's end.
    std::recursive_mutex m_disconnectedLock;
    // Read by isKLBrowserForCPRemediation; nothing sets it.
    bool m_bKLBrowserForCPRemediation = false;
};
