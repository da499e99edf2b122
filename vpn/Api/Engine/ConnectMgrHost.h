#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/Engine/EngineGate.h"

class CSharedAccessLock;
class IClientEngine;

// The engine as its connection manager reaches it: each call takes the facade's
// "Internal Access" lock shared (refused while an exclusive holder has it), as the
// calls of the agent model do, then enters the engine. A refused call logs one
// line and gives a neutral result. Once closed (the engine's destructor has
// begun) every call is refused.
class ConnectMgrHost : public IConnectMgrHost, private EngineGate
{
public:
    using EngineGate::EngineGate;
    ConnectMgrHost(const ConnectMgrHost&) = delete;
    ConnectMgrHost& operator=(const ConnectMgrHost&) = delete;

    using EngineGate::close;

    void notice(const std::string& text, MessageType type) override;
    void notice(MsgWithArg& message, MessageType type) override;
    void sensitiveNotice(const std::string& text, MessageType type) override;
    void noticeClearingPending(const std::string& text, MessageType type) override;
    void setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                  bool onlyUpdateUI) override;
    VPNState getCurrentVPNState() override;
    NETENV_STATE getCurrentNetEnvState() override;
    std::uint32_t getOperatingModes() override;
    void setOperatingMode(OperatingMode mode) override;
    void unsetOperatingMode(OperatingMode mode) override;
    bool isUsingEventModel() override;
    bool isEventShutdown() override;
    void setStandaloneConnection(bool standalone) override;
    bool suppressConnectionErrorPopups() override;
    VPN_TUNNEL_SCOPE getVpnTunnelScope() override;
    ConnectPromptInfo getConnectPromptInfo() override;
    void resetConnectPromptPasswordData() override;
    void linuxCertImportWarnUserResponse(bool accepted) override;
    std::string getCaptivePortalDetectedMsg() override;
    void setUserPrompt(ConnectPromptInfo& prompt) override;
    void sendSSoLogoutPrompt(ConnectPromptInfo& prompt) override;
    void setPreConnectReminder(const std::string& reminder) override;
    void setBanner(const std::string& banner) override;
    bool isUserResponseSet() override;
    bool getUserResponse() override;
    void setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed) override;
    void setCertBlocked(const std::string& server) override;
    bool getCertImportResponse() override;
    void setLastVpnError(VPNError error) override;
    std::string getDefaultHostName() override;
    void ExitNotice(const std::string& text, int exitCode) override;
    void setWMHint(WMHint hint, WMHintReason reason) override;
    void refreshOperatingModeForCurrentNetStates() override;
    void setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text) override;
    void insertStateToConnectPrompt(ConnectPromptInfo& prompt) override;
    [[nodiscard]] long getLastDisconnectTime() override;
    void resetLastDisconnectTime(long time) override;
    std::string getMgmtTunnelHostname() override;
    void setDefaultHost(std::string& host) override;
    std::vector<std::string> getAHSHostList() override;
};
