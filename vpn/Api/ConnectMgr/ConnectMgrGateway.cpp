#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Dialogue/CertificateSteps.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/Gateway/CConnectIfcFactory.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

// The attempt's gateway conversation: the agent's answer to the connect notice,
// the requests to the gateway, the groups of the init document, and the report of
// what the gateway's reply means for the attempt.

namespace
{
// The reply classes that say the gateway could not be reached.
bool isNetworkFailure(ConnectIfcData::ResponseType type)
{
    switch (type)
    {
    case ConnectIfcData::RT_HOST_UNREACHABLE:
    case ConnectIfcData::RT_NOT_SUPPORTED_BY_PROFILE:
    case ConnectIfcData::RT_DNS_RESOLUTION_FAILED:
    case ConnectIfcData::RT_NO_SOURCE_ADDRESS:
    case ConnectIfcData::RT_IPV6_NOT_SUPPORTED:
    case ConnectIfcData::RT_NO_NETWORK_CONNECTIVITY:
    case ConnectIfcData::RT_INTERNAL_ERROR:
    case ConnectIfcData::RT_LOCAL_PROXY_NOT_ALLOWED:
    case ConnectIfcData::RT_SSL_HANDSHAKE_FAILED:
    case ConnectIfcData::RT_NO_AGENT_RESPONSE:
        return true;
    default:
        return false;
    }
}

// The reply classes whose failure the classification reports with its own text.
bool reportsItsOwnFailure(ConnectIfcData::ResponseType type)
{
    return isNetworkFailure(type) || type == ConnectIfcData::RT_FAILED ||
           type == ConnectIfcData::RT_CLIENT_CERT_SIGN_FAILED || type == ConnectIfcData::RT_SERVER_CERT_REJECTED ||
           type == ConnectIfcData::RT_SERVER_CERT_ERROR || type == ConnectIfcData::RT_CAPTIVE_PORTAL ||
           type == ConnectIfcData::RT_NIMBREL_FAILED;
}

const char kAttemptFailed[] = "Connection attempt has failed.";
} // namespace

IConnectIfc* ConnectMgr::getConnectIfc()
{
    return m_attempt.getConnectIfc();
}

long ConnectMgr::processNotifyAgentConnectResponse(bool determineProxy)
{
    if (!m_agentNotifyResponse.valid)
    {
        VQC_LOG_DEBUG('E', "Invalid agent response");
        m_connectIfcData.setResponseType(ConnectIfcData::RT_NO_AGENT_RESPONSE);
        return CONNECTMGR_ERROR_NO_RESPONSE_FROM_AGENT;
    }
    const AgentNotifyConnectResponse& answer = m_agentNotifyResponse;
    m_aggAuth.SetKLIdexParameters({{"platform-version", answer.platformVersion},
                                   {"device-type", answer.deviceType},
                                   {"unique-id", answer.deviceUniqueId},
                                   {"unique-id-global", answer.deviceGlobalUniqueId},
                                   {"computer-name", answer.deviceName}},
                                  answer.macAddresses);
    // The conversation builds the public-proxy list of the first request from the
    // answer's proxy list.
    IConnectIfc* conversation = getConnectIfc();
    if (conversation == nullptr)
    {
        return CONNECTMGR_ERROR_NULL_POINTER;
    }
    const long result = conversation->processNotifyAgentConnectResponse(
        answer.connectContinue, answer.connectStopReason, answer.primaryHostIPAddress, answer.secondaryHostIPAddress,
        answer.proxyString, answer.strapPublicKey, answer.strapDHPublicKey, answer.hostRequiresProxyWithAlwaysOn,
        answer.hostMightRequireProxyWithAlwaysOn, determineProxy, m_connectIfcData);
    if (result != 0 && result != CONNECTIFC_ERROR_CONNECT_DENIED_BY_AGENT)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::processNotifyAgentConnectResponse", result, nullptr, nullptr);
    }
    return result;
}

long ConnectMgr::doConnectIfcConnect(bool send)
{
    if (m_attempt.isAgentConnectIfcRequestPending())
    {
        return CONNECTMGR_ERROR_NOT_IMPLEMENTED;
    }
    IConnectIfc* conversation = getConnectIfc();
    if (conversation == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::getConnectIfc", CONNECTMGR_ERROR_NULL_POINTER, nullptr, nullptr);
        m_clientIfc.notice("Failed to initialize connection subsystem.", MsgType_Error);
        return CONNECTMGR_ERROR_NULL_POINTER;
    }
    // The outcome lives in the attempt's classification, which processIfcData reads.
    if (send)
    {
        if (const long status = conversation->send(m_connectIfcData); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::send", status, nullptr, nullptr);
        }
    }
    else if (const long status = conversation->connect(m_connectIfcData); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::connect", status, nullptr, nullptr);
    }
    return 0;
}

bool ConnectMgr::processIfcData()
{
    const bool ok = examineReply();
    // Pop-ups suppressed for this run while the browser login goes on are shown again.
    if (isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        endSsoPollPopupSuppression();
    }
    m_ssoPollSuppressesPopups = false;
    return ok;
}

void ConnectMgr::endSsoPollPopupSuppression()
{
    if (m_ssoPollSuppressesPopups)
    {
        m_context.unsetOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        m_ssoPollSuppressesPopups = false;
    }
}

bool ConnectMgr::examineReply()
{
    m_connectIfcData.setReconnect(false);
    ConnectPromptInfo prompt("Connect");
    bool ok = true;
    std::string errorText;
    bool captivePortal = false;
    if (m_connectIfcData.getContentType() == ConnectIfcData::CT_XML)
    {
        m_aggAuth.setAggAuthMarker(m_connectIfcData.getAggAuthMarker());
        if (const SecureString<std::string> response(m_connectIfcData.getResponseString()); response.length() != 0)
        {
            std::string reply;
            bool certFlag = false;
            bool aggCertFlag = false;
            ok = processResponseStringFromSG(response, prompt, reply, certFlag, aggCertFlag);
            if (!ok)
            {
                if (m_connectIfcData.getResponseType() == ConnectIfcData::RT_CONNECTED &&
                    m_connectIfcData.isCertAuthTimedOut())
                {
                    m_clientIfc.notice("Connection attempt timed out. Please try again.", MsgType_Warn);
                }
                else
                {
                    if (m_clientIfc.suppressConnectionErrorPopups())
                    {
                        m_context.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
                    }
                    m_clientIfc.notice(kAttemptFailed, MsgType_Warn);
                }
                VQC_LOG_DEBUG('E', "ConnectMgr::processResponseStringFromSG failed");
                captivePortal = m_clientIfc.getCurrentNetEnvState() == static_cast<NETENV_STATE>(8);
                errorText = captivePortal ? m_clientIfc.getCaptivePortalDetectedMsg() : kAttemptFailed;
                m_attempt.setConnectFailureKind(0);
            }
            else if (!m_connectIfcData.hasAuthCookie() && prompt.isEmpty() && !reply.empty())
            {
                // A "hello" answers with the init document: it goes to the gateway
                // on a new connection, once per request.
                if (!m_attempt.takeReplyRetry())
                {
                    return failWithText(kAttemptFailed);
                }
                m_connectIfcData.setAggAuthRequest(reply);
                m_connectIfcData.setReconnect(true);
                return true;
            }
        }
    }
    else if (m_connectIfcData.getContentType() == ConnectIfcData::CT_PKCS12)
    {
        // The reply is the certificate alone: its import decides what comes next.
        return m_certSteps.processPkcs12Reply();
    }
    ConnectIfcData::ResponseType type = m_connectIfcData.getResponseType();
    const long lastError = m_connectIfcData.getLastErrorCode();
    VQC_LOG_DEBUG('I', "Response type: %s", ConnectIfcData::GetResponseTypeString(type).c_str());
    if (type == ConnectIfcData::RT_CONNECTED && prompt.getAuthenticationError() == 98 &&
        m_aggAuth.GetAggAuthVersion() != AGGAUTH_VERSION_1)
    {
        std::string group;
        std::string access;
        getGroupInfo(group, access, true);
        m_aggAuth.SetInitXMLParameters(group, access);
        VQC_LOG_DEBUG('I', "Encountered ServerRequestParseError, Fall back to using AggAuth version 1");
        m_aggAuth.SetAggAuthVersion(AGGAUTH_VERSION_1);
        m_connectIfcData.setAggAuthRequest(m_aggAuth.CreateInitXMLusingCachedAggAuthVersion());
        m_connectIfcData.setReconnect(true);
        return true;
    }
    // The status polls of a browser login fail quietly: each failure is retried.
    if (isLastConnectType(ConnectPromptType_SsoExternalBrowser) &&
        !m_context.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS))
    {
        m_context.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        m_ssoPollSuppressesPopups = true;
    }
    const std::string host = GetConnectHostCurrent();
    const ConnectIfcData::ContentType content = m_connectIfcData.getContentType();
    if (ok && content != ConnectIfcData::CT_XML && content != ConnectIfcData::CT_PKCS12 &&
        lastError != CTRANSPORT_ERROR_EMPTY_REPLY && type != ConnectIfcData::RT_REQUEST_CLIENT_CERT_PIN &&
        !reportsItsOwnFailure(type))
    {
        if (m_clientIfc.suppressConnectionErrorPopups())
        {
            m_context.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        }
        m_clientIfc.notice(kAttemptFailed, MsgType_Warn);
        VQC_LOG_DEBUG('E', "Content type (%s) received.\nResponse type (%s) from %s:\n%s",
                      ConnectIfcData::GetContentTypeString(content).c_str(),
                      ConnectIfcData::GetResponseTypeString(type).c_str(), host.c_str(),
                      AggAuth::Mask(m_connectIfcData.getResponseString()).c_str());
        ok = false;
        m_attempt.setConnectFailureKind(0);
    }
    if (ok)
    {
        classifyReply(type, lastError, ok, errorText, captivePortal);
    }
    if (!ok && isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        errorText = "Authentication status check failed, retrying...";
        startSsoAuthPollTimer();
        captivePortal = false;
    }
    if (!errorText.empty())
    {
        showConnectError(errorText, captivePortal);
        return false;
    }
    // A request that failed with a client certificate goes on to the certificate
    // step, which offers the next one.
    if (!ok || (m_connectIfcData.getReconnect() && type != ConnectIfcData::RT_REQUEST_CLIENT_CERT))
    {
        return ok;
    }
    return processAuthenticationOutcome(prompt, type);
}

void ConnectMgr::classifyReply(ConnectIfcData::ResponseType& type, long lastError, bool& ok, std::string& errorText,
                               bool& captivePortal)
{
    const std::string host = GetConnectHostCurrent();
    if (type == ConnectIfcData::RT_SERVER_CERT_ERROR || type == ConnectIfcData::RT_CAPTIVE_PORTAL)
    {
        m_attempt.setConnectFailureKind(1);
        errorText = m_connectIfcData.getLastErrorText();
        captivePortal = m_connectIfcData.getLastErrorFlag();
        ok = false;
    }
    else if (type == ConnectIfcData::RT_NIMBREL_FAILED)
    {
        m_attempt.setConnectFailureKind(1);
        m_clientIfc.notice(m_posture.logAndRetreiveNimbrelOrZenprobeErrorText(), MsgType_Error);
        ok = false;
    }
    else if (type == ConnectIfcData::RT_SERVER_CERT_REJECTED)
    {
        m_attempt.setConnectFailureKind(2);
        ok = false;
    }
    else if (isNetworkFailure(type))
    {
        if (isLastConnectType(ConnectPromptType_SsoExternalBrowser))
        {
            // A browser login's status poll: it is asked again, on the same address.
            ok = false;
            return;
        }
        const ProxyIfc* proxy = m_connectIfcData.getProxy();
        const bool viaProxy = proxy != nullptr && proxy->m_proxyType != PROXY_TYPE_DIRECT;
        if (type == ConnectIfcData::RT_HOST_UNREACHABLE && !viaProxy && m_connectIfcData.getUsePrimaryAddress() &&
            m_connectIfcData.hasSecondaryHostAddr())
        {
            VQC_LOG_DEBUG('W', "Connection to primary address %s has failed, will try the secondary address %s",
                          m_connectIfcData.getPrimaryHostAddr().getIPAddrStr(),
                          m_connectIfcData.getSecondaryHostAddr().getIPAddrStr());
            m_connectIfcData.setUsePrimaryAddress(false);
            m_attempt.setUsePrimaryAddress(false);
            m_connectIfcData.setReconnect(true);
            return;
        }
        if (type != ConnectIfcData::RT_NO_NETWORK_CONNECTIVITY)
        {
            if (const std::string next = getNextBackupServer(); !next.empty())
            {
                showBackupServerAttemptMsg(host, next);
                m_connectIfcData.setHost(next);
                setConnectHostCurrent(next);
                m_connectIfcData.setUsePrimaryAddress(true);
                m_attempt.setUsePrimaryAddress(true);
                // The backup host is reached as the agent says for it, not through
                // the proxy found for the host that failed.
                m_connectIfcData.clearProxy();
                m_aggAuth.SetAggAuthVersion(AGGAUTH_VERSION_2);
                std::string group;
                std::string access;
                getGroupInfo(group, access, true);
                m_aggAuth.SetInitXMLParameters(group, access);
                m_connectIfcData.setAggAuthRequest(m_aggAuth.CreateInitXMLusingCachedAggAuthVersion());
                m_connectIfcData.setReconnect(true);
                return;
            }
        }
        m_attempt.setConnectFailureKind(1);
        MsgWithArg unreachable("Unable to contact %1$s.");
        unreachable.addArgument(host);
        m_clientIfc.notice(unreachable, MsgType_Warn);
        // The reply text may hold the gateway's secrets: it is logged masked.
        VQC_LOG_DEBUG('E', "Unable to contact %s\n%s", host.c_str(),
                      AggAuth::Mask(m_connectIfcData.getResponseString()).c_str());
        errorText = m_connectIfcData.getLastErrorText();
        captivePortal = m_connectIfcData.getLastErrorFlag();
        ok = false;
    }
    else if (type == ConnectIfcData::RT_FAILED || type == ConnectIfcData::RT_CLIENT_CERT_SIGN_FAILED)
    {
        VQC_LOG_RETURN_CODE('I', "ConnectMgr::processIfcData", lastError, nullptr, "%s",
                            m_connectIfcData.getLastErrorText().c_str());
        ok = false;
        if (isLastConnectType(ConnectPromptType_SsoExternalBrowser))
        {
            // A browser login's status poll: it is asked again.
            return;
        }
        if (m_connectIfcData.hasClientAuthCert())
        {
            // The request went with a client certificate: the certificate step
            // offers the next one (or reports that none is left).
            m_connectIfcData.clearClientAuthCert();
            m_connectIfcData.setReconnect(true);
            type = ConnectIfcData::RT_REQUEST_CLIENT_CERT;
            ok = true;
            return;
        }
        if (lastError == CTRANSPORT_ERROR_EMPTY_REPLY)
        {
            // An empty reply is asked again once per request; a gateway that keeps
            // answering with nothing ends the attempt.
            if (m_attempt.takeReplyRetry())
            {
                m_connectIfcData.setReconnect(true);
                ok = true;
                return;
            }
            m_attempt.setConnectFailureKind(1);
            errorText = kAttemptFailed;
            return;
        }
        m_attempt.setConnectFailureKind(1);
        if (lastError == CONNECTIFC_ERROR_CAPTIVE_PORTAL_REDIRECT)
        {
            captivePortal = m_clientIfc.getCurrentNetEnvState() == static_cast<NETENV_STATE>(8);
            errorText = captivePortal ? m_clientIfc.getCaptivePortalDetectedMsg() : kAttemptFailed;
        }
        else
        {
            errorText = m_connectIfcData.getLastErrorText();
            captivePortal = m_connectIfcData.getLastErrorFlag();
            if (errorText.empty())
            {
                errorText = kAttemptFailed;
                captivePortal = false;
            }
        }
    }
    else if (type == ConnectIfcData::RT_REQUEST_PROXY_AUTH)
    {
        // The proxy's credential prompt; the answer comes back through sendResponse.
        if (ProxyIfc* proxy = m_connectIfcData.getProxy(); proxy != nullptr)
        {
            m_clientIfc.setProxyAuthPrompts(proxy, m_connectIfcData.getLastErrorText());
        }
        else
        {
            VQC_LOG_DEBUG('E', "Proxy Authentication signaled with no Proxy object set.");
            errorText = "Programming Error: Proxy Authentication failed.";
            captivePortal = false;
        }
    }
}

bool ConnectMgr::failWithText(const std::string& text)
{
    m_attempt.setConnectFailureKind(0);
    showConnectError(text, false);
    return false;
}

void ConnectMgr::showConnectError(const std::string& text, bool captivePortal)
{
    std::string message = text;
    MessageType type = captivePortal ? MsgType_Critical : MsgType_Error;
    if (m_context.isOperatingMode(OM_RESTRICTED_NETWORK))
    {
        VQC_LOG_DEBUG('W', "Attempt to connect failed when Agent detected a network issue.");
        const NETENV_STATE state = m_clientIfc.getCurrentNetEnvState();
        if (state == static_cast<NETENV_STATE>(8))
        {
            message = m_clientIfc.getCaptivePortalDetectedMsg();
            type = MsgType_Critical;
            captivePortal = true;
        }
        else if (state == static_cast<NETENV_STATE>(1) || state == static_cast<NETENV_STATE>(2))
        {
            message = "Could not connect to server.  Please verify Internet connectivity and server address.";
            type = MsgType_Error;
            captivePortal = false;
        }
    }
    if (!captivePortal && m_clientIfc.suppressConnectionErrorPopups())
    {
        m_context.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
        type = MsgType_Warn;
    }
    m_clientIfc.notice(message, type);
}

void ConnectMgr::getGroupInfo(std::string& group, std::string& groupAccess, bool useCachedGroup)
{
    std::string converted;
    getConvertedHost(converted);
    std::shared_ptr<ProfileMgr> profiles = getProfileMgr();
    const HostProfile* entry = profiles != nullptr ? profiles->getHostProfile(converted) : nullptr;
    if (useCachedGroup)
    {
        group = getAggAuthCachedConnectGroup();
    }
    else
    {
        group = getConnectGroup();
        m_request.setAggAuthCachedConnectGroup(group);
    }
    groupAccess.clear();
    if (!group.empty())
    {
        return;
    }
    if (std::shared_ptr<UserPreferences> user = getUserPreferences(); user != nullptr)
    {
        group = user->getDefaultGroup();
    }
    if (m_connectIfcData.getProtocolType() == PROTOCOL_TYPE_SSL)
    {
        groupAccess = m_connectIfcData.getURL();
        return;
    }
    groupAccess = entry != nullptr ? entry->getUserGroup() : std::string();
    if (groupAccess.empty())
    {
        const std::string location = m_connectIfcData.getLocation();
        const std::string::size_type slash = location.rfind('/');
        if (slash != std::string::npos)
        {
            groupAccess = location.substr(slash + 1);
        }
    }
}

std::string ConnectMgr::getAggAuthCachedConnectGroup()
{
    return m_request.getAggAuthCachedConnectGroup();
}
