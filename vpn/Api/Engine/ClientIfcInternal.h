#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Api/Config/HostEntry.h"
#include "Api/Config/IPreferenceUpdateCB.h"
#include "Api/Engine/ActiveHost.h"
#include "Api/Engine/AgentMessageRouter.h"
#include "Api/Engine/ApplicationPreferences.h"
#include "Api/Engine/ConnectRequests.h"
#include "Api/Engine/EngineNotices.h"
#include "Api/Engine/EnginePreferences.h"
#include "Api/Engine/EngineSingletons.h"
#include "Api/Engine/EngineStates.h"
#include "Api/Engine/EngineStatistics.h"
#include "Api/Engine/GuardedEngine.h"
#include "Api/Engine/HeadendSelectionClient.h"
#include "Api/Engine/HeadendSelector.h"
#include "Api/Engine/HostsService.h"
#include "Api/Engine/IActiveHostReports.h"
#include "Api/Engine/IApplicationPreferencesReports.h"
#include "Api/Engine/IClientEngine.h"
#include "Api/Engine/IConnectRequestsReports.h"
#include "Api/Engine/IEnginePreferencesReports.h"
#include "Api/Engine/IEngineStatesReports.h"
#include "Api/Engine/IHeadendSelectorReports.h"
#include "Api/Engine/ISCEPIfcReports.h"
#include "Api/Engine/IStateMessagesReports.h"
#include "Api/Engine/IStatePromptsReports.h"
#include "Api/Engine/IUserPromptsReports.h"
#include "Api/Engine/NetworkStates.h"
#include "Api/Engine/StateMessages.h"
#include "Api/Engine/StatePrompts.h"
#include "Api/Engine/UserPrompts.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "Api/Model/StateTexts.h"
#include "ClientType.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "NetworkStateTypes.h"

class AgentIfc;
class ApiThread;
class CAppLog;
class ConnectMgrAgentLink;
class ConnectMgrHost;
class ConnectPromptInfo;
class CSharedAccessLock;
class EventMgr;
class IConnectMgr;
class IEngineHost;
class SCEPIfc;

// The API engine behind the internal facade ClientIfcBase. It owns the event
// manager, the agent model, the connection manager and the certificate-enrollment
// interface, starts up and tears down, attaches to the agent, keeps the operating
// modes, and is the entry point of every operation the facade forwards under its
// "Internal Access" lock: the work is its collaborators' (notices, states and state
// prompts, connection requests, prompts and answers, headend selection, the active
// host, preferences, hosts, texts, agent messages and statistics), each reached by
// a one-line delegation. It reports to the application through its host; its parts
// on other threads reach it back through its gate (GuardedEngine) under the same
// lock; the others report to it through the interface of what each reports. The
// preference manager calls it back after every load of the preferences.
class ClientIfcInternal : public IClientEngine,
                          public IEnginePreferencesReports,
                          public IStateMessagesReports,
                          public IUserPromptsReports,
                          public IHeadendSelectorReports,
                          public IConnectRequestsReports,
                          public IActiveHostReports,
                          public IApplicationPreferencesReports,
                          public IStatePromptsReports,
                          public IEngineStatesReports,
                          public ISCEPIfcReports,
                          private IPreferenceUpdateCB
{
public:
    // Keeps the host and the facade's lock; does not talk to the agent.
    ClientIfcInternal(IEngineHost& host, std::shared_ptr<CSharedAccessLock> accessLock);
    // Shuts the event manager down, detaches and stops the engine's threads.
    ~ClientIfcInternal() override;
    ClientIfcInternal(const ClientIfcInternal&) = delete;
    ClientIfcInternal& operator=(const ClientIfcInternal&) = delete;

    // One-time start-up; failures are logged, not returned.
    void Init() override;

    // The event manager created by Init, or null before that or when it failed.
    EventMgr* getEventMgr() const override { return m_pEventMgr.get(); }

    // How long attach waits for the connection manager's thread to report its start
    // (ConnectMgr::kThreadStartWaitMs unless set), for every engine of the process.
    // For tests only: one that keeps the thread from starting sets a short wait.
    static void setConnectThreadStartWaitMs(unsigned waitMs);

    // Lifecycle and service.
    bool attach(ClientType clientType, bool fullCapabilities, bool suppressAutoConnect, bool skipEventProbe) override;
    void detach() override;
    bool hasFullCapabilities() override { return m_connectRequests.hasFullCapabilities(); }
    void setStandaloneConnection(bool standalone) override;
    bool isStandaloneConnection() override;
    bool isEventShutdown() override;
    bool isVPNServiceReady() override;
    bool isUsingEventModel() override { return m_bUsingEventModel; }
    bool isAvailable() override;
    void EventAvailable() override;
    void ProcessEvents() override;
    bool handleIpcMessage(CIpcMessage* message) override { return m_agentMessages.handleIpcMessage(message); }
    void signalDisconnectedToEventNtfctnThread() override { m_agentMessages.signalDisconnectedToEventNtfctnThread(); }
    bool requestImportLocalization(std::string name, const std::vector<unsigned char>& data) override;

    // Connection, answers and notices.
    bool connect(std::string host) override { return connect(std::move(host), ConnectInitiator_User); }
    bool connect(std::string host, unsigned int initiator) override
    {
        return m_connectRequests.connect(std::move(host), initiator);
    }
    void disconnect(VPNDisconnectReason reason) override { m_connectRequests.disconnect(reason); }
    void cancel() override { m_connectRequests.cancel(); }
    bool setNewTunnelGroup(const std::string& group) override { return m_connectRequests.setNewTunnelGroup(group); }
    void UserSubmit() override;
    void setUserPrompt(ConnectPromptInfo& prompt) override { m_prompts.setUserPrompt(prompt); }
    void sendSSoLogoutPrompt(ConnectPromptInfo& prompt) override { m_prompts.sendSSoLogoutPrompt(prompt); }
    ConnectPromptInfo getConnectPromptInfo() override;
    void resetConnectPromptPasswordData() override { m_prompts.resetConnectPromptPasswordData(); }
    void insertStateToConnectPrompt(ConnectPromptInfo& prompt) override
    {
        m_stateMessages.insertStateToConnectPrompt(prompt);
    }
    void setBanner(const std::string& banner) override { m_prompts.setBanner(banner); }
    void setPreConnectReminder(const std::string& reminder) override { m_prompts.setPreConnectReminder(reminder); }
    void setBannerResponse(bool accepted) override { m_prompts.setBannerResponse(accepted); }
    void setPreConnectReminderResponse() override { m_prompts.setPreConnectReminderResponse(); }
    void setCertBlocked(const std::string& text) override { m_prompts.setCertBlocked(text); }
    void setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed) override
    {
        m_prompts.setCertWarning(server, reasons, importAllowed);
    }
    void setCertBlockedResponse(bool accepted) override { m_prompts.setCertBlockedResponse(accepted); }
    void setCertWarningResponse(bool accepted, bool import) override
    {
        m_prompts.setCertWarningResponse(accepted, import);
    }
    bool getUserResponse() override { return m_prompts.getUserResponse(); }
    bool isUserResponseSet() override { return m_prompts.isUserResponseSet(); }
    bool getCertImportResponse() override { return m_prompts.getCertImportResponse(); }
    void linuxCertImportWarnUser() override { m_prompts.linuxCertImportWarnUser(); }
    void linuxCertImportWarnUserResponse(bool accepted) override
    {
        m_prompts.linuxCertImportWarnUserResponse(accepted);
    }
    void notice(CUserNoticeData& notice) override { m_notices.notice(notice); }
    void ExitNotice(const std::string& text, int exitCode) override { m_notices.ExitNotice(text, exitCode); }
    [[noreturn]] void ExitNoticeCB(const std::string& /*text*/, int exitCode) override
    {
        EngineNotices::ExitNoticeCB(exitCode);
    }
    void setWMHint(WMHint hint, WMHintReason reason) override { m_notices.setWMHint(hint, reason); }
    void processMinimize() override { m_statePrompts.processMinimize(); }
    void deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool flag) override
    {
        m_activeHost.deliverActiveHost(host, protocol, flag);
    }
    void resetQuarantinedReconnect() override;
    bool isConnectRequestActive() override;
    bool isConnectRequestCleanup() override;
    bool isLastConnectType(ConnectPromptType type) override;
    std::string getConnectHost() override;
    void activateConnectMgrTunnelInitiationCompletionEvent() override;
    [[nodiscard]] std::unique_ptr<RequestEndReport> agentReportComing() override;
    void setExternalSSOLogoutUrlFromAgent(const std::string& url) override;
    bool IsNimbrelTokenVerified() const override;
    void setEnrollClientCert(CertObj* cert) override;
    void setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text) override
    {
        m_prompts.setProxyAuthPrompts(proxy, text);
    }
    void setLastVpnError(VPNError error) override { m_prompts.setLastVpnError(error); }
    VPNError getLastVpnError() override { return m_prompts.getLastVpnError(); }
    void resetLastDisconnectTime(long time) override { m_states.resetLastDisconnectTime(time); }
    [[nodiscard]] long getLastDisconnectTime() override { return m_states.getLastDisconnectTime(); }
    bool suppressConnectionErrorPopups() override { return m_connectRequests.suppressConnectionErrorPopups(); }

    // State and network state.
    bool isConnected(bool quiet) override;
    void setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                  bool onlyUpdateUI, bool initialState) override
    {
        m_states.setState(state, previousState, subState, updateStateMessage, onlyUpdateUI, initialState);
    }
    void getState() override;
    VPNState getCurrentVPNState() override { return m_states.getCurrentVPNState(); }
    VPNSubState getCurrentVPNSubState() override { return m_states.getCurrentVPNSubState(); }
    AgentTunnelState getCurrentStates() override { return m_states.getCurrentStates(); }
    VPNSubState getPreviousVPNSubState() override { return m_states.getPreviousVPNSubState(); }
    STATE getCurrentState() override { return m_states.getCurrentState(); }
    std::string getStateText() override { return m_stateMessages.getStateText(); }
    static std::string getStateText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                    const std::string& detail)
    {
        return StateTexts::getStateText(state, subState, netEnvState, detail);
    }
    static std::string getNetEnvText(NETENV_STATE netEnvState, bool shortForm)
    {
        return StateTexts::getNetEnvText(netEnvState, shortForm);
    }
    static std::string getNetCtrlText(NETCTRL_STATE netCtrlState) { return StateTexts::getNetCtrlText(netCtrlState); }
    static std::string getNetTypeText(NETWORK_TYPE netType) { return StateTexts::getNetTypeText(netType); }
    static std::string getQuarantinedStatusText() { return StateTexts::getQuarantinedStatusText(); }
    static std::string getNetworkStatusSimpleText(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState)
    {
        return StateTexts::getNetworkStatusSimpleText(netEnvState, netCtrlState);
    }
    static std::string getNoticeTypeText(MessageType type) { return StateTexts::getNoticeTypeText(type); }
    std::string getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                     NETCTRL_STATE netCtrlState) override
    {
        return m_stateMessages.getNetworkStatusText(state, subState, netEnvState, netCtrlState);
    }
    std::string getCaptivePortalDetectedMsg() override { return m_stateMessages.getCaptivePortalDetectedMsg(); }
    void setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType, bool flag1,
                          bool flag2) override
    {
        m_states.setNetworkStates(netEnvState, netCtrlState, netType, flag1, flag2);
    }
    void refreshOperatingModeForCurrentNetStates() override { m_states.refreshOperatingModeForCurrentNetStates(); }
    NETENV_STATE getCurrentNetEnvState() override { return m_networkStates.read().netEnv; }
    NETENV_STATE getPreviousNetEnvState() override { return m_networkStates.read().previousNetEnv; }
    NETCTRL_STATE getCurrentNetCtrlState() override { return m_networkStates.read().netCtrl; }
    NETWORK_TYPE getCurrentNetType() override { return m_networkStates.read().netType; }
    bool isKLBrowserForCPRemediation() override { return m_states.isKLBrowserForCPRemediation(); }
    bool CanRemediateCaptivePortal() override { return m_states.CanRemediateCaptivePortal(); }
    bool policyAllowsCaptivePortalRemediation() override { return m_states.policyAllowsCaptivePortalRemediation(); }
    bool isOperatingMode(OperatingMode mode) override;
    void setOperatingMode(OperatingMode mode) override;
    void unsetOperatingMode(OperatingMode mode) override;
    VPN_TUNNEL_SCOPE getVpnTunnelScope() override;

    // Hosts, statistics, preferences and headend selection.
    std::string getDefaultHostName() override;
    std::string getMgmtTunnelHostname() override { return m_hosts.getMgmtTunnelHostname(); }
    std::list<std::string> getHostNames() override { return m_hosts.getHostNames(); }
    std::list<HostEntry> getHostEntries() override { return m_hosts.getHostEntries(); }
    void setDefaultHost(std::string& host) override;
    void startStats() override { m_statistics.startStats(); }
    void stopStats() override { m_statistics.stopStats(); }
    void resetStats() override { m_statistics.resetStats(); }
    void getStats() override { m_statistics.getStats(); }
    void setStats(VPNStats& stats) override { m_statistics.setStats(stats); }
    void exportStats(const std::string& path) override { m_statistics.exportStats(path); }
    PreferenceInfo& getPreferences() override { return m_applicationPreferences.getPreferences(); }
    bool savePreferences() override { return m_applicationPreferences.savePreferences(); }
    bool syncProfileChange(const std::string& profile) override
    {
        return m_applicationPreferences.syncProfileChange(profile);
    }
    void startAHS(unsigned int requestType, const ProxyIfc& proxy) override
    {
        m_headendSelection.startAHS(requestType, proxy);
    }
    void AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                         const std::string& text) override
    {
        m_headendSelection.AHSSelectedHost(requestType, hosts, status, text);
    }
    std::vector<std::string> getAHSHostList() override { return m_headendSelection.getAHSHostList(); }
    int getAHSState() override { return m_headendSelection.getAHSState(); }
    bool IsAHSCachingRestricted() override { return m_headendSelection.IsAHSCachingRestricted(); }
    bool isAHSHasRun() override { return m_headendSelection.isAHSHasRun(); }

private:
    void OnLoadPreferencesComplete() override { m_preferences.OnLoadPreferencesComplete(); }
    bool IsPreferenceOverridable(PreferenceId /*id*/) override { return false; }
    void OverridePreferenceValue(PreferenceId /*id*/, std::string& /*value*/, bool& overridden) override
    {
        overridden = false;
    }

    // Attach's checks of the engine's start-up and of the application's use of the
    // API; false when attach is refused.
    bool mayAttach(ClientType clientType, bool skipEventProbe);
    // Attach's work once the agent link is up: FIPS, the service made ready, the
    // first state, held requests, headend selection and automatic connection.
    bool completeAttach(bool suppressAutoConnect);
    // Drops a stored default host that no profile names.
    void validateCurrentDefaultHost();
    // Connection manager's thread, started by attach in the event model (and by a
    // later attach when it did not start); false when it cannot start or does not
    // report its start in time.
    bool startConnectMgrThread();
    void stopConnectMgrThread();
    void displayAgentAttachMessage() { m_notices.displayAgentAttachMessage(); }
    AgentIfc* getAgentIfc(bool quiet);
    // The parts of UserSubmit's work that belong to the prompts.
    bool decodeSSOToken() { return m_prompts.decodeSSOToken(); }
    void submitConnectPrompt() { m_prompts.submitConnectPrompt(); }
    bool isSCEPRedirect() { return m_prompts.isSCEPRedirect(); }
    void processSCEPRedirect() { m_prompts.processSCEPRedirect(); }

    static constexpr const char* sm_notReady = "Called when API service not ready.";
    static std::atomic<unsigned> sm_connectThreadStartWaitMs;

    IEngineHost* m_pHost;
    GuardedEngine m_gate;
    // Each headend selection's result comes back through the gate.
    HeadendSelectionClient m_headendSelectionClient{m_gate};
    std::unique_ptr<CAppLog> m_pAppLog;
    EngineSingletons m_singletons;
    std::unique_ptr<EventMgr> m_pEventMgr;
    std::unique_ptr<AgentIfc> m_pAgentIfc;
    std::unique_ptr<ConnectMgrHost> m_pConnectMgrHost;
    std::unique_ptr<ConnectMgrAgentLink> m_pConnectMgrAgent;
    std::unique_ptr<IConnectMgr> m_pConnectMgr;
    std::unique_ptr<ApiThread> m_pConnectThread;
    std::unique_ptr<SCEPIfc> m_pScepIfc;
    // The prompt that carries the user's answers, under m_promptLock. m_responseLock
    // serialises connect, UserSubmit, setNewTunnelGroup and the proxy prompt
    // (UserSubmit may connect).
    std::unique_ptr<ConnectPromptInfo> m_pConnectPrompt;
    CManualLock m_promptLock{500};
    CManualLock m_responseLock{500};
    // The operating-mode bits: any thread reads and changes them, each change one
    // atomic read-modify-write of the word.
    std::atomic<std::uint32_t> m_operatingMode{0};
    std::atomic<bool> m_bStandaloneConnection{false};
    bool m_bUsingEventModel = true;
    NetworkStates m_networkStates;
    // The collaborators, in the order in which they depend on each other.
    EnginePreferences m_preferences;
    EngineNotices m_notices;
    HostsService m_hosts;
    StateMessages m_stateMessages;
    UserPrompts m_prompts;
    HeadendSelector m_headendSelection;
    ConnectRequests m_connectRequests;
    ActiveHost m_activeHost;
    ApplicationPreferences m_applicationPreferences;
    StatePrompts m_statePrompts;
    EngineStates m_states;
    AgentMessageRouter m_agentMessages;
    EngineStatistics m_statistics;
};
