#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "AgentEnums.h"
#include "Api/ConnectMgr/AgentNotifyConnectResponse.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/TLV/IpcMessageTypes.h"
#include "NetworkStateTypes.h"

class ApiIpc;
class ApiThread;
class CCEvent;
class CIpcMessage;
class CNotifyAgentPreTunnelTlv;
class ConnectPromptInfo;
struct StartParams;
class IEngineReports;
class MsgWithArg;
class ProxyIfc;
enum ConnectPromptType : int;

// The API engine's model of the agent daemon: owns the IPC endpoint and its
// thread, performs attach and detach, keeps the agent's tunnel state as last
// reported with the connection-kind and request flags, and forwards everything
// the agent link reports (states, notices, exit notices, hints) to the engine.
class AgentIfc
{
public:
    // Application names sent to the agent at registration.
    static const std::string ms_GUI;
    static const std::string ms_CLI;
    static const std::string ms_MGMT;
    // Held process-wide while start parameters are handed to the endpoint.
    static CManualLock sm_SendAgentConnectLock;
    // The longest wait for the agent's answer to a connect-host notice.
    static constexpr unsigned kConnectNotifyWaitMs = 60000;
    // The longest wait for the agent's decoding of a single-sign-on token.
    static constexpr unsigned kSsoDecodeWaitMs = 3000;

    using AGENT_NOTIFY_CONNECT_RESPONSE = AgentNotifyConnectResponse;

    // engine is the engine as the agent model reports to it (its gate).
    explicit AgentIfc(IEngineReports& engine);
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
    // The IPC connection to the agent is up.
    bool isIpcConnected();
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
    // A proxy prompt of the agent is held back until the service is ready.
    bool isAgentRequestPending() const { return m_bAgentRequestPending; }
    void setAgentRequestPending(bool pending) { m_bAgentRequestPending = pending; }
    void SetConnectionFailure(CONNECT_FAILURE_REASON reason);
    CONNECT_FAILURE_REASON GetConnectionFailure(bool clear);

    // Statistics.
    void deliverStats(VPNStats& stats);
    void setDeliverStats(bool deliver) { m_bDeliverStats = deliver; }
    VPNStats getStats();
    void resetStats();
    bool exportStats(const std::string& path);
    // Asks the agent to write the global preference file; a failure is logged and
    // told to the user.
    bool saveGlobalPreferences();

    // Forwarders to the engine.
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

    // Pre-tunnel notifications (AgentIfcPreTunnel.cpp). Stamps the tunnel scope and queues.
    [[nodiscard]] long sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification);
    // The start parameters of an authenticated attempt as one STARTPARMS message
    // (the process id and the desktop added here); GLOBAL_ERROR_UNEXPECTED when it
    // could not be queued.
    [[nodiscard]] long SendStartParams(const StartParams& params);
    // Sends the connect-host notice and waits up to waitMs for the agent's answer
    // naming the same host; 0 when it came (getConnectNotifyResponse then holds it),
    // EVENT_ERROR_WAIT_TIMEOUT when it did not.
    [[nodiscard]] long notifyAgentOfConnectHost(const std::string& host, const std::string& profile,
                                                const std::string& protocol, bool determineProxy,
                                                unsigned waitMs = kConnectNotifyWaitMs);
    [[nodiscard]] long buildAgentConnectNotifyRequestTLV(const std::string& host, const std::string& profile,
                                                         const std::string& protocol, bool determineProxy);
    // Reads an answer into response (reset first); the host, proxy flags and continue
    // flag are required, and then the primary address, or else the stop reason.
    [[nodiscard]] static long processAgentConnectNotifyResponseTLV(const CNotifyAgentPreTunnelTlv& answer,
                                                                   AGENT_NOTIFY_CONNECT_RESPONSE& response);
    // The IPC thread's hand-over of an answer: kept and the waiter woken when it
    // matches the pending request; dropped when nothing waits or it names another host.
    void activateAgentConnectNotifyResponseEvent(CNotifyAgentPreTunnelTlv& answer);
    [[nodiscard]] long isNotifyAgentResponseMatchingRequest(const std::string& host, bool& matches);
    void setAgentConnectNotifyResponsePending(bool pending);
    AGENT_NOTIFY_CONNECT_RESPONSE getConnectNotifyResponse();
    // Detach: a connect-host wait under way ends at once, and none starts after it.
    void abortConnectNotifyWait();
    // Has the agent decode a single-sign-on token: sends the encoded token and waits
    // up to kSsoDecodeWaitMs for the answer. 0 with the token in decoded;
    // EVENT_ERROR_WAIT_TIMEOUT when no answer came; GLOBAL_ERROR_UNEXPECTED for an
    // empty answer or a wait ended by detach. Neither token is logged.
    [[nodiscard]] long decodeSSOToken(const std::string& encoded, std::string& decoded);
    // The IPC thread's hand-over of the agent's decoded token: kept and the waiter
    // woken while a decode waits; wiped and dropped otherwise.
    void onSSOTokenDecoded(std::string token);

    // The agent's requests answered by the API (AgentIfcRequests.cpp).
    // Replaces the held proxy settings by a copy of proxy.
    void setProxy(const ProxyIfc& proxy);
    // A copy of the held proxy settings, or null when none are held.
    std::unique_ptr<ProxyIfc> getProxy();
    // Hands a proxy prompt of the agent to the application; false (and the
    // agent-request flag set) while the service is not ready.
    bool sendProxyPrompts(ConnectPromptInfo& prompt);
    // The user's answer to a proxy prompt (type 2) goes to the agent; the held
    // settings are dropped after it.
    void sendResponse(ConnectPromptInfo& prompt);
    // The service became ready: a proxy prompt held back until then is offered again.
    void offerHeldRequests();
    // Answers the agent's pending host-selection request.
    void setHostSelection(const std::string& host);
    // Whether the agent waits for the answer to a host-selection request.
    bool isHostSelectionRequestPending();
    // The agent asked for a connection: connects to the default host when it can,
    // else leaves the request pending.
    void requestConnect();

private:
    // Ends a single-sign-on decode wait under way (the agent link is gone).
    void abortSsoDecodeWait();

    IEngineReports& m_engine;
    bool m_bConnectedToAgent = false;
    bool m_bFullAgentConnection = false;
    bool m_bMgmtAgentConnection = false;
    bool m_bGraphicalClient = false;
    // Set on the application's thread, read on the IPC thread.
    std::atomic<bool> m_bDeliverStats{true};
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
    std::atomic<bool> m_bAgentRequestPending{false};
    // The connect-host exchange, under the flag lock (the event has its own lifetime).
    std::unique_ptr<CNotifyAgentPreTunnelTlv> m_pConnectNotifyRequest;
    std::unique_ptr<CCEvent> m_pConnectNotifyEvent;
    AGENT_NOTIFY_CONNECT_RESPONSE m_connectNotifyResponse;
    bool m_bConnectNotifyResponsePending = false;
    bool m_bConnectNotifyAborted = false;
    // The single-sign-on decode, under the state lock (the event is made by the first
    // decode and lives as long as the object).
    std::unique_ptr<CCEvent> m_pSsoDecodeEvent;
    SecureString<std::string> m_decodedSsoToken;
    bool m_bSsoDecodePending = false;
    bool m_bSsoDecodeAborted = false;
    // The agent's requests: proxy settings held while credentials are collected.
    std::mutex m_proxyLock;
    std::unique_ptr<ProxyIfc> m_pProxy;
};
