#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "ClientType.h"
#include "NetworkStateTypes.h"

class CertObj;
class CIpcMessage;
class ConnectPromptInfo;
class CSharedAccessLock;
class CUserNoticeData;
class EventMgr;
class HostEntry;
class IEngineHost;
class PreferenceInfo;
class ProxyIfc;
class VPNStats;
enum ConnectPromptType : int;

// The API engine as the facade (ClientIfcBase) holds it: every operation the
// facade forwards under its "Internal Access" lock. ClientIfcInternal is the
// engine; CreateClientEngine makes it. A test double implements this interface.
class IClientEngine
{
public:
    virtual ~IClientEngine() = default;

    // One-time start-up; failures are logged, not returned.
    virtual void Init() = 0;

    // The event manager created by Init, or null before that or when it failed.
    virtual EventMgr* getEventMgr() const = 0;

    // Lifecycle and service.
    virtual bool attach(ClientType clientType, bool requestFullCapabilities, bool suppressAutoConnect,
                        bool suppressEventAvailableCheck) = 0;
    virtual void detach() = 0;
    virtual bool hasFullCapabilities() = 0;
    virtual void setStandaloneConnection(bool standalone) = 0;
    virtual bool isStandaloneConnection() = 0;
    virtual bool isEventShutdown() = 0;
    virtual bool isVPNServiceReady() = 0;
    virtual bool isUsingEventModel() = 0;
    virtual bool isAvailable() = 0;
    virtual void EventAvailable() = 0;
    virtual void ProcessEvents() = 0;
    virtual bool handleIpcMessage(CIpcMessage* message) = 0;
    virtual void signalDisconnectedToEventNtfctnThread() = 0;
    virtual bool requestImportLocalization(std::string name, const std::vector<unsigned char>& data) = 0;

    // Connection, answers and notices.
    virtual bool connect(std::string host) = 0;
    virtual bool connect(std::string host, unsigned int initiator) = 0;
    virtual void disconnect(VPNDisconnectReason reason) = 0;
    virtual void cancel() = 0;
    virtual bool setNewTunnelGroup(const std::string& group) = 0;
    virtual void UserSubmit() = 0;
    virtual void setUserPrompt(ConnectPromptInfo& prompt) = 0;
    virtual void sendSSoLogoutPrompt(ConnectPromptInfo& prompt) = 0;
    virtual ConnectPromptInfo getConnectPromptInfo() = 0;
    virtual void resetConnectPromptPasswordData() = 0;
    virtual void insertStateToConnectPrompt(ConnectPromptInfo& prompt) = 0;
    virtual void setBanner(const std::string& banner) = 0;
    virtual void setPreConnectReminder(const std::string& reminder) = 0;
    virtual void setBannerResponse(bool accepted) = 0;
    virtual void setPreConnectReminderResponse() = 0;
    virtual void setCertBlocked(const std::string& text) = 0;
    virtual void setCertWarning(const std::string& server, const std::list<std::string>& reasons,
                                bool importAllowed) = 0;
    virtual void setCertBlockedResponse(bool accepted) = 0;
    virtual void setCertWarningResponse(bool accepted, bool import) = 0;
    virtual bool getUserResponse() = 0;
    virtual bool isUserResponseSet() = 0;
    virtual bool getCertImportResponse() = 0;
    virtual void linuxCertImportWarnUser() = 0;
    virtual void linuxCertImportWarnUserResponse(bool accepted) = 0;
    virtual void notice(CUserNoticeData& notice) = 0;
    virtual void ExitNotice(const std::string& text, int exitCode) = 0;
    [[noreturn]] virtual void ExitNoticeCB(const std::string& text, int exitCode) = 0;
    virtual void setWMHint(WMHint hint, WMHintReason reason) = 0;
    virtual void processMinimize() = 0;
    virtual void deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool flag) = 0;
    virtual void resetQuarantinedReconnect() = 0;
    virtual bool isConnectRequestActive() = 0;
    virtual bool isConnectRequestCleanup() = 0;
    virtual bool isLastConnectType(ConnectPromptType type) = 0;
    virtual std::string getConnectHost() = 0;
    virtual void activateConnectMgrTunnelInitiationCompletionEvent() = 0;
    virtual void setExternalSSOLogoutUrlFromAgent(const std::string& url) = 0;
    virtual bool IsNimbrelTokenVerified() const = 0;
    virtual void setEnrollClientCert(CertObj* cert) = 0;
    virtual void setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text) = 0;
    virtual void setLastVpnError(VPNError error) = 0;
    virtual VPNError getLastVpnError() = 0;
    virtual void resetLastDisconnectTime(long time) = 0;
    [[nodiscard]] virtual long getLastDisconnectTime() = 0;
    virtual bool suppressConnectionErrorPopups() = 0;

    // State and network state.
    virtual bool isConnected(bool quiet) = 0;
    virtual void setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                          bool onlyUpdateUI, bool initialState) = 0;
    virtual void getState() = 0;
    virtual VPNState getCurrentVPNState() = 0;
    virtual VPNSubState getCurrentVPNSubState() = 0;
    virtual VPNSubState getPreviousVPNSubState() = 0;
    virtual STATE getCurrentState() = 0;
    virtual std::string getStateText() = 0;
    virtual std::string getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                             NETCTRL_STATE netCtrlState) = 0;
    virtual std::string getCaptivePortalDetectedMsg() = 0;
    virtual void setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType,
                                  bool flag1, bool flag2) = 0;
    virtual void refreshOperatingModeForCurrentNetStates() = 0;
    virtual NETENV_STATE getCurrentNetEnvState() = 0;
    virtual NETENV_STATE getPreviousNetEnvState() = 0;
    virtual NETCTRL_STATE getCurrentNetCtrlState() = 0;
    virtual NETWORK_TYPE getCurrentNetType() = 0;
    virtual bool isKLBrowserForCPRemediation() = 0;
    virtual bool CanRemediateCaptivePortal() = 0;
    virtual bool policyAllowsCaptivePortalRemediation() = 0;
    virtual bool isOperatingMode(OperatingMode mode) = 0;
    virtual void setOperatingMode(OperatingMode mode) = 0;
    virtual void unsetOperatingMode(OperatingMode mode) = 0;
    virtual VPN_TUNNEL_SCOPE getVpnTunnelScope() = 0;

    // Hosts, statistics, preferences and headend selection.
    virtual std::string getDefaultHostName() = 0;
    virtual std::string getMgmtTunnelHostname() = 0;
    virtual std::list<std::string> getHostNames() = 0;
    virtual std::list<HostEntry> getHostEntries() = 0;
    virtual void setDefaultHost(std::string& host) = 0;
    virtual void startStats() = 0;
    virtual void stopStats() = 0;
    virtual void resetStats() = 0;
    virtual void getStats() = 0;
    virtual void setStats(VPNStats& stats) = 0;
    virtual void exportStats(const std::string& path) = 0;
    virtual PreferenceInfo& getPreferences() = 0;
    virtual bool savePreferences() = 0;
    virtual bool syncProfileChange(const std::string& profile) = 0;
    virtual void startAHS(unsigned int requestType, const ProxyIfc& proxy) = 0;
    virtual void AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                                 const std::string& text) = 0;
    virtual std::vector<std::string> getAHSHostList() = 0;
    virtual int getAHSState() = 0;
    virtual bool IsAHSCachingRestricted() = 0;
    virtual bool isAHSHasRun() = 0;
};

// Makes the engine for the facade that hosts it. The engine reports to host and
// re-enters itself from its own threads under accessLock, the facade's lock.
std::unique_ptr<IClientEngine> CreateClientEngine(IEngineHost& host, std::shared_ptr<CSharedAccessLock> accessLock);
