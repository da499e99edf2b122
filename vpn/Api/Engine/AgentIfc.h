#pragma once

#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/TLV/IpcMessageTypes.h"
#include "NetworkStateTypes.h"

class ApiIpc;
class ApiThread;
class CCEvent;
class CIpcMessage;
class GuardedEngine;
class MsgWithArg;
enum ConnectPromptType : int;

// The API engine's model of the agent daemon: owns the IPC endpoint and its
// thread, performs attach and detach, keeps the agent's tunnel state as last
// reported with the connection-kind and request flags, and forwards everything
// the agent link reports (states, notices, exit notices, hints) to the owner.
class AgentIfc
{
public:
    // Application names sent to the agent at registration.
    static const std::string ms_GUI;
    static const std::string ms_CLI;
    static const std::string ms_MGMT;

    // owner is the engine as the agent model reaches it back.
    explicit AgentIfc(GuardedEngine* owner);
    virtual ~AgentIfc();
    AgentIfc(const AgentIfc&) = delete;
    AgentIfc& operator=(const AgentIfc&) = delete;

    // Starts the IPC thread and blocks until its first connection attempt is over;
    // true when the agent link came up.
    bool AgentAttach(bool full, bool management);
    // Ends the IPC thread and waits for it.
    void AgentDetach();
    [[nodiscard]] long createAttachEvent();
    [[nodiscard]] long activateAttachEvent();
    void deleteAttachEvent();

    void setConnectedToAgent(bool connected);
    bool isConnectedToAgent();
    bool IsIpcThreadRunning();
    void setFullAgentConnection(bool full);
    bool isFullAgentConnection();
    void setMgmtAgentConnection(bool management);
    bool isMgmtAgentConnection();

    // States as the agent reports them.
    void setState(STATE state, VPNCON_SUBSTATE subState, bool initial);
    void setCurrentState(STATE state);
    void setCurrentSubState(VPNCON_SUBSTATE subState);
    STATE getCurrentState();
    VPNCON_SUBSTATE getCurrentSubState();
    VPNCON_SUBSTATE getPreviousSubState();
    void setMgmtTunState(STATE state, VPNCON_SUBSTATE subState);
    STATE getCurrentMgmtTunState();
    VPNCON_SUBSTATE getCurrentMgmtTunSubState();
    static VPNState convertToVPNState(STATE state);
    static VPNSubState convertToVPNSubState(VPNCON_SUBSTATE subState);
    static std::string getStateText(STATE state, VPNCON_SUBSTATE subState, NETENV_STATE netEnvState);
    std::string getStateText();
    bool isTunnelActive();

    // Notices and hints.
    void sendNotice(const std::string& text, MessageType type, bool flag);
    void sendNotice(MsgWithArg& message, MessageType type, bool flag);
    void exitNotice(const std::string& text, int exitCode);
    void sendFailureNotice(const std::string& text, WMHintReason reason);
    void sendDuplicateNotice();
    void sendOtherAppRegNotice(const std::string& applicationName, bool fullCapable);
    bool suppressConnectionErrorPopups();
    bool suppressTerminateErrorPopup(int reason);

    // Flags and requests.
    void setConnectRequestPending(bool pending);
    bool isConnectRequestPending();
    void setTerminateRequestPending(bool pending);
    bool isTerminateRequestPending();
    bool disconnect();
    void SetConnectionFailure(CONNECT_FAILURE_REASON reason);
    CONNECT_FAILURE_REASON GetConnectionFailure(bool clear);

    // Statistics.
    void deliverStats(VPNStats& stats);
    void setDeliverStats(bool deliver) { m_bDeliverStats = deliver; }
    VPNStats getStats();
    void resetStats();
    bool exportStats(const std::string& path);

    // Forwarders to the owner.
    NETENV_STATE getCurrentNetEnvState();
    NETCTRL_STATE getCurrentNetCtrlState();
    NETWORK_TYPE getCurrentNetType();
    void setNetworkStates(NETENV_STATE netEnv, NETCTRL_STATE netCtrl, NETWORK_TYPE netType, bool flag,
                          bool refreshState);
    bool isKLBrowserForCPRemediation();
    bool CanRemediateCaptivePortal();
    bool isStandaloneConnection();
    bool isLastConnectType(ConnectPromptType type);
    bool isOperatingMode(OperatingMode mode);
    void setOperatingMode(OperatingMode mode);
    void unsetOperatingMode(OperatingMode mode);
    void signalDisconnectedToEventNtfctnThread();
    void setActiveHost(const std::string& host, ConnectProtocolType protocol, bool friendlyName);
    void startAHS(unsigned reason);
    [[nodiscard]] long forwardIPCMessage(CIpcMessage* message);
    void setExternalSSOLogoutUrl(const std::string& url);
    [[nodiscard]] long SendIpcMessageToAgent(const CIpcMessage& message);

private:
    GuardedEngine* m_pOwner;
    bool m_bConnectedToAgent = false;
    bool m_bFullAgentConnection = false;
    bool m_bMgmtAgentConnection = false;
    bool m_bGraphicalClient = false;
    bool m_bDeliverStats = true;
    bool m_bConnectRequestPending = false;
    bool m_bTerminateRequestPending = false;
    std::unique_ptr<ApiIpc> m_pApiIpc;
    std::unique_ptr<ApiThread> m_pIpcThread;
    std::unique_ptr<CCEvent> m_pAttachEvent;
    CManualLock m_stateLock{500};
    CManualLock m_flagLock{500};
    STATE m_currentState = STATE_UNDEFINED;
    VPNCON_SUBSTATE m_currentSubState = VPNCON_SUBSTATE_NORMAL;
    VPNCON_SUBSTATE m_previousSubState = VPNCON_SUBSTATE_NORMAL;
    STATE m_mgmtTunState = STATE_UNDEFINED;
    VPNCON_SUBSTATE m_mgmtTunSubState = VPNCON_SUBSTATE_NORMAL;
    CONNECT_FAILURE_REASON m_connectionFailure = CONNECT_FAILURE_REASON_NONE;
};
