#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Api/Config/IPreferenceUpdateCB.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/Engine/GuardedEngine.h"
#include "Api/Engine/HostsService.h"
#include "Api/Engine/IClientEngine.h"
#include "Api/Engine/NetworkStates.h"
#include "Api/Engine/StateMessages.h"
#include "Api/Engine/UserResponses.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "ClientType.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/TLV/IpcMessageTypes.h"
#include "NetworkStateTypes.h"

class AgentIfc;
class ApiThread;
class ConnectMgr;
class ConnectMgrAgentLink;
class ConnectMgrHost;
class CAppLog;
class CExecutionContext;
class CIpcMessage;
class CScriptingMgr;
class CStoragePath;
class MsgWithArg;
class PreferenceMgr;
class ProfileMgr;
class UserPreferences;
class XmlLocalKLPolMgr;
class CertObj;
class CSharedAccessLock;
class IEngineHost;
class ConnectPromptInfo;
class CUserNoticeData;
class EventMgr;
class HeadendSelectionClient;
class SCEPIfc;
class HostEntry;
class PreferenceInfo;
class ProxyIfc;
class VPNStats;
enum ConnectPromptType : int;

// The API engine behind the internal facade ClientIfcBase: it owns the event
// manager, the agent model, the connection manager and the certificate-enrollment
// interface, and carries out every operation the facade forwards under its
// "Internal Access" lock. It reports to the application through its host; its
// agent model reaches it back through a GuardedEngine under the same lock. The
// preference manager calls it back after every load of the preferences.
class ClientIfcInternal : public IClientEngine, private IPreferenceUpdateCB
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
    EventMgr* getEventMgr() const override;

    // Lifecycle and service.
    bool attach(ClientType clientType, bool requestFullCapabilities, bool suppressAutoConnect,
                bool suppressEventAvailableCheck) override;
    void detach() override;
    bool hasFullCapabilities() override;
    void setStandaloneConnection(bool standalone) override;
    bool isStandaloneConnection() override;
    bool isEventShutdown() override;
    bool isVPNServiceReady() override;
    bool isUsingEventModel() override;
    bool isAvailable() override;
    void EventAvailable() override;
    void ProcessEvents() override;
    bool handleIpcMessage(CIpcMessage* message) override;
    void signalDisconnectedToEventNtfctnThread() override;
    bool requestImportLocalization(std::string name, const std::vector<unsigned char>& data) override;

    // Connection, answers and notices.
    bool connect(std::string host) override;
    bool connect(std::string host, unsigned int initiator) override;
    void disconnect(VPNDisconnectReason reason) override;
    void cancel() override;
    bool setNewTunnelGroup(const std::string& group) override;
    void UserSubmit() override;
    void setUserPrompt(ConnectPromptInfo& prompt) override;
    void sendSSoLogoutPrompt(ConnectPromptInfo& prompt) override;
    ConnectPromptInfo getConnectPromptInfo() override;
    void resetConnectPromptPasswordData() override;
    void insertStateToConnectPrompt(ConnectPromptInfo& prompt) override;
    void setBanner(const std::string& banner) override;
    void setPreConnectReminder(const std::string& reminder) override;
    void setBannerResponse(bool accepted) override;
    void setPreConnectReminderResponse() override;
    void setCertBlocked(const std::string& text) override;
    void setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed) override;
    void setCertBlockedResponse(bool accepted) override;
    void setCertWarningResponse(bool accepted, bool import) override;
    bool getUserResponse() override;
    bool isUserResponseSet() override;
    bool getCertImportResponse() override;
    void linuxCertImportWarnUser() override;
    void linuxCertImportWarnUserResponse(bool accepted) override;
    void notice(CUserNoticeData& notice) override;
    void ExitNotice(const std::string& text, int exitCode) override;
    [[noreturn]] void ExitNoticeCB(const std::string& text, int exitCode) override;
    void setWMHint(WMHint hint, WMHintReason reason) override;
    void processMinimize() override;
    void deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool flag) override;
    void resetQuarantinedReconnect() override;
    bool isConnectRequestActive() override;
    bool isConnectRequestCleanup() override;
    bool isLastConnectType(ConnectPromptType type) override;
    std::string getConnectHost() override;
    void activateConnectMgrTunnelInitiationCompletionEvent() override;
    void setExternalSSOLogoutUrlFromAgent(const std::string& url) override;
    bool IsNimbrelTokenVerified() const override;
    void setEnrollClientCert(CertObj* cert) override;
    void setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text) override;
    void setLastVpnError(VPNError error) override;
    VPNError getLastVpnError() override;
    void resetLastDisconnectTime(long time) override;
    [[nodiscard]] long getLastDisconnectTime() override;
    bool suppressConnectionErrorPopups() override;

    // State and network state.
    bool isConnected(bool quiet) override;
    void setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                  bool onlyUpdateUI, bool initialState) override;
    void getState() override;
    VPNState getCurrentVPNState() override;
    VPNSubState getCurrentVPNSubState() override;
    VPNSubState getPreviousVPNSubState() override;
    STATE getCurrentState() override;
    std::string getStateText() override;
    static std::string getStateText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                    const std::string& detail);
    static std::string getNetEnvText(NETENV_STATE netEnvState, bool shortForm);
    static std::string getNetCtrlText(NETCTRL_STATE netCtrlState);
    static std::string getNetTypeText(NETWORK_TYPE netType);
    static std::string getQuarantinedStatusText();
    static std::string getNetworkStatusSimpleText(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState);
    static std::string getNoticeTypeText(MessageType type);
    std::string getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                     NETCTRL_STATE netCtrlState) override;
    std::string getCaptivePortalDetectedMsg() override;
    void setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType, bool flag1,
                          bool flag2) override;
    void refreshOperatingModeForCurrentNetStates() override;
    NETENV_STATE getCurrentNetEnvState() override;
    NETENV_STATE getPreviousNetEnvState() override;
    NETCTRL_STATE getCurrentNetCtrlState() override;
    NETWORK_TYPE getCurrentNetType() override;
    bool isKLBrowserForCPRemediation() override;
    bool CanRemediateCaptivePortal() override;
    bool policyAllowsCaptivePortalRemediation() override;
    bool isOperatingMode(OperatingMode mode) override;
    void setOperatingMode(OperatingMode mode) override;
    void unsetOperatingMode(OperatingMode mode) override;
    VPN_TUNNEL_SCOPE getVpnTunnelScope() override;

    // Hosts, statistics, preferences and headend selection.
    std::string getDefaultHostName() override;
    std::string getMgmtTunnelHostname() override;
    std::list<std::string> getHostNames() override;
    std::list<HostEntry> getHostEntries() override;
    void setDefaultHost(std::string& host) override;
    void startStats() override;
    void stopStats() override;
    void resetStats() override;
    void getStats() override;
    void setStats(VPNStats& stats) override;
    void exportStats(const std::string& path) override;
    PreferenceInfo& getPreferences() override;
    bool savePreferences() override;
    bool syncProfileChange(const std::string& profile) override;
    void startAHS(unsigned int requestType, const ProxyIfc& proxy) override;
    void AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                         const std::string& text) override;
    std::vector<std::string> getAHSHostList() override;
    int getAHSState() override;
    bool IsAHSCachingRestricted() override;
    bool isAHSHasRun() override;

private:
    void OnLoadPreferencesComplete() override;
    bool IsPreferenceOverridable(PreferenceId id) override;
    void OverridePreferenceValue(PreferenceId id, std::string& value, bool& overridden) override;

    // Agent messages for the engine's collaborators (ClientIfcInternalAgentMessages.cpp).
    // A copy of the message is queued for the connection manager's thread.
    bool holdForConnectMgr(const CIpcMessage& message);
    bool processSCEPIpcMessage(CIpcMessage* message);
    // Hands a parsed event notification straight to the application object.
    void processEventNotification(CIpcMessage* message);
    // The statistics operations' common check: the service is attached; shows the
    // attach message when the agent link is down.
    bool statsReady(const char* function);

    // Rereads the preferences of the current profile once a tunnel is up.
    void RefreshPreferences();
    // Once per connection: asks the agent to enroll a certificate when the tunnel
    // is up and the connect host is the profile's automatic-enrollment host.
    void informAgentOfLegacyScep();

    // Start-up steps of Init.
    void initPreferences();
    void recordLocalPolicyModes();
    // Consumes the user's "AllowUntrustedServers" marker file.
    void consumeUntrustedServersMarker();
    // Drops a stored default host that no profile names.
    void validateCurrentDefaultHost();

    // Headend selection and automatic connection (ClientIfcInternalAHS.cpp).
    // Turns selection on or off by the "EnableAutomaticServerSelection" preference.
    void handleAHSPreferences(unsigned int trigger);
    // The selection's prompt: searching, or the chosen server once it is done.
    void displayAHSPrompt(bool selectionDone);
    // Connects to the default host when the agent asked, after a selection that
    // wants it, or by "AutoConnectOnStart"; false only when such a connect is refused.
    bool autoConnectIfEnabled(bool suppressAutoConnect);
    void setAHSState(int state);
    bool isAutoConnectPostAHS();
    void setAutoConnectPostAHS(bool autoConnect);
    // Waits for the last selection's thread; false (nothing done) when called while
    // that selection delivers its result, as its thread cannot end before.
    bool joinHeadendSelection();

    void setCurrentStatePrompts(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                                bool initialState);
    void setCurrentStateErrorMessage(VPNState state, CONNECT_FAILURE_REASON failure);
    // The quarantine part of a CONNECTED state prompt: the administrator's message as
    // a banner entry, the submit label and the prompt's message.
    void addQuarantinePrompt(ConnectPromptInfo& prompt, MsgWithArg& message, const std::string& dap, bool hasDap,
                             VPNState previousState);
    MessageType getStateMessage(VPNState state, VPNState previousState, VPNSubState subState, NETENV_STATE netEnvState,
                                MsgWithArg& message);
    void displayAgentAttachMessage();
    // The checks and hand-over of connect (ClientIfcInternalConnect.cpp); false
    // when refused, with m_bConnectRefusalKeepsState set for the "please wait" cases.
    bool startConnect(std::string& host, unsigned int initiator, bool requestedByAgent);
    // Always On: the host (or, with a group path, the plain host) is in the profiles;
    // otherwise tells the user and gives false.
    bool alwaysOnAllows(const std::string& host);
    // Explains why connecting is not possible.
    void notifyNoConnect();
    // The answer to a connect prompt (type 4): connect to its host.
    void submitConnectPrompt();
    // Whether the submitted answer belongs to certificate enrollment: an enrollment
    // dialogue of the agent is open, or the user chose enrollment and the profile
    // enrolls the connect host by SCEP.
    bool isSCEPRedirect();
    // Hands that answer to the enrollment: to the agent's dialogue, or as a legacy
    // enrollment request for the connect host. The answer's secrets are wiped.
    void processSCEPRedirect();
    // The single-sign-on entry of the submitted prompt: a token the application
    // marked as encoded is replaced by the agent's decoding. False when there is no
    // such entry, its value is empty, or the decoding failed (the value then stays).
    bool decodeSSOToken();
    // Connection manager's thread, started by attach in the event model.
    void startConnectMgrThread();
    void stopConnectMgrThread();
    // A DISCONNECTED state ends the connect request that was running (or the
    // session that was up): the disconnect time is recorded and the connection
    // manager cleans up after it. True when the request was a login in an embedded
    // browser that was not cancelled: it is tried again, so the state is held back.
    bool endConnectRequest(VPNState previousState, CONNECT_FAILURE_REASON failure);
    // Records the time of a disconnect, once the first CONNECTED started the
    // recording (until then the time stays 0).
    void setLastDisconnectTime(long time);
    // A connect request is under way with a local enrollment request pending: a
    // DISCONNECTED then is the tunnel the enrollment ended, not the request's end.
    bool isLocalEnrollmentHoldingTheRequest();
    bool hasConnectCapabilities();
    bool hasMgmtCapabilities();
    bool consumeInterfaceToken();
    AgentIfc* getAgentIfc(bool quiet);
    // The effective value of a preference; false, with value empty, after logging a
    // failed read at the given importance under the preference's name.
    bool readPreference(PreferenceId id, const char* name, char importance, std::string& value);
    // The catalogue's translation of an English text.
    static std::string translate(const char* text);
    static void logNotAvailable(const char* function);

    static constexpr const char* sm_notReady = "Called when API service not ready.";

    IEngineHost* m_pHost;
    GuardedEngine m_gate;
    CExecutionContext* m_pApiContext = nullptr;
    CExecutionContext* m_pConnectContext = nullptr;
    std::unique_ptr<AgentIfc> m_pAgentIfc;
    std::unique_ptr<EventMgr> m_pEventMgr;
    XmlLocalKLPolMgr* m_pLocalPolicyMgr = nullptr;
    std::unique_ptr<ConnectPromptInfo> m_pConnectPrompt;
    std::unique_ptr<PreferenceInfo> m_pPreferenceInfo;
    CStoragePath* m_pStoragePath = nullptr;
    // One acquisition of the process's preference manager; null while the engine
    // runs without preferences.
    PreferenceMgr* m_pPreferenceMgr = nullptr;
    // One acquisition of the scripting manager, taken at attach.
    CScriptingMgr* m_pScriptingMgr = nullptr;
    bool m_bStandaloneConnection = false;
    bool m_bUsingEventModel = true;
    // Set by the state changes of the agent link and of the connection manager.
    std::atomic<bool> m_bCaptivePortalErrorShown{false};
    bool m_bMinimizeSuppressed = false;
    // Set by connect on the application's thread, read on the IPC and connection threads.
    std::atomic<bool> m_bSuppressConnectErrors{false};
    // Notices and state changes come from the application's thread and the IPC thread.
    std::atomic<bool> m_bPrevNoticeWasStateMsg{false};
    bool m_bFullCapabilitiesRequested = false;
    std::uint32_t m_operatingMode = 0;
    bool m_bKLBrowserForCPRemediation = false;
    std::string m_exitNoticeText = "Unknown";
    std::atomic<long> m_lastDisconnectTime{0};
    CManualLock m_promptLock{500};
    CManualLock m_modeLock{500};
    CManualLock m_standaloneLock{500};
    // Serialises connect, UserSubmit and setNewTunnelGroup (UserSubmit may connect).
    CManualLock m_responseLock{500};
    bool m_bConnectRefusalKeepsState = false;
    std::unique_ptr<ConnectMgrHost> m_pConnectMgrHost;
    std::unique_ptr<ConnectMgrAgentLink> m_pConnectMgrAgent;
    std::unique_ptr<ConnectMgr> m_pConnectMgr;
    std::unique_ptr<ApiThread> m_pConnectThread;
    std::unique_ptr<CAppLog> m_pAppLog;
    UserResponses m_responses;
    NetworkStates m_networkStates;
    HostsService m_hosts;
    StateMessages m_stateMessages;
    // Headend selection: state 0 idle, 1 running, 2 done; the hosts chosen best
    // first (profile host names); all under m_ahsLock.
    CManualLock m_ahsLock{500};
    int m_ahsState = 0;
    std::vector<std::string> m_ahsHostList;
    bool m_bAutoConnectPostAHS = false;
    // The connect request under way comes from automatic connection.
    bool m_bAutoConnect = false;
    std::unique_ptr<HeadendSelectionClient> m_pAhsClient;
    std::unique_ptr<ApiThread> m_pAhsThread;
    // Certificate enrollment with the agent; whether the agent was told to enroll
    // for this connection (under m_scepLock, cleared when the tunnel goes down).
    std::unique_ptr<SCEPIfc> m_pScepIfc;
    CManualLock m_scepLock{500};
    bool m_bLegacyScepInformed = false;
};
