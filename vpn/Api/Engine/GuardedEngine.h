#pragma once

#include "Api/Engine/EngineGate.h"
#include "Api/Engine/IAgentIfcReports.h"

// The engine's gate as its parts see it: what the parts that call from threads
// the engine does not own report through (the agent model on the IPC thread,
// IAgentIfcReports; the headend selection's results on its thread, IHostReports).
// Each call takes the facade's "Internal Access" lock the way the facade's own
// forwarders do (shared, refused while an exclusive holder has it), then enters
// the engine. A refused call logs one line and gives the same refusal result as
// the facade. Once the engine closes the gate (its destructor has begun) every
// call is refused as if the engine were gone.
class GuardedEngine final : public IAgentIfcReports, private EngineGate
{
public:
    using EngineGate::EngineGate;
    GuardedEngine(const GuardedEngine&) = delete;
    GuardedEngine& operator=(const GuardedEngine&) = delete;

    using EngineGate::close;

    // IEngineService.
    bool isEventShutdown() override;
    bool isVPNServiceReady() override;
    bool isUsingEventModel() override;
    void setStandaloneConnection(bool standalone) override;
    bool isStandaloneConnection() override;
    bool isOperatingMode(OperatingMode mode) override;
    void setOperatingMode(OperatingMode mode) override;
    void unsetOperatingMode(OperatingMode mode) override;
    VPN_TUNNEL_SCOPE getVpnTunnelScope() override;

    // INoticeReports.
    void notice(CUserNoticeData& notice) override;
    void ExitNotice(const std::string& text, int exitCode) override;
    void setWMHint(WMHint hint, WMHintReason reason) override;
    bool suppressConnectionErrorPopups() override;

    // IStateReports.
    void setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                  bool onlyUpdateUI, bool initialState) override;
    VPNState getCurrentVPNState() override;
    VPNSubState getCurrentVPNSubState() override;
    AgentTunnelState getCurrentStates() override;
    void setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType, bool flag1,
                          bool flag2) override;
    void refreshOperatingModeForCurrentNetStates() override;
    NETENV_STATE getCurrentNetEnvState() override;
    NETCTRL_STATE getCurrentNetCtrlState() override;
    NETWORK_TYPE getCurrentNetType() override;
    std::string getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                     NETCTRL_STATE netCtrlState) override;
    std::string getCaptivePortalDetectedMsg() override;
    bool isKLBrowserForCPRemediation() override;
    bool CanRemediateCaptivePortal() override;
    bool policyAllowsCaptivePortalRemediation() override;

    // IPromptReports.
    void setUserPrompt(ConnectPromptInfo& prompt) override;
    void sendSSoLogoutPrompt(ConnectPromptInfo& prompt) override;
    ConnectPromptInfo getConnectPromptInfo() override;
    void resetConnectPromptPasswordData() override;
    void insertStateToConnectPrompt(ConnectPromptInfo& prompt) override;
    void setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text) override;
    void setBanner(const std::string& banner) override;
    void setPreConnectReminder(const std::string& reminder) override;
    void setCertBlocked(const std::string& text) override;
    void setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed) override;
    bool getUserResponse() override;
    bool isUserResponseSet() override;
    bool getCertImportResponse() override;
    void linuxCertImportWarnUser() override;
    void linuxCertImportWarnUserResponse(bool accepted) override;

    // IConnectionReports.
    bool connect(std::string host, unsigned int initiator) override;
    void disconnect(VPNDisconnectReason reason) override;
    bool isConnectRequestActive() override;
    std::string getConnectHost() override;
    void deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool flag) override;
    // A refused call releases the certificate.
    void setEnrollClientCert(CertObj* cert) override;
    void setLastVpnError(VPNError error) override;
    void resetLastDisconnectTime(long time) override;
    [[nodiscard]] long getLastDisconnectTime() override;

    // IHostReports.
    std::string getDefaultHostName() override;
    std::string getMgmtTunnelHostname() override;
    void setDefaultHost(std::string& host) override;
    void startAHS(unsigned int requestType, const ProxyIfc& proxy) override;
    void AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                         const std::string& text) override;
    std::vector<std::string> getAHSHostList() override;
    bool IsAHSCachingRestricted() override;
    bool isAHSHasRun() override;

    // IAgentReports.
    bool handleIpcMessage(CIpcMessage* message) override;
    void signalDisconnectedToEventNtfctnThread() override;
    void setStats(VPNStats& stats) override;
    void activateConnectMgrTunnelInitiationCompletionEvent() override;
    [[nodiscard]] std::unique_ptr<RequestEndReport> agentReportComing() override;
    void setExternalSSOLogoutUrlFromAgent(const std::string& url) override;
    bool isLastConnectType(ConnectPromptType type) override;

private:
    using EngineGate::forward;
    template <class Call> void forward(const char* function, Call&& call);
};
