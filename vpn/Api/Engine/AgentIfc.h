#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/ConnectMgr/AgentDisconnect.h"
#include "Api/ConnectMgr/AgentNotifyConnectResponse.h"
#include "Api/Engine/AgentTunnelStates.h"
#include "Api/Engine/ConnectHostExchange.h"
#include "Api/Engine/IAgentIfcReports.h"
#include "Api/Engine/IAgentLinkCB.h"
#include "Api/Engine/PreTunnelNotifier.h"
#include "Api/Engine/SsoTokenDecoder.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/TLV/IpcMessageTypes.h"
#include "NetworkStateTypes.h"

class ApiIpc;
class CCEvent;
class CIpcMessage;
class CNotifyAgentPreTunnelTlv;
class ConnectPromptInfo;
class MsgWithArg;
class ProxyIfc;
struct StartParams;
enum ConnectPromptType : int;

// The API engine's model of the agent daemon: owns the IPC endpoint (which owns
// its thread), performs attach and detach, keeps the agent's tunnel state as last
// reported with the connection-kind and request flags, and forwards everything
// the agent link reports (states, notices, exit notices, hints) to the engine.
// The link's parts report to it through IAgentLinkCB; its pre-tunnel requests are
// its collaborators' (the connect-host exchange, the single-sign-on decode, the
// start parameters).
class AgentIfc : private IAgentLinkCB
{
public:
    // Application names sent to the agent at registration.
    static const std::string ms_GUI;
    static const std::string ms_CLI;
    static const std::string ms_MGMT;
    // Held process-wide while start parameters are handed to the endpoint.
    static CManualLock sm_SendAgentConnectLock;
    // The longest wait for the agent's answer to a connect-host notice.
    static constexpr unsigned kConnectNotifyWaitMs = ConnectHostExchange::kConnectNotifyWaitMs;

    using AGENT_NOTIFY_CONNECT_RESPONSE = AgentNotifyConnectResponse;

    // The engine as the agent model reports to it and asks it: its gate.
    explicit AgentIfc(IAgentIfcReports& reports);
    ~AgentIfc() override;
    AgentIfc(const AgentIfc&) = delete;
    AgentIfc& operator=(const AgentIfc&) = delete;

    // Starts the IPC thread and blocks until its first connection attempt is over;
    // true when the agent link came up. While the thread of an earlier attach runs,
    // starts none and tells whether that link is up.
    bool AgentAttach(bool full, bool management);
    // Ends the IPC thread and waits for it.
    void AgentDetach();
    [[nodiscard]] long createAttachEvent();
    [[nodiscard]] long activateAttachEvent() override;
    void deleteAttachEvent();

    void setConnectedToAgent(bool connected) override;
    bool isConnectedToAgent();
    bool IsIpcThreadRunning();
    // The IPC connection to the agent is up.
    bool isIpcConnected();
    void setFullAgentConnection(bool full) override;
    bool isFullAgentConnection() override;
    void setMgmtAgentConnection(bool management) override;
    bool isMgmtAgentConnection() override;

    // States as the agent reports them. A report hands the engine the state it
    // replaced as the previous one, both taken as one.
    using TunnelState = AgentTunnelStates::TunnelState;
    void setState(STATE state, VPNCON_SUBSTATE subState, bool initial) override;
    // The tunnel's state with its sub-state and the sub-state before it, as one
    // reading: a reader that needs more than the state takes this.
    TunnelState getCurrentStates() override;
    STATE getCurrentState();
    void setMgmtTunState(STATE state, VPNCON_SUBSTATE subState);
    STATE getCurrentMgmtTunState();
    VPNCON_SUBSTATE getCurrentMgmtTunSubState();
    static VPNState convertToVPNState(STATE state);
    static VPNSubState convertToVPNSubState(VPNCON_SUBSTATE subState);
    static std::string getStateText(STATE state, VPNCON_SUBSTATE subState, NETENV_STATE netEnvState);
    std::string getStateText();
    bool isTunnelActive();

    // Notices and hints.
    void sendNotice(const std::string& text, MessageType type, bool flag) override;
    void sendNotice(MsgWithArg& message, MessageType type, bool flag) override;
    void exitNotice(const std::string& text, int exitCode) override { m_reports.ExitNotice(text, exitCode); }
    void sendFailureNotice(const std::string& text, WMHintReason reason) override;
    void sendDuplicateNotice() override;
    void sendOtherAppRegNotice(const std::string& applicationName, bool fullCapable) override;
    bool suppressConnectionErrorPopups() override { return m_reports.suppressConnectionErrorPopups(); }
    bool suppressTerminateErrorPopup(int reason) override;

    // Flags and requests.
    void setConnectRequestPending(bool pending);
    bool isConnectRequestPending();
    void setTerminateRequestPending(bool pending) override;
    bool isTerminateRequestPending() override;
    // The disconnect command when the agent reported a tunnel that is up or coming
    // up (one reading of its state); what it did.
    AgentDisconnect disconnect();
    // The disconnect command, whatever state the agent reported last (a tunnel it
    // was handed may not be reported yet): Sent, or Failed when it could not be
    // queued.
    AgentDisconnect sendDisconnectCommand();
    // A proxy prompt of the agent is held back until the service is ready.
    bool isAgentRequestPending() const override { return m_bAgentRequestPending; }
    void SetConnectionFailure(CONNECT_FAILURE_REASON reason) override;
    CONNECT_FAILURE_REASON GetConnectionFailure(bool clear);

    // Statistics.
    void deliverStats(VPNStats& stats) override;
    void setDeliverStats(bool deliver) { m_bDeliverStats = deliver; }
    VPNStats getStats();
    void resetStats();
    bool exportStats(const std::string& path);
    // Asks the agent to write the global preference file; a failure is logged and
    // told to the user as an error notice of its own (no window hint).
    bool saveGlobalPreferences();

    // Forwarders to the engine.
    NETENV_STATE getCurrentNetEnvState() override { return m_reports.getCurrentNetEnvState(); }
    NETCTRL_STATE getCurrentNetCtrlState() override { return m_reports.getCurrentNetCtrlState(); }
    NETWORK_TYPE getCurrentNetType() override { return m_reports.getCurrentNetType(); }
    void setNetworkStates(NETENV_STATE netEnv, NETCTRL_STATE netCtrl, NETWORK_TYPE netType, bool flag,
                          bool refreshState) override
    {
        m_reports.setNetworkStates(netEnv, netCtrl, netType, flag, refreshState);
    }
    bool isKLBrowserForCPRemediation() override { return m_reports.isKLBrowserForCPRemediation(); }
    bool CanRemediateCaptivePortal() override { return m_reports.CanRemediateCaptivePortal(); }
    bool isStandaloneConnection() override { return m_reports.isStandaloneConnection(); }
    bool isLastConnectType(ConnectPromptType type) override { return m_reports.isLastConnectType(type); }
    bool isOperatingMode(OperatingMode mode) override { return m_reports.isOperatingMode(mode); }
    void setOperatingMode(OperatingMode mode) override { m_reports.setOperatingMode(mode); }
    void unsetOperatingMode(OperatingMode mode) override { m_reports.unsetOperatingMode(mode); }
    void signalDisconnectedToEventNtfctnThread() override { m_reports.signalDisconnectedToEventNtfctnThread(); }
    void setActiveHost(const std::string& host, ConnectProtocolType protocol, bool friendlyName) override
    {
        m_reports.deliverActiveHost(host, protocol, friendlyName);
    }
    // Starts a selection with an empty basic proxy record.
    void startAHS(unsigned reason) override;
    [[nodiscard]] long forwardIPCMessage(CIpcMessage* message) override;
    void setExternalSSOLogoutUrl(const std::string& url) override;
    [[nodiscard]] long SendIpcMessageToAgent(const CIpcMessage& message);

    // Pre-tunnel notifications. Stamps the tunnel scope and queues.
    [[nodiscard]] long sendPreTunnelNotification(CNotifyAgentPreTunnelTlv& notification)
    {
        return m_notifier.sendPreTunnelNotification(notification);
    }
    // The start parameters of an authenticated attempt as one STARTPARMS message
    // (the process id and the desktop added here); GLOBAL_ERROR_UNEXPECTED when it
    // could not be queued.
    [[nodiscard]] long SendStartParams(const StartParams& params);
    // The connect-host exchange (ConnectHostExchange).
    [[nodiscard]] long notifyAgentOfConnectHost(const std::string& host, const std::string& profile,
                                                const std::string& protocol, bool determineProxy,
                                                const std::shared_ptr<const CAbortToken>& abort,
                                                unsigned waitMs = kConnectNotifyWaitMs)
    {
        return m_connectHost.notifyAgentOfConnectHost(host, profile, protocol, determineProxy, abort, waitMs);
    }
    [[nodiscard]] long buildAgentConnectNotifyRequestTLV(const std::string& host, const std::string& profile,
                                                         const std::string& protocol, bool determineProxy)
    {
        return m_connectHost.buildAgentConnectNotifyRequestTLV(host, profile, protocol, determineProxy);
    }
    [[nodiscard]] static long processAgentConnectNotifyResponseTLV(const CNotifyAgentPreTunnelTlv& answer,
                                                                   AGENT_NOTIFY_CONNECT_RESPONSE& response)
    {
        return ConnectHostExchange::processAgentConnectNotifyResponseTLV(answer, response);
    }
    void activateAgentConnectNotifyResponseEvent(CNotifyAgentPreTunnelTlv& answer) override
    {
        m_connectHost.activateAgentConnectNotifyResponseEvent(answer);
    }
    [[nodiscard]] long isNotifyAgentResponseMatchingRequest(const std::string& host, bool& matches)
    {
        return m_connectHost.isNotifyAgentResponseMatchingRequest(host, matches);
    }
    void setAgentConnectNotifyResponsePending(bool pending)
    {
        m_connectHost.setAgentConnectNotifyResponsePending(pending);
    }
    AGENT_NOTIFY_CONNECT_RESPONSE getConnectNotifyResponse() { return m_connectHost.getConnectNotifyResponse(); }
    // Detach: a connect-host wait under way ends at once, and none starts after it.
    void abortConnectNotifyWait() { m_connectHost.abortConnectNotifyWait(); }
    // The single-sign-on decode (SsoTokenDecoder).
    [[nodiscard]] long decodeSSOToken(const std::string& encoded, std::string& decoded)
    {
        return m_ssoDecoder.decodeSSOToken(encoded, decoded);
    }
    void onSSOTokenDecoded(std::string token) override { m_ssoDecoder.onSSOTokenDecoded(std::move(token)); }
    // The agent of this platform has no connection interface to ask: nothing is
    // sent, and the answer is always -1.
    [[nodiscard]] long sendAgentConnectIfcRequest(AgentConnectRequestType type);

    // The agent's requests answered by the API.
    // Replaces the held proxy settings by a copy of proxy.
    void setProxy(const ProxyIfc& proxy);
    // Hands a proxy prompt of the agent to the application; false (and the
    // agent-request flag set) while the service is not ready.
    bool sendProxyPrompts(ConnectPromptInfo& prompt) override;
    // The user's answer to a proxy prompt (type 2) goes to the agent; the held
    // settings are dropped after it.
    void sendResponse(ConnectPromptInfo& prompt);
    // The service became ready: a proxy prompt held back until then is offered again.
    void offerHeldRequests();
    // Answers the agent's pending host-selection request; an empty host sends nothing.
    void setHostSelection(const std::string& host);
    // Whether the agent waits for the answer to a host-selection request.
    bool isHostSelectionRequestPending();
    // The agent asked for a connection: connects to the default host when it can,
    // else leaves the request pending.
    void requestConnect() override;

private:
    void setAgentRequestPending(bool pending) { m_bAgentRequestPending = pending; }

    IAgentIfcReports& m_reports;
    // The connection flags: each stands alone, written and read on any thread.
    std::atomic<bool> m_bConnectedToAgent{false};
    std::atomic<bool> m_bFullAgentConnection{false};
    std::atomic<bool> m_bMgmtAgentConnection{false};
    bool m_bGraphicalClient = false;
    // Set on the application's thread, read on the IPC thread.
    std::atomic<bool> m_bDeliverStats{true};
    std::atomic<bool> m_bConnectRequestPending{false};
    std::atomic<bool> m_bTerminateRequestPending{false};
    // Guards m_pAttachEvent: the application's thread makes and drops it while the
    // IPC thread may set it.
    CManualLock m_attachEventLock{500};
    std::unique_ptr<CCEvent> m_pAttachEvent;
    // The tunnels' states as the agent last reported them, each set and read as one.
    AgentTunnelStates m_states;
    // Written on the IPC thread, taken (and cleared) when the engine reports the state.
    std::atomic<CONNECT_FAILURE_REASON> m_connectionFailure{CONNECT_FAILURE_REASON_NONE};
    std::atomic<bool> m_bAgentRequestPending{false};
    // The endpoint, then the collaborators that send through it.
    std::unique_ptr<ApiIpc> m_pApiIpc;
    PreTunnelNotifier m_notifier;
    ConnectHostExchange m_connectHost;
    SsoTokenDecoder m_ssoDecoder;
};
