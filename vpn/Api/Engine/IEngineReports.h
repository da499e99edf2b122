#pragma once

#include <list>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "NetworkStateTypes.h"

class CertObj;
class CIpcMessage;
class ConnectPromptInfo;
class CUserNoticeData;
class ProxyIfc;
class VPNStats;
enum ConnectPromptType : int;

// The engine as its own parts reach it: what the agent model, the headend
// selection, the certificate enrollment, the connection manager's host and the
// engine's collaborators report to it (states, notices, hints, prompts, agent
// messages, the active host), and the little they ask of it while they report.
// ClientIfcInternal implements it; the parts that run on threads the engine does
// not own reach it through its gate (GuardedEngine), under the facade's lock.
class IEngineReports
{
public:
    virtual ~IEngineReports() = default;

    // Service.
    virtual bool isEventShutdown() = 0;
    virtual bool isVPNServiceReady() = 0;
    virtual bool isUsingEventModel() = 0;
    virtual void setStandaloneConnection(bool standalone) = 0;
    virtual bool isStandaloneConnection() = 0;
    // An agent message for the engine's collaborators; true when it was taken.
    virtual bool handleIpcMessage(CIpcMessage* message) = 0;
    virtual void signalDisconnectedToEventNtfctnThread() = 0;

    // Connection.
    virtual bool connect(std::string host, unsigned int initiator) = 0;
    virtual void disconnect(VPNDisconnectReason reason) = 0;
    virtual bool isConnectRequestActive() = 0;
    virtual bool isLastConnectType(ConnectPromptType type) = 0;
    virtual std::string getConnectHost() = 0;
    virtual void activateConnectMgrTunnelInitiationCompletionEvent() = 0;
    virtual void deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool flag) = 0;
    virtual void setExternalSSOLogoutUrlFromAgent(const std::string& url) = 0;
    virtual void setEnrollClientCert(CertObj* cert) = 0;
    virtual void setLastVpnError(VPNError error) = 0;
    virtual void resetLastDisconnectTime(long time) = 0;
    [[nodiscard]] virtual long getLastDisconnectTime() = 0;

    // Prompts, questions and their answers.
    virtual void setUserPrompt(ConnectPromptInfo& prompt) = 0;
    virtual void sendSSoLogoutPrompt(ConnectPromptInfo& prompt) = 0;
    virtual ConnectPromptInfo getConnectPromptInfo() = 0;
    virtual void resetConnectPromptPasswordData() = 0;
    virtual void insertStateToConnectPrompt(ConnectPromptInfo& prompt) = 0;
    virtual void setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text) = 0;
    virtual void setBanner(const std::string& banner) = 0;
    virtual void setPreConnectReminder(const std::string& reminder) = 0;
    virtual void setCertBlocked(const std::string& text) = 0;
    virtual void setCertWarning(const std::string& server, const std::list<std::string>& reasons,
                                bool importAllowed) = 0;
    virtual bool getUserResponse() = 0;
    virtual bool isUserResponseSet() = 0;
    virtual bool getCertImportResponse() = 0;
    virtual void linuxCertImportWarnUser() = 0;
    virtual void linuxCertImportWarnUserResponse(bool accepted) = 0;

    // Notices and hints.
    virtual void notice(CUserNoticeData& notice) = 0;
    virtual void ExitNotice(const std::string& text, int exitCode) = 0;
    virtual void setWMHint(WMHint hint, WMHintReason reason) = 0;
    virtual bool suppressConnectionErrorPopups() = 0;

    // States, network states and operating modes.
    virtual void setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                          bool onlyUpdateUI, bool initialState) = 0;
    virtual VPNState getCurrentVPNState() = 0;
    virtual VPNSubState getCurrentVPNSubState() = 0;
    virtual void setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType,
                                  bool flag1, bool flag2) = 0;
    virtual void refreshOperatingModeForCurrentNetStates() = 0;
    virtual NETENV_STATE getCurrentNetEnvState() = 0;
    virtual NETCTRL_STATE getCurrentNetCtrlState() = 0;
    virtual NETWORK_TYPE getCurrentNetType() = 0;
    virtual std::string getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                             NETCTRL_STATE netCtrlState) = 0;
    virtual std::string getCaptivePortalDetectedMsg() = 0;
    virtual bool isKLBrowserForCPRemediation() = 0;
    virtual bool CanRemediateCaptivePortal() = 0;
    virtual bool policyAllowsCaptivePortalRemediation() = 0;
    virtual bool isOperatingMode(OperatingMode mode) = 0;
    virtual void setOperatingMode(OperatingMode mode) = 0;
    virtual void unsetOperatingMode(OperatingMode mode) = 0;
    virtual VPN_TUNNEL_SCOPE getVpnTunnelScope() = 0;

    // Statistics, hosts and headend selection.
    virtual void setStats(VPNStats& stats) = 0;
    virtual std::string getDefaultHostName() = 0;
    virtual std::string getMgmtTunnelHostname() = 0;
    virtual void setDefaultHost(std::string& host) = 0;
    virtual void startAHS(unsigned int requestType, const ProxyIfc& proxy) = 0;
    virtual void AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                                 const std::string& text) = 0;
    virtual std::vector<std::string> getAHSHostList() = 0;
    virtual bool IsAHSCachingRestricted() = 0;
    virtual bool isAHSHasRun() = 0;
};
