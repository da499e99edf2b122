/*
 * Wraps engine calls so that each one enters IClientEngine through the gate, with an answer ready
 * in case entry is refused. A method captures its arguments in a lambda that calls the engine's
 * method of the same name, then hands the lambda to forward. Methods with a result go straight to
 * EngineGate's forward, while void ones pass through the two-argument forward defined here. No
 * state is kept at this level. Each method is an entry of its own, so two calls in a row are not
 * one step: the engine's state may change, or the gate may close, between them.
 */
#include "Api/Engine/GuardedEngine.h"

#include <memory>

#include "Api/Certificates/CertObj.h"
#include "Api/ConnectMgr/RequestEndReport.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/IClientEngine.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/SharedAccessLock.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/ProxyRecord/ProxyIfc.h"

namespace
{
// The facade's refusal of getVpnTunnelScope: neither the user tunnel's scope nor the management tunnel's.
constexpr auto kNoTunnelScope = static_cast<VPN_TUNNEL_SCOPE>(VPN_TUNNEL_SCOPE_MANAGEMENT + 1);
} // namespace

// Adapts a call without a result to the gate's forward, which needs a value to return on refusal.
// The number of arguments picks the overload: two come here, three go to EngineGate. The caller
// gets no sign of a refusal, so a void method must not be relied on to have taken effect.
template <class Call> void GuardedEngine::forward(const char* function, Call&& call)
{
    // The result type is deduced as bool from this argument. Accepted and refused calls both yield
    // true, so the result says nothing and is dropped.
    forward(function, true,
            [&](IClientEngine& engine)
            {
                call(engine);
                return true;
            });
}

bool GuardedEngine::isEventShutdown()
{
    // __func__ is taken outside the lambda on purpose: inside it, the name would be that of the
    // lambda's call operator and not of this method. False is also the refusal result, so it does
    // not prove that the engine is still running.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isEventShutdown(); });
}

bool GuardedEngine::isVPNServiceReady()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isVPNServiceReady(); });
}

bool GuardedEngine::isUsingEventModel()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isUsingEventModel(); });
}

void GuardedEngine::setStandaloneConnection(bool standalone)
{
    forward(__func__, [&](IClientEngine& e) { e.setStandaloneConnection(standalone); });
}

bool GuardedEngine::isStandaloneConnection()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isStandaloneConnection(); });
}

bool GuardedEngine::handleIpcMessage(CIpcMessage* message)
{
    // False means either that the engine returned false or that the call was refused. On refusal
    // the message pointer is left untouched.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.handleIpcMessage(message); });
}

void GuardedEngine::signalDisconnectedToEventNtfctnThread()
{
    forward(__func__, [&](IClientEngine& e) { e.signalDisconnectedToEventNtfctnThread(); });
}

bool GuardedEngine::connect(std::string host, unsigned int initiator)
{
    // The host is this method's own copy, so it can be moved into the engine. The move happens
    // only once the engine is entered; after a refusal the copy simply ends with the call, and
    // false is returned.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.connect(std::move(host), initiator); });
}

void GuardedEngine::disconnect(VPNDisconnectReason reason)
{
    forward(__func__, [&](IClientEngine& e) { e.disconnect(reason); });
}

bool GuardedEngine::isConnectRequestActive()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isConnectRequestActive(); });
}

bool GuardedEngine::isLastConnectType(ConnectPromptType type)
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isLastConnectType(type); });
}

std::string GuardedEngine::getConnectHost()
{
    // An empty host is the refusal result, so callers must be ready for one even while a
    // connection exists.
    return forward<std::string>(__func__, std::string(), [&](IClientEngine& e) { return e.getConnectHost(); });
}

void GuardedEngine::activateConnectMgrTunnelInitiationCompletionEvent()
{
    forward(__func__, [&](IClientEngine& e) { e.activateConnectMgrTunnelInitiationCompletionEvent(); });
}

std::unique_ptr<RequestEndReport> GuardedEngine::agentReportComing()
{
    // The result type has to be spelled out, since nullptr alone would not give a unique_ptr. The
    // caller owns the report and must test it for null before use. It lives on after the gate has
    // been left, so its destructor runs outside this entry.
    return forward<std::unique_ptr<RequestEndReport>>(__func__, nullptr,
                                                      [&](IClientEngine& e) { return e.agentReportComing(); });
}

void GuardedEngine::deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool flag)
{
    forward(__func__, [&](IClientEngine& e) { e.deliverActiveHost(host, protocol, flag); });
}

void GuardedEngine::setExternalSSOLogoutUrlFromAgent(const std::string& url)
{
    forward(__func__, [&](IClientEngine& e) { e.setExternalSSOLogoutUrlFromAgent(url); });
}

void GuardedEngine::setEnrollClientCert(CertObj* cert)
{
    // Takes ownership before the gate is tried, so the certificate has an owner on either path.
    // The caller must not use or delete the pointer after this call.
    std::unique_ptr<CertObj> enrolled(cert);
    // release runs inside the lambda, hence only when the engine is entered. Accepted: the engine
    // receives the pointer and enrolled is left null, so nothing is deleted here. Refused: the
    // lambda never runs and enrolled deletes the certificate on return. Releasing before the call
    // would leak it on refusal.
    forward(__func__, [&](IClientEngine& e) { e.setEnrollClientCert(enrolled.release()); });
}

void GuardedEngine::setLastVpnError(VPNError error)
{
    forward(__func__, [&](IClientEngine& e) { e.setLastVpnError(error); });
}

void GuardedEngine::resetLastDisconnectTime(long time)
{
    forward(__func__, [&](IClientEngine& e) { e.resetLastDisconnectTime(time); });
}

long GuardedEngine::getLastDisconnectTime()
{
    // Zero on refusal cannot be told from a zero held by the engine.
    return forward<long>(__func__, 0L, [&](IClientEngine& e) { return e.getLastDisconnectTime(); });
}

void GuardedEngine::setUserPrompt(ConnectPromptInfo& prompt)
{
    // The prompt is passed by reference, without a copy at this level, so the caller must keep it
    // alive until the call returns.
    forward(__func__, [&](IClientEngine& e) { e.setUserPrompt(prompt); });
}

void GuardedEngine::sendSSoLogoutPrompt(ConnectPromptInfo& prompt)
{
    forward(__func__, [&](IClientEngine& e) { e.sendSSoLogoutPrompt(prompt); });
}

ConnectPromptInfo GuardedEngine::getConnectPromptInfo()
{
    // The empty prompt for a refusal is built before the gate is tried, on accepted calls too. The
    // result is returned by value, so changing it does not alter the engine's prompt.
    return forward<ConnectPromptInfo>(__func__, ConnectPromptInfo(std::string()),
                                      [&](IClientEngine& e) { return e.getConnectPromptInfo(); });
}

void GuardedEngine::resetConnectPromptPasswordData()
{
    forward(__func__, [&](IClientEngine& e) { e.resetConnectPromptPasswordData(); });
}

void GuardedEngine::insertStateToConnectPrompt(ConnectPromptInfo& prompt)
{
    // On refusal the prompt stays as the caller filled it, with nothing inserted.
    forward(__func__, [&](IClientEngine& e) { e.insertStateToConnectPrompt(prompt); });
}

void GuardedEngine::setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text)
{
    // A refused call does nothing with the proxy pointer. Unlike setEnrollClientCert, no ownership
    // is taken here.
    forward(__func__, [&](IClientEngine& e) { e.setProxyAuthPrompts(proxy, text); });
}

void GuardedEngine::setBanner(const std::string& banner)
{
    forward(__func__, [&](IClientEngine& e) { e.setBanner(banner); });
}

void GuardedEngine::setPreConnectReminder(const std::string& reminder)
{
    forward(__func__, [&](IClientEngine& e) { e.setPreConnectReminder(reminder); });
}

void GuardedEngine::setCertBlocked(const std::string& text)
{
    forward(__func__, [&](IClientEngine& e) { e.setCertBlocked(text); });
}

void GuardedEngine::setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed)
{
    forward(__func__, [&](IClientEngine& e) { e.setCertWarning(server, reasons, importAllowed); });
}

bool GuardedEngine::getUserResponse()
{
    // A refusal reads the same as a negative answer. isUserResponseSet also gives false then, so
    // asking it first keeps a refusal from being taken for the user's choice.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.getUserResponse(); });
}

bool GuardedEngine::isUserResponseSet()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isUserResponseSet(); });
}

bool GuardedEngine::getCertImportResponse()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.getCertImportResponse(); });
}

void GuardedEngine::linuxCertImportWarnUser()
{
    forward(__func__, [&](IClientEngine& e) { e.linuxCertImportWarnUser(); });
}

void GuardedEngine::linuxCertImportWarnUserResponse(bool accepted)
{
    forward(__func__, [&](IClientEngine& e) { e.linuxCertImportWarnUserResponse(accepted); });
}

void GuardedEngine::notice(CUserNoticeData& notice)
{
    forward(__func__, [&](IClientEngine& e) { e.notice(notice); });
}

void GuardedEngine::ExitNotice(const std::string& text, int exitCode)
{
    forward(__func__, [&](IClientEngine& e) { e.ExitNotice(text, exitCode); });
}

void GuardedEngine::setWMHint(WMHint hint, WMHintReason reason)
{
    forward(__func__, [&](IClientEngine& e) { e.setWMHint(hint, reason); });
}

bool GuardedEngine::suppressConnectionErrorPopups()
{
    // Refusal answers false, which leaves error popups unsuppressed.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.suppressConnectionErrorPopups(); });
}

void GuardedEngine::setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                             bool onlyUpdateUI, bool initialState)
{
    // All six values travel in one entry. A refused state change is dropped, not kept for a later
    // try.
    forward(__func__, [&](IClientEngine& e)
            { e.setState(state, previousState, subState, updateStateMessage, onlyUpdateUI, initialState); });
}

VPNState GuardedEngine::getCurrentVPNState()
{
    // UNKNOWN is also the state EventMgr starts with, so it does not by itself show that the call
    // was refused.
    return forward<VPNState>(__func__, UNKNOWN, [&](IClientEngine& e) { return e.getCurrentVPNState(); });
}

VPNSubState GuardedEngine::getCurrentVPNSubState()
{
    // The refusal result is not VPNSS_NORMAL, so a refused call is not mistaken for the normal
    // sub-state.
    return forward<VPNSubState>(__func__, VPNSS_MT_DISCONNECTED_DISABLED,
                                [&](IClientEngine& e) { return e.getCurrentVPNSubState(); });
}

AgentTunnelState GuardedEngine::getCurrentStates()
{
    // Fetches the record in one entry, whereas getCurrentVPNState followed by
    // getCurrentVPNSubState may straddle a change. On refusal the record is value-initialized,
    // which need not match the refusal results of those two.
    return forward<AgentTunnelState>(__func__, AgentTunnelState{},
                                     [&](IClientEngine& e) { return e.getCurrentStates(); });
}

void GuardedEngine::setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType,
                                     bool flag1, bool flag2)
{
    forward(__func__, [&](IClientEngine& e) { e.setNetworkStates(netEnvState, netCtrlState, netType, flag1, flag2); });
}

void GuardedEngine::refreshOperatingModeForCurrentNetStates()
{
    forward(__func__, [&](IClientEngine& e) { e.refreshOperatingModeForCurrentNetStates(); });
}

NETENV_STATE GuardedEngine::getCurrentNetEnvState()
{
    // The three network getters enter separately, so their answers may come from different
    // setNetworkStates calls. When refused they give no connectivity, control available and an
    // undefined type.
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

std::string GuardedEngine::getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                                NETCTRL_STATE netCtrlState)
{
    return forward<std::string>(__func__, std::string(),
                                [&](IClientEngine& e)
                                { return e.getNetworkStatusText(state, subState, netEnvState, netCtrlState); });
}

std::string GuardedEngine::getCaptivePortalDetectedMsg()
{
    return forward<std::string>(__func__, std::string(),
                                [&](IClientEngine& e) { return e.getCaptivePortalDetectedMsg(); });
}

bool GuardedEngine::isKLBrowserForCPRemediation()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isKLBrowserForCPRemediation(); });
}

bool GuardedEngine::CanRemediateCaptivePortal()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.CanRemediateCaptivePortal(); });
}

bool GuardedEngine::policyAllowsCaptivePortalRemediation()
{
    // Refusal counts as not allowed, so remediation is not permitted on the strength of an
    // unanswered question.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.policyAllowsCaptivePortalRemediation(); });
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

VPN_TUNNEL_SCOPE GuardedEngine::getVpnTunnelScope()
{
    // The refusal value lies one past the management scope, so comparing it with either real scope
    // gives false. A caller that treats "not management" as "user" would misread it, so both must
    // be tested.
    return forward<VPN_TUNNEL_SCOPE>(__func__, kNoTunnelScope, [&](IClientEngine& e) { return e.getVpnTunnelScope(); });
}

void GuardedEngine::setStats(VPNStats& stats)
{
    forward(__func__, [&](IClientEngine& e) { e.setStats(stats); });
}

std::string GuardedEngine::getDefaultHostName()
{
    return forward<std::string>(__func__, std::string(), [&](IClientEngine& e) { return e.getDefaultHostName(); });
}

std::string GuardedEngine::getMgmtTunnelHostname()
{
    return forward<std::string>(__func__, std::string(), [&](IClientEngine& e) { return e.getMgmtTunnelHostname(); });
}

void GuardedEngine::setDefaultHost(std::string& host)
{
    // The host is a non-const reference handed straight through; a refused call leaves the
    // caller's string unchanged.
    forward(__func__, [&](IClientEngine& e) { e.setDefaultHost(host); });
}

void GuardedEngine::startAHS(unsigned int requestType, const ProxyIfc& proxy)
{
    forward(__func__, [&](IClientEngine& e) { e.startAHS(requestType, proxy); });
}

void GuardedEngine::AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                                    const std::string& text)
{
    forward(__func__, [&](IClientEngine& e) { e.AHSSelectedHost(requestType, hosts, status, text); });
}

std::vector<std::string> GuardedEngine::getAHSHostList()
{
    // An empty list can also mean a refusal, so check for entries before taking the first.
    return forward<std::vector<std::string>>(__func__, std::vector<std::string>(),
                                             [&](IClientEngine& e) { return e.getAHSHostList(); });
}

bool GuardedEngine::IsAHSCachingRestricted()
{
    // Refusal answers false, the same as no restriction.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.IsAHSCachingRestricted(); });
}

bool GuardedEngine::isAHSHasRun()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isAHSHasRun(); });
}
