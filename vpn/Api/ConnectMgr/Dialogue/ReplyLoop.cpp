#include "Api/ConnectMgr/Dialogue/ReplyLoop.h"

#include <memory>

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Attempt/StepOutcome.h"
#include "Api/ConnectMgr/Events/AttemptTimers.h"
#include "Api/ConnectMgr/Forms/CertificateSteps.h"
#include "Api/ConnectMgr/Forms/ReplyReader.h"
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
                     AttemptPosture& posture, GroupSelection& groups, GatewayLink& link, AttemptTimers& timers)
    : m_context(context), m_replyReader(replyReader), m_certSteps(certSteps), m_posture(posture), m_groups(groups),
      m_link(link), m_timers(timers)
{
}

void ReplyLoop::endRun()
{
    // Pop-ups suppressed for this run while the browser login goes on are shown again.
    if (m_context.attempt().isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        m_link.endSsoPollPopupSuppression();
    }
    m_link.forgetSsoPollPopupSuppression();
}

StepOutcome ReplyLoop::examineReply(Attempt& attempt)
{
    attempt.data().setReconnect(false);
    // The reply's prompt goes on with the outcome of the reply.
    auto reply = std::make_shared<ConnectPromptInfo>("Connect");
    ConnectPromptInfo& prompt = *reply;
    bool ok = true;
    std::string errorText;
    bool captivePortal = false;
    if (attempt.data().getContentType() == ConnectIfcData::CT_XML)
    {
        if (std::optional<StepOutcome> done = readXmlReply(attempt, prompt, ok, errorText, captivePortal);
            done.has_value())
        {
            return *done;
        }
    }
    else if (attempt.data().getContentType() == ConnectIfcData::CT_PKCS12)
    {
        // The reply is the certificate alone: its import decides what comes next.
        return StepOutcome::of(m_certSteps.processPkcs12Reply());
    }
    ConnectIfcData::ResponseType type = attempt.data().getResponseType();
    const long lastError = attempt.data().getLastErrorCode();
    VQC_LOG_DEBUG('I', "Response type: %s", ConnectIfcData::GetResponseTypeString(type).c_str());
    if (type == ConnectIfcData::RT_CONNECTED && prompt.getAuthenticationError() == kServerRequestParseError &&
        attempt.aggAuth().GetAggAuthVersion() != AGGAUTH_VERSION_1)
    {
        fallBackToVersionOne(attempt);
        return StepOutcome::done();
    }
    // The status polls of a browser login fail quietly: each failure is retried.
    if (m_context.attempt().isLastConnectType(ConnectPromptType_SsoExternalBrowser) &&
        !m_context.isOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS))
    {
        m_link.suppressPopupsForSsoPoll();
    }
    const ConnectIfcData::ContentType content = attempt.data().getContentType();
    const bool unexpectedContent = ok && content != ConnectIfcData::CT_XML && content != ConnectIfcData::CT_PKCS12 &&
                                   lastError != CTRANSPORT_ERROR_EMPTY_REPLY &&
                                   type != ConnectIfcData::RT_REQUEST_CLIENT_CERT_PIN;
    if (unexpectedContent && !reportsItsOwnFailure(type))
    {
        m_unexpectedContent = true;
        reportUnexpectedContent(attempt, type);
        ok = false;
        attempt.history().setConnectFailureKind(0);
    }
    if (ok)
    {
        // The classes that report their own failure say that the content was
        // unexpected only once the attempt fails, before their own notices: not
        // while another address, host or certificate is still tried, nor when a
        // browser login's status poll is asked again.
        m_unexpectedContent =
            unexpectedContent && !m_context.attempt().isLastConnectType(ConnectPromptType_SsoExternalBrowser);
        classifyReply(attempt, type, lastError, ok, errorText, captivePortal);
        if (!ok)
        {
            reportUnexpectedContent(attempt, type);
        }
        m_unexpectedContent = false;
    }
    if (!ok && m_context.attempt().isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        errorText = "Authentication status check failed, retrying...";
        m_timers.startSsoAuthPollTimer();
        captivePortal = false;
    }
    if (!errorText.empty())
    {
        m_link.showConnectError(errorText, captivePortal);
        return StepOutcome::failed();
    }
    // A request that failed with a client certificate goes on to the certificate
    // step, which offers the next one.
    if (!ok || (attempt.data().getReconnect() && type != ConnectIfcData::RT_REQUEST_CLIENT_CERT))
    {
        return StepOutcome::of(ok);
    }
    return StepOutcome::outcomeOfReply(reply, type);
}

std::optional<StepOutcome> ReplyLoop::readXmlReply(Attempt& attempt, ConnectPromptInfo& prompt, bool& ok,
                                                   std::string& errorText, bool& captivePortal)
{
    attempt.aggAuth().setAggAuthMarker(attempt.data().getAggAuthMarker());
    // The reply is shared, not copied: what its processing sends may store the next
    // reply meanwhile, and this one stays as it came.
    if (const std::shared_ptr<const SecureString<std::string>> response = attempt.data().shareResponseString();
        response->length() != 0)
    {
        std::string reply;
        bool certFlag = false;
        bool aggCertFlag = false;
        ok = m_replyReader.processResponseStringFromSG(*response, prompt, reply, certFlag, aggCertFlag);
        if (!ok)
        {
            if (attempt.data().getResponseType() == ConnectIfcData::RT_CONNECTED && attempt.data().isCertAuthTimedOut())
            {
                m_context.notice("Connection attempt timed out. Please try again.", MsgType_Warn);
            }
            else
            {
                if (m_context.suppressConnectionErrorPopups())
                {
                    m_context.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
                }
                m_context.notice(kAttemptFailed, MsgType_Warn);
            }
            VQC_LOG_DEBUG('E', "ConnectMgr::processResponseStringFromSG failed");
            captivePortal = m_context.getCurrentNetEnvState() == NETENV_WEB_AUTH_REQUIRED;
            errorText = captivePortal ? m_context.getCaptivePortalDetectedMsg() : kAttemptFailed;
            attempt.history().setConnectFailureKind(0);
        }
        else if (!attempt.data().hasAuthCookie() && prompt.isEmpty() && !reply.empty())
        {
            // A "hello" answers with the init document: it goes to the gateway
            // on a new connection, once per request.
            if (!attempt.takeReplyRetry())
            {
                return failWithText(attempt, kAttemptFailed);
            }
            attempt.data().setAggAuthRequest(reply);
            attempt.data().setReconnect(true);
            return StepOutcome::done();
        }
    }
    return std::nullopt;
}

void ReplyLoop::reportUnexpectedContent(Attempt& attempt, ConnectIfcData::ResponseType type)
{
    if (!m_unexpectedContent)
    {
        return;
    }
    m_unexpectedContent = false;
    if (m_context.suppressConnectionErrorPopups())
    {
        m_context.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
    }
    m_context.notice(kAttemptFailed, MsgType_Warn);
    VQC_LOG_DEBUG('E', "Content type (%s) received.\nResponse type (%s) from %s:\n%s",
                  ConnectIfcData::GetContentTypeString(attempt.data().getContentType()).c_str(),
                  ConnectIfcData::GetResponseTypeString(type).c_str(),
                  m_context.attempt().hosts().GetConnectHostCurrent().c_str(),
                  AggAuth::Mask(attempt.data().getResponseString()).c_str());
}

void ReplyLoop::fallBackToVersionOne(Attempt& attempt)
{
    std::string group;
    std::string access;
    m_groups.getGroupInfo(group, access, true);
    attempt.aggAuth().SetInitXMLParameters(group, access);
    VQC_LOG_DEBUG('I', "Encountered ServerRequestParseError, Fall back to using AggAuth version 1");
    attempt.aggAuth().SetAggAuthVersion(AGGAUTH_VERSION_1);
    attempt.data().setAggAuthRequest(attempt.aggAuth().CreateInitXMLusingCachedAggAuthVersion());
    attempt.data().setReconnect(true);
}

void ReplyLoop::classifyReply(Attempt& attempt, ConnectIfcData::ResponseType& type, long lastError, bool& ok,
                              std::string& errorText, bool& captivePortal)
{
    if (type == ConnectIfcData::RT_SERVER_CERT_ERROR || type == ConnectIfcData::RT_CAPTIVE_PORTAL)
    {
        attempt.history().setConnectFailureKind(1);
        errorText = attempt.data().getLastErrorText();
        captivePortal = attempt.data().getLastErrorFlag();
        ok = false;
    }
    else if (type == ConnectIfcData::RT_NIMBREL_FAILED)
    {
        attempt.history().setConnectFailureKind(1);
        reportUnexpectedContent(attempt, type);
        // The posture failure replaces whatever the attempt still had to say.
        m_context.noticeClearingPending(m_posture.logAndRetreiveNimbrelOrZenprobeErrorText(), MsgType_Error);
        ok = false;
    }
    else if (type == ConnectIfcData::RT_SERVER_CERT_REJECTED)
    {
        attempt.history().setConnectFailureKind(2);
        ok = false;
    }
    else if (isNetworkFailure(type))
    {
        classifyNetworkFailure(attempt, type, ok, errorText, captivePortal);
    }
    else if (type == ConnectIfcData::RT_FAILED || type == ConnectIfcData::RT_CLIENT_CERT_SIGN_FAILED)
    {
        classifyFailedRequest(attempt, type, lastError, ok, errorText, captivePortal);
    }
    else if (type == ConnectIfcData::RT_REQUEST_PROXY_AUTH)
    {
        // The proxy's credential prompt; the answer comes back through sendResponse.
        if (ProxyIfc* proxy = attempt.data().getProxy(); proxy != nullptr)
        {
            m_context.setProxyAuthPrompts(proxy, attempt.data().getLastErrorText());
        }
        else
        {
            VQC_LOG_DEBUG('E', "Proxy Authentication signaled with no Proxy object set.");
            errorText = "Programming Error: Proxy Authentication failed.";
            captivePortal = false;
        }
    }
}

void ReplyLoop::classifyNetworkFailure(Attempt& attempt, ConnectIfcData::ResponseType type, bool& ok,
                                       std::string& errorText, bool& captivePortal)
{
    const std::string host = m_context.attempt().hosts().GetConnectHostCurrent();
    if (m_context.attempt().isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        // A browser login's status poll: it is asked again, on the same address.
        ok = false;
        return;
    }
    const ProxyIfc* proxy = attempt.data().getProxy();
    const bool viaProxy = proxy != nullptr && proxy->m_proxyType != PROXY_TYPE_DIRECT;
    if (type == ConnectIfcData::RT_HOST_UNREACHABLE && !viaProxy && attempt.data().getUsePrimaryAddress() &&
        attempt.data().hasSecondaryHostAddr())
    {
        VQC_LOG_DEBUG('W', "Connection to primary address %s has failed, will try the secondary address %s",
                      attempt.data().getPrimaryHostAddr().getIPAddrStr(),
                      attempt.data().getSecondaryHostAddr().getIPAddrStr());
        attempt.data().setUsePrimaryAddress(false);
        attempt.history().setUsePrimaryAddress(false);
        attempt.data().setReconnect(true);
        return;
    }
    if (type != ConnectIfcData::RT_NO_NETWORK_CONNECTIVITY)
    {
        if (const std::string next = m_context.attempt().hosts().getNextBackupServer(); !next.empty())
        {
            m_link.showBackupServerAttemptMsg(host, next);
            attempt.data().setHost(next);
            m_context.attempt().hosts().setConnectHostCurrent(next);
            attempt.data().setUsePrimaryAddress(true);
            attempt.history().setUsePrimaryAddress(true);
            // The backup host is reached as the agent says for it, not through
            // the proxy found for the host that failed.
            attempt.data().clearProxy();
            // The answers kept for a retry were the host's that failed: the
            // backup host asks for its own.
            attempt.data().clearCredentialsMap();
            attempt.aggAuth().SetAggAuthVersion(AGGAUTH_VERSION_2);
            std::string group;
            std::string access;
            m_groups.getGroupInfo(group, access, true);
            attempt.aggAuth().SetInitXMLParameters(group, access);
            attempt.data().setAggAuthRequest(attempt.aggAuth().CreateInitXMLusingCachedAggAuthVersion());
            attempt.data().setReconnect(true);
            return;
        }
    }
    attempt.history().setConnectFailureKind(1);
    reportUnexpectedContent(attempt, type);
    MsgWithArg unreachable("Unable to contact %1$s.");
    unreachable.addArgument(host);
    m_context.notice(unreachable, MsgType_Warn);
    // The reply text may hold the gateway's secrets: it is logged masked.
    VQC_LOG_DEBUG('E', "Unable to contact %s\n%s", host.c_str(),
                  AggAuth::Mask(attempt.data().getResponseString()).c_str());
    errorText = attempt.data().getLastErrorText();
    captivePortal = attempt.data().getLastErrorFlag();
    ok = false;
}

void ReplyLoop::classifyFailedRequest(Attempt& attempt, ConnectIfcData::ResponseType& type, long lastError, bool& ok,
                                      std::string& errorText, bool& captivePortal)
{
    VQC_LOG_RETURN_CODE('I', "ConnectMgr::processIfcData", lastError, nullptr, "%s",
                        attempt.data().getLastErrorText().c_str());
    ok = false;
    if (m_context.attempt().isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        // A browser login's status poll: it is asked again.
        return;
    }
    if (attempt.data().hasClientAuthCert())
    {
        // The request went with a client certificate: the certificate step
        // offers the next one (or reports that none is left).
        attempt.data().clearClientAuthCert();
        attempt.data().setReconnect(true);
        type = ConnectIfcData::RT_REQUEST_CLIENT_CERT;
        ok = true;
        return;
    }
    if (lastError == CTRANSPORT_ERROR_EMPTY_REPLY)
    {
        // An empty reply is asked again once per request; a gateway that keeps
        // answering with nothing ends the attempt.
        if (attempt.takeReplyRetry())
        {
            attempt.data().setReconnect(true);
            ok = true;
            return;
        }
        attempt.history().setConnectFailureKind(1);
        errorText = kAttemptFailed;
        return;
    }
    attempt.history().setConnectFailureKind(1);
    if (lastError == CONNECTIFC_ERROR_CAPTIVE_PORTAL_REDIRECT)
    {
        captivePortal = m_context.getCurrentNetEnvState() == NETENV_WEB_AUTH_REQUIRED;
        errorText = captivePortal ? m_context.getCaptivePortalDetectedMsg() : kAttemptFailed;
    }
    else
    {
        errorText = attempt.data().getLastErrorText();
        captivePortal = attempt.data().getLastErrorFlag();
        if (errorText.empty())
        {
            errorText = kAttemptFailed;
            captivePortal = false;
        }
    }
}

StepOutcome ReplyLoop::failWithText(Attempt& attempt, const std::string& text)
{
    attempt.history().setConnectFailureKind(0);
    m_link.showConnectError(text, false);
    return StepOutcome::failed();
}
