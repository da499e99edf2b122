#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Api/Engine/IEngineHost.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "ClientType.h"
#include "NetworkStateTypes.h"

class CEventNotificationTlv;
class CIpcMessage;
class CertObj;
class IClientEngine;
class ConnectPromptInfo;
class CSharedAccessLock;
class HostEntry;
class MsgWithArg;
class PreferenceInfo;
class ProxyIfc;
class VPNStats;
enum ConnectPromptType : int;

// The internal facade of the API. It owns the engine (an IClientEngine made by
// CreateClientEngine) and the "Internal Access" lock that guards every entry into
// it, declares the application's callbacks (the engine's host), and forwards
// every engine operation under that lock.
//
// Each forwarding operation asks for the lock without waiting behind an exclusive
// holder: while the destructor or a transmigration holds it, or while the engine
// is absent, the operation logs one line and returns its refusal result.
class ClientIfcBase : public IEngineHost
{
public:
    ClientIfcBase();
    ~ClientIfcBase() override;
    ClientIfcBase(const ClientIfcBase&) = delete;
    ClientIfcBase& operator=(const ClientIfcBase&) = delete;

    // Callbacks, delivered by the event manager on the thread running ProcessEvents.
    void StatsCB(VPNStats& stats) override = 0;
    void StateCB(VPNState state, VPNSubState subState, std::string stateText) override = 0;
    void BannerCB(const std::string& banner) override = 0;
    void PreConnectReminderCB(const std::string& reminder) override;
    void NoticeCB(const std::string& notice, MessageType type, bool sensitive) override = 0;
    // Default: ends the process with the exit code.
    void ExitNoticeCB(const std::string& notice, int exitCode) override;
    void ServiceReadyCB() override = 0;
    void UserPromptCB(ConnectPromptInfo& prompt) override = 0;
    void WMHintCB(WMHint hint, WMHintReason reason) override;
    void deliverWebLaunchHostCB(const std::string& host) override;
    void CertBlockedCB(const std::string& text) override = 0;
    void CertWarningCB(const std::string& server, const std::list<std::string>& certErrors,
                       bool importAllowed) override = 0;
    // Called on the posting thread when events are waiting. Default: delivers them
    // at once on that thread (no event model).
    void EventAvailable() override;
    void EventNotificationInternalCB(const std::shared_ptr<CEventNotificationTlv>& notification) override = 0;

    // Destroys the engine and builds a new one behind this facade; when the facade
    // cannot be locked (logged) the old engine stays in place.
    void ClientIfcTransmigration();

    void notice(const std::string& text, MessageType type, bool clearLastMessage, bool force, bool stateMessage,
                bool sensitive);
    void notice(MsgWithArg& message, MessageType type, bool clearLastMessage, bool force, bool stateMessage,
                bool sensitive);

    // Display texts; no lock, any thread.
    static std::string getNoticeTypeText(MessageType type);
    static std::string getStateText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                    const std::string& detail);
    static std::string getNetEnvText(NETENV_STATE netEnvState, bool shortForm);
    static std::string getNetCtrlText(NETCTRL_STATE netCtrlState);
    static std::string getNetTypeText(NETWORK_TYPE netType);
    static std::string getQuarantinedStatusText();
    static std::string getNetworkStatusSimpleText(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState);

    // Lifecycle and service.
    bool attach(ClientType clientType, bool requestFullCapabilities, bool suppressAutoConnect,
                bool suppressEventAvailableCheck);
    void detach();
    bool hasFullCapabilities();
    bool isAvailable();
    bool isVPNServiceReady();
    bool isEventShutdown();
    bool isUsingEventModel();
    void ProcessEvents();
    void setStandaloneConnection(bool standalone);
    bool isStandaloneConnection();
    bool handleIpcMessage(CIpcMessage* message);
    void signalDisconnectedToEventNtfctnThread();
    bool requestImportLocalization(std::string name, const std::vector<unsigned char>& data);

    // Connection.
    bool connect(std::string host);
    bool connect(std::string host, unsigned int initiator);
    void disconnect();
    void disconnect(VPNDisconnectReason reason);
    void cancel();
    bool setNewTunnelGroup(const std::string& group);
    std::string getConnectHost();
    bool isConnectRequestActive();
    bool isConnectRequestCleanup();
    void activateConnectMgrTunnelInitiationCompletionEvent();
    void deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool flag);
    [[nodiscard]] long getLastDisconnectTime();
    void resetLastDisconnectTime(long time);
    void setLastVpnError(VPNError error);
    VPNError getLastVpnError();
    void ResetQuarantinedReconnect();
    void setExternalSSOLogoutUrlFromAgent(const std::string& url);
    bool IsNimbrelTokenVerified() const;

    // Prompts, user answers and notices.
    void setUserPrompt(ConnectPromptInfo& prompt);
    ConnectPromptInfo getConnectPromptInfo();
    void resetConnectPromptPasswordData();
    void insertStateToConnectPrompt(ConnectPromptInfo& prompt);
    void UserSubmit();
    void sendSSoLogoutPrompt(ConnectPromptInfo& prompt);
    void setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text);
    bool isLastConnectType(ConnectPromptType type);
    void setBanner(const std::string& banner);
    void setBannerResponse(bool accepted);
    void setPreConnectReminder(const std::string& reminder);
    void setPreConnectReminderResponse();
    bool getUserResponse();
    bool isUserResponseSet();
    void setCertBlocked(const std::string& text);
    void setCertBlockedResponse(bool accepted);
    void setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed);
    void setCertWarningResponse(bool accepted, bool import);
    bool getCertImportResponse();
    void linuxCertImportWarnUser();
    void linuxCertImportWarnUserResponse(bool accepted);
    void setWMHint(WMHint hint, WMHintReason reason);
    void ExitNotice(const std::string& text, int exitCode);
    void processMinimize();
    bool suppressConnectionErrorPopups();

    // State and network state.
    void initState(VPNState state, VPNState previousState, VPNSubState subState);
    void setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                  bool onlyUpdateUI);
    void getState();
    VPNState getCurrentVPNState();
    VPNSubState getCurrentVPNSubState();
    VPNSubState getPreviousVPNSubState();
    STATE getCurrentState();
    std::string getStateText();
    bool isConnected(bool quiet);
    void setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType, bool flag1,
                          bool flag2);
    void refreshOperatingModeForCurrentNetStates();
    NETENV_STATE getCurrentNetEnvState();
    NETENV_STATE getPreviousNetEnvState();
    NETCTRL_STATE getCurrentNetCtrlState();
    NETWORK_TYPE getCurrentNetType();
    std::string getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                     NETCTRL_STATE netCtrlState);
    std::string getCaptivePortalDetectedMsg();
    bool CanRemediateCaptivePortal();
    bool policyAllowsCaptivePortalRemediation();
    bool isKLBrowserForCPRemediation();
    VPN_TUNNEL_SCOPE getVpnTunnelScope();

    // Statistics.
    void startStats();
    void stopStats();
    void resetStats();
    void getStats();
    void setStats(VPNStats& stats);
    void exportStats(const std::string& path);

    // Hosts, profiles and preferences.
    std::list<std::string> getHostNames();
    std::list<HostEntry> getHostEntries();
    std::string getDefaultHostName();
    void setDefaultHost(std::string& host);
    std::string getMgmtTunnelHostname();
    bool syncProfileChange(const std::string& profile);
    PreferenceInfo& getPreferences();
    bool savePreferences();

    // Headend selection.
    void startAHS(unsigned int requestType, const ProxyIfc& proxy);
    void AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                         const std::string& text);
    std::vector<std::string> getAHSHostList();
    int getAHSState();
    bool IsAHSCachingRestricted();
    bool isAHSHasRun();

    // Certificates and operating modes.
    void setEnrollClientCert(CertObj* cert);
    bool isOperatingMode(OperatingMode mode);
    void setOperatingMode(OperatingMode mode);
    void unsetOperatingMode(OperatingMode mode);

private:
    bool connectRequestActive() override;
    template <class Result, class Call> Result forward(const char* function, Result refusal, Call&& call) const;
    template <class Call> void forward(const char* function, Call&& call) const;

    std::shared_ptr<CSharedAccessLock> m_pInternalAccessLock;
    std::unique_ptr<IClientEngine> m_pClientIfcInternal;
};
