#include "Api/Engine/GuardedEngine.h"

#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/IClientEngine.h"
#include "Api/Model/SharedAccessLock.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/ProxyRecord/ProxyIfc.h"

template <class Call> void GuardedEngine::forward(const char* function, Call&& call)
{
    forward(function, true,
            [&](IClientEngine& engine)
            {
                call(engine);
                return true;
            });
}

void GuardedEngine::initState(VPNState state, VPNState previousState, VPNSubState subState)
{
    forward(__func__, [&](IClientEngine& e) { e.setState(state, previousState, subState, true, false, true); });
}

void GuardedEngine::setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                             bool onlyUpdateUI)
{
    forward(__func__, [&](IClientEngine& e)
            { e.setState(state, previousState, subState, updateStateMessage, onlyUpdateUI, false); });
}

void GuardedEngine::notice(const std::string& text, MessageType type, bool clearLastMessage, bool force,
                           bool stateMessage, bool sensitive)
{
    forward(__func__,
            [&](IClientEngine& e)
            {
                CUserNoticeData data(text, type, clearLastMessage, force, stateMessage, sensitive);
                e.notice(data);
            });
}

void GuardedEngine::notice(MsgWithArg& message, MessageType type, bool clearLastMessage, bool force, bool stateMessage,
                           bool sensitive)
{
    forward(__func__,
            [&](IClientEngine& e)
            {
                CUserNoticeData data(&message, type, clearLastMessage, force, stateMessage, sensitive);
                e.notice(data);
            });
}

void GuardedEngine::ExitNotice(const std::string& text, int exitCode)
{
    forward(__func__, [&](IClientEngine& e) { e.ExitNotice(text, exitCode); });
}

void GuardedEngine::setWMHint(WMHint hint, WMHintReason reason)
{
    forward(__func__, [&](IClientEngine& e) { e.setWMHint(hint, reason); });
}

void GuardedEngine::setStats(VPNStats& stats)
{
    forward(__func__, [&](IClientEngine& e) { e.setStats(stats); });
}

void GuardedEngine::setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType,
                                     bool flag1, bool flag2)
{
    forward(__func__, [&](IClientEngine& e) { e.setNetworkStates(netEnvState, netCtrlState, netType, flag1, flag2); });
}

void GuardedEngine::deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool flag)
{
    forward(__func__, [&](IClientEngine& e) { e.deliverActiveHost(host, protocol, flag); });
}

void GuardedEngine::setExternalSSOLogoutUrlFromAgent(const std::string& url)
{
    forward(__func__, [&](IClientEngine& e) { e.setExternalSSOLogoutUrlFromAgent(url); });
}

void GuardedEngine::signalDisconnectedToEventNtfctnThread()
{
    forward(__func__, [&](IClientEngine& e) { e.signalDisconnectedToEventNtfctnThread(); });
}

void GuardedEngine::activateConnectMgrTunnelInitiationCompletionEvent()
{
    forward(__func__, [&](IClientEngine& e) { e.activateConnectMgrTunnelInitiationCompletionEvent(); });
}

bool GuardedEngine::handleIpcMessage(CIpcMessage* message)
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.handleIpcMessage(message); });
}

VPNState GuardedEngine::getCurrentVPNState()
{
    return forward<VPNState>(__func__, UNKNOWN, [&](IClientEngine& e) { return e.getCurrentVPNState(); });
}

NETENV_STATE GuardedEngine::getCurrentNetEnvState()
{
    return forward<NETENV_STATE>(__func__, NETENV_NO_CONNECTIVITY,
                                 [&](IClientEngine& e) { return e.getCurrentNetEnvState(); });
}

NETCTRL_STATE GuardedEngine::getCurrentNetCtrlState()
{
    return forward<NETCTRL_STATE>(__func__, NETCTRL_AVAILABLE,
                                  [&](IClientEngine& e) { return e.getCurrentNetCtrlState(); });
}

NETWORK_TYPE GuardedEngine::getCurrentNetType()
{
    return forward<NETWORK_TYPE>(__func__, NETWORK_UNDEFINED, [&](IClientEngine& e) { return e.getCurrentNetType(); });
}

bool GuardedEngine::isOperatingMode(OperatingMode mode)
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isOperatingMode(mode); });
}

void GuardedEngine::setOperatingMode(OperatingMode mode)
{
    forward(__func__, [&](IClientEngine& e) { e.setOperatingMode(mode); });
}

void GuardedEngine::unsetOperatingMode(OperatingMode mode)
{
    forward(__func__, [&](IClientEngine& e) { e.unsetOperatingMode(mode); });
}

bool GuardedEngine::isConnectRequestActive()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isConnectRequestActive(); });
}

bool GuardedEngine::isStandaloneConnection()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isStandaloneConnection(); });
}

bool GuardedEngine::isLastConnectType(ConnectPromptType type)
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isLastConnectType(type); });
}

bool GuardedEngine::isKLBrowserForCPRemediation()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isKLBrowserForCPRemediation(); });
}

bool GuardedEngine::CanRemediateCaptivePortal()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.CanRemediateCaptivePortal(); });
}

bool GuardedEngine::suppressConnectionErrorPopups()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.suppressConnectionErrorPopups(); });
}

bool GuardedEngine::isVPNServiceReady()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isVPNServiceReady(); });
}

void GuardedEngine::setUserPrompt(ConnectPromptInfo& prompt)
{
    forward(__func__, [&](IClientEngine& e) { e.setUserPrompt(prompt); });
}

bool GuardedEngine::connect(const std::string& host, unsigned int initiator)
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.connect(host, initiator); });
}

std::string GuardedEngine::getDefaultHostName()
{
    return forward<std::string>(__func__, std::string(), [&](IClientEngine& e) { return e.getDefaultHostName(); });
}

bool GuardedEngine::isAHSHasRun()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isAHSHasRun(); });
}

bool GuardedEngine::IsAHSCachingRestricted()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.IsAHSCachingRestricted(); });
}

void GuardedEngine::startAHS(unsigned int reason)
{
    forward(__func__, [&](IClientEngine& e) { e.startAHS(reason, ProxyIfc(PROXY_TYPE_BASIC, false)); });
}

void GuardedEngine::AHSSelectedHost(unsigned int reason, const std::vector<std::string>& hosts, long status,
                                    const std::string& text)
{
    forward(__func__, [&](IClientEngine& e) { e.AHSSelectedHost(reason, hosts, status, text); });
}
