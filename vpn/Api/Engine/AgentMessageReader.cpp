#include "Api/Engine/AgentMessageReader.h"

#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/AgentStatsDecoder.h"
#include "Api/Engine/ApiIpc.h"
#include "Api/Engine/ScriptingNotifier.h"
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

AgentMessageReader::AgentMessageReader(ApiIpc& endpoint, AgentIfc* owner)
    : m_endpoint(endpoint), m_pOwner(owner), m_decoder(m_stats)
{
}

void AgentMessageReader::resetInitialState()
{
    m_bInitialStateReceived = false;
}

void AgentMessageReader::forgetActiveGateway()
{
    m_activeGatewayDomain.clear();
}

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
    m_pOwner->deliverStats(m_stats);
}

void AgentMessageReader::read(CIpcMessage* message)
{
    IPC_MESSAGE_ID id = message->getMessageId();
    if (std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 2); !component.empty())
    {
        VQC_LOG_VERBOSE_AS("OnIpcMessageReceived", 'I', component, 2, "Received message ID '%s'",
                           CStringUtils::IpcMessageIdToString(id, true).c_str());
    }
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
    case IPC_MSG_BAD_VPN_CONFIG:
        m_endpoint.processTerminate(message);
        break;
    case IPC_MSG_ACK_DEPOT_INCAPABLE:
        VQC_LOG_DEBUG_AS("OnIpcMessageReceived", 'W', "Depot incapable of ACK.");
        m_pOwner->setState(STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL, false);
        break;
    case IPC_MSG_STATE:
    {
        long status = 0;
        auto state = std::make_shared<CStateTlv>(status, *message);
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
        if (m_pOwner->isOperatingMode(OM_START_BEFORE_LOGON) && m_pOwner->getCurrentState() == STATE_CONNECTED &&
            !m_pOwner->isOperatingMode(OM_QUARANTINE))
        {
            VQC_LOG_DEBUG_AS("OnIpcMessageReceived", 'I',
                             "Connected during SBL and session info received without quarantine, exiting.");
            m_pOwner->exitNotice("VPN established.  Continuing with login.", 100002);
        }
        break;
    case IPC_MSG_USER_AUTHENTICATION:
    case IPC_MSG_REQUEST_DNLDR_ARGS:
    case IPC_MSG_SCEP:
    case IPC_MSG_REDIRECT:
    case IPC_MSG_API_CMD_WARN_CERT_EXPIRY:
    case IPC_MSG_REQUEST_DNLDR_ARGS_MGMT:
    {
        long status = forwardIPCMessage(message);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE_AS("OnIpcMessageReceived", 'E', "ApiIpc::forwardIPCMessage", status, nullptr, nullptr);
        }
        break;
    }
    case IPC_MSG_EVENT_NOTIFICATION:
    {
        long status = forwardIPCMessage(message);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE_AS("OnIpcMessageReceived", 'E', "ApiIpc::forwardIPCMessage", status, nullptr,
                                   "Unable to process event notification IPC message");
        }
        break;
    }
    case IPC_MSG_KEY_EXCHANGE:
        m_endpoint.processKeyExchange(message);
        break;
    case IPC_MSG_CONNECT_FAILURE:
        processConnectFailure(message);
        break;
    case IPC_MSG_NAPT_CONNECT_HOST:
        m_endpoint.processNotifyConnectHost(message);
        break;
    case IPC_MSG_NAPT_EXTERNAL_SSO_TOKEN:
        m_endpoint.processDecodeSSOTokenResponse(message);
        break;
    case IPC_MSG_PROXYAUTH:
        m_endpoint.requests().processProxyAuth(message);
        break;
    case IPC_MSG_LOCALLAN:
        m_endpoint.requests().processLocalLan(message);
        break;
    case IPC_MSG_API_CMD_HOST_SELECTION:
        m_endpoint.requests().processHostSelection(message);
        break;
    case IPC_MSG_API_CMD_INITIATE_CONNECT:
        m_endpoint.requests().processInitiateVpn(message);
        break;
    default:
        // A peer may send any number of these: the 1st, 2nd, 4th, 8th ... are logged.
        ++m_unrecognizedCount;
        if ((m_unrecognizedCount & (m_unrecognizedCount - 1)) == 0)
        {
            VQC_LOG_DEBUG_AS("OnIpcMessageReceived", 'W', "Received unrecognized message ID '%s' (%llu so far)",
                             CStringUtils::IpcMessageIdToString(id, true).c_str(), m_unrecognizedCount);
        }
        m_endpoint.noteUnexpectedMessage();
        break;
    }
}

long AgentMessageReader::forwardIPCMessage(CIpcMessage* message)
{
    return m_pOwner->forwardIPCMessage(message);
}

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
            m_pOwner->sendNotice("Failed to update preferences.", MsgType_Error, false);
        }
        return;
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CAcknowledge", result, nullptr, nullptr);
        m_pOwner->setState(STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL, false);
        return;
    }
    if (value != 0)
    {
        m_pOwner->sendNotice("Error initiating VPN session.", MsgType_Error, false);
        VQC_LOG_DEBUG('E', "Error initiating VPN session: received failed ACK value '%d'", value);
        m_pOwner->setState(STATE_DISCONNECTED, VPNCON_SUBSTATE_NORMAL, false);
    }
}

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
                      AgentIfc::getStateText(current, currentSub, m_pOwner->getCurrentNetEnvState()).c_str(),
                      AgentIfc::getStateText(next, nextSub, m_pOwner->getCurrentNetEnvState()).c_str());
        return false;
    }
    return true;
}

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
    bool stateSeenBefore = m_bInitialStateReceived;
    m_bInitialStateReceived = true;

    STATE currentState = m_pOwner->getCurrentState();
    VPNCON_SUBSTATE currentSub = m_pOwner->getCurrentSubState();
    bool valid = true;
    bool networkChanged = true;
    if (stateSeenBefore)
    {
        valid = isValidStateTransition(currentState, newState, currentSub, newSub, netEnv);
        networkChanged = m_pOwner->isKLBrowserForCPRemediation() || netCtrl != m_pOwner->getCurrentNetCtrlState() ||
                         netEnv != m_pOwner->getCurrentNetEnvState() || netType != m_pOwner->getCurrentNetType();
        if (!valid && !networkChanged)
        {
            return;
        }
    }
    if (networkChanged)
    {
        const bool couldRemediate = m_pOwner->CanRemediateCaptivePortal();
        const NETENV_STATE previousNetEnv = m_pOwner->getCurrentNetEnvState();
        m_pOwner->setNetworkStates(netEnv, netCtrl, netType, false, !valid);
        const bool canRemediate = m_pOwner->CanRemediateCaptivePortal();
        if (canRemediate != couldRemediate || netEnv != previousNetEnv)
        {
            ScriptingNotifier::networkStateChange(netEnv, canRemediate);
        }
    }
    if (valid &&
        !(currentSub == VPNCON_SUBSTATE_MTU_ADJUSTMENT_PENDING && newSub == VPNCON_SUBSTATE_MTU_ADJUSTMENT_PENDING))
    {
        if (std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_IPC, 2); !component.empty())
        {
            VQC_LOG_VERBOSE('I', component, 2, "Setting state '%s' from agent",
                            AgentIfc::getStateText(newState, newSub, netEnv).c_str());
        }
        m_pOwner->setState(newState, newSub, !stateSeenBefore);
        if (newState != currentState)
        {
            ScriptingNotifier::tunnelStateChange(currentState, newState);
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
                if (!m_stats.hasSessionInfo())
                {
                    if (!m_endpoint.requestSessionInfo())
                    {
                        VQC_LOG_DEBUG('E', "ApiIpc::requestSessionInfo failed");
                    }
                }
                else if (newState != STATE_CONNECTED)
                {
                    deliverStats();
                }
                else if (m_pOwner->isOperatingMode(OM_START_BEFORE_LOGON) && !m_pOwner->isOperatingMode(OM_QUARANTINE))
                {
                    VQC_LOG_DEBUG('I', "Connected during SBL and session info doesn't have quarantine, exiting.");
                    m_pOwner->exitNotice("VPN established.  Continuing with login.", 100002);
                }
                break;
            case STATE_DISCONNECTED:
                if (m_pOwner->isOperatingMode(OM_START_BEFORE_LOGON) && currentState == STATE_DISCONNECTING)
                {
                    VQC_LOG_DEBUG('I', "User disconnected during SBL, exiting.");
                    m_pOwner->exitNotice("VPN disconnected.  Continuing with login.", 100010);
                    break;
                }
                m_activeGatewayDomain.clear();
                m_stats.setDisconnected();
                m_pOwner->unsetOperatingMode(OM_QUARANTINE);
                deliverStats();
                if (!exportStats(""))
                {
                    VQC_LOG_DEBUG('E', "ApiIpc::ExportStats Failed");
                }
                if (!m_decoder.ClearVPNSessionStats())
                {
                    VQC_LOG_DEBUG('E', "Failed to clear VPN session statistics");
                }
                deliverStats();
                m_pOwner->signalDisconnectedToEventNtfctnThread();
                break;
            case STATE_SSOPOLLING:
                break;
            default:
                VQC_LOG_DEBUG('W', "Unknown VPN connection state.");
                break;
            }
        }
    }
    if (newState == STATE_DISCONNECTED &&
        (netEnv == NETENV_AUTH_PROXY_DETECTED || netEnv == NETENV_NETWORK_ACCESSIBLE ||
         netEnv == NETENV_NETWORK_ACCESSIBLE_ALT))
    {
        m_pOwner->startAHS(5);
    }
}

void AgentMessageReader::processSessionInfo(CIpcMessage* message)
{
    long result = 0;
    CSessionInfoTlv info(result, *message);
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
    unsigned clientMode = 0;
    if (info.GetClientOperatingMode(clientMode) == 0)
    {
        if ((clientMode & OM_FIPS) != 0)
        {
            m_pOwner->setOperatingMode(OM_FIPS);
        }
        if ((clientMode & OM_TRUSTED_NETWORK_DETECTION) != 0)
        {
            m_pOwner->setOperatingMode(OM_TRUSTED_NETWORK_DETECTION);
        }
    }
    ALWAYS_ON_VPN alwaysOn = ALWAYS_ON_VPN_OFF;
    if (info.GetAlwaysOnVPN(alwaysOn) == 0)
    {
        if (alwaysOn == ALWAYS_ON_VPN_ON)
        {
            m_pOwner->setOperatingMode(OM_ALWAYS_ON);
        }
        else
        {
            m_pOwner->unsetOperatingMode(OM_ALWAYS_ON);
        }
    }
    std::string logoutUrl;
    if (info.GetExternalSSOLogoutUrl(logoutUrl) == 0 && !logoutUrl.empty())
    {
        if (m_pOwner->isOperatingMode(OM_GUI_CLIENT) && m_pOwner->isFullAgentConnection())
        {
            m_pOwner->setExternalSSOLogoutUrl(logoutUrl);
        }
    }
    CSessionInfoTlv::SESSION_INFO_SCOPE scope = CSessionInfoTlv::SESSION_INFO_SCOPE_FULL;
    if (info.GetSessionInfoScope(scope) == 0 && scope == CSessionInfoTlv::SESSION_INFO_SCOPE_TND_ONLY)
    {
        m_decoder.setTNDInfo(info);
        deliverStats();
        return;
    }
    m_decoder.setSessionInfo(&info);
    QUARANTINE_STATE quarantine = QUARANTINE_STATE_NONE;
    if (info.GetQuarantineState(quarantine) == 0)
    {
        if (quarantine == QUARANTINE_STATE_QUARANTINED)
        {
            m_pOwner->setOperatingMode(OM_QUARANTINE);
        }
        else
        {
            m_pOwner->unsetOperatingMode(OM_QUARANTINE);
        }
    }
    ScriptingNotifier::sessionInfo(info);
    bool activeHostChanged = false;
    std::string serverHost = m_stats.getStatValue(VPNStats::ServerHostName);
    if (m_activeGatewayDomain.empty() || m_activeGatewayDomain != serverHost)
    {
        if (!m_pOwner->isStandaloneConnection())
        {
            activeHostChanged = true;
            m_activeGatewayDomain = serverHost;
            ConnectProtocolType protocol = PROTOCOL_TYPE_UNKNOWN;
            if (info.GetVpnProtocol(protocol) != 0)
            {
                VQC_LOG_DEBUG('W', "No VPN protocol in session info");
            }
            std::string friendlyName;
            bool hasFriendlyName = info.GetSGFriendlyHostName(friendlyName) == 0 && !friendlyName.empty();
            if (!hasFriendlyName)
            {
                VQC_LOG_DEBUG('W', "No gateway friendly name in session info");
                friendlyName = m_activeGatewayDomain;
            }
            m_pOwner->setActiveHost(friendlyName, protocol, hasFriendlyName);
        }
    }
    if (m_bSessionInfoRequested)
    {
        m_bSessionInfoRequested = false;
        deliverStats();
        if (!activeHostChanged)
        {
            m_pOwner->setState(m_pOwner->getCurrentState(), m_pOwner->getCurrentSubState(), false);
        }
    }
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
    if (result == 0)
    {
        result = failure.GetFailureReason(reason);
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CConnectFailureTlv", result, nullptr, nullptr);
        return;
    }
    m_pOwner->SetConnectionFailure(reason);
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
    if (result != 0 && result != TLV_ERROR_NO_ATTRIBUTE)
    {
        VQC_LOG_RETURN_CODE('E', "CUserMessageTlv::getMessageType", result, nullptr, nullptr);
    }
    MessageType type = MsgType_Info;
    bool flag = false;
    switch (result == 0 ? kind : 0)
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
        bool alwaysOn = m_pOwner->isOperatingMode(OM_ALWAYS_ON);
        bool suppress = m_pOwner->suppressConnectionErrorPopups() &&
                        (!alwaysOn || (m_pOwner->isLastConnectType(static_cast<ConnectPromptType>(0)) &&
                                       m_pOwner->getCurrentNetEnvState() != NETENV_WEB_AUTH_REQUIRED));
        if (suppress)
        {
            if (m_pOwner->suppressTerminateErrorPopup(kind))
            {
                return;
            }
            m_pOwner->setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        }
        else
        {
            m_pOwner->unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        }
        break;
    }
    case 6:
        return;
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

    std::uint16_t count = 0;
    if (notice.GetMessageCount(count) == 0 && count > 0)
    {
        std::string text;
        for (unsigned index = 0; index < count; ++index)
        {
            std::string part;
            bool translate = false;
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
        m_pOwner->sendNotice(text, type, flag);
        return;
    }
    std::uint16_t arguments = 0;
    if (notice.getArgumentCount(arguments) != 0)
    {
        arguments = 0;
    }
    std::string text;
    result = notice.getMessageText(text);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CUserMessageTlv::getMessageText", result, nullptr, nullptr);
        return;
    }
    if (arguments == 0)
    {
        m_pOwner->sendNotice(text, type, flag);
        return;
    }
    MsgWithArg withArguments(text.c_str());
    for (unsigned index = 0; index < arguments; ++index)
    {
        std::string argument;
        if (notice.getMessageArg(index, argument) != 0)
        {
            argument = "(missing value)";
        }
        withArguments.addArgument(argument);
    }
    m_pOwner->sendNotice(withArguments, type, flag);
}
