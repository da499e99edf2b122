#include "Api/ConnectMgr/Dialogue/ReplyLoop.h"

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Attempt/IAttemptCoordinator.h"
#include "Api/ConnectMgr/Dialogue/AuthenticationOutcome.h"
#include "Api/ConnectMgr/Forms/CertificateSteps.h"
#include "Api/ConnectMgr/Forms/ReplyReader.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Transport/GatewayLink.h"
#include "Api/ConnectMgr/Transport/GroupSelection.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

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
// The gateway could not parse the client's version 2 document.
constexpr int kServerRequestParseError = 98;
} // namespace

ReplyLoop::ReplyLoop(AttemptContext& context, ReplyReader& replyReader, CertificateSteps& certSteps,
                     AttemptPosture& posture, AuthenticationOutcome& outcome, GroupSelection& groups, GatewayLink& link)
    : m_context(context), m_replyReader(replyReader), m_certSteps(certSteps), m_posture(posture), m_outcome(outcome),
      m_groups(groups), m_link(link)
{
}

bool ReplyLoop::processIfcData()
{
    const bool ok = examineReply();
    // Pop-ups suppressed for this run while the browser login goes on are shown again.
    if (m_context.request().isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        m_link.endSsoPollPopupSuppression();
    }
    m_link.forgetSsoPollPopupSuppression();
    return ok;
}

bool ReplyLoop::examineReply()
{
    m_context.data().setReconnect(false);
    ConnectPromptInfo prompt("Connect");
    bool ok = true;
    std::string errorText;
    bool captivePortal = false;
    if (m_context.data().getContentType() == ConnectIfcData::CT_XML)
    {
        if (const std::optional<bool> done = readXmlReply(prompt, ok, errorText, captivePortal); done.has_value())
        {
            return *done;
        }
    }
    else if (m_context.data().getContentType() == ConnectIfcData::CT_PKCS12)
    {
        // The reply is the certificate alone: its import decides what comes next.
        return m_certSteps.processPkcs12Reply();
    }
    ConnectIfcData::ResponseType type = m_context.data().getResponseType();
    const long lastError = m_context.data().getLastErrorCode();
    VQC_LOG_DEBUG('I', "Response type: %s", ConnectIfcData::GetResponseTypeString(type).c_str());
    if (type == ConnectIfcData::RT_CONNECTED && prompt.getAuthenticationError() == kServerRequestParseError &&
        m_context.aggAuth().GetAggAuthVersion() != AGGAUTH_VERSION_1)
    {
        fallBackToVersionOne();
        return true;
    }
    // The status polls of a browser login fail quietly: each failure is retried.
    if (m_context.request().isLastConnectType(ConnectPromptType_SsoExternalBrowser) &&
        !m_context.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS))
    {
        m_link.suppressPopupsForSsoPoll();
    }
    const ConnectIfcData::ContentType content = m_context.data().getContentType();
    const bool unexpectedContent = ok && content != ConnectIfcData::CT_XML && content != ConnectIfcData::CT_PKCS12 &&
                                   lastError != CTRANSPORT_ERROR_EMPTY_REPLY &&
                                   type != ConnectIfcData::RT_REQUEST_CLIENT_CERT_PIN;
    if (unexpectedContent && !reportsItsOwnFailure(type))
    {
        m_unexpectedContent = true;
        reportUnexpectedContent(type);
        ok = false;
        m_context.attempt().setConnectFailureKind(0);
    }
    if (ok)
    {
        // The classes that report their own failure say that the content was
        // unexpected only once the attempt fails, before their own notices: not
        // while another address, host or certificate is still tried, nor when a
        // browser login's status poll is asked again.
        m_unexpectedContent =
            unexpectedContent && !m_context.request().isLastConnectType(ConnectPromptType_SsoExternalBrowser);
        classifyReply(type, lastError, ok, errorText, captivePortal);
        if (!ok)
        {
            reportUnexpectedContent(type);
        }
        m_unexpectedContent = false;
    }
    if (!ok && m_context.request().isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        errorText = "Authentication status check failed, retrying...";
        m_context.coordinator().startSsoAuthPollTimer();
        captivePortal = false;
    }
    if (!errorText.empty())
    {
        m_link.showConnectError(errorText, captivePortal);
        return false;
    }
    // A request that failed with a client certificate goes on to the certificate
    // step, which offers the next one.
    if (!ok || (m_context.data().getReconnect() && type != ConnectIfcData::RT_REQUEST_CLIENT_CERT))
    {
        return ok;
    }
    return m_outcome.processAuthenticationOutcome(prompt, type);
}

std::optional<bool> ReplyLoop::readXmlReply(ConnectPromptInfo& prompt, bool& ok, std::string& errorText,
                                            bool& captivePortal)
{
    m_context.aggAuth().setAggAuthMarker(m_context.data().getAggAuthMarker());
    // The reply is shared, not copied: what its processing sends may store the next
    // reply meanwhile, and this one stays as it came.
    if (const std::shared_ptr<const SecureString<std::string>> response = m_context.data().shareResponseString();
        response->length() != 0)
    {
        std::string reply;
        bool certFlag = false;
        bool aggCertFlag = false;
        ok = m_replyReader.processResponseStringFromSG(*response, prompt, reply, certFlag, aggCertFlag);
        if (!ok)
        {
            if (m_context.data().getResponseType() == ConnectIfcData::RT_CONNECTED &&
                m_context.data().isCertAuthTimedOut())
            {
                m_context.notice("Connection attempt timed out. Please try again.", MsgType_Warn);
            }
            else
            {
                if (m_context.host().suppressConnectionErrorPopups())
                {
                    m_context.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
                }
                m_context.notice(kAttemptFailed, MsgType_Warn);
            }
            VQC_LOG_DEBUG('E', "ConnectMgr::processResponseStringFromSG failed");
            captivePortal = m_context.host().getCurrentNetEnvState() == NETENV_WEB_AUTH_REQUIRED;
            errorText = captivePortal ? m_context.host().getCaptivePortalDetectedMsg() : kAttemptFailed;
            m_context.attempt().setConnectFailureKind(0);
        }
        else if (!m_context.data().hasAuthCookie() && prompt.isEmpty() && !reply.empty())
        {
            // A "hello" answers with the init document: it goes to the gateway
            // on a new connection, once per request.
            if (!m_context.attempt().takeReplyRetry())
            {
                return failWithText(kAttemptFailed);
            }
            m_context.data().setAggAuthRequest(reply);
            m_context.data().setReconnect(true);
            return true;
        }
    }
    return std::nullopt;
}

void ReplyLoop::reportUnexpectedContent(ConnectIfcData::ResponseType type)
{
    if (!m_unexpectedContent)
    {
        return;
    }
    m_unexpectedContent = false;
    if (m_context.host().suppressConnectionErrorPopups())
    {
        m_context.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
    m_context.notice(kAttemptFailed, MsgType_Warn);
    VQC_LOG_DEBUG('E', "Content type (%s) received.\nResponse type (%s) from %s:\n%s",
                  ConnectIfcData::GetContentTypeString(m_context.data().getContentType()).c_str(),
                  ConnectIfcData::GetResponseTypeString(type).c_str(),
                  m_context.request().GetConnectHostCurrent().c_str(),
                  AggAuth::Mask(m_context.data().getResponseString()).c_str());
}

void ReplyLoop::fallBackToVersionOne()
{
    std::string group;
    std::string access;
    m_groups.getGroupInfo(group, access, true);
    m_context.aggAuth().SetInitXMLParameters(group, access);
    VQC_LOG_DEBUG('I', "Encountered ServerRequestParseError, Fall back to using AggAuth version 1");
    m_context.aggAuth().SetAggAuthVersion(AGGAUTH_VERSION_1);
    m_context.data().setAggAuthRequest(m_context.aggAuth().CreateInitXMLusingCachedAggAuthVersion());
    m_context.data().setReconnect(true);
}

void ReplyLoop::classifyReply(ConnectIfcData::ResponseType& type, long lastError, bool& ok, std::string& errorText,
                              bool& captivePortal)
{
    if (type == ConnectIfcData::RT_SERVER_CERT_ERROR || type == ConnectIfcData::RT_CAPTIVE_PORTAL)
    {
        m_context.attempt().setConnectFailureKind(1);
        errorText = m_context.data().getLastErrorText();
        captivePortal = m_context.data().getLastErrorFlag();
        ok = false;
    }
    else if (type == ConnectIfcData::RT_NIMBREL_FAILED)
    {
        m_context.attempt().setConnectFailureKind(1);
        reportUnexpectedContent(type);
        // The posture failure replaces whatever the attempt still had to say.
        m_context.host().noticeClearingPending(m_posture.logAndRetreiveNimbrelOrZenprobeErrorText(), MsgType_Error);
        ok = false;
    }
    else if (type == ConnectIfcData::RT_SERVER_CERT_REJECTED)
    {
        m_context.attempt().setConnectFailureKind(2);
        ok = false;
    }
    else if (isNetworkFailure(type))
    {
        classifyNetworkFailure(type, ok, errorText, captivePortal);
    }
    else if (type == ConnectIfcData::RT_FAILED || type == ConnectIfcData::RT_CLIENT_CERT_SIGN_FAILED)
    {
        classifyFailedRequest(type, lastError, ok, errorText, captivePortal);
    }
    else if (type == ConnectIfcData::RT_REQUEST_PROXY_AUTH)
    {
        // The proxy's credential prompt; the answer comes back through sendResponse.
        if (ProxyIfc* proxy = m_context.data().getProxy(); proxy != nullptr)
        {
            m_context.host().setProxyAuthPrompts(proxy, m_context.data().getLastErrorText());
        }
        else
        {
            VQC_LOG_DEBUG('E', "Proxy Authentication signaled with no Proxy object set.");
            errorText = "Programming Error: Proxy Authentication failed.";
            captivePortal = false;
        }
    }
}

void ReplyLoop::classifyNetworkFailure(ConnectIfcData::ResponseType type, bool& ok, std::string& errorText,
                                       bool& captivePortal)
{
    const std::string host = m_context.request().GetConnectHostCurrent();
    if (m_context.request().isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        // A browser login's status poll: it is asked again, on the same address.
        ok = false;
        return;
    }
    const ProxyIfc* proxy = m_context.data().getProxy();
    const bool viaProxy = proxy != nullptr && proxy->m_proxyType != PROXY_TYPE_DIRECT;
    if (type == ConnectIfcData::RT_HOST_UNREACHABLE && !viaProxy && m_context.data().getUsePrimaryAddress() &&
        m_context.data().hasSecondaryHostAddr())
    {
        VQC_LOG_DEBUG('W', "Connection to primary address %s has failed, will try the secondary address %s",
                      m_context.data().getPrimaryHostAddr().getIPAddrStr(),
                      m_context.data().getSecondaryHostAddr().getIPAddrStr());
        m_context.data().setUsePrimaryAddress(false);
        m_context.attempt().setUsePrimaryAddress(false);
        m_context.data().setReconnect(true);
        return;
    }
    if (type != ConnectIfcData::RT_NO_NETWORK_CONNECTIVITY)
    {
        if (const std::string next = m_context.request().getNextBackupServer(); !next.empty())
        {
            m_link.showBackupServerAttemptMsg(host, next);
            m_context.data().setHost(next);
            m_context.request().setConnectHostCurrent(next);
            m_context.data().setUsePrimaryAddress(true);
            m_context.attempt().setUsePrimaryAddress(true);
            // The backup host is reached as the agent says for it, not through
            // the proxy found for the host that failed.
            m_context.data().clearProxy();
            m_context.aggAuth().SetAggAuthVersion(AGGAUTH_VERSION_2);
            std::string group;
            std::string access;
            m_groups.getGroupInfo(group, access, true);
            m_context.aggAuth().SetInitXMLParameters(group, access);
            m_context.data().setAggAuthRequest(m_context.aggAuth().CreateInitXMLusingCachedAggAuthVersion());
            m_context.data().setReconnect(true);
            return;
        }
    }
    m_context.attempt().setConnectFailureKind(1);
    reportUnexpectedContent(type);
    MsgWithArg unreachable("Unable to contact %1$s.");
    unreachable.addArgument(host);
    m_context.notice(unreachable, MsgType_Warn);
    // The reply text may hold the gateway's secrets: it is logged masked.
    VQC_LOG_DEBUG('E', "Unable to contact %s\n%s", host.c_str(),
                  AggAuth::Mask(m_context.data().getResponseString()).c_str());
    errorText = m_context.data().getLastErrorText();
    captivePortal = m_context.data().getLastErrorFlag();
    ok = false;
}

void ReplyLoop::classifyFailedRequest(ConnectIfcData::ResponseType& type, long lastError, bool& ok,
                                      std::string& errorText, bool& captivePortal)
{
    VQC_LOG_RETURN_CODE('I', "ConnectMgr::processIfcData", lastError, nullptr, "%s",
                        m_context.data().getLastErrorText().c_str());
    ok = false;
    if (m_context.request().isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        // A browser login's status poll: it is asked again.
        return;
    }
    if (m_context.data().hasClientAuthCert())
    {
        // The request went with a client certificate: the certificate step
        // offers the next one (or reports that none is left).
        m_context.data().clearClientAuthCert();
        m_context.data().setReconnect(true);
        type = ConnectIfcData::RT_REQUEST_CLIENT_CERT;
        ok = true;
        return;
    }
    if (lastError == CTRANSPORT_ERROR_EMPTY_REPLY)
    {
        // An empty reply is asked again once per request; a gateway that keeps
        // answering with nothing ends the attempt.
        if (m_context.attempt().takeReplyRetry())
        {
            m_context.data().setReconnect(true);
            ok = true;
            return;
        }
        m_context.attempt().setConnectFailureKind(1);
        errorText = kAttemptFailed;
        return;
    }
    m_context.attempt().setConnectFailureKind(1);
    if (lastError == CONNECTIFC_ERROR_CAPTIVE_PORTAL_REDIRECT)
    {
        captivePortal = m_context.host().getCurrentNetEnvState() == NETENV_WEB_AUTH_REQUIRED;
        errorText = captivePortal ? m_context.host().getCaptivePortalDetectedMsg() : kAttemptFailed;
    }
    else
    {
        errorText = m_context.data().getLastErrorText();
        captivePortal = m_context.data().getLastErrorFlag();
        if (errorText.empty())
        {
            errorText = kAttemptFailed;
            captivePortal = false;
        }
    }
}

bool ReplyLoop::failWithText(const std::string& text)
{
    m_context.attempt().setConnectFailureKind(0);
    m_link.showConnectError(text, false);
    return false;
}
