/*
 * Holds the client's picture of the VPN agent and passes traffic both ways between the
 * application's reports object and the IPC endpoint. An attach starts the endpoint's thread and
 * blocks until the attach event is set; a detach marks the endpoint as terminating, then stops it.
 * Agent states are stored first and then forwarded to the reports object, while commands, start
 * parameters and proxy answers go out through the endpoint. Requests that arrive before the
 * service is ready are kept as pending marks. Connection flags, tunnel states and those marks are
 * shared state that most decisions here read.
 */
#include "Api/Engine/AgentIfc.h"

#include "Api/ConnectMgr/RequestEndReport.h"
#include "Api/ConnectMgr/StartParams.h"
#include "Api/Engine/ApiIpc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/IAgentIfcReports.h"
#include "Api/Engine/StartParamsMessage.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/StateTexts.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTestPoints.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "Common/TLV/CStartParameters.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/UITranslator.h"
#include "StatusCodes.h"

// AgentAttach registers under one of these names, and sendOtherAppRegNotice compares another
// application's name with ms_GUI, so every client process has to use the same spelling.
const std::string AgentIfc::ms_GUI = "gui";
const std::string AgentIfc::ms_CLI = "cli";
const std::string AgentIfc::ms_MGMT = "mgmt";
CManualLock AgentIfc::sm_SendAgentConnectLock{500};

namespace
{
constexpr unsigned kWaitForever = 0xFFFFFFFF;

// The endpoint; a failure to build it is logged and the object kept.
std::unique_ptr<ApiIpc> makeEndpoint(IAgentLinkCB& agent, bool fipsMode)
{
    long result = 0;
    auto endpoint = std::make_unique<ApiIpc>(result, agent, fipsMode);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE_AS("AgentIfc", 'E', "ApiIpc::ApiIpc", result, nullptr, nullptr);
    }
    return endpoint;
}
} // namespace

// The endpoint receives this object while it is still being built, so it may keep the reference
// but must not rely on members initialised later. m_notifier dereferences m_pApiIpc, so the
// endpoint has to be declared ahead of it; the order in the class decides, not the order written
// here.
AgentIfc::AgentIfc(IAgentIfcReports& reports)
    : m_reports(reports), m_pApiIpc(makeEndpoint(*this, reports.isOperatingMode(OM_FIPS))),
      m_notifier(reports, *m_pApiIpc), m_connectHost(m_notifier), m_ssoDecoder(m_notifier)
{
}

// Stops the endpoint before the attach event is deleted, and while the members the endpoint
// reports to still exist.
AgentIfc::~AgentIfc()
{
    setConnectedToAgent(false);
    m_pApiIpc->stop();
    deleteAttachEvent();
}

// Blocks the caller until the attach event is set. The answer is the connected flag, not the
// result of the wait, so whoever ends the wait must have set the flag before activating the event.
bool AgentIfc::AgentAttach(bool full, bool management)
{
    if (m_pApiIpc->isThreadRunning())
    {
        // The link of an earlier attach, up or re-attaching by itself, stays the only
        // one: a second IPC thread would run the same endpoint.
        return isConnectedToAgent();
    }
    // Clears what an earlier link left behind; otherwise an attach that fails could return the old
    // true.
    setConnectedToAgent(false);
    m_bGraphicalClient = m_reports.isOperatingMode(OM_GUI_CLIENT);
    bool beforeLogon = m_reports.isOperatingMode(OM_START_BEFORE_LOGON);
    // The graphical mode wins over the command line mode, and a client with neither registers as
    // "mgmt".
    const std::string& name =
        m_bGraphicalClient ? ms_GUI : (m_reports.isOperatingMode(OM_CLI_CLIENT) ? ms_CLI : ms_MGMT);
    VQC_LOG_DEBUG(
        'I',
        "Performing attach to VPN Agent IPC with app name '%s', requesting '%s' capabilities and operating modes "
        "'%s'",
        name.c_str(), full ? "full" : (management ? "management" : "diminished"), beforeLogon ? "SBL" : "none");
    // The subscription is read on the IPC thread, so it is set before start(). Full outranks
    // management: full and management both true ask for full, both false for the diminished one.
    m_pApiIpc->initialize(name, full, management, beforeLogon ? 1 : 0);
    // The event has to exist before the thread runs: activateAttachEvent does nothing without one,
    // and a quick attach would then leave the wait below without its signal.
    if (createAttachEvent() != 0)
    {
        return false;
    }
    if (!m_pApiIpc->start())
    {
        VQC_LOG_RETURN_CODE('E', "ApiThread::StartThread", GLOBAL_ERROR_UNEXPECTED, nullptr, nullptr);
        deleteAttachEvent();
        return false;
    }
    // Waits without a time limit and without holding m_attachEventLock, which activateAttachEvent
    // needs to set the event. Nothing else may delete or replace the event during the wait.
    long result = m_pAttachEvent->WaitEvent(kWaitForever, false, false);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::WaitEvent", result, nullptr, nullptr);
    }
    // A failed wait has been logged and still ends here, so the flag decides the answer in that
    // case too.
    deleteAttachEvent();
    return isConnectedToAgent();
}

// Clears the connected flag first, so callers see the agent as detached while the endpoint is
// still shutting down.
void AgentIfc::AgentDetach()
{
    setConnectedToAgent(false);
    m_pApiIpc->setTerminating(true);
    // The terminating endpoint takes no more answers.
    m_ssoDecoder.abortSsoDecodeWait();
    m_pApiIpc->stop();
}

long AgentIfc::createAttachEvent()
{
    // Called ahead of the guard because deleteAttachEvent takes the same lock itself.
    deleteAttachEvent();
    long result = 0;
    CAutoLock guard(m_attachEventLock);
    m_pAttachEvent = std::make_unique<CCEvent>(result, -1, CCEvent::READ_HANDLE, nullptr);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", result, nullptr, nullptr);
        // Drops the half-built event, so a non-zero result also means that no event is stored.
        m_pAttachEvent.reset();
    }
    return result;
}

// Returns 0 when no event exists, so a link that comes up again after the attach call has returned
// can report here without harm.
long AgentIfc::activateAttachEvent()
{
    CAutoLock guard(m_attachEventLock);
    return m_pAttachEvent != nullptr ? m_pAttachEvent->SetEvent(true) : 0;
}

void AgentIfc::deleteAttachEvent()
{
    CAutoLock guard(m_attachEventLock);
    m_pAttachEvent.reset();
}

void AgentIfc::setConnectedToAgent(bool connected)
{
    m_bConnectedToAgent = connected;
}

bool AgentIfc::isConnectedToAgent()
{
    return m_bConnectedToAgent;
}

bool AgentIfc::IsIpcThreadRunning()
{
    return m_pApiIpc->isThreadRunning();
}

// Asks the endpoint about its own connection, whereas isConnectedToAgent returns the flag kept in
// this class; the two can differ for a while.
bool AgentIfc::isIpcConnected()
{
    return m_pApiIpc != nullptr && m_pApiIpc->IsIpcConnected();
}

void AgentIfc::setFullAgentConnection(bool full)
{
    m_bFullAgentConnection = full;
}

bool AgentIfc::isFullAgentConnection()
{
    return m_bFullAgentConnection;
}

void AgentIfc::setMgmtAgentConnection(bool management)
{
    m_bMgmtAgentConnection = management;
}

bool AgentIfc::isMgmtAgentConnection()
{
    return m_bMgmtAgentConnection;
}

// Stores the agent's state, then forwards it to the application. A report obtained for
// STATE_DISCONNECTED lives until this method returns, so it spans the forwarding and the
// completion event as well.
void AgentIfc::setState(STATE state, VPNCON_SUBSTATE subState, bool initial)
{
    // The request a DISCONNECTED is about: the one whose attempt is in place before
    // the state is stored (a request the application opens once it sees the state
    // has not reached the agent).
    const std::unique_ptr<RequestEndReport> report =
        state == STATE_DISCONNECTED ? m_reports.agentReportComing() : nullptr;
    // The state this report replaces, taken as it is stored: a report of another
    // thread (a failure notice) lands before or after it, never in between.
    const VPNState previous = convertToVPNState(m_states.set(state, subState).state);
    CTestPoints::reach("AgentIfc.stateStored");
    // This state is stored, so getCurrentState returns it, but it is not forwarded and sets off no
    // completion event.
    if (state == STATE_AUTHENTICATING)
    {
        return;
    }
    if (std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_STATE, 1); !component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 1, "Forwarding Agent state '%s' to application",
                        getStateText(state, subState, m_reports.getCurrentNetEnvState()).c_str());
    }
    // The cast relies on both enumerations using the same numbers below STATE_AUTHENTICATING; a
    // value from there upwards becomes UNKNOWN. A state inserted in one enumeration has to be
    // inserted in the other.
    VPNState vpnState = state < STATE_AUTHENTICATING ? static_cast<VPNState>(state) : UNKNOWN;
    VPNSubState vpnSubState = convertToVPNSubState(subState);
    if (initial)
    {
        m_reports.setState(vpnState, previous, vpnSubState, true, false, true);
    }
    else
    {
        m_reports.setState(vpnState, previous, vpnSubState, true, false, false);
    }
    // Connected and disconnected both end a tunnel initiation. The event follows the setState
    // call, so a waiter is released after the state has been handed on.
    if (state == STATE_DISCONNECTED || state == STATE_CONNECTED)
    {
        m_reports.activateConnectMgrTunnelInitiationCompletionEvent();
    }
}

AgentIfc::TunnelState AgentIfc::getCurrentStates()
{
    return m_states.get();
}

STATE AgentIfc::getCurrentState()
{
    return m_states.get().state;
}

void AgentIfc::setMgmtTunState(STATE state, VPNCON_SUBSTATE subState)
{
    m_states.setManagement(state, subState);
}

STATE AgentIfc::getCurrentMgmtTunState()
{
    return m_states.getManagement().state;
}

VPNCON_SUBSTATE AgentIfc::getCurrentMgmtTunSubState()
{
    return m_states.getManagement().subState;
}

VPNState AgentIfc::convertToVPNState(STATE state)
{
    return StateTexts::convertToVPNState(state);
}

VPNSubState AgentIfc::convertToVPNSubState(VPNCON_SUBSTATE subState)
{
    return StateTexts::convertToVPNSubState(subState);
}

std::string AgentIfc::getStateText(STATE state, VPNCON_SUBSTATE subState, NETENV_STATE netEnvState)
{
    return StateTexts::getAgentStateText(state, subState, netEnvState);
}

std::string AgentIfc::getStateText()
{
    // Takes state and sub-state in one read; two separate reads could pair the state of one report
    // with the sub-state of the next.
    const TunnelState tunnel = getCurrentStates();
    return getStateText(tunnel.state, tunnel.subState, m_reports.getCurrentNetEnvState());
}

// Works by exclusion: paused, reconnecting and authenticating tunnels count as active, and so
// would a state added later.
bool AgentIfc::isTunnelActive()
{
    STATE state = getCurrentState();
    return state != STATE_DISCONNECTING && state != STATE_DISCONNECTED && state != STATE_UNDEFINED;
}

// After the notice, a graphical client is also told to show its window if the tunnel is going
// down, or is down with no connect request active. For example, a notice during STATE_DISCONNECTED
// with a request active is delivered without the window hint.
void AgentIfc::sendNotice(const std::string& text, MessageType type, bool flag)
{
    CUserNoticeData data(text, type, flag, false, false, false);
    m_reports.notice(data);
    STATE state = getCurrentState();
    if (m_bGraphicalClient &&
        (state == STATE_DISCONNECTING || (state == STATE_DISCONNECTED && !m_reports.isConnectRequestActive())))
    {
        m_reports.setWMHint(WMHint_Show, WMHintReason_Disconnected);
    }
}

void AgentIfc::sendNotice(MsgWithArg& message, MessageType type, bool flag)
{
    CUserNoticeData data(&message, type, flag, false, false, false);
    m_reports.notice(data);
    STATE state = getCurrentState();
    if (m_bGraphicalClient &&
        (state == STATE_DISCONNECTING || (state == STATE_DISCONNECTED && !m_reports.isConnectRequestActive())))
    {
        m_reports.setWMHint(WMHint_Show, WMHintReason_Disconnected);
    }
}

// Forces the disconnected state before the notice goes out, which also releases whoever waits for
// the tunnel initiation. The connected flag is cleared only when the agent is unreachable; other
// failures leave the link marked as up.
void AgentIfc::sendFailureNotice(const std::string& text, WMHintReason reason)
{
    VQC_LOG_DEBUG('W', "Sending failure notice '%s' to application", text.c_str());
    if (reason == WMHintReason_AgentUnreachable)
    {
        setConnectedToAgent(false);
    }
    setState(STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL, false);
    CUserNoticeData data(text, MsgType_Info, false, false, false, false);
    m_reports.notice(data);
    if (m_bGraphicalClient)
    {
        m_reports.setWMHint(WMHint_Show, reason);
    }
}

void AgentIfc::sendDuplicateNotice()
{
    if (m_bGraphicalClient)
    {
        m_reports.setWMHint(WMHint_Hide, WMHintReason_None);
    }
}

// Reacts only when both this client and the other one are graphical: a fully capable other client
// makes this window hide, a lesser one makes it show.
void AgentIfc::sendOtherAppRegNotice(const std::string& applicationName, bool fullCapable)
{
    if (m_bGraphicalClient && applicationName == ms_GUI)
    {
        m_reports.setWMHint(fullCapable ? WMHint_Hide : WMHint_Show, WMHintReason_None);
    }
}

// Reason 7 alone gives true; 6 or 8, for instance, gives false.
bool AgentIfc::suppressTerminateErrorPopup(int reason)
{
    bool suppress = reason == 7;
    VQC_LOG_DEBUG('I', "AgentIfc :: suppressTerminateErrorPopup[%i]. - [%s]", reason, suppress ? "YES" : "NO");
    return suppress;
}

void AgentIfc::setConnectRequestPending(bool pending)
{
    m_bConnectRequestPending = pending;
}

bool AgentIfc::isConnectRequestPending()
{
    return m_bConnectRequestPending;
}

void AgentIfc::setTerminateRequestPending(bool pending)
{
    m_bTerminateRequestPending = pending;
}

bool AgentIfc::isTerminateRequestPending()
{
    return m_bTerminateRequestPending;
}

// Sent means the command was handed to the endpoint, not that the tunnel is down; that arrives
// later as a state. A tunnel already disconnecting falls under NotNeeded, so no second command
// goes out.
AgentDisconnect AgentIfc::disconnect()
{
    switch (getCurrentState())
    {
    case STATE_CONNECTING:
    case STATE_CONNECTED:
    case STATE_RECONNECTING:
    case STATE_PAUSING:
    case STATE_PAUSED:
    case STATE_AUTHENTICATING:
        return sendDisconnectCommand();
    default:
        return AgentDisconnect::NotNeeded;
    }
}

AgentDisconnect AgentIfc::sendDisconnectCommand()
{
    return m_pApiIpc->sendCommand(IPC_MSG_CMD_DISCONNECT) ? AgentDisconnect::Sent : AgentDisconnect::Failed;
}

void AgentIfc::SetConnectionFailure(CONNECT_FAILURE_REASON reason)
{
    if (std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 2); !component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 2, "failure reason '%d'", static_cast<int>(reason));
    }
    m_connectionFailure = reason;
}

// With clear set, reading and resetting are one atomic step, so a reason recorded by another
// thread at that moment is either returned or kept, never wiped unseen.
CONNECT_FAILURE_REASON AgentIfc::GetConnectionFailure(bool clear)
{
    return clear ? m_connectionFailure.exchange(CONNECT_FAILURE_REASON_NONE) : m_connectionFailure.load();
}

void AgentIfc::deliverStats(VPNStats& stats)
{
    if (m_bDeliverStats)
    {
        m_reports.setStats(stats);
    }
}

VPNStats AgentIfc::getStats()
{
    return m_pApiIpc->getStats();
}

void AgentIfc::resetStats()
{
    STATE state = getCurrentState();
    // Without an active tunnel the request is dropped silently; these are the states
    // isTunnelActive excludes.
    if (state == STATE_DISCONNECTING || state == STATE_DISCONNECTED || state == STATE_UNDEFINED)
    {
        return;
    }
    if (!m_pApiIpc->sendCommand(IPC_MSG_CMD_RESETSTATS))
    {
        VQC_LOG_DEBUG('E', "Statistics reset request failed.");
    }
}

bool AgentIfc::exportStats(const std::string& path)
{
    bool exported = m_pApiIpc->exportStats(path);
    if (exported)
    {
        VQC_LOG_DEBUG('I', "Export statistics request successful.");
    }
    else
    {
        VQC_LOG_DEBUG('E', "Export statistics request failed.");
    }
    return exported;
}

// Returning true says that the request to the agent succeeded; on false the user has already been
// given an error notice, so the caller need not add one.
bool AgentIfc::saveGlobalPreferences()
{
    if (m_pApiIpc->requestPreferenceUpdate())
    {
        return true;
    }
    VQC_LOG_DEBUG('E', "Error requesting the agent to update global preferences.");
    CUserNoticeData data(UITranslator::Translate(UITranslator::ErrorSavingPreferences), MsgType_Error, false, false,
                         false, false);
    m_reports.notice(data);
    return false;
}

void AgentIfc::startAHS(unsigned reason)
{
    m_reports.startAHS(reason, ProxyIfc(PROXY_TYPE_BASIC, false));
}

long AgentIfc::forwardIPCMessage(CIpcMessage* message)
{
    return m_reports.handleIpcMessage(message) ? 0 : GLOBAL_ERROR_UNEXPECTED;
}

void AgentIfc::setExternalSSOLogoutUrl(const std::string& url)
{
    m_reports.setExternalSSOLogoutUrlFromAgent(url);
}

long AgentIfc::sendAgentConnectIfcRequest(AgentConnectRequestType /*type*/)
{
    return -1;
}

long AgentIfc::SendIpcMessageToAgent(const CIpcMessage& message)
{
    return m_pApiIpc->SendIpcMessageToAgent(message);
}

// Builds the message, turns it into an IPC frame and queues it with the endpoint. The first
// non-zero status ends the chain and is returned, and a refused send becomes
// GLOBAL_ERROR_UNEXPECTED.
long AgentIfc::SendStartParams(const StartParams& params)
{
    long status = 0;
    CStartParameters message(status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CStartParameters::CStartParameters", status, nullptr, nullptr);
        return status;
    }
    // The lock is taken only once the frame is ready, so a failure while filling or encoding never
    // holds up another sender.
    if (status = StartParamsMessage::fill(message, params, __func__); status != 0)
    {
        return status;
    }
    CIpcMessage* frame = nullptr;
    if (status = message.getIpcMessage(frame); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CStartParameters::getIpcMessage", status, nullptr, nullptr);
        return status;
    }
    // One hand-over at a time in the process, whichever agent model sends it.
    CAutoLock guard(sm_SendAgentConnectLock);
    if (!m_pApiIpc->sendIpcMessage(IpcMessagePtr(frame)))
    {
        VQC_LOG_DEBUG('E', "ApiIpc::sendIpcMessage failed, unable to send start params");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    return 0;
}

void AgentIfc::setProxy(const ProxyIfc& proxy)
{
    m_pApiIpc->requests().setProxy(proxy);
}

// Returns false when the prompt is held back, in which case the caller must keep it and offer it
// again; offerHeldRequests wakes the IPC thread for that. If the service becomes ready between the
// two checks, the second one falls through, the mark is cleared and the prompt goes out at once.
bool AgentIfc::sendProxyPrompts(ConnectPromptInfo& prompt)
{
    if (!m_reports.isVPNServiceReady())
    {
        setAgentRequestPending(true);
        // An attach that completed since the check above may have looked for a
        // held request before this one was marked: look once more, or the
        // prompt would wait for the next attach.
        if (!m_reports.isVPNServiceReady())
        {
            return false;
        }
    }
    setAgentRequestPending(false);
    m_reports.setUserPrompt(prompt);
    return true;
}

void AgentIfc::sendResponse(ConnectPromptInfo& prompt)
{
    // Answers to other prompt types are ignored here, since the endpoint's requests object is
    // given proxy authentication answers only.
    if (prompt.getConnectPromptType() != ConnectPromptType_ProxyAuthentication)
    {
        return;
    }
    m_pApiIpc->requests().sendResponse(prompt);
}

// Sends nothing itself: it wakes the IPC thread, and does so only if a request has been marked as
// held.
void AgentIfc::offerHeldRequests()
{
    if (isAgentRequestPending() && m_pApiIpc != nullptr)
    {
        m_pApiIpc->wakeThread();
    }
}

void AgentIfc::setHostSelection(const std::string& host)
{
    if (m_pApiIpc != nullptr)
    {
        m_pApiIpc->requests().setHostSelection(host);
    }
}

bool AgentIfc::isHostSelectionRequestPending()
{
    return m_pApiIpc != nullptr && m_pApiIpc->requests().isHostSelectionPending();
}

// Marks the agent's request before checking whether it can be served. Each early return leaves the
// mark set, so isConnectRequestPending still reports the request afterwards.
void AgentIfc::requestConnect()
{
    setConnectRequestPending(true);
    if (!m_reports.isVPNServiceReady())
    {
        VQC_LOG_DEBUG('W', "The agent requested a connection but service isn't ready.");
        return;
    }
    // Holds the request back only if automatic selection is on, has not run yet and its caching is
    // not restricted. Once it has run, or with caching restricted, the connect goes ahead.
    if (isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION) && !m_reports.isAHSHasRun() &&
        !m_reports.IsAHSCachingRestricted())
    {
        VQC_LOG_DEBUG('I', "The agent requested a connection but OGS is running.");
        return;
    }
    if (getCurrentState() != STATE_DISCONNECTED)
    {
        return;
    }
    const bool connected = m_reports.connect(m_reports.getDefaultHostName(), 0);
    // Cleared whatever connect returned, so a failed attempt is logged and no longer counts as
    // pending.
    setConnectRequestPending(false);
    if (!connected)
    {
        VQC_LOG_DEBUG('E', "ClientIfc::connect failed");
    }
}
