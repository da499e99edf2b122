#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Api/Engine/EngineGate.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "NetworkStateTypes.h"

class CIpcMessage;
class ConnectPromptInfo;
class CSharedAccessLock;
class IClientEngine;
class MsgWithArg;
class VPNStats;
enum ConnectPromptType : int;

// The engine as its agent model reaches it back from the IPC thread: each call
// takes the facade's "Internal Access" lock the way the facade's own forwarders
// do (shared, refused while an exclusive holder has it), then enters the engine.
// A refused call logs one line and gives the same refusal result as the facade.
// Once the engine closes the gate (its destructor has begun) every call is
// refused as if the engine were gone.
class GuardedEngine : private EngineGate
{
public:
    using EngineGate::EngineGate;
    GuardedEngine(const GuardedEngine&) = delete;
    GuardedEngine& operator=(const GuardedEngine&) = delete;

    using EngineGate::close;

    // State, notices and hints as the agent reports them.
    void initState(VPNState state, VPNState previousState, VPNSubState subState);
    void setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                  bool onlyUpdateUI);
    void notice(const std::string& text, MessageType type, bool clearLastMessage, bool force, bool stateMessage,
                bool sensitive);
    void notice(MsgWithArg& message, MessageType type, bool clearLastMessage, bool force, bool stateMessage,
                bool sensitive);
    void ExitNotice(const std::string& text, int exitCode);
    void setWMHint(WMHint hint, WMHintReason reason);
    void setStats(VPNStats& stats);
    void setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType, bool flag1,
                          bool flag2);
    void deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool flag);
    void setExternalSSOLogoutUrlFromAgent(const std::string& url);
    void signalDisconnectedToEventNtfctnThread();
    void activateConnectMgrTunnelInitiationCompletionEvent();
    bool handleIpcMessage(CIpcMessage* message);

    // What the agent model asks of the engine.
    VPNState getCurrentVPNState();
    NETENV_STATE getCurrentNetEnvState();
    NETCTRL_STATE getCurrentNetCtrlState();
    NETWORK_TYPE getCurrentNetType();
    bool isOperatingMode(OperatingMode mode);
    void setOperatingMode(OperatingMode mode);
    void unsetOperatingMode(OperatingMode mode);
    bool isConnectRequestActive();
    bool isStandaloneConnection();
    bool isLastConnectType(ConnectPromptType type);
    bool isKLBrowserForCPRemediation();
    bool CanRemediateCaptivePortal();
    bool suppressConnectionErrorPopups();

    // The agent's requests and the headend selection.
    bool isVPNServiceReady();
    void setUserPrompt(ConnectPromptInfo& prompt);
    bool connect(const std::string& host, unsigned int initiator);
    std::string getDefaultHostName();
    bool isAHSHasRun();
    bool IsAHSCachingRestricted();
    // Starts a selection with an empty basic proxy record.
    void startAHS(unsigned int reason);
    void AHSSelectedHost(unsigned int reason, const std::vector<std::string>& hosts, long status,
                         const std::string& text);

private:
    using EngineGate::forward;
    template <class Call> void forward(const char* function, Call&& call);
};
