/*
 * Turns the agent's messages into state, statistics, operating modes and notices, which it reports
 * through IAgentLinkCB. The read method picks a handler by message ID; the handlers decode the
 * message first and check the result before using it. Decoded figures are kept in m_stats, from
 * which deliverStats and exportStats serve others. State reports and session info may come in
 * either order, so flags link them: a tunnel state that finds no session info raises
 * m_bSessionInfoWanted, and m_bSessionInfoRequested makes the next full session info deliver the
 * statistics. m_bInitialStateReceived separates the first state report after a reset from later
 * ones, which are checked against the current state.
 */
#include "Api/Engine/AgentMessageReader.h"

#include "Api/AHS/CHeadendSelection.h"
#include "Api/Engine/AgentStatsDecoder.h"
#include "Api/Engine/IAgentLinkCB.h"
#include "Api/Engine/ScriptingNotifier.h"
#include "Api/Model/ConnectPromptInfoBase.h"
#include "Api/Model/StateTexts.h"
#include "Api/Model/VPNStatsWriter.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/IPC/CAcknowledge.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/CUserMessageTlv.h"
#include "Common/TLV/CConnectFailureTlv.h"
#include "Common/TLV/CSessionInfoTlv.h"
#include "Common/TLV/CStateTlv.h"
#include "Common/TLV/CStatisticsTlv.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

namespace
{
// The exit codes of a client started before logon once the tunnel decided the logon.
constexpr int kVpnEstablishedDuringLogon = 100002;
constexpr int kVpnDisconnectedDuringLogon = 100010;
} // namespace

// The decoder is built on m_stats: after its setters have run, the methods below read the results
// from m_stats.
AgentMessageReader::AgentMessageReader(IAgentLinkCB& agent) : m_agent(agent), m_decoder(m_stats) {}

// Makes the next state report count as the first one: it is then accepted without a transition
// check, and its network states are applied even if they equal the current ones.
void AgentMessageReader::resetInitialState()
{
    m_bInitialStateReceived = false;
}

// Reading the flag also clears it, so each wish for session info is handed out once; a caller that
// gets true has to act on it.
bool AgentMessageReader::takeSessionInfoWanted()
{
    const bool wanted = m_bSessionInfoWanted;
    m_bSessionInfoWanted = false;
    return wanted;
}

// With no remembered name, applyActiveGateway finds no match, so the next full session info sets
// the active host again unless the connection is standalone.
void AgentMessageReader::forgetActiveGateway()
{
    m_activeGatewayDomain.clear();
}

// Returns true only when the domain differs from the remembered one. applyActiveGateway compares
// with the same field, so session info that then names this domain leaves the active host as it
// is.
bool AgentMessageReader::noteActiveGateway(const std::string& domain)
{
    if (domain == m_activeGatewayDomain)
    {
        return false;
    }
    m_activeGatewayDomain = domain;
    return true;
}

void AgentMessageReader::setClientOperatingMode(unsigned modes)
{
    m_decoder.setClientOperatingMode(modes);
}

VPNStats AgentMessageReader::getStats()
{
    return VPNStats(m_stats);
}

bool AgentMessageReader::exportStats(const std::string& path)
{
    VPNStatsWriter writer(m_stats);
    long result = writer.ExportStats(path);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "VPNStatsWriter::exportStats", result, nullptr, nullptr);
        return false;
    }
    return true;
}

void AgentMessageReader::deliverStats()
{
    m_agent.deliverStats(m_stats);
}

// The message must not be null, as its ID is read at once. A handler that cannot decode its
// message logs that and returns, so one bad message does not stop the reading of later ones.
void AgentMessageReader::read(CIpcMessage* message)
{
    const IPC_MESSAGE_ID id = message->getMessageId();
    switch (id)
    {
    case IPC_MSG_ACK_AGENT_PRETUNNEL_RESULT:
    case IPC_MSG_ACK_AGENT_PREFUPDT_RESULT:
        processAcknowledge(message, id);
        break;
    case IPC_MSG_STATISTICS:
        processVpnStatus(message);
        break;
    case IPC_MSG_USER_MESSAGE:
        processUserMessage(message);
        break;
    case IPC_MSG_ACK_DEPOT_INCAPABLE:
        VQC_LOG_DEBUG_AS("OnIpcMessageReceived", 'W', "Depot incapable of ACK.");
        m_agent.setState(STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL, false);
        break;
    case IPC_MSG_STATE:
    {
        long status = 0;
        auto state = std::make_shared<CStateTlv>(status, *message);
        // The constructor reports through status whether the message could be decoded, so the
        // object may be used only after this check.
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE_AS("OnIpcMessageReceived", 'E', "CStateTlv::CStateTlv", status, nullptr, nullptr);
            break;
        }
        processStateTlv(state);
        break;
    }
    case IPC_MSG_SESSION_INFO:
        processSessionInfo(message);
        // Covers a tunnel that was reported as connected before its session info came;
        // applyTunnelState covers the other order. The test has to follow processSessionInfo,
        // which sets or clears OM_QUARANTINE from this very message.
        if (m_agent.isOperatingMode(OM_START_BEFORE_LOGON) && m_agent.getCurrentStates().state == STATE_CONNECTED &&
            !m_agent.isOperatingMode(OM_QUARANTINE))
        {
            VQC_LOG_DEBUG_AS("OnIpcMessageReceived", 'I',
                             "Connected during SBL and session info received without quarantine, exiting.");
            m_agent.exitNotice("VPN established.  Continuing with login.", kVpnEstablishedDuringLogon);
        }
        break;
    case IPC_MSG_USER_AUTHENTICATION:
    case IPC_MSG_REQUEST_DNLDR_ARGS:
    case IPC_MSG_SCEP:
    case IPC_MSG_REDIRECT:
    case IPC_MSG_API_CMD_WARN_CERT_EXPIRY:
    case IPC_MSG_REQUEST_DNLDR_ARGS_MGMT:
        if (long status = forwardIPCMessage(message); status != 0)
        {
            VQC_LOG_RETURN_CODE_AS("OnIpcMessageReceived", 'E', "ApiIpc::forwardIPCMessage", status, nullptr, nullptr);
        }
        break;
    case IPC_MSG_EVENT_NOTIFICATION:
        if (long status = forwardIPCMessage(message); status != 0)
        {
            VQC_LOG_RETURN_CODE_AS("OnIpcMessageReceived", 'E', "ApiIpc::forwardIPCMessage", status, nullptr,
                                   "Unable to process event notification IPC message");
        }
        break;
    case IPC_MSG_CONNECT_FAILURE:
        processConnectFailure(message);
        break;
    default:
        // A peer may send any number of these: the 1st, 2nd, 4th, 8th ... are logged.
        ++m_unrecognizedCount;
        // Clearing the lowest set bit leaves zero only for powers of two: 4 & 3 is 0, so the 4th
        // is logged, while 6 & 5 is 4, so the 6th is not.
        if ((m_unrecognizedCount & (m_unrecognizedCount - 1)) == 0)
        {
            VQC_LOG_DEBUG_AS("OnIpcMessageReceived", 'W', "Received unrecognized message ID '%s' (%llu so far)",
                             CStringUtils::IpcMessageIdToString(id, true).c_str(), m_unrecognizedCount);
        }
        break;
    }
}

long AgentMessageReader::forwardIPCMessage(CIpcMessage* message)
{
    return m_agent.forwardIPCMessage(message);
}

// Two outcomes are kept apart: result tells whether the acknowledgement could be read, value is
// the agent's own answer, where 0 means success. For a preference update either failure leaves the
// tunnel state alone; for the pre-tunnel result either one sets the state to disconnected.
void AgentMessageReader::processAcknowledge(CIpcMessage* message, IPC_MESSAGE_ID id)
{
    long result = 0;
    int value = 0;
    CAcknowledge ack(result, *message, id);
    if (result == 0)
    {
        result = ack.getAckValue(value);
    }
    if (id == IPC_MSG_ACK_AGENT_PREFUPDT_RESULT)
    {
        if (result != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CAcknowledge", result, nullptr, nullptr);
        }
        else if (value != 0)
        {
            VQC_LOG_RETURN_CODE('E', "Agent Preference Update", static_cast<unsigned>(value), nullptr, nullptr);
            m_agent.sendNotice("Failed to update preferences.", MsgType_Error, false);
        }
        return;
    }
    if (result != 0)
    {
        // An unreadable answer counts as a failed start, but unlike a non-zero value it brings the
        // user no notice.
        VQC_LOG_RETURN_CODE('E', "CAcknowledge", result, nullptr, nullptr);
        m_agent.setState(STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL, false);
        return;
    }
    if (value != 0)
    {
        m_agent.sendNotice("Error initiating VPN session.", MsgType_Error, false);
        VQC_LOG_DEBUG('E', "Error initiating VPN session: received failed ACK value '%d'", value);
        m_agent.setState(STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL, false);
    }
}

// The same state again counts as a transition only if the sub-state changed while connected or
// reconnecting, so a repeated STATE_DISCONNECTED gives false without a warning. Between different
// states all but three pairs are accepted: connected to reconnecting passes, connected to
// connecting is refused and logged.
bool AgentMessageReader::isValidStateTransition(STATE current, STATE next, VPNCON_SUBSTATE currentSub,
                                                VPNCON_SUBSTATE nextSub, NETENV_STATE /*netEnv*/)
{
    if (current == next)
    {
        return currentSub != nextSub && (current == STATE_CONNECTED || current == STATE_RECONNECTING);
    }
    if ((current == STATE_CONNECTED && (next == STATE_CONNECTING || next == STATE_AUTHENTICATING)) ||
        (current == STATE_DISCONNECTED && next == STATE_DISCONNECTING))
    {
        VQC_LOG_DEBUG('W', "Bad state transition detected. Current state: '%s', New state: '%s'",
                      StateTexts::getAgentStateText(current, currentSub, m_agent.getCurrentNetEnvState()).c_str(),
                      StateTexts::getAgentStateText(next, nextSub, m_agent.getCurrentNetEnvState()).c_str());
        return false;
    }
    return true;
}

// Handles a report in three steps: network states first, then the tunnel state, then the start of
// the headend selection. A refused tunnel state does not by itself end the handling, because the
// same report may carry news about the network.
void AgentMessageReader::processStateTlv(std::shared_ptr<CStateTlv>& stateTlv)
{
    STATE newState = STATE_UNDEFINED;
    VPNCON_SUBSTATE newSub = VPNCON_SUBSTATE_NORMAL;
    STATE mgmtState = STATE_UNDEFINED;
    VPNCON_SUBSTATE mgmtSub = VPNCON_SUBSTATE_NORMAL;
    NETENV_STATE netEnv = NETENV_NETWORK_ACCESSIBLE;
    NETCTRL_STATE netCtrl = NETCTRL_AVAILABLE;
    NETWORK_TYPE netType = NETWORK_UNDEFINED;
    if (!m_decoder.setStateInfo(stateTlv.get(), newState, newSub, mgmtState, mgmtSub, netEnv, netCtrl, netType))
    {
        VQC_LOG_RETURN_CODE('E', "VPNStats::setStateInfo", APIIPC_ERROR_UNEXPECTED, nullptr, nullptr);
        return;
    }
    // The old value is kept because it steers the rest of the method. The flag is set only after
    // the report was decoded, so an unreadable first report leaves the next one to count as the
    // first.
    bool stateSeenBefore = m_bInitialStateReceived;
    m_bInitialStateReceived = true;

    // One reading: the report is checked against a state and sub-state of one
    // report, whatever another thread (a failure notice) reports meanwhile.
    const AgentTunnelState current = m_agent.getCurrentStates();
    const STATE currentState = current.state;
    const VPNCON_SUBSTATE currentSub = current.subState;
    // These defaults stand for the first report, which is applied in full; later reports replace
    // both.
    bool valid = true;
    bool networkChanged = true;
    if (stateSeenBefore)
    {
        valid = isValidStateTransition(currentState, newState, currentSub, newSub, netEnv);
        networkChanged = m_agent.isKLBrowserForCPRemediation() || netCtrl != m_agent.getCurrentNetCtrlState() ||
                         netEnv != m_agent.getCurrentNetEnvState() || netType != m_agent.getCurrentNetType();
        // Nothing new in either part. Leaving here also skips the headend selection below, so a
        // repeated disconnected report on an unchanged network does not start it again.
        if (!valid && !networkChanged)
        {
            return;
        }
    }
    if (networkChanged)
    {
        // When the tunnel state was refused, setState is not called below, so the network update
        // is told to refresh the state itself.
        applyNetworkStates(netEnv, netCtrl, netType, !valid);
    }
    // A repeated report of a pending MTU adjustment is held back, even if its main state differs:
    // neither setState nor the work tied to a new state runs for it.
    if (valid &&
        !(currentSub == VPNCON_SUBSTATE_MTU_ADJUSTMENT_PENDING && newSub == VPNCON_SUBSTATE_MTU_ADJUSTMENT_PENDING))
    {
        if (std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 2); !component.empty())
        {
            VQC_LOG_VERBOSE('I', component, 2, "Setting state '%s' from agent",
                            StateTexts::getAgentStateText(newState, newSub, netEnv).c_str());
        }
        m_agent.setState(newState, newSub, !stateSeenBefore);
        // A change of the sub-state alone ends with setState; scripts and applyTunnelState are for
        // a new main state only.
        if (newState != currentState)
        {
            ScriptingNotifier::tunnelStateChange(currentState, newState);
            applyTunnelState(newState, currentState);
        }
    }
    // This is also reached when only the network changed: if the client stays disconnected while
    // the network turns from another state to accessible, the selection is started.
    if (newState == STATE_DISCONNECTED &&
        (netEnv == NETENV_AUTH_PROXY_DETECTED || netEnv == NETENV_NETWORK_ACCESSIBLE ||
         netEnv == NETENV_NETWORK_ACCESSIBLE_ALT))
    {
        m_agent.startAHS(CHeadendSelection::REASON_DISCONNECT);
    }
}

void AgentMessageReader::applyNetworkStates(NETENV_STATE netEnv, NETCTRL_STATE netCtrl, NETWORK_TYPE netType,
                                            bool refreshState)
{
    // Both values are read before setNetworkStates, since the call replaces the states they are
    // compared with. Scripts hear of a change in either one, so a remediation that becomes
    // possible in an unchanged environment is reported too.
    const bool couldRemediate = m_agent.CanRemediateCaptivePortal();
    const NETENV_STATE previousNetEnv = m_agent.getCurrentNetEnvState();
    m_agent.setNetworkStates(netEnv, netCtrl, netType, false, refreshState);
    const bool canRemediate = m_agent.CanRemediateCaptivePortal();
    if (canRemediate != couldRemediate || netEnv != previousNetEnv)
    {
        ScriptingNotifier::networkStateChange(netEnv, canRemediate);
    }
}

// Runs once per change of the main state, after setState; currentState is the state that was left,
// not the one now in force.
void AgentMessageReader::applyTunnelState(STATE newState, STATE currentState)
{
    switch (newState)
    {
    case STATE_CONNECTING:
    case STATE_DISCONNECTING:
    case STATE_AUTHENTICATING:
        deliverStats();
        break;
    case STATE_CONNECTED:
    case STATE_RECONNECTING:
    case STATE_PAUSING:
    case STATE_PAUSED:
        // Without session info the statistics are held back and the wish for it is noted for
        // takeSessionInfoWanted. With session info at hand, a connected tunnel delivers nothing
        // here; the other states of this group do.
        if (!m_stats.hasSessionInfo())
        {
            m_bSessionInfoWanted = true;
        }
        else if (newState != STATE_CONNECTED)
        {
            deliverStats();
        }
        else if (m_agent.isOperatingMode(OM_START_BEFORE_LOGON) && !m_agent.isOperatingMode(OM_QUARANTINE))
        {
            VQC_LOG_DEBUG_AS("processStateTlv", 'I',
                             "Connected during SBL and session info doesn't have quarantine, exiting.");
            m_agent.exitNotice("VPN established.  Continuing with login.", kVpnEstablishedDuringLogon);
        }
        break;
    case STATE_DISCONNECTED:
        // Applies only to a disconnect that went through STATE_DISCONNECTING. The exit notice
        // replaces the cleanup below, as the break leaves the switch before it.
        if (m_agent.isOperatingMode(OM_START_BEFORE_LOGON) && currentState == STATE_DISCONNECTING)
        {
            VQC_LOG_DEBUG_AS("processStateTlv", 'I', "User disconnected during SBL, exiting.");
            m_agent.exitNotice("VPN disconnected.  Continuing with login.", kVpnDisconnectedDuringLogon);
            break;
        }
        m_activeGatewayDomain.clear();
        // The order matters: the first delivery and the export need the figures of the session
        // that just ended, so both come before the clearing. The second delivery then replaces
        // them with the cleared ones, and the event notification thread is signalled after that.
        m_stats.setDisconnected();
        m_agent.unsetOperatingMode(OM_QUARANTINE);
        deliverStats();
        if (!exportStats(""))
        {
            VQC_LOG_DEBUG_AS("processStateTlv", 'E', "ApiIpc::ExportStats Failed");
        }
        if (!m_decoder.ClearVPNSessionStats())
        {
            VQC_LOG_DEBUG_AS("processStateTlv", 'E', "Failed to clear VPN session statistics");
        }
        deliverStats();
        m_agent.signalDisconnectedToEventNtfctnThread();
        break;
    case STATE_SSOPOLLING:
        break;
    default:
        VQC_LOG_DEBUG_AS("processStateTlv", 'W', "Unknown VPN connection state.");
        break;
    }
}

void AgentMessageReader::processSessionInfo(CIpcMessage* message)
{
    long result = 0;
    CSessionInfoTlv info(result, *message);
    // Decoding alone is not enough: the ID and type in the message must also name session info,
    // otherwise it is rejected as a bad parameter.
    if (result == 0 &&
        (info.getMessageId() != IPC_MSG_SESSION_INFO || info.getMessageType() != IPC_MSG_TYPE_SESSION_INFO))
    {
        result = TLV_ERROR_BAD_PARAMETER;
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSessionInfoTlv::CSessionInfoTlv", result, nullptr, nullptr);
        return;
    }
    // Comes before the scope test, so the operating modes are taken from a TND-only message as
    // well.
    applySessionModes(info);
    CSessionInfoTlv::SESSION_INFO_SCOPE scope = CSessionInfoTlv::SESSION_INFO_SCOPE_FULL;
    // A TND-only message carries no news for the session: quarantine, scripts and active host are
    // left alone. m_bSessionInfoRequested also stays set, so the full message still answers the
    // request.
    if (info.GetSessionInfoScope(scope) == 0 && scope == CSessionInfoTlv::SESSION_INFO_SCOPE_TND_ONLY)
    {
        m_decoder.setTNDInfo(info);
        deliverStats();
        return;
    }
    m_decoder.setSessionInfo(&info);
    QUARANTINE_STATE quarantine = QUARANTINE_STATE_NONE;
    // If the attribute is missing, the quarantine mode keeps its present value.
    if (info.GetQuarantineState(quarantine) == 0)
    {
        if (quarantine == QUARANTINE_STATE_QUARANTINED)
        {
            m_agent.setOperatingMode(OM_QUARANTINE);
        }
        else
        {
            m_agent.unsetOperatingMode(OM_QUARANTINE);
        }
    }
    ScriptingNotifier::sessionInfo(info);
    // Must follow setSessionInfo, because the gateway's host name is read from m_stats.
    const bool activeHostChanged = applyActiveGateway(info);
    if (m_bSessionInfoRequested)
    {
        m_bSessionInfoRequested = false;
        deliverStats();
        // If the active host was just set, the state is not written again; otherwise the current
        // pair is set once more, unchanged.
        if (!activeHostChanged)
        {
            // The pair written back is the pair of one reading.
            const AgentTunnelState current = m_agent.getCurrentStates();
            if (std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 2); !component.empty())
            {
                VQC_LOG_VERBOSE(
                    'I', component, 2, "Setting state '%s' from requested session info",
                    StateTexts::getAgentStateText(current.state, current.subState, m_agent.getCurrentNetEnvState())
                        .c_str());
            }
            m_agent.setState(current.state, current.subState, false);
        }
    }
}

// The modes follow different rules: FIPS and trusted network detection are only ever switched on
// here, while always-on is switched both ways. An attribute that cannot be read leaves its mode as
// it was.
void AgentMessageReader::applySessionModes(const CSessionInfoTlv& info)
{
    unsigned clientMode = 0;
    if (info.GetClientOperatingMode(clientMode) == 0)
    {
        if ((clientMode & OM_FIPS) != 0)
        {
            m_agent.setOperatingMode(OM_FIPS);
        }
        if ((clientMode & OM_TRUSTED_NETWORK_DETECTION) != 0)
        {
            m_agent.setOperatingMode(OM_TRUSTED_NETWORK_DETECTION);
        }
    }
    ALWAYS_ON_VPN alwaysOn = ALWAYS_ON_VPN_OFF;
    if (info.GetAlwaysOnVPN(alwaysOn) == 0)
    {
        if (alwaysOn == ALWAYS_ON_VPN_ON)
        {
            m_agent.setOperatingMode(OM_ALWAYS_ON);
        }
        else
        {
            m_agent.unsetOperatingMode(OM_ALWAYS_ON);
        }
    }
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 2);
    std::string logoutUrl;
    if (info.GetExternalSSOLogoutUrl(logoutUrl) != 0 || logoutUrl.empty())
    {
        if (!component.empty())
        {
            VQC_LOG_VERBOSE_AS("processSessionInfo", 'I', component, 2,
                               "no external sso logout url received from sessionInfo");
        }
        return;
    }
    const bool fullAgent = m_agent.isFullAgentConnection();
    if (!component.empty())
    {
        VQC_LOG_VERBOSE_AS("processSessionInfo", 'I', component, 2, "GetExternalSSOLogoutUrl url=%s isFullAgent=%i",
                           logoutUrl.c_str(), fullAgent ? 1 : 0);
    }
    // The logout URL is kept only by a GUI client that has the full agent connection; for others
    // it is merely logged.
    if (m_agent.isOperatingMode(OM_GUI_CLIENT) && fullAgent)
    {
        m_agent.setExternalSSOLogoutUrl(logoutUrl);
    }
}

// Returns true when it has set a new active host, which tells processSessionInfo not to write the
// state back. An empty remembered name never counts as a match. On a standalone connection nothing
// is set or remembered.
bool AgentMessageReader::applyActiveGateway(const CSessionInfoTlv& info)
{
    std::string serverHost = m_stats.getStatValue(VPNStats::ServerHostName);
    if ((!m_activeGatewayDomain.empty() && m_activeGatewayDomain == serverHost) || m_agent.isStandaloneConnection())
    {
        return false;
    }
    m_activeGatewayDomain = serverHost;
    ConnectProtocolType protocol = PROTOCOL_TYPE_UNKNOWN;
    // A missing protocol does not stop the update: the host is then set with
    // PROTOCOL_TYPE_UNKNOWN.
    if (info.GetVpnProtocol(protocol) != 0)
    {
        VQC_LOG_DEBUG_AS("processSessionInfo", 'W', "No VPN protocol in session info");
    }
    std::string friendlyName;
    // Without a usable friendly name the server's host name takes its place, and the last argument
    // of setActiveHost tells the two cases apart.
    bool hasFriendlyName = info.GetSGFriendlyHostName(friendlyName) == 0 && !friendlyName.empty();
    if (!hasFriendlyName)
    {
        VQC_LOG_DEBUG_AS("processSessionInfo", 'W', "No gateway friendly name in session info");
        friendlyName = m_activeGatewayDomain;
    }
    m_agent.setActiveHost(friendlyName, protocol, hasFriendlyName);
    return true;
}

void AgentMessageReader::processVpnStatus(CIpcMessage* message)
{
    long result = 0;
    CStatisticsTlv statistics(result, *message);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CStatisticsTlv::CStatisticsTlv", result, nullptr, nullptr);
        return;
    }
    // Figures that arrive before any session info are stored but not delivered; a later delivery
    // includes them.
    m_decoder.setConnectionStatistics(&statistics);
    if (m_stats.hasSessionInfo())
    {
        deliverStats();
    }
}

void AgentMessageReader::processConnectFailure(CIpcMessage* message)
{
    long result = 0;
    CConnectFailureTlv failure(result, *message);
    CONNECT_FAILURE_REASON reason = CONNECT_FAILURE_REASON_NONE;
    // The reason is read only from a message that could be decoded, so one check below covers both
    // failures, and neither sets a reason.
    if (result == 0)
    {
        result = failure.GetFailureReason(reason);
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CConnectFailureTlv", result, nullptr, nullptr);
        return;
    }
    m_agent.SetConnectionFailure(reason);
}

void AgentMessageReader::processUserMessage(CIpcMessage* message)
{
    long result = 0;
    CUserMessageTlv notice(result, *message);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CUserMessageTlv::CUserMessageTlv", result, nullptr, nullptr);
        return;
    }
    std::uint16_t kind = 0;
    result = notice.getMessageType(kind);
    // A message without a type is accepted silently, while another read error is logged. Both go
    // on as kind 0, which classifyUserMessage leaves as plain information, so the text still
    // reaches the user.
    if (result != 0 && result != TLV_ERROR_NO_ATTRIBUTE)
    {
        VQC_LOG_RETURN_CODE('E', "CUserMessageTlv::getMessageType", result, nullptr, nullptr);
    }
    MessageType type = MsgType_Info;
    bool flag = false;
    if (classifyUserMessage(result == 0 ? kind : 0, type, flag))
    {
        sendUserMessage(notice, type, flag);
    }
}

// Returns false when the message is to be dropped. The caller presets type to information and flag
// to false, and kinds not listed, such as 0 or 3, keep those values; only kind 1 raises the flag.
bool AgentMessageReader::classifyUserMessage(unsigned kind, MessageType& type, bool& flag)
{
    switch (kind)
    {
    case 1:
        type = MsgType_Error;
        flag = true;
        break;
    case 2:
        type = MsgType_Warn;
        break;
    case 4:
        type = MsgType_Status;
        break;
    case 5:
    case 7:
    {
        type = MsgType_Error;
        bool alwaysOn = m_agent.isOperatingMode(OM_ALWAYS_ON);
        // With always-on off, the agent link's wish to suppress is enough. With it on, the last
        // connect must also have used credentials and the network must not require web
        // authentication: a credentials connect behind such a network still shows its error.
        bool suppress = m_agent.suppressConnectionErrorPopups() &&
                        (!alwaysOn || (m_agent.isLastConnectType(ConnectPromptType_Credentials) &&
                                       m_agent.getCurrentNetEnvState() != NETENV_WEB_AUTH_REQUIRED));
        if (suppress)
        {
            // Suppression has two degrees: this call may drop the message altogether; otherwise it
            // is still sent, with the suppress mode set beforehand.
            if (m_agent.suppressTerminateErrorPopup(static_cast<int>(kind)))
            {
                return false;
            }
            m_agent.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        }
        else
        {
            m_agent.unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        }
        break;
    }
    case 6:
        return false;
    case 8:
        type = MsgType_Alert;
        break;
    case 9:
        type = MsgType_Ephemeral_Alert;
        break;
    case 10:
        type = MsgType_Critical;
        break;
    default:
        break;
    }
    return true;
}

// A message comes in one of two layouts: a list of parts that are joined into one text, or a
// single text with arguments to fill in. The list is tried first; a count that is zero or cannot
// be read leads to the second layout.
void AgentMessageReader::sendUserMessage(CUserMessageTlv& notice, MessageType type, bool flag)
{
    std::uint16_t count = 0;
    if (notice.GetMessageCount(count) == 0 && count > 0)
    {
        std::string text;
        for (unsigned index = 0; index < count; ++index)
        {
            std::string part;
            bool translate = false;
            // An unreadable part is replaced rather than ending the loop, so the parts after it
            // still reach the user. Parts are joined without a separator: "ab" and "cd" give
            // "abcd".
            if (notice.GetMessage(index, part, translate) != 0)
            {
                part = "(missing value)";
            }
            else if (translate)
            {
                std::string translated;
                MsgCatalog::getMessage(part.c_str(), translated);
                part = translated;
            }
            text += part;
        }
        m_agent.sendNotice(text, type, flag);
        return;
    }
    std::uint16_t arguments = 0;
    // An unreadable argument count is treated as none, so the text is sent as it stands.
    if (notice.getArgumentCount(arguments) != 0)
    {
        arguments = 0;
    }
    std::string text;
    if (long result = notice.getMessageText(text); result != 0)
    {
        VQC_LOG_RETURN_CODE_AS("processUserMessage", 'E', "CUserMessageTlv::getMessageText", result, nullptr, nullptr);
        return;
    }
    if (arguments == 0)
    {
        m_agent.sendNotice(text, type, flag);
        return;
    }
    MsgWithArg withArguments(text.c_str());
    for (unsigned index = 0; index < arguments; ++index)
    {
        std::string argument;
        // The placeholder keeps the later arguments in their places: if the second of three cannot
        // be read, the third is still added as the third.
        if (notice.getMessageArg(index, argument) != 0)
        {
            argument = "(missing value)";
        }
        withArguments.addArgument(argument);
    }
    m_agent.sendNotice(withArguments, type, flag);
}
