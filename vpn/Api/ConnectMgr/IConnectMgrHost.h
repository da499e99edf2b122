#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "NetworkStateTypes.h"

class ConnectPromptInfo;
class MsgWithArg;
class ProxyIfc;

// What the connection manager asks of the engine that owns it: notices, states,
// operating modes, the user's current prompt and the engine's host records. The
// engine implements it with its facade's lock taken as for any call from below;
// the connection manager calls it from the application thread, the API IPC
// thread and its own thread.
class IConnectMgrHost
{
public:
    virtual ~IConnectMgrHost() = default;

    virtual void notice(const std::string& text, MessageType type) = 0;
    virtual void notice(MsgWithArg& message, MessageType type) = 0;
    // A notice whose text is a secret (a system-assigned PIN): shown, but logged
    // masked. A host that keeps no log may show it as any notice.
    virtual void sensitiveNotice(const std::string& text, MessageType type) { notice(text, type); }
    // A notice that first drops the notices still waiting to be shown. A host that
    // keeps no notices back may show it as any notice.
    virtual void noticeClearingPending(const std::string& text, MessageType type) { notice(text, type); }
    virtual void setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                          bool onlyUpdateUI) = 0;
    virtual VPNState getCurrentVPNState() = 0;
    virtual NETENV_STATE getCurrentNetEnvState() = 0;
    // The operating-mode bits (OperatingMode) as one word.
    virtual std::uint32_t getOperatingModes() = 0;
    virtual void setOperatingMode(OperatingMode mode) = 0;
    virtual void unsetOperatingMode(OperatingMode mode) = 0;
    virtual bool isUsingEventModel() = 0;
    // True once the application's events are shut down (after detach): no answer
    // or tunnel report can be waited for then.
    virtual bool isEventShutdown() { return false; }
    virtual void setStandaloneConnection(bool standalone) = 0;
    virtual bool suppressConnectionErrorPopups() = 0;
    virtual VPN_TUNNEL_SCOPE getVpnTunnelScope() = 0;

    // The prompt the user last submitted, and the wipe of its password values.
    virtual ConnectPromptInfo getConnectPromptInfo() = 0;
    virtual void resetConnectPromptPasswordData() = 0;
    virtual void linuxCertImportWarnUserResponse(bool accepted) = 0;
    virtual std::string getCaptivePortalDetectedMsg() = 0;
    // Hands a prompt set of the gateway to the application; its answer comes back
    // through ConnectMgr::userResponse.
    virtual void setUserPrompt(ConnectPromptInfo& prompt) = 0;
    // The single-sign-on logout prompt: as setUserPrompt, with the last answer
    // forgotten first, as the logout's answer is waited for.
    virtual void sendSSoLogoutPrompt(ConnectPromptInfo& prompt) { setUserPrompt(prompt); }
    // The pre-connect reminder for the application, with the last answer forgotten
    // first; its acknowledgement is waited for. A host without a user interface for
    // it shows nothing.
    virtual void setPreConnectReminder(const std::string& /*reminder*/) {}
    // The post-login banner for the application, and the user's answer to it
    // (set before userResponse, or before the wait on the user-response event).
    virtual void setBanner(const std::string& banner) = 0;
    virtual bool isUserResponseSet() = 0;
    virtual bool getUserResponse() = 0;

    // The certificate questions for the application: the untrusted-server warning
    // (server, reason texts, whether import is offered) and the blocked-server
    // notice. Each forgets the previous answer before asking; the answer is read
    // with getUserResponse, the import choice with getCertImportResponse. A host
    // without a user interface for them asks nothing, so the answer never comes.
    virtual void setCertWarning(const std::string& /*server*/, const std::list<std::string>& /*reasons*/,
                                bool /*importAllowed*/)
    {
    }
    virtual void setCertBlocked(const std::string& /*server*/) {}
    virtual bool getCertImportResponse() { return false; }
    // The error the application reads after a failed step of the attempt; the engine's
    // default host name (its profile entry's name).
    virtual void setLastVpnError(VPNError /*error*/) {}
    virtual std::string getDefaultHostName() { return {}; }
    // The notice that ends the application with the exit code (start before logon),
    // and a window-manager hint for a graphical client.
    virtual void ExitNotice(const std::string& /*text*/, int /*exitCode*/) {}
    virtual void setWMHint(WMHint /*hint*/, WMHintReason /*reason*/) {}
    // Applies the current network states again (the operating-mode bits that depend
    // on them), republishing the application's state.
    virtual void refreshOperatingModeForCurrentNetStates() {}
    // The proxy's credential prompt with the text given (the proxy's own prompt
    // message when it is empty); the answer comes back as the user's response.
    virtual void setProxyAuthPrompts(ProxyIfc* /*proxy*/, const std::string& /*text*/) {}
    // Adds the network's state to a prompt as its header (Always On).
    virtual void insertStateToConnectPrompt(ConnectPromptInfo& /*prompt*/) {}

    // Hosts: the disconnect time of the delay rule, the management tunnel's host,
    // the default host and the ordered list of the last headend selection.
    [[nodiscard]] virtual long getLastDisconnectTime() = 0;
    virtual void resetLastDisconnectTime(long time) = 0;
    virtual std::string getMgmtTunnelHostname() = 0;
    virtual void setDefaultHost(std::string& host) = 0;
    virtual std::vector<std::string> getAHSHostList() = 0;
};
