#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Api/Config/IPreferenceUpdateCB.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "ClientType.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/TLV/IpcMessageTypes.h"
#include "NetworkStateTypes.h"

class AgentIfc;
class CAppLog;
class CExecutionContext;
class CIpcMessage;
class CStoragePath;
class MsgWithArg;
class PreferenceMgr;
class ProfileMgr;
class UserPreferences;
class XmlLocalKLPolMgr;
class CertObj;
class ClientIfcBase;
class ConnectPromptInfo;
class CUserNoticeData;
class EventMgr;
class HostEntry;
class PreferenceInfo;
class ProxyIfc;
class VPNStats;
enum ConnectPromptType : int;

// The API engine behind the internal facade ClientIfcBase: it owns the event
// manager, the agent model, the connection manager and the certificate-enrollment
// interface, and carries out every operation the facade forwards under its
// "Internal Access" lock. Its components reach it back through the facade.
// The preference manager calls it back after every load of the preferences.
class ClientIfcInternal : private IPreferenceUpdateCB
{
public:
    // Keeps the facade pointer; does not talk to the agent.
    explicit ClientIfcInternal(ClientIfcBase* clientIfcBase);
    // Shuts the event manager down, detaches and stops the engine's threads.
    ~ClientIfcInternal() override;
    ClientIfcInternal(const ClientIfcInternal&) = delete;
    ClientIfcInternal& operator=(const ClientIfcInternal&) = delete;

    // One-time start-up; failures are logged, not returned.
    void Init();

    // The event manager created by Init, or null before that or when it failed.
    EventMgr* getEventMgr() const;

    // Lifecycle and service.
    bool attach(ClientType clientType, bool requestFullCapabilities, bool suppressAutoConnect,
                bool suppressEventAvailableCheck);
    void detach();
    bool hasFullCapabilities();
    void setStandaloneConnection(bool standalone);
    bool isStandaloneConnection();
    bool isEventShutdown();
    bool isVPNServiceReady();
    bool isUsingEventModel();
    bool isAvailable();
    void EventAvailable();
    void ProcessEvents();
    bool handleIpcMessage(CIpcMessage* message);
    void signalDisconnectedToEventNtfctnThread();
    bool requestImportLocalization(std::string name, const std::vector<unsigned char>& data);

    // Connection, answers and notices.
    bool connect(std::string host);
    bool connect(std::string host, unsigned int initiator);
    void disconnect(VPNDisconnectReason reason);
    void cancel();
    bool setNewTunnelGroup(const std::string& group);
    void UserSubmit();
    void setUserPrompt(ConnectPromptInfo& prompt);
    void sendSSoLogoutPrompt(ConnectPromptInfo& prompt);
    ConnectPromptInfo getConnectPromptInfo();
    void resetConnectPromptPasswordData();
    void insertStateToConnectPrompt(ConnectPromptInfo& prompt);
    void setBanner(const std::string& banner);
    void setPreConnectReminder(const std::string& reminder);
    void setBannerResponse(bool accepted);
    void setPreConnectReminderResponse();
    void setCertBlocked(const std::string& text);
    void setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed);
    void setCertBlockedResponse(bool accepted);
    void setCertWarningResponse(bool accepted, bool import);
    bool getUserResponse();
    bool isUserResponseSet();
    bool getCertImportResponse();
    void linuxCertImportWarnUser();
    void linuxCertImportWarnUserResponse(bool accepted);
    void notice(CUserNoticeData& notice);
    void ExitNotice(const std::string& text, int exitCode);
    [[noreturn]] void ExitNoticeCB(const std::string& text, int exitCode);
    void setWMHint(WMHint hint, WMHintReason reason);
    void processMinimize();
    void deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool flag);
    void resetQuarantinedReconnect();
    bool isConnectRequestActive();
    bool isConnectRequestCleanup();
    bool isLastConnectType(ConnectPromptType type);
    std::string getConnectHost();
    void activateConnectMgrTunnelInitiationCompletionEvent();
    void setExternalSSOLogoutUrlFromAgent(const std::string& url);
    bool IsNimbrelTokenVerified() const;
    void setEnrollClientCert(CertObj* cert);
    void setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text);
    void setLastVpnError(VPNError error);
    VPNError getLastVpnError();
    void resetLastDisconnectTime(long time);
    [[nodiscard]] long getLastDisconnectTime();
    bool suppressConnectionErrorPopups();

    // State and network state.
    bool isConnected(bool quiet);
    void setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                  bool onlyUpdateUI, bool initialState);
    void getState();
    VPNState getCurrentVPNState();
    VPNSubState getCurrentVPNSubState();
    VPNSubState getPreviousVPNSubState();
    STATE getCurrentState();
    std::string getStateText();
    static std::string getStateText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                    const std::string& detail);
    static std::string getNetEnvText(NETENV_STATE netEnvState, bool shortForm);
    static std::string getNetCtrlText(NETCTRL_STATE netCtrlState);
    static std::string getNetTypeText(NETWORK_TYPE netType);
    static std::string getQuarantinedStatusText();
    static std::string getNetworkStatusSimpleText(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState);
    static std::string getNoticeTypeText(MessageType type);
    std::string getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                     NETCTRL_STATE netCtrlState);
    std::string getCaptivePortalDetectedMsg();
    void setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType, bool flag1,
                          bool flag2);
    void refreshOperatingModeForCurrentNetStates();
    NETENV_STATE getCurrentNetEnvState();
    NETENV_STATE getPreviousNetEnvState();
    NETCTRL_STATE getCurrentNetCtrlState();
    NETWORK_TYPE getCurrentNetType();
    bool isKLBrowserForCPRemediation();
    bool CanRemediateCaptivePortal();
    bool policyAllowsCaptivePortalRemediation();
    bool isOperatingMode(OperatingMode mode);
    void setOperatingMode(OperatingMode mode);
    void unsetOperatingMode(OperatingMode mode);
    VPN_TUNNEL_SCOPE getVpnTunnelScope();

    // Hosts, statistics, preferences and headend selection.
    std::string getDefaultHostName();
    std::string getMgmtTunnelHostname();
    std::list<std::string> getHostNames();
    std::list<HostEntry> getHostEntries();
    void setDefaultHost(std::string& host);
    void startStats();
    void stopStats();
    void resetStats();
    void getStats();
    void setStats(VPNStats& stats);
    void exportStats(const std::string& path);
    PreferenceInfo& getPreferences();
    bool savePreferences();
    bool syncProfileChange(const std::string& profile);
    void startAHS(unsigned int requestType, const ProxyIfc& proxy);
    void AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                         const std::string& text);
    std::vector<std::string> getAHSHostList();
    int getAHSState();
    bool IsAHSCachingRestricted();
    bool isAHSHasRun();

private:
    void OnLoadPreferencesComplete() override;
    bool IsPreferenceOverridable(PreferenceId id) override;
    void OverridePreferenceValue(PreferenceId id, std::string& value, bool& overridden) override;

    // Start-up steps of Init.
    void initPreferences();
    void recordLocalPolicyModes();
    // Consumes the user's "AllowUntrustedServers" marker file.
    void consumeUntrustedServersMarker();
    // Drops a stored default host that no profile names.
    void validateCurrentDefaultHost();
    // The profiles and the user's preference file of the preference manager: null
    // when the engine runs without preferences, or (logged, and a notice queued)
    // when the manager cannot give them.
    std::shared_ptr<ProfileMgr> getProfileMgr();
    std::shared_ptr<UserPreferences> getUserPreferences();

    void setCurrentStatePrompts(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                                bool initialState);
    void setCurrentStateErrorMessage(VPNState state, CONNECT_FAILURE_REASON failure);
    MessageType getStateMessage(VPNState state, VPNState previousState, VPNSubState subState, NETENV_STATE netEnvState,
                                MsgWithArg& message);
    void displayAgentAttachMessage();
    bool hasConnectCapabilities();
    bool hasMgmtCapabilities();
    bool consumeInterfaceToken();
    AgentIfc* getAgentIfc(bool quiet);
    // The catalogue's translation of an English text.
    static std::string translate(const char* text);
    static void logNotAvailable(const char* function);

    static constexpr const char* sm_notReady = "Called when API service not ready.";

    ClientIfcBase* m_pClientIfcBase;
    CExecutionContext* m_pApiContext = nullptr;
    CExecutionContext* m_pConnectContext = nullptr;
    AgentIfc* m_pAgentIfc = nullptr;
    EventMgr* m_pEventMgr = nullptr;
    XmlLocalKLPolMgr* m_pLocalPolicyMgr = nullptr;
    ConnectPromptInfo* m_pConnectPrompt = nullptr;
    PreferenceInfo* m_pPreferenceInfo = nullptr;
    CStoragePath* m_pStoragePath = nullptr;
    // One acquisition of the process's preference manager; null while the engine
    // runs without preferences.
    PreferenceMgr* m_pPreferenceMgr = nullptr;
    bool m_bStandaloneConnection = false;
    bool m_bUsingEventModel = true;
    bool m_bUserResponse = false;
    bool m_bUserResponseSet = false;
    bool m_bCaptivePortalErrorShown = false;
    bool m_bMinimizeSuppressed = false;
    bool m_bSuppressConnectErrors = false;
    bool m_bCertImportResponse = false;
    bool m_bPrevNoticeWasStateMsg = false;
    bool m_bFullCapabilitiesRequested = false;
    std::uint32_t m_operatingMode = 0;
    NETENV_STATE m_netEnvState = NETENV_NETWORK_ACCESSIBLE;
    NETENV_STATE m_prevNetEnvState = NETENV_NO_CONNECTIVITY;
    NETCTRL_STATE m_netCtrlState = NETCTRL_AVAILABLE;
    NETWORK_TYPE m_netType = NETWORK_UNDEFINED;
    bool m_bKLBrowserForCPRemediation = false;
    std::string m_exitNoticeText = "Unknown";
    long m_lastDisconnectTime = 0;
    CManualLock m_netStateLock{500};
    CManualLock m_responseLock{500};
    CManualLock m_promptLock{500};
    CManualLock m_modeLock{500};
    CManualLock m_standaloneLock{500};
    std::unique_ptr<CAppLog> m_pAppLog;
    VPNError m_lastVpnError = VPNError_None;
};
