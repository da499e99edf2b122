/*
 * Stands between callers and the replaceable client engine. Nearly every method passes a lambda to
 * forward, which takes the internal lock shared, checks that an engine exists and runs the lambda
 * on it, or returns a fixed refusal value. The constructor creates the engine,
 * ClientIfcTransmigration swaps it for a new one and the destructor removes it; the last two need
 * the same lock exclusively, so no forwarded call is inside the engine at that moment. The text
 * helpers go to StateTexts and need neither lock nor engine.
 */
#include "Api/Surface/ClientIfcBase.h"

#include "Api/Config/HostEntry.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/IClientEngine.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/SharedAccessLock.h"
#include "Api/Model/StateTexts.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CThread.h"
#include "ProductVersion.h"

namespace
{
// The library name and build kind appear again as literals in ClientIfc's destructor, which logs
// the stop message. Change both places together, or the start and stop entries no longer match.
constexpr const char* kLibraryName = "mirvakapi";
constexpr const char* kBuildKind = "release";

// What getPreferences hands out when it is refused: valid, empty, and alive
// until the process ends.
PreferenceInfo sEmptyPreferences;
} // namespace

// Runs call on the engine under a shared lock. The pointer is tested after the lock is held,
// because an exclusive holder may be replacing it. The lock mode fails when there is an exclusive
// holder, so a call arriving during a swap gets refusal. The method is const so that const queries
// can use it; a const unique_ptr still gives a mutable engine.
template <class Result, class Call>
Result ClientIfcBase::forward(const char* function, Result refusal, Call&& call) const
{
    CAutoReleaseSharedAccessLock guard(m_pInternalAccessLock);
    const long status = guard.Lock(CSharedAccessLock::SHARED_FAIL_IF_EXCLUSIVE);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS(function, 'E', "CAutoReleaseSharedAccessLock::Lock", status, nullptr, nullptr);
        return refusal;
    }
    if (!m_pClientIfcInternal)
    {
        VQC_LOG_DEBUG_AS(function, 'W', "The ClientIfcInternal instance has been deleted");
        return refusal;
    }
    return call(*m_pClientIfcInternal);
}

// Serves operations without a result: the inner lambda returns a dummy true that is thrown away. A
// refused operation is dropped with a log entry, and the caller gets no sign of it.
template <class Call> void ClientIfcBase::forward(const char* function, Call&& call) const
{
    forward(function, true,
            [&](IClientEngine& engine)
            {
                call(engine);
                return true;
            });
}

ClientIfcBase::ClientIfcBase()
{
    CAppLog::LogMessage(MID_QVXAPI_I_STARTING_API, kLibraryName, kProductVersion, kBuildKind);
    std::unique_ptr<CSharedAccessLock::CWaitNotify> waitNotify = std::make_unique<CSharedAccessLock::CWaitNotify>();
    // The lock has to exist before the engine, because CreateClientEngine receives it, and before
    // forward can be used.
    m_pInternalAccessLock =
        std::make_shared<CSharedAccessLock>("Internal Access", &CThread::GetCurrentThreadID, waitNotify);
    m_pClientIfcInternal = CreateClientEngine(*this, m_pInternalAccessLock);
    // Init is a separate step after the pointer is stored, so a call that comes back through
    // forward during Init finds m_pClientIfcInternal set.
    m_pClientIfcInternal->Init();
}

ClientIfcBase::~ClientIfcBase()
{
    {
        // The inner block ends the guard's life before the leak check below. This mode is the
        // plain exclusive one, unlike the transmigration's, which gives up when another exclusive
        // holder exists.
        CAutoReleaseSharedAccessLock guard(m_pInternalAccessLock);
        const long status = guard.Lock(CSharedAccessLock::EXCLUSIVE);
        if (status != 0)
        {
            // Another call may still be inside the engine; destroying it now would
            // pull it out from under that call, so it is deliberately left alive.
            VQC_LOG_RETURN_CODE('E', "CAutoReleaseSharedAccessLock::Lock", status, nullptr,
                                "Engine left in place: the facade could not be locked exclusively");
            // The early return also skips the acquisition count, which could be non-zero merely
            // because the engine is still alive.
            static_cast<void>(m_pClientIfcInternal.release());
            return;
        }
        m_pClientIfcInternal.reset();
    }
    // The count is read after the engine is destroyed, so acquisitions that the engine gave back
    // on its way out are not reported as leaks.
    const unsigned int count = PreferenceMgr::GetAcquisitionCount();
    if (count != 0)
    {
        VQC_LOG_DEBUG('E', "PreferenceMgr instance leak, acquisition count is %d", count);
    }
}

// Replaces the engine with a fresh one and then reports the new engine's state to the application.
// The exclusive lock is held to the end, so no forwarded call sees the gap between the old and the
// new engine. If the lock is refused, the old engine stays in use unchanged.
void ClientIfcBase::ClientIfcTransmigration()
{
    CAutoReleaseSharedAccessLock guard(m_pInternalAccessLock);
    const long status = guard.Lock(CSharedAccessLock::EXCLUSIVE_FAIL_IF_EXCLUSIVE);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CAutoReleaseSharedAccessLock::Lock", status, nullptr,
                            "Transmigration could not even be attempted due to lock failure");
        return;
    }
    const std::string component =
        CAppLog::IsLogAggVerboseMessage({LOG_COMPONENT_KL_LOCAL_POLICY, LOG_COMPONENT_VPN_IPSEC_IKEV2}, 3);
    if (!component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 3, "Recreating and reinitializing VPN API internals");
    }
    // The explicit reset destroys the old engine first. Assigning the new one directly would
    // create it while the old one was still alive.
    m_pClientIfcInternal.reset();
    m_pClientIfcInternal = CreateClientEngine(*this, m_pInternalAccessLock);
    m_pClientIfcInternal->Init();

    // From here the engine is called through the pointer and not through forward: this thread
    // already holds the lock exclusively, and forward's shared mode fails while there is an
    // exclusive holder.
    EventMgr* eventMgr = m_pClientIfcInternal->getEventMgr();
    if (eventMgr == nullptr)
    {
        VQC_LOG_DEBUG('E', "No Event Manager, cannot notify application of state and stats resets");
        // The new engine is already installed at this point; only the notification is left out.
        return;
    }
    // One reading, so that the state and its sub-state are of one report.
    const AgentTunnelState reading = m_pClientIfcInternal->getCurrentStates();
    const VPNState state = StateTexts::convertToVPNState(reading.state);
    const VPNSubState subState = StateTexts::convertToVPNSubState(reading.subState);
    // The network environment comes from a second call, so it is not part of the single reading
    // above.
    const NETENV_STATE netEnv = m_pClientIfcInternal->getCurrentNetEnvState();
    // The only refusal keeps a pending single-sign-on logout prompt in place, as it should.
    static_cast<void>(
        eventMgr->setState(state, subState, StateTexts::getStateText(state, subState, netEnv, std::string()), true));
}

void ClientIfcBase::PreConnectReminderCB(const std::string& /*reminder*/)
{
    // The default only logs. It does not answer the reminder; that takes a separate call to
    // setPreConnectReminderResponse.
    VQC_LOG_DEBUG('I', "User did not implement PreConnectReminderCB.");
}

void ClientIfcBase::ExitNoticeCB(const std::string& notice, int exitCode)
{
    // Unlike the callbacks that only log, this default hands the notice back to the engine. An
    // application that overrides it replaces that handling unless it calls this version as well.
    forward(__func__, [&](IClientEngine& e) { e.ExitNoticeCB(notice, exitCode); });
}

void ClientIfcBase::WMHintCB(WMHint /*hint*/, WMHintReason /*reason*/)
{
    VQC_LOG_DEBUG('I', "User did not implement WMHintCB.");
}

void ClientIfcBase::deliverWebLaunchHostCB(const std::string& /*host*/)
{
    VQC_LOG_DEBUG('I', "User did not implement deliverWebLaunchHostCB.");
}

void ClientIfcBase::EventAvailable()
{
    // This default also lets the engine act. An override that does not call it keeps the engine
    // from being told through this path.
    forward(__func__, [](IClientEngine& e) { e.EventAvailable(); });
}

void ClientIfcBase::notice(const std::string& text, MessageType type, bool clearLastMessage, bool force,
                           bool stateMessage, bool sensitive)
{
    forward(__func__,
            [&](IClientEngine& e)
            {
                // The notice data is built inside the lambda, so a refused call builds nothing. It
                // is a local object, and the engine must take what it needs before e.notice
                // returns.
                CUserNoticeData data(text, type, clearLastMessage, force, stateMessage, sensitive);
                e.notice(data);
            });
}

void ClientIfcBase::notice(MsgWithArg& message, MessageType type, bool clearLastMessage, bool force, bool stateMessage,
                           bool sensitive)
{
    forward(__func__,
            [&](IClientEngine& e)
            {
                // Here the data object gets the address of the caller's message, so the message
                // must stay alive until this call returns.
                CUserNoticeData data(&message, type, clearLastMessage, force, stateMessage, sensitive);
                e.notice(data);
            });
}

std::string ClientIfcBase::getNoticeTypeText(MessageType type)
{
    return StateTexts::getNoticeTypeText(type);
}

std::string ClientIfcBase::getStateText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                        const std::string& detail)
{
    // This overload works purely from its arguments and answers even while the engine is being
    // replaced. The overload without parameters further down asks the engine and can be refused.
    return StateTexts::getStateText(state, subState, netEnvState, detail);
}

std::string ClientIfcBase::getNetEnvText(NETENV_STATE netEnvState, bool shortForm)
{
    return StateTexts::getNetEnvText(netEnvState, shortForm);
}

std::string ClientIfcBase::getNetCtrlText(NETCTRL_STATE netCtrlState)
{
    return StateTexts::getNetCtrlText(netCtrlState);
}

std::string ClientIfcBase::getNetTypeText(NETWORK_TYPE netType)
{
    return StateTexts::getNetTypeText(netType);
}

std::string ClientIfcBase::getQuarantinedStatusText()
{
    return StateTexts::getQuarantinedStatusText();
}

std::string ClientIfcBase::getNetworkStatusSimpleText(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState)
{
    return StateTexts::getNetworkStatusSimpleText(netEnvState, netCtrlState);
}

bool ClientIfcBase::attach(ClientType clientType, bool requestFullCapabilities, bool suppressAutoConnect,
                           bool suppressEventAvailableCheck)
{
    // On refusal the result is false, the same as a failed attach in the engine; the log entry
    // from forward is what distinguishes the two.
    return forward<bool>(
        __func__, false,
        [&](IClientEngine& e)
        { return e.attach(clientType, requestFullCapabilities, suppressAutoConnect, suppressEventAvailableCheck); });
}

void ClientIfcBase::detach()
{
    forward(__func__, [&](IClientEngine& e) { e.detach(); });
}

bool ClientIfcBase::hasFullCapabilities()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.hasFullCapabilities(); });
}

bool ClientIfcBase::isAvailable()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isAvailable(); });
}

bool ClientIfcBase::isVPNServiceReady()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isVPNServiceReady(); });
}

bool ClientIfcBase::isEventShutdown()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isEventShutdown(); });
}

bool ClientIfcBase::isUsingEventModel()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isUsingEventModel(); });
}

void ClientIfcBase::ProcessEvents()
{
    forward(__func__, [&](IClientEngine& e) { e.ProcessEvents(); });
}

void ClientIfcBase::setStandaloneConnection(bool standalone)
{
    forward(__func__, [&](IClientEngine& e) { e.setStandaloneConnection(standalone); });
}

bool ClientIfcBase::isStandaloneConnection()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isStandaloneConnection(); });
}

bool ClientIfcBase::handleIpcMessage(CIpcMessage* message)
{
    // This layer neither checks nor frees message. False after a refusal means the engine has not
    // seen it.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.handleIpcMessage(message); });
}

void ClientIfcBase::signalDisconnectedToEventNtfctnThread()
{
    forward(__func__, [&](IClientEngine& e) { e.signalDisconnectedToEventNtfctnThread(); });
}

bool ClientIfcBase::requestImportLocalization(std::string name, const std::vector<unsigned char>& data)
{
    // The engine is handed a temporary copy of name, while data is passed on without copying at
    // this level. Both only need to last for the duration of this call as far as this layer is
    // concerned.
    return forward<bool>(__func__, false,
                         [&](IClientEngine& e) { return e.requestImportLocalization(std::string(name), data); });
}

bool ClientIfcBase::connect(std::string host)
{
    // The string given to the engine is a temporary copy of the parameter and ends with the call
    // expression.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.connect(std::string(host)); });
}

bool ClientIfcBase::connect(std::string host, unsigned int initiator)
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.connect(std::string(host), initiator); });
}

void ClientIfcBase::disconnect()
{
    // Leaving out the reason is the same as calling the overload below with
    // VPN_DISCONNECT_REASON_NONE.
    forward(__func__, [&](IClientEngine& e) { e.disconnect(VPN_DISCONNECT_REASON_NONE); });
}

void ClientIfcBase::disconnect(VPNDisconnectReason reason)
{
    forward(__func__, [&](IClientEngine& e) { e.disconnect(reason); });
}

void ClientIfcBase::cancel()
{
    forward(__func__, [&](IClientEngine& e) { e.cancel(); });
}

bool ClientIfcBase::setNewTunnelGroup(const std::string& group)
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.setNewTunnelGroup(group); });
}

std::string ClientIfcBase::getConnectHost()
{
    return forward<std::string>(__func__, std::string(), [&](IClientEngine& e) { return e.getConnectHost(); });
}

bool ClientIfcBase::isConnectRequestActive()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isConnectRequestActive(); });
}

bool ClientIfcBase::connectRequestActive()
{
    // A second name for the same query, so both share one path and one refusal value.
    return isConnectRequestActive();
}

bool ClientIfcBase::isConnectRequestCleanup()
{
    // False is returned on refusal too, so a caller waiting for a cleanup to finish cannot take a
    // single false as proof.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isConnectRequestCleanup(); });
}

void ClientIfcBase::activateConnectMgrTunnelInitiationCompletionEvent()
{
    forward(__func__, [&](IClientEngine& e) { e.activateConnectMgrTunnelInitiationCompletionEvent(); });
}

void ClientIfcBase::deliverActiveHost(const std::string& host, ConnectProtocolType protocol, bool flag)
{
    forward(__func__, [&](IClientEngine& e) { e.deliverActiveHost(host, protocol, flag); });
}

long ClientIfcBase::getLastDisconnectTime()
{
    // Zero stands for refusal, so a caller has to treat it as "no time known" and not as a moment
    // in time.
    return forward<long>(__func__, 0L, [&](IClientEngine& e) { return e.getLastDisconnectTime(); });
}

void ClientIfcBase::resetLastDisconnectTime(long time)
{
    forward(__func__, [&](IClientEngine& e) { e.resetLastDisconnectTime(time); });
}

void ClientIfcBase::setLastVpnError(VPNError error)
{
    forward(__func__, [&](IClientEngine& e) { e.setLastVpnError(error); });
}

VPNError ClientIfcBase::getLastVpnError()
{
    // A refused query reports VPNError_Generic, so a generic error here does not prove that the
    // engine recorded one.
    return forward<VPNError>(__func__, VPNError_Generic, [&](IClientEngine& e) { return e.getLastVpnError(); });
}

void ClientIfcBase::ResetQuarantinedReconnect()
{
    forward(__func__, [&](IClientEngine& e) { e.resetQuarantinedReconnect(); });
}

void ClientIfcBase::setExternalSSOLogoutUrlFromAgent(const std::string& url)
{
    forward(__func__, [&](IClientEngine& e) { e.setExternalSSOLogoutUrlFromAgent(url); });
}

bool ClientIfcBase::IsNimbrelTokenVerified() const
{
    // A refusal counts as not verified, so a missing or locked engine cannot produce a positive
    // answer. This is the const caller for which forward is const.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.IsNimbrelTokenVerified(); });
}

void ClientIfcBase::setUserPrompt(ConnectPromptInfo& prompt)
{
    forward(__func__, [&](IClientEngine& e) { e.setUserPrompt(prompt); });
}

ConnectPromptInfo ClientIfcBase::getConnectPromptInfo()
{
    // The refusal prompt is an argument and is therefore constructed on each call, before the lock
    // is even tried.
    return forward<ConnectPromptInfo>(__func__, ConnectPromptInfo(std::string()),
                                      [&](IClientEngine& e) { return e.getConnectPromptInfo(); });
}

void ClientIfcBase::resetConnectPromptPasswordData()
{
    forward(__func__, [&](IClientEngine& e) { e.resetConnectPromptPasswordData(); });
}

void ClientIfcBase::insertStateToConnectPrompt(ConnectPromptInfo& prompt)
{
    // The prompt is the caller's object. After a refusal it is left as it was, and nothing tells
    // the caller that the state was not added.
    forward(__func__, [&](IClientEngine& e) { e.insertStateToConnectPrompt(prompt); });
}

void ClientIfcBase::UserSubmit()
{
    forward(__func__, [&](IClientEngine& e) { e.UserSubmit(); });
}

void ClientIfcBase::sendSSoLogoutPrompt(ConnectPromptInfo& prompt)
{
    forward(__func__, [&](IClientEngine& e) { e.sendSSoLogoutPrompt(prompt); });
}

void ClientIfcBase::setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text)
{
    // The proxy pointer is passed on unchecked and this layer does not take ownership of it.
    forward(__func__, [&](IClientEngine& e) { e.setProxyAuthPrompts(proxy, text); });
}

bool ClientIfcBase::isLastConnectType(ConnectPromptType type)
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isLastConnectType(type); });
}

void ClientIfcBase::setBanner(const std::string& banner)
{
    forward(__func__, [&](IClientEngine& e) { e.setBanner(banner); });
}

void ClientIfcBase::setBannerResponse(bool accepted)
{
    // The answer is lost if the engine is being replaced at that moment; the void return gives the
    // caller no hint that it did not arrive.
    forward(__func__, [&](IClientEngine& e) { e.setBannerResponse(accepted); });
}

void ClientIfcBase::setPreConnectReminder(const std::string& reminder)
{
    forward(__func__, [&](IClientEngine& e) { e.setPreConnectReminder(reminder); });
}

void ClientIfcBase::setPreConnectReminderResponse()
{
    forward(__func__, [&](IClientEngine& e) { e.setPreConnectReminderResponse(); });
}

bool ClientIfcBase::getUserResponse()
{
    // A refusal gives false here and in isUserResponseSet alike. The two are separate forwards
    // with separate locks, so an answer may arrive between them.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.getUserResponse(); });
}

bool ClientIfcBase::isUserResponseSet()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isUserResponseSet(); });
}

void ClientIfcBase::setCertBlocked(const std::string& text)
{
    forward(__func__, [&](IClientEngine& e) { e.setCertBlocked(text); });
}

void ClientIfcBase::setCertBlockedResponse(bool accepted)
{
    forward(__func__, [&](IClientEngine& e) { e.setCertBlockedResponse(accepted); });
}

void ClientIfcBase::setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed)
{
    forward(__func__, [&](IClientEngine& e) { e.setCertWarning(server, reasons, importAllowed); });
}

void ClientIfcBase::setCertWarningResponse(bool accepted, bool import)
{
    // Both flags go through as given. A call with accepted false and import true is not adjusted
    // here; the engine has to decide what the pair means.
    forward(__func__, [&](IClientEngine& e) { e.setCertWarningResponse(accepted, import); });
}

bool ClientIfcBase::getCertImportResponse()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.getCertImportResponse(); });
}

void ClientIfcBase::linuxCertImportWarnUser()
{
    forward(__func__, [&](IClientEngine& e) { e.linuxCertImportWarnUser(); });
}

void ClientIfcBase::linuxCertImportWarnUserResponse(bool accepted)
{
    forward(__func__, [&](IClientEngine& e) { e.linuxCertImportWarnUserResponse(accepted); });
}

void ClientIfcBase::setWMHint(WMHint hint, WMHintReason reason)
{
    forward(__func__, [&](IClientEngine& e) { e.setWMHint(hint, reason); });
}

void ClientIfcBase::ExitNotice(const std::string& text, int exitCode)
{
    // This hands the notice to the engine under a different engine method than ExitNoticeCB does,
    // so the two are not interchangeable.
    forward(__func__, [&](IClientEngine& e) { e.ExitNotice(text, exitCode); });
}

void ClientIfcBase::processMinimize()
{
    forward(__func__, [&](IClientEngine& e) { e.processMinimize(); });
}

bool ClientIfcBase::suppressConnectionErrorPopups()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.suppressConnectionErrorPopups(); });
}

void ClientIfcBase::initState(VPNState state, VPNState previousState, VPNSubState subState)
{
    // Uses the same engine call as setState with fixed flags: the state message is updated (true),
    // the change is not for the UI alone (false), and the last flag is true, which setState below
    // passes as false. That last flag is how the engine can tell an initial state from a later
    // change.
    forward(__func__, [&](IClientEngine& e) { e.setState(state, previousState, subState, true, false, true); });
}

void ClientIfcBase::setState(VPNState state, VPNState previousState, VPNSubState subState, bool updateStateMessage,
                             bool onlyUpdateUI)
{
    forward(__func__, [&](IClientEngine& e)
            { e.setState(state, previousState, subState, updateStateMessage, onlyUpdateUI, false); });
}

void ClientIfcBase::getState()
{
    // Nothing is returned, so the state does not come back through this call. getCurrentVPNState
    // is the query that hands a value to its caller.
    forward(__func__, [&](IClientEngine& e) { e.getState(); });
}

VPNState ClientIfcBase::getCurrentVPNState()
{
    // UNKNOWN is the refusal value. Reading the state and sub-state by two calls takes the lock
    // twice, and the pair can come from different reports; the transmigration uses
    // getCurrentStates for that reason.
    return forward<VPNState>(__func__, UNKNOWN, [&](IClientEngine& e) { return e.getCurrentVPNState(); });
}

VPNSubState ClientIfcBase::getCurrentVPNSubState()
{
    // The refusal value is an ordinary sub-state, so after a refused call the result looks like a
    // real one. It can stand beside UNKNOWN from getCurrentVPNState.
    return forward<VPNSubState>(__func__, VPNSS_MT_DISCONNECTED_DISABLED,
                                [&](IClientEngine& e) { return e.getCurrentVPNSubState(); });
}

VPNSubState ClientIfcBase::getPreviousVPNSubState()
{
    return forward<VPNSubState>(__func__, VPNSS_MT_DISCONNECTED_DISABLED,
                                [&](IClientEngine& e) { return e.getPreviousVPNSubState(); });
}

STATE ClientIfcBase::getCurrentState()
{
    // This is the agent's STATE, a different type from the VPNState above; the transmigration
    // converts between them with StateTexts::convertToVPNState.
    return forward<STATE>(__func__, STATE_UNDEFINED, [&](IClientEngine& e) { return e.getCurrentState(); });
}

std::string ClientIfcBase::getStateText()
{
    return forward<std::string>(__func__, std::string(), [&](IClientEngine& e) { return e.getStateText(); });
}

bool ClientIfcBase::isConnected(bool quiet)
{
    // False is also the refusal value, so it may be returned while a tunnel is up, for instance
    // during an engine swap.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isConnected(quiet); });
}

void ClientIfcBase::setNetworkStates(NETENV_STATE netEnvState, NETCTRL_STATE netCtrlState, NETWORK_TYPE netType,
                                     bool flag1, bool flag2)
{
    // The three states travel in one call and so reach the engine under a single hold of the lock,
    // not one by one.
    forward(__func__, [&](IClientEngine& e) { e.setNetworkStates(netEnvState, netCtrlState, netType, flag1, flag2); });
}

void ClientIfcBase::refreshOperatingModeForCurrentNetStates()
{
    forward(__func__, [&](IClientEngine& e) { e.refreshOperatingModeForCurrentNetStates(); });
}

NETENV_STATE ClientIfcBase::getCurrentNetEnvState()
{
    // A refused query reads as no connectivity, which callers cannot tell from a real loss of the
    // network.
    return forward<NETENV_STATE>(__func__, NETENV_NO_CONNECTIVITY,
                                 [&](IClientEngine& e) { return e.getCurrentNetEnvState(); });
}

NETENV_STATE ClientIfcBase::getPreviousNetEnvState()
{
    return forward<NETENV_STATE>(__func__, NETENV_NO_CONNECTIVITY,
                                 [&](IClientEngine& e) { return e.getPreviousNetEnvState(); });
}

NETCTRL_STATE ClientIfcBase::getCurrentNetCtrlState()
{
    // The refusal value is again a regular one, NETCTRL_AVAILABLE, so this answer alone does not
    // show that the engine was reached.
    return forward<NETCTRL_STATE>(__func__, NETCTRL_AVAILABLE,
                                  [&](IClientEngine& e) { return e.getCurrentNetCtrlState(); });
}

NETWORK_TYPE ClientIfcBase::getCurrentNetType()
{
    return forward<NETWORK_TYPE>(__func__, NETWORK_UNDEFINED, [&](IClientEngine& e) { return e.getCurrentNetType(); });
}

std::string ClientIfcBase::getNetworkStatusText(VPNState state, VPNSubState subState, NETENV_STATE netEnvState,
                                                NETCTRL_STATE netCtrlState)
{
    // Although the states are given as arguments, the text comes from the engine, so unlike
    // getNetworkStatusSimpleText this can be refused and then returns an empty string.
    return forward<std::string>(__func__, std::string(),
                                [&](IClientEngine& e)
                                { return e.getNetworkStatusText(state, subState, netEnvState, netCtrlState); });
}

std::string ClientIfcBase::getCaptivePortalDetectedMsg()
{
    return forward<std::string>(__func__, std::string(),
                                [&](IClientEngine& e) { return e.getCaptivePortalDetectedMsg(); });
}

bool ClientIfcBase::CanRemediateCaptivePortal()
{
    // Refusal reads as "cannot remediate", so a caller acting on true has had an answer from the
    // engine.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.CanRemediateCaptivePortal(); });
}

bool ClientIfcBase::policyAllowsCaptivePortalRemediation()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.policyAllowsCaptivePortalRemediation(); });
}

bool ClientIfcBase::isKLBrowserForCPRemediation()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isKLBrowserForCPRemediation(); });
}

VPN_TUNNEL_SCOPE ClientIfcBase::getVpnTunnelScope()
{
    // The refusal value is written as a number cast to the enum, so it has to be revisited if the
    // values of VPN_TUNNEL_SCOPE are renumbered.
    return forward<VPN_TUNNEL_SCOPE>(__func__, static_cast<VPN_TUNNEL_SCOPE>(2),
                                     [&](IClientEngine& e) { return e.getVpnTunnelScope(); });
}

void ClientIfcBase::startStats()
{
    forward(__func__, [&](IClientEngine& e) { e.startStats(); });
}

void ClientIfcBase::stopStats()
{
    forward(__func__, [&](IClientEngine& e) { e.stopStats(); });
}

void ClientIfcBase::resetStats()
{
    forward(__func__, [&](IClientEngine& e) { e.resetStats(); });
}

void ClientIfcBase::getStats()
{
    // As with getState, no statistics are returned here; the call only passes the request to the
    // engine.
    forward(__func__, [&](IClientEngine& e) { e.getStats(); });
}

void ClientIfcBase::setStats(VPNStats& stats)
{
    forward(__func__, [&](IClientEngine& e) { e.setStats(stats); });
}

void ClientIfcBase::exportStats(const std::string& path)
{
    forward(__func__, [&](IClientEngine& e) { e.exportStats(path); });
}

std::list<std::string> ClientIfcBase::getHostNames()
{
    // An empty list can mean that the engine has no hosts or that the call was refused.
    return forward<std::list<std::string>>(__func__, std::list<std::string>(),
                                           [&](IClientEngine& e) { return e.getHostNames(); });
}

std::list<HostEntry> ClientIfcBase::getHostEntries()
{
    return forward<std::list<HostEntry>>(__func__, std::list<HostEntry>(),
                                         [&](IClientEngine& e) { return e.getHostEntries(); });
}

std::string ClientIfcBase::getDefaultHostName()
{
    return forward<std::string>(__func__, std::string(), [&](IClientEngine& e) { return e.getDefaultHostName(); });
}

void ClientIfcBase::setDefaultHost(std::string& host)
{
    forward(__func__, [&](IClientEngine& e) { e.setDefaultHost(host); });
}

std::string ClientIfcBase::getMgmtTunnelHostname()
{
    return forward<std::string>(__func__, std::string(), [&](IClientEngine& e) { return e.getMgmtTunnelHostname(); });
}

bool ClientIfcBase::syncProfileChange(const std::string& profile)
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.syncProfileChange(profile); });
}

bool ClientIfcBase::savePreferences()
{
    // There is no argument: what gets saved is the engine's own preferences. Changes must first be
    // written into the object from getPreferences, as ClientIfc::savePreferences does with
    // deepCopy.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.savePreferences(); });
}

void ClientIfcBase::startAHS(unsigned int requestType, const ProxyIfc& proxy)
{
    forward(__func__, [&](IClientEngine& e) { e.startAHS(requestType, proxy); });
}

void ClientIfcBase::AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                                    const std::string& text)
{
    // requestType is the same kind of value that startAHS takes, and the status and text go along
    // with the host list in one call.
    forward(__func__, [&](IClientEngine& e) { e.AHSSelectedHost(requestType, hosts, status, text); });
}

std::vector<std::string> ClientIfcBase::getAHSHostList()
{
    return forward<std::vector<std::string>>(__func__, std::vector<std::string>(),
                                             [&](IClientEngine& e) { return e.getAHSHostList(); });
}

int ClientIfcBase::getAHSState()
{
    // Zero doubles as the refusal value and may equally be a state the engine reports.
    return forward<int>(__func__, 0, [&](IClientEngine& e) { return e.getAHSState(); });
}

bool ClientIfcBase::IsAHSCachingRestricted()
{
    // Refusal yields false, which reads as "not restricted"; a caller for whom that matters needs
    // another sign that the engine answered.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.IsAHSCachingRestricted(); });
}

bool ClientIfcBase::isAHSHasRun()
{
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isAHSHasRun(); });
}

void ClientIfcBase::setEnrollClientCert(CertObj* cert)
{
    // The raw pointer is neither checked nor freed here, and after a refusal the engine has not
    // received it.
    forward(__func__, [&](IClientEngine& e) { e.setEnrollClientCert(cert); });
}

bool ClientIfcBase::isOperatingMode(OperatingMode mode)
{
    // False on refusal means a mode may be set in the engine although this says otherwise.
    return forward<bool>(__func__, false, [&](IClientEngine& e) { return e.isOperatingMode(mode); });
}

void ClientIfcBase::setOperatingMode(OperatingMode mode)
{
    forward(__func__, [&](IClientEngine& e) { e.setOperatingMode(mode); });
}

void ClientIfcBase::unsetOperatingMode(OperatingMode mode)
{
    forward(__func__, [&](IClientEngine& e) { e.unsetOperatingMode(mode); });
}

PreferenceInfo& ClientIfcBase::getPreferences()
{
    // forward returns its result by value, so the lambda yields the address and the dereference
    // happens out here; returning the object itself would give a copy. The refusal value is the
    // address of a static object, so the pointer from a refused call is not null.
    return *forward<PreferenceInfo*>(__func__, &sEmptyPreferences,
                                     [](IClientEngine& e) { return &e.getPreferences(); });
}
