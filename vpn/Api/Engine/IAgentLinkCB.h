#pragma once

#include <string>

#include "AgentEnums.h"
#include "Api/ConnectMgr/AgentTunnelState.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "Common/TLV/IpcMessageTypes.h"
#include "NetworkStateTypes.h"

class CIpcMessage;
class CNotifyAgentPreTunnelTlv;
class ConnectPromptInfo;
class MsgWithArg;
class VPNStats;
enum ConnectPromptType : int;

// The agent model as the agent link reports to it: the endpoint (ApiIpc), its
// message reader, its connector and the agent's requests tell it what the agent
// said and did (states, network states, notices, connection kind, requests,
// answers to its own pre-tunnel requests) and read the little of its state they
// decide by. AgentIfc implements it; the link's parts hold this interface, never
// the model itself. Called on the IPC thread, apart from what the requests'
// answers do on the answering thread.
class IAgentLinkCB
{
public:
    virtual ~IAgentLinkCB() = default;

    // The link's first connection attempt is over, whatever its outcome.
    [[nodiscard]] virtual long activateAttachEvent() = 0;
    virtual void setConnectedToAgent(bool connected) = 0;
    virtual void setFullAgentConnection(bool full) = 0;
    virtual bool isFullAgentConnection() = 0;
    virtual void setMgmtAgentConnection(bool management) = 0;
    virtual bool isMgmtAgentConnection() = 0;

    // The agent's tunnel state; initial marks the first after a connect.
    virtual void setState(STATE state, VPNCON_SUBSTATE subState, bool initial) = 0;
    // The tunnel's state and sub-state as the model keeps them, as one reading.
    virtual AgentTunnelState getCurrentStates() = 0;
    virtual void SetConnectionFailure(CONNECT_FAILURE_REASON reason) = 0;
    // The statistics record changed.
    virtual void deliverStats(VPNStats& stats) = 0;

    // Notices, exit notices and the window hints that go with them.
    virtual void sendNotice(const std::string& text, MessageType type, bool flag) = 0;
    virtual void sendNotice(MsgWithArg& message, MessageType type, bool flag) = 0;
    virtual void exitNotice(const std::string& text, int exitCode) = 0;
    virtual void sendFailureNotice(const std::string& text, WMHintReason reason) = 0;
    virtual void sendDuplicateNotice() = 0;
    virtual void sendOtherAppRegNotice(const std::string& applicationName, bool fullCapable) = 0;
    virtual bool suppressConnectionErrorPopups() = 0;
    virtual bool suppressTerminateErrorPopup(int reason) = 0;

    // The agent's requests.
    virtual void setTerminateRequestPending(bool pending) = 0;
    virtual bool isTerminateRequestPending() = 0;
    virtual bool isAgentRequestPending() const = 0;
    // Hands a proxy prompt to the application; false while the service is not ready.
    virtual bool sendProxyPrompts(ConnectPromptInfo& prompt) = 0;
    virtual void requestConnect() = 0;

    // The answers to the model's own pre-tunnel requests.
    virtual void activateAgentConnectNotifyResponseEvent(CNotifyAgentPreTunnelTlv& answer) = 0;
    virtual void onSSOTokenDecoded(std::string token) = 0;

    // What the model passes on to the engine.
    virtual bool isOperatingMode(OperatingMode mode) = 0;
    virtual void setOperatingMode(OperatingMode mode) = 0;
    virtual void unsetOperatingMode(OperatingMode mode) = 0;
    virtual NETENV_STATE getCurrentNetEnvState() = 0;
    virtual NETCTRL_STATE getCurrentNetCtrlState() = 0;
    virtual NETWORK_TYPE getCurrentNetType() = 0;
    virtual void setNetworkStates(NETENV_STATE netEnv, NETCTRL_STATE netCtrl, NETWORK_TYPE netType, bool flag,
                                  bool refreshState) = 0;
    virtual bool isKLBrowserForCPRemediation() = 0;
    virtual bool CanRemediateCaptivePortal() = 0;
    virtual bool isStandaloneConnection() = 0;
    virtual bool isLastConnectType(ConnectPromptType type) = 0;
    virtual void signalDisconnectedToEventNtfctnThread() = 0;
    virtual void setActiveHost(const std::string& host, ConnectProtocolType protocol, bool friendlyName) = 0;
    virtual void startAHS(unsigned reason) = 0;
    virtual void setExternalSSOLogoutUrl(const std::string& url) = 0;
    [[nodiscard]] virtual long forwardIPCMessage(CIpcMessage* message) = 0;
};
