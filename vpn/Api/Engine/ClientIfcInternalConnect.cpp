/*
 * Turns connection requests and prompt answers into calls on the connection manager, the agent
 * link and the SCEP interface. A request runs from connect through the checks of startConnect to
 * the connection manager; prompts go out through setUserPrompt, and UserSubmit routes each answer
 * by its type. m_responseLock serialises connecting, group changes and submitted answers, and has
 * to be re-entrant because UserSubmit can reach connect while holding it. m_promptLock guards the
 * submitted prompt; where both are held, m_responseLock is taken first. Answers to banners,
 * reminders and certificate warnings are kept in m_responses, and an event tells the connection
 * manager of them.
 */
#include <ctime>

#include "Api/AHS/CHeadendSelection.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/CertificateEnrollment.h"
#include "Api/Config/HostInitSettings.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/ClientIfcInternal.h"
#include "Api/Engine/EventMgr.h"
#include "Api/Engine/SCEPIfc.h"
#include "Api/Engine/ScriptingNotifier.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

// Connection requests, disconnect and cancel, the user's answers to prompts,
// banners and certificate warnings; the work of a request is the connection
// manager's.

void ClientIfcInternal::logNotAvailable(const char* function)
{
    VQC_LOG_DEBUG_AS(function, 'W', "Not available in this client yet.");
}

bool ClientIfcInternal::connect(std::string host)
{
    // Initiator 2: requested by the user.
    return connect(host, 2);
}

namespace
{
// The texts are fragments because they are logged behind the protocol and host of the request.
// Unlisted numbers still get a text, so the result is not null.
const char* initiatorText(unsigned int initiator)
{
    switch (initiator)
    {
    case 0:
        return "by the VPN agent";
    case 1:
        return "because the auto connect on start preference is enabled";
    case 2:
        return "by the user";
    case 3:
        return "to establish a management VPN tunnel";
    case ConnectInitiator_GroupList:
        return "to show the secure gateway's groups";
    default:
        return "for an unknown reason";
    }
}
} // namespace

// Runs startConnect under m_responseLock and turns a refusal into a state change. True means that
// the connection manager took the request, not that a tunnel is up.
bool ClientIfcInternal::connect(std::string host, unsigned int initiator)
{
    CAutoLock guard(m_responseLock);
    // Cleared before the checks, so that an error read later does not stem from an earlier
    // attempt.
    m_responses.setLastVpnError(VPNError_None);
    unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    // Read while the agent's request still stands: autoConnectIfEnabled clears it once this call
    // returns. startConnect uses it to keep notices and errors quiet.
    const bool requestedByAgent = m_pAgentIfc != nullptr && m_pAgentIfc->isConnectRequestPending();
    if (!startConnect(host, initiator, requestedByAgent))
    {
        // The two "please wait" refusals leave the state alone; every other refusal
        // ends the request the way a failed attempt does. A tunnel that is up stays
        // up: reporting DISCONNECTED would end the session as if the agent had.
        const bool tunnelUp = m_pAgentIfc != nullptr && m_pAgentIfc->isTunnelActive();
        // An empty host with no tunnel, for example, ends in DISCONNECTED, while the same refusal
        // with an active tunnel just returns false.
        if (!m_bConnectRefusalKeepsState && !tunnelUp)
        {
            setState(DISCONNECTED, isVPNServiceReady() ? getCurrentVPNState() : UNKNOWN, VPNSS_NORMAL, false, false,
                     false);
        }
        return false;
    }
    return true;
}

// Checks whether a connection may start and hands it over if so. The host may change on the way:
// it is trimmed and, under automatic selection, replaced. The order of the checks matters, because
// m_pAgentIfc is used without a test once isVPNServiceReady has passed, and m_pConnectMgr once its
// own check has.
bool ClientIfcInternal::startConnect(std::string& host, unsigned int initiator, bool requestedByAgent)
{
    m_bConnectRefusalKeepsState = false;
    const char* initiatedBy = initiatorText(initiator);
    if (host.empty())
    {
        VQC_LOG_DEBUG('W', "Attempt to connect to empty host.");
        CUserNoticeData data(std::string("Please enter a secure gateway to connect to."), MsgType_Ephemeral_Alert,
                             false, true, true, false);
        notice(data);
        return false;
    }
    host = CStringUtils::removeLeadingAndTrailingWhitespaces(host);
    if (!isVPNServiceReady())
    {
        VQC_LOG_DEBUG('W', "%s", sm_notReady);
        return false;
    }
    if (!hasConnectCapabilities() || !m_pAgentIfc->isIpcConnected())
    {
        VQC_LOG_DEBUG('I', "Connect button - no connect");
        notifyNoConnect();
        return false;
    }
    if (m_pConnectMgr == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr", CONNECTMGR_ERROR_NOT_INITIALIZED, nullptr, nullptr);
        return false;
    }
    // While another request runs, the active host is set back to that request's host, so that the
    // application does not show the one just refused. A request from the agent gets no notice,
    // only the log line.
    if (m_pConnectMgr->isConnectRequestActive())
    {
        if (!requestedByAgent)
        {
            CUserNoticeData data(std::string("Connect already in progress. Please wait."), MsgType_Error, false, false,
                                 false, false);
            notice(data);
        }
        VQC_LOG_DEBUG('W', "Another connection request is active.");
        m_pEventMgr->setActiveHost(m_pConnectMgr->getConnectHost());
        m_bConnectRefusalKeepsState = true;
        return false;
    }
    // Initiators 0 and 1 are connections the user did not start; a user's request (2) and the
    // management tunnel (3) send no hint.
    if (initiator == 0 || initiator == 1)
    {
        VQC_LOG_DEBUG('I', "Connection initiated by agent; sending SHOWCONNECTING hint to UI.");
        setWMHint(static_cast<WMHint>(5), static_cast<WMHintReason>(5));
    }
    if (!m_pAgentIfc->isConnectedToAgent())
    {
        VQC_LOG_DEBUG('W', "Connection attempt failed because the API is not connected to the VPN service.");
        CUserNoticeData data(std::string("VPN Service not available."), MsgType_Warn, false, false, false, false);
        notice(data);
        return false;
    }
    // The agent's own request goes on after this refusal, so the state must be left to it.
    if (m_pAgentIfc->isAgentRequestPending())
    {
        VQC_LOG_DEBUG('W', "Connect requested while agent is processing a connect request.");
        CUserNoticeData data(std::string("Agent is processing a connect request. Please wait."), MsgType_Info, false,
                             false, false, false);
        notice(data);
        m_bConnectRefusalKeepsState = true;
        return false;
    }
    if (isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION))
    {
        // Under restricted caching a choice has to be made for this connection. The request ends
        // here with false, and if the selection leaves the flag set, its result connects through
        // autoConnectIfEnabled. On that second pass isAutoConnectPostAHS is true, which keeps this
        // branch from starting yet another selection.
        if (IsAHSCachingRestricted() && !isAutoConnectPostAHS())
        {
            startAHS(0, ProxyIfc(PROXY_TYPE_BASIC, false));
            return false;
        }
        // Automatic selection overrides whatever host the caller named.
        host = getDefaultHostName();
    }
    // Tested only now, so that the rule applies to the host that will really be used and not to
    // the one it replaced.
    if (isOperatingMode(OM_ALWAYS_ON) && !alwaysOnAllows(host))
    {
        return false;
    }
    // Connections the user did not start (the agent's, the automatic ones) keep
    // their errors quiet.
    m_bSuppressConnectErrors = requestedByAgent || m_bAutoConnect;
    std::shared_ptr<ProfileMgr> profiles = m_hosts.getProfileMgr();
    const ConnectProtocolType protocol = profiles != nullptr ? profiles->getProtocolType(host) : PROTOCOL_TYPE_SSL;
    // Comes before the request so that the application shows the host while it is being tried. As
    // long as no tunnel is active, deliverActiveHost stops before it stores a new default.
    deliverActiveHost(host, protocol, false);
    CAppLog::LogMessage(MID_QVXAPI_I_CONNECTION_REQUESTED,
                        protocol == PROTOCOL_TYPE_SSL     ? "SSL"
                        : protocol == PROTOCOL_TYPE_IPSEC ? "IPsec"
                                                          : "Unknown",
                        host.c_str(), initiatedBy);
    // Set anew for each request and before it starts, or a former request for the group list alone
    // would still shape this one.
    m_pConnectMgr->setGroupListOnly(initiator == ConnectInitiator_GroupList);
    if (!m_pConnectMgr->connectRequest(host, m_bUsingEventModel, true))
    {
        VQC_LOG_DEBUG('E', "ConnectMgr::connectRequest failed");
        return false;
    }
    return true;
}

// Allows a host only if a profile contains it; otherwise it tells the user and refuses. Without a
// profile manager nothing can match, so the answer is no.
bool ClientIfcInternal::alwaysOnAllows(const std::string& host)
{
    std::shared_ptr<ProfileMgr> profiles = m_hosts.getProfileMgr();
    URL url;
    // Text that does not parse is still looked up, as a bare host without protocol. Something like
    // "gateway/staff" that parses but is not in a profile as a URL gets a second form in the same
    // way, with the whole text as host name. One lookup after these branches decides for all
    // forms.
    if (url.setURL(host) != 0)
    {
        VQC_LOG_DEBUG('E', "Failed to parse URL '%s'.", host.c_str());
        url.clear();
        url.setProtocol(URL::URL_PROTOCOL_NONE);
        url.setHost(host);
    }
    else if (host.find('/') != std::string::npos && (profiles == nullptr || !profiles->IsHostInProfile(url)))
    {
        // A host with a group path is tried as a plain host name too.
        url.clear();
        url.setProtocol(URL::URL_PROTOCOL_NONE);
        url.setHost(host);
    }
    if (profiles != nullptr && profiles->IsHostInProfile(url))
    {
        return true;
    }
    VQC_LOG_DEBUG('W', "Always On enabled: SG '%s' not found in the profile, connection not allowed.", host.c_str());
    CUserNoticeData data(std::string("Connections to this secure gateway are not permitted."), MsgType_Info, false,
                         false, false, false);
    notice(data);
    return false;
}

// Picks one of three causes, and the order matters: first that this application did not ask for
// the capability, then, if the agent link is up, that another application holds it, and last that
// the service is unavailable. The log gets the cause alone; the user's text adds advice in the
// first two cases.
void ClientIfcInternal::notifyNoConnect()
{
    std::string text;
    std::string logged;
    if (!m_bFullCapabilitiesRequested && !isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        logged = "Connect capability is unavailable. The function was not requested by this application.";
        text = logged + " Contact your system administrator.";
    }
    else if (m_pAgentIfc != nullptr && m_pAgentIfc->isIpcConnected())
    {
        logged = "Connect capability is unavailable. Another Varek Qorvel Client application acquired it.";
        text = logged + " Terminating the other application and restarting this application may resolve this issue. "
                        "Otherwise, contact your system administrator.";
    }
    else
    {
        logged = "Connect capability is unavailable because the VPN service is unavailable.";
        text = logged;
    }
    VQC_LOG_DEBUG('W', "%s", logged.c_str());
    CUserNoticeData data(text, MsgType_Error, false, false, false, false);
    notice(data);
}

void ClientIfcInternal::disconnect(VPNDisconnectReason reason)
{
    if (!isVPNServiceReady())
    {
        VQC_LOG_DEBUG('W', "%s", sm_notReady);
        return;
    }
    VQC_LOG_DEBUG('I', "Disconnect requested.");
    if (m_pConnectMgr != nullptr)
    {
        // The connection manager is told first. Its failure is only logged, and the agent is asked
        // to disconnect all the same.
        if (long status = m_pConnectMgr->Disconnect(reason); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::Disconnect", status, nullptr, nullptr);
        }
    }
    if (getAgentIfc(false)->disconnect())
    {
        const VPNState current = getCurrentVPNState();
        // Asked while already DISCONNECTED, the state stays so, because there is no tunnel whose
        // end could lead out of DISCONNECTING.
        setState(current == DISCONNECTED ? DISCONNECTED : DISCONNECTING, current, VPNSS_NORMAL, true, false, false);
        return;
    }
    VQC_LOG_DEBUG('E', "VPN disconnect request failed.");
    CUserNoticeData data(std::string("VPN disconnect request failed."), MsgType_Error, false, false, false, false);
    notice(data);
}

// Completes the running request with the failure reason from the agent and returns whether a retry
// is due. That takes a known previous state and a last prompt of the embedded browser type whose
// authentication was not cancelled; from UNKNOWN the result is false.
bool ClientIfcInternal::endConnectRequest(VPNState previousState, CONNECT_FAILURE_REASON failure)
{
    // DISCONNECTED alone is no reason to stop: an attempt that fails before a tunnel exists is
    // still active then and has to be completed.
    if (m_pConnectMgr == nullptr || (previousState == DISCONNECTED && !m_pConnectMgr->isConnectRequestActive()))
    {
        return false;
    }
    setLastDisconnectTime(static_cast<long>(std::time(nullptr)));
    // The reason has to be in place before the request is marked complete, so that it is there
    // when the completion is handled.
    m_pConnectMgr->SetConnectFailureReasonFromAgent(failure);
    m_pConnectMgr->setConnectRequestComplete(m_bUsingEventModel);
    const bool retry = previousState != UNKNOWN &&
                       m_pConnectMgr->isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser) &&
                       !m_pConnectMgr->isAuthCancelled();
    unsetOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE);
    return retry;
}

// Turns only to the connection manager. Unlike disconnect, it sends the agent no request and sets
// no state itself.
void ClientIfcInternal::cancel()
{
    if (!isVPNServiceReady())
    {
        VQC_LOG_DEBUG('W', "%s", sm_notReady);
        return;
    }
    VQC_LOG_DEBUG('I', "Cancel requested.");
    if (m_pConnectMgr != nullptr)
    {
        if (long status = m_pConnectMgr->cancelUserAuth(m_bUsingEventModel); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
        }
    }
}

// Takes one of two ways. If isAggAuthEnabled holds, the connection manager changes the group,
// after the same capability and Always On checks that a connection has to pass. Otherwise the
// pending prompt is issued again with the new group.
bool ClientIfcInternal::setNewTunnelGroup(const std::string& group)
{
    CAutoLock guard(m_responseLock);
    if (m_pConnectMgr != nullptr && m_pConnectMgr->isAggAuthEnabled())
    {
        if (!isVPNServiceReady())
        {
            VQC_LOG_DEBUG('W', "called when API service not ready\n");
            return false;
        }
        if (!hasConnectCapabilities() || !m_pAgentIfc->isIpcConnected())
        {
            VQC_LOG_DEBUG('I', "Tunnel group selection - no connect");
            notifyNoConnect();
            return false;
        }
        if (isOperatingMode(OM_ALWAYS_ON) && !alwaysOnAllows(m_pConnectMgr->getConnectHost()))
        {
            return false;
        }
        if (long status = m_pConnectMgr->setNewTunnelGroup(group); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::setNewTunnelGroup", status, nullptr, nullptr);
            return false;
        }
        return true;
    }
    ConnectPromptInfo* pending = isEventShutdown() ? nullptr : m_pEventMgr->getPendingConnectPromptInfo();
    if (pending == nullptr)
    {
        VQC_LOG_DEBUG('E', "setNewTunnelGroup failed: NULL ConnectPromptInfo");
        return false;
    }
    // The change is made on a copy, so a group that setTunnelGroup refuses leaves the pending
    // prompt as it was.
    ConnectPromptInfo copy(*pending);
    if (!copy.setTunnelGroup(group))
    {
        VQC_LOG_DEBUG('E', "ConnectPromptInfo::setTunnelGroup failed");
        return false;
    }
    setUserPrompt(copy);
    return true;
}

// Takes over the application's answer and sends it to the first route that matches, so the order
// of the tests is part of the behaviour: logout, cancel, state and host, selection proxy, SCEP
// enrollment, agent request, and last the connection manager.
void ClientIfcInternal::UserSubmit()
{
    CAutoLock guard(m_responseLock);
    if (!isVPNServiceReady())
    {
        VQC_LOG_DEBUG('W', "%s", sm_notReady);
        return;
    }
    ConnectPromptInfo* pending = m_pEventMgr->getPendingConnectPromptInfo();
    if (pending == nullptr)
    {
        VQC_LOG_DEBUG('E', "UserSubmit failed: NULL ConnectPromptInfo");
        return;
    }
    {
        // The answers are copied into the engine's own prompt because the pending one may be
        // cleared just below; from there on only the copy is used.
        CAutoLock promptGuard(m_promptLock);
        *m_pConnectPrompt = *pending;
    }
    const ConnectPromptType type = m_pConnectPrompt->getConnectPromptType();
    // An external browser prompt that submits itself stays pending, so a later submit still finds
    // a prompt to work on.
    if (!(m_pConnectPrompt->isAutoSubmit() && type == ConnectPromptType_SsoExternalBrowser))
    {
        m_pEventMgr->clearPendingConnectPromptInfo();
    }
    if (m_pConnectMgr == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr", CONNECTMGR_ERROR_NOT_INITIALIZED, nullptr, nullptr);
        return;
    }
    // Stopped ahead of the routes below, so the timer cannot run out while an answer is being
    // handled.
    m_pConnectMgr->cancelAuthIdleTimer();
    // A logout carries no data to pass on; waking the waiting connection manager is enough.
    if (type == ConnectPromptType_SsoLogout)
    {
        m_pConnectMgr->activateUserResponseEvent();
        return;
    }
    const bool cancelled = m_pConnectPrompt->isCanceled();
    // The token has to be decoded in the submitted prompt itself before the answer moves on. A
    // cancelled prompt skips this and needs no call to the agent.
    if (type == ConnectPromptType_SsoEmbeddedBrowser && !cancelled && !decodeSSOToken())
    {
        VQC_LOG_DEBUG('E', "decodeSSOToken");
    }
    // For the excepted type a cancel does not end the authentication, but goes on to the routes
    // below like an ordinary answer.
    if (cancelled && type != ConnectPromptType_CancelKeepsAuthentication)
    {
        if (long status = m_pConnectMgr->cancelUserAuth(m_bUsingEventModel); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
        }
        return;
    }
    // This answer asks for a new connection or, in quarantine, a disconnect, and does not reply to
    // a running request.
    if (type == ConnectPromptType_StateAndHost)
    {
        submitConnectPrompt();
        return;
    }
    // The empty list tells the two sources of proxy prompts apart: startAHS empties it, and only a
    // result with hosts fills it. With a host already chosen, the prompt belongs to the connection
    // and its answer goes on below.
    if (type == ConnectPromptType_ProxyAuthentication && isOperatingMode(OM_AUTOMATIC_HEADEND_SELECTION) &&
        getAHSHostList().empty())
    {
        // The credentials of the proxy that stopped the headend selection: it runs again with them.
        ProxyIfc proxy(PROXY_TYPE_BASIC, false);
        {
            CAutoLock promptGuard(m_promptLock);
            ConnectPromptInfo answers = *m_pConnectPrompt;
            // Once the proxy record holds the credentials, the passwords are wiped from both the
            // local copy and the submitted prompt.
            proxy.transferFromConnectPromptInfo(answers);
            answers.clearPasswordData();
            m_pConnectPrompt->clearPasswordData();
        }
        // Called after m_promptLock is released, since startAHS shows a prompt and setUserPrompt
        // must not be entered with that lock held. The connection manager gets the same
        // credentials for the connection itself.
        startAHS(CHeadendSelection::REASON_PROXY_AUTHENTICATION, proxy);
        m_pConnectMgr->setProxyCredentials(proxy);
        return;
    }
    // Proxy answers are kept out because isSCEPRedirect returns true for any prompt while the
    // enrollment mode is set, and proxy credentials would then be taken for enrollment data.
    if (type != ConnectPromptType_ProxyAuthentication && isSCEPRedirect())
    {
        processSCEPRedirect();
        return;
    }
    if (m_pConnectPrompt->isAgentRequest())
    {
        // The agent's own requests are answered with the agent-request replies; the
        // answer's secrets go either way.
        displayAgentAttachMessage();
        CAutoLock promptGuard(m_promptLock);
        m_pAgentIfc->sendResponse(*m_pConnectPrompt);
        m_pConnectPrompt->clearPasswordData();
        return;
    }
    // The remaining answers belong to a running request and stay in the submitted prompt, which
    // getConnectPromptInfo hands out as a copy.
    m_pConnectMgr->userResponse(m_bUsingEventModel);
}

// Replaces an encoded token by the form the agent decodes, in three steps: copy it under the
// prompt lock, ask the agent without the lock, write the result back under it. A token not marked
// as encoded is left alone and counts as success; a missing entry or an empty value is an error.
bool ClientIfcInternal::decodeSSOToken()
{
    SecureString<std::string> encoded;
    {
        CAutoLock promptGuard(m_promptLock);
        const PromptEntry* entry = m_pConnectPrompt->getFirstPromptEntryOfType(Prompt_SSO);
        if (entry == nullptr)
        {
            VQC_LOG_DEBUG('E', "Unexpected null SSO entry");
            return false;
        }
        if (!entry->getSingleAttributes().m_ssoTokenEncoded)
        {
            return true;
        }
        if (entry->getValue().empty())
        {
            VQC_LOG_DEBUG('E', "Unexpected null SSO token value");
            return false;
        }
        encoded = SecureString<std::string>(entry->getValue());
    }
    // The prompt lock is not held across the agent's answer; m_responseLock, which
    // the caller holds, keeps the submitted prompt in place.
    SecureString<std::string> decoded;
    if (long status = m_pAgentIfc->decodeSSOToken(encoded, decoded); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::decodeSSOToken", status, nullptr, nullptr);
        return false;
    }
    CAutoLock promptGuard(m_promptLock);
    // Looked up afresh, because the pointer from the first step was not kept beyond its lock.
    PromptEntry* entry = m_pConnectPrompt->getFirstPromptEntryOfType(Prompt_SSO);
    if (entry == nullptr || !entry->setValue(decoded))
    {
        VQC_LOG_DEBUG('E', "Failed to set sso value");
        return false;
    }
    return true;
}

// True in two cases: the enrollment dialogue with the agent is running, or the user chose
// enrollment in the prompt and the profile settings of the connect host hold SCEP data.
bool ClientIfcInternal::isSCEPRedirect()
{
    if (isOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE))
    {
        return true;
    }
    {
        CAutoLock promptGuard(m_promptLock);
        if (m_pConnectPrompt == nullptr || !m_pConnectPrompt->useEnrollmentCA())
        {
            return false;
        }
    }
    const std::shared_ptr<ProfileMgr> profiles = m_hosts.getProfileMgr();
    // Each missing link, from the profile manager over the host settings to the enrollment, gives
    // null and so ends in false.
    const HostInitSettings* settings = profiles != nullptr && m_pConnectMgr != nullptr
                                           ? profiles->getHostInitSettings(m_pConnectMgr->getConnectHost(), false)
                                           : nullptr;
    const CertificateEnrollment* enrollment = settings != nullptr ? settings->getCertificateEnrollment() : nullptr;
    return enrollment != nullptr && enrollment->HasSCEPData();
}

// Handles the two cases of isSCEPRedirect, each with its own call to the SCEP interface. The
// second uses m_pConnectMgr without a test, which relies on UserSubmit having returned already if
// there is none.
void ClientIfcInternal::processSCEPRedirect()
{
    VQC_LOG_DEBUG('I', "Shunting SCEP info handling! %p", static_cast<void*>(m_pConnectPrompt.get()));
    if (m_pScepIfc == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPIfc", SCEPIFC_ERROR_NULL_POINTER, nullptr, nullptr);
        return;
    }
    if (isOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE))
    {
        // The answer to the agent's enrollment prompt (m_responseLock, which the
        // caller holds, keeps the submitted prompt in place).
        if (long status = m_pScepIfc->ProcessSCEPInfoFromPrompt(*m_pConnectPrompt); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "SCEPIfc::ProcessSCEPInfoFromPrompt", status, nullptr, nullptr);
        }
    }
    else
    {
        // The user chose enrollment in the gateway's form and the profile enrolls by
        // SCEP: the agent runs it.
        std::string host = m_pConnectMgr->getConnectHost();
        if (long status = m_pScepIfc->InformAgentLegacyRequest(host); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "SCEPIfc::InformatAgentManualRequest", status, nullptr, nullptr);
        }
    }
    // The answer's secrets go either way.
    CAutoLock promptGuard(m_promptLock);
    m_pConnectPrompt->clearPasswordData();
}

// Treats the answer to the state prompt as a connect request, in a GUI client only. In quarantine
// the same answer means disconnect.
void ClientIfcInternal::submitConnectPrompt()
{
    if (!isOperatingMode(OM_GUI_CLIENT))
    {
        return;
    }
    if (isOperatingMode(OM_QUARANTINE))
    {
        disconnect(VPN_DISCONNECT_REASON_NONE);
        return;
    }
    // The connection manager's host comes first, then the default host. If both are empty, the
    // prompt goes out again with a request to enter one.
    std::string host = m_pConnectMgr->getConnectHost();
    if (host.empty())
    {
        host = getDefaultHostName();
    }
    if (host.empty())
    {
        // Filled under the lock but handed over after it is released, because the application may
        // answer from inside setUserPrompt.
        ConnectPromptInfo again("");
        {
            CAutoLock promptGuard(m_promptLock);
            m_pConnectPrompt->setMessage("Please enter a secure gateway to connect to.");
            again = *m_pConnectPrompt;
        }
        setUserPrompt(again);
        return;
    }
    if (!connect(host, 2))
    {
        VQC_LOG_DEBUG('E', "Connect failed.");
    }
}

// Hands a prompt to the event manager. The hint to the application, the log entry and the word to
// the connection manager follow only if the prompt was accepted, so a refused one leaves no trace
// but its log line.
void ClientIfcInternal::setUserPrompt(ConnectPromptInfo& prompt)
{
    if (isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Received when API service not ready");
        return;
    }
    // m_promptLock is not held across the hand-over: without the event model the
    // application answers the prompt inside it, and its answer takes m_responseLock,
    // which another thread may hold while it waits for m_promptLock.
    if (isConnectRequestActive())
    {
        // A running request overrides the caller's value: the 1 set by setProxyAuthPrompts, for
        // instance, becomes 2 here.
        prompt.setRequestContext(2);
    }
    long status = m_pEventMgr->setConnectPromptInfo(prompt);
    if (status != 0)
    {
        // Refusing a prompt while a logout is pending is expected, so it is logged as information
        // and not as an error.
        VQC_LOG_RETURN_CODE(status == EVENTMGR_ERROR_SSO_LOGOUT_PENDING ? 'I' : 'E', "EventMgr::setConnectPromptInfo",
                            status, nullptr, nullptr);
        return;
    }
    // The application is asked to show itself for the prompt; a connect prompt only
    // shows the state.
    if (prompt.getConnectPromptType() != ConnectPromptType_StateAndHost)
    {
        setWMHint(WMHint_Show, WMHintReason_Connection);
    }
    if (const std::string& message = prompt.getMessage(); !message.empty())
    {
        // A message that shows a secret is masked, as secrets in logged documents are.
        CAppLog::LogMessage(MID_QVXAPI_I_NOTICE, "prompt", prompt.isMessageSensitive() ? "****" : message.c_str());
    }
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->onUserPromptRequested(prompt);
    }
}

void ClientIfcInternal::sendSSoLogoutPrompt(ConnectPromptInfo& prompt)
{
    // The logout's answer is waited for: an earlier answer must not end that wait.
    m_responses.clearResponse();
    setUserPrompt(prompt);
}

// The copy carries whatever secrets the prompt holds at that moment.
// resetConnectPromptPasswordData clears the engine's prompt but not copies handed out before.
ConnectPromptInfo ClientIfcInternal::getConnectPromptInfo()
{
    CAutoLock guard(m_promptLock);
    return *m_pConnectPrompt;
}

void ClientIfcInternal::resetConnectPromptPasswordData()
{
    CAutoLock guard(m_promptLock);
    m_pConnectPrompt->clearPasswordData();
}

void ClientIfcInternal::setBanner(const std::string& banner)
{
    // Clearing has to come before the banner goes out. The application may answer inside that
    // call, and clearing afterwards would wipe the new answer. The reminder and the certificate
    // questions below keep the same order.
    m_responses.clearResponse();
    if (!isEventShutdown())
    {
        m_pEventMgr->setBanner(banner);
    }
}

void ClientIfcInternal::setPreConnectReminder(const std::string& reminder)
{
    // The reminder's acknowledgement is waited for: an earlier answer must not end that wait.
    m_responses.clearResponse();
    if (isEventShutdown())
    {
        VQC_LOG_DEBUG('W', "Notice received when API service not ready");
        return;
    }
    m_pEventMgr->setPreConnectReminder(reminder);
}

// Stores the answer first and raises the event second, so that a woken waiter finds it. The
// reminder and the blocked-certificate answer share this path and the same stored response.
void ClientIfcInternal::setBannerResponse(bool accepted)
{
    m_responses.setResponse(accepted);
    // The connection manager may be waiting for this answer.
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->activateUserResponseEvent();
    }
}

// A reminder can only be acknowledged, so its answer is a fixed yes.
void ClientIfcInternal::setPreConnectReminderResponse()
{
    setBannerResponse(true);
}

void ClientIfcInternal::setCertBlocked(const std::string& text)
{
    // A new question: the answer to the last one must not answer it.
    m_responses.clearResponse();
    if (!isEventShutdown())
    {
        m_pEventMgr->setCertBlocked(text);
    }
}

void ClientIfcInternal::setCertWarning(const std::string& server, const std::list<std::string>& reasons,
                                       bool importAllowed)
{
    m_responses.clearResponse();
    if (!isEventShutdown())
    {
        m_pEventMgr->setCertWarning(server, reasons, importAllowed);
    }
}

void ClientIfcInternal::setCertBlockedResponse(bool accepted)
{
    setBannerResponse(accepted);
}

// Keeps the import choice along with the yes or no, and both are stored before the event wakes the
// waiter.
void ClientIfcInternal::setCertWarningResponse(bool accepted, bool import)
{
    m_responses.setCertWarningResponse(accepted, import);
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->activateUserResponseEvent();
    }
}

bool ClientIfcInternal::getUserResponse()
{
    return m_responses.getUserResponse();
}

bool ClientIfcInternal::isUserResponseSet()
{
    return m_responses.isUserResponseSet();
}

bool ClientIfcInternal::getCertImportResponse()
{
    return m_responses.getCertImportResponse();
}

void ClientIfcInternal::linuxCertImportWarnUser()
{
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->ShowUserLinuxCertWarning(m_bUsingEventModel);
    }
}

void ClientIfcInternal::linuxCertImportWarnUserResponse(bool accepted)
{
    // The answer is expected only while an enrollment dialogue runs. At other times it is logged
    // and dropped.
    if (isOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE) && m_pScepIfc != nullptr)
    {
        // The answer to the store warning of an enrolled certificate.
        if (long status = m_pScepIfc->ProcessImportCert(accepted); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "SCEPIfc::ProcessImportCert", status, nullptr, nullptr);
        }
        return;
    }
    VQC_LOG_DEBUG('W', "Unexpected cert warning response");
}

void ClientIfcInternal::resetQuarantinedReconnect()
{
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->resetQuarantinedReconnect();
    }
}

// Without a connection manager there is no request, so this query and the two after it answer
// false instead of failing.
bool ClientIfcInternal::isConnectRequestActive()
{
    return m_pConnectMgr != nullptr && m_pConnectMgr->isConnectRequestActive();
}

bool ClientIfcInternal::isConnectRequestCleanup()
{
    return m_pConnectMgr != nullptr && m_pConnectMgr->isConnectRequestCleanup();
}

bool ClientIfcInternal::isLastConnectType(ConnectPromptType type)
{
    return m_pConnectMgr != nullptr && m_pConnectMgr->isLastConnectType(type);
}

std::string ClientIfcInternal::getConnectHost()
{
    return m_pConnectMgr != nullptr ? m_pConnectMgr->GetConnectHostCurrent() : std::string();
}

void ClientIfcInternal::activateConnectMgrTunnelInitiationCompletionEvent()
{
    if (m_pConnectMgr == nullptr)
    {
        return;
    }
    if (long status = m_pConnectMgr->activateTunnelInitiationCompletionEvent(); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::activateTunnelInitiationCompletionEvent", status, nullptr, nullptr);
    }
}

void ClientIfcInternal::setExternalSSOLogoutUrlFromAgent(const std::string& url)
{
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->setExternalSSOLogoutUrlFromAgent(url);
    }
}

void ClientIfcInternal::setEnrollClientCert(CertObj* cert)
{
    // The engine takes the enrolled certificate: the connection manager owns it
    // from here (without one it is released at once).
    std::unique_ptr<CertObj> enrolled(cert);
    if (m_pConnectMgr != nullptr)
    {
        m_pConnectMgr->setEnrollClientCert(std::move(enrolled));
    }
}

void ClientIfcInternal::setLastVpnError(VPNError error)
{
    m_responses.setLastVpnError(error);
}

VPNError ClientIfcInternal::getLastVpnError()
{
    return m_responses.getLastVpnError();
}

// Tells what the last startConnect that passed its own checks decided: true for a connection from
// the agent or an automatic one. A request refused earlier leaves the former value in place.
bool ClientIfcInternal::suppressConnectionErrorPopups()
{
    return m_bSuppressConnectErrors;
}
