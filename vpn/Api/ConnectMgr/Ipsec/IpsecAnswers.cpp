#include "Api/ConnectMgr/Ipsec/IpsecAnswers.h"

#include <memory>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Attempt/CredentialList.h"
#include "Api/ConnectMgr/Attempt/IAttemptCoordinator.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/Dialogue/Answers.h"
#include "Api/ConnectMgr/Dialogue/LocalAnswers.h"
#include "Api/ConnectMgr/Dialogue/SingleSignOn.h"
#include "Api/ConnectMgr/Forms/DialogueChecks.h"
#include "Api/ConnectMgr/Forms/PromptTexts.h"
#include "Api/ConnectMgr/Forms/ReplyReader.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Ipsec/IpsecCertificates.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/ConnectMgr/Transport/IpsecRelay.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "Common/i18n/MsgCatalog.h"
#include "StatusCodes.h"

namespace
{
// Response types of a relayed reply that also end the IPsec tunnel.
constexpr int kPostureFailed = ConnectIfcData::RT_NIMBREL_FAILED;
constexpr int kHttpsNotAllowedByPolicy = 16;
constexpr int kHttpsServerCertUntrusted = 17;
// Authentication errors of a relayed form: the gateway's notices (which end the
// attempt), a failed single sign-on, and the codes of an unsupported one.
constexpr int kAuthErrorNotice = 9;
constexpr int kAuthErrorNoticeWithUrl = 112;
constexpr int kAuthErrorSsoFailed = 108;
// No client certificate came in time: the user may enroll for one.
constexpr int kAuthErrorCertTimeout = 86;
constexpr int kSsoUnsupportedBeforeLogon = 1002;
constexpr int kSsoUnsupportedInCli = 1003;
// The window hint that a browser login ended with the session.
constexpr auto kSsoLoginDoneHint = static_cast<WMHint>(6);
constexpr WMHintReason kSsoLoginDoneHintReason = WMHintReason_Preferences;
} // namespace

IpsecAnswers::IpsecAnswers(AttemptContext& context, ReplyReader& replyReader, AgentReplies& replies, IpsecRelay& relay,
                           TokenPages& tokenPages, Answers& answers, PromptTexts& promptTexts, DialogueChecks& checks,
                           LocalAnswers& localAnswers, SingleSignOn& sso, SsoSession& ssoSession,
                           CancelAndLogout& cancel, Teardown& teardown, AttemptCertificates& certificates,
                           IpsecCertificates& ipsecCerts)
    : m_context(context), m_replyReader(replyReader), m_replies(replies), m_relay(relay), m_tokenPages(tokenPages),
      m_answers(answers), m_promptTexts(promptTexts), m_checks(checks), m_localAnswers(localAnswers), m_sso(sso),
      m_ssoSession(ssoSession), m_cancel(cancel), m_teardown(teardown), m_certificates(certificates),
      m_ipsecCerts(ipsecCerts)
{
}

long IpsecAnswers::processAggAuthRequest(const UserAuthenticationTlv& request)
{
    m_context.aggAuth().setAggAuthMarker("1");
    std::string xml;
    long status = request.GetAggAuthRequest(xml);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::GetAggAuthRequest", status, nullptr, nullptr);
        return status;
    }
    std::string reply;
    bool certificate = false;
    bool bannerAccepted = true;
    bool aggAuthCertificate = false;
    status = processResponseStringFromSGIkev2(xml, reply, certificate, bannerAccepted, aggAuthCertificate);
    SecureString<std::string>::Reset(xml);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processResponseStringFromSGIkev2", status, nullptr, nullptr);
        return status;
    }
    if (!reply.empty())
    {
        status = m_replies.sendAggAuthResponseToAgent(reply, certificate, bannerAccepted, aggAuthCertificate);
        SecureString<std::string>::Reset(reply);
    }
    return status;
}

long IpsecAnswers::processEapCredentials(const UserAuthenticationTlv& request)
{
    std::string title;
    MsgCatalog::getMessage("Connect", title);
    ConnectPromptInfo prompt(title);
    m_context.aggAuth().clearAggAuthMarker();
    std::string message;
    std::string identity;
    std::string password;
    std::string verifyPassword;
    if (const long status = request.GetEapCredentialsRequest(message, identity, password, verifyPassword); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::GetEapCredentialsRequest", status, nullptr, nullptr);
        return status;
    }
    static_cast<void>(m_promptTexts.setPromptAttributeEap(message, identity, password, verifyPassword, prompt));
    m_context.data().setUserPromptDisplayed();
    m_context.attempt().connectPrompt() = prompt;
    m_context.host().setUserPrompt(prompt);
    return 0;
}

long IpsecAnswers::processResponseStringFromSGIkev2(const std::string& xml, std::string& reply, bool& certificate,
                                                    bool& bannerAccepted, bool& aggAuthCertificate)
{
    ConnectPromptInfo prompt("");
    if (!m_replyReader.processResponseStringFromSG(xml, prompt, reply, certificate, aggAuthCertificate))
    {
        return reportUnprocessedReply();
    }
    if (!m_context.aggAuth().getSessionToken().empty())
    {
        processSessionReply(reply, bannerAccepted);
        return 0;
    }
    if (m_tokenPages.isAutoSubmit())
    {
        // A token page answered without the user.
        m_answers.sendResponse(prompt);
        return 0;
    }
    if (prompt.getConnectPromptType() == ConnectPromptType_SsoEmbeddedBrowser &&
        (m_context.isOperatingMode(OM_START_BEFORE_LOGON) || m_context.isOperatingMode(OM_CLI_CLIENT)))
    {
        refuseEmbeddedSsoIkev2(prompt);
        return 0;
    }
    if (prompt.countPromptEntry() > 0 || prompt.hasAuthenticationError())
    {
        handOverRelayedPrompt(prompt);
        return 0;
    }
    if (prompt.getConnectPromptType() == ConnectPromptType_SsoExternalBrowser)
    {
        // Only the posture token is checked.
        m_context.notice(prompt.getMessage(), MsgType_Info);
        m_context.data().setVerifyNimbrelTokenOnly();
        m_answers.sendResponse(prompt);
    }
    else if (m_context.data().getResponseType() == ConnectIfcData::RT_AUTH_PENDING)
    {
        m_context.coordinator().startSsoAuthPollTimer();
    }
    return 0;
}

long IpsecAnswers::reportUnprocessedReply()
{
    VQC_LOG_RETURN_CODE('E', "ConnectMgr::processResponseStringFromSG", CONNECTMGR_ERROR_UNABLE_TO_PROCESS_AGGAUTH,
                        nullptr, nullptr);
    const int type = static_cast<int>(m_context.data().getResponseType());
    // Each failure replaces whatever the attempt still had to say.
    if (type == kPostureFailed)
    {
        m_context.host().noticeClearingPending(m_context.posture().logAndRetreiveNimbrelOrZenprobeErrorText(),
                                               MsgType_Error);
        m_teardown.resetIpsecConnectionType();
    }
    else if (type == kHttpsNotAllowedByPolicy)
    {
        VQC_LOG_DEBUG('E', "HTTPS access to the gateway is not allowed due to gateway policy; the client services "
                           "port is disabled.  Nimbrel cannot run.");
        m_context.host().noticeClearingPending(
            "A VPN connection is not allowed due to administrative policy.  HTTPS access to the secure "
            "gateway is not allowed during IPsec connections.  This prevents file downloads and does not "
            "allow Varek Zenprobe to run.",
            MsgType_Error);
        // The posture module cannot run: its error text is used up unshown.
        static_cast<void>(m_context.posture().logAndRetreiveNimbrelOrZenprobeErrorText());
        m_teardown.resetIpsecConnectionType();
    }
    else if (type == kHttpsServerCertUntrusted)
    {
        VQC_LOG_DEBUG('E', "HTTPS access to the gateway is not allowed because the server certificate is not "
                           "trusted.");
        m_teardown.resetIpsecConnectionType();
    }
    return CONNECTMGR_ERROR_UNABLE_TO_PROCESS_AGGAUTH;
}

void IpsecAnswers::processSessionReply(std::string& reply, bool& bannerAccepted)
{
    if (m_context.request().isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        m_context.host().setWMHint(kSsoLoginDoneHint, kSsoLoginDoneHintReason);
    }
    if (!m_context.attempt().bannerText().empty())
    {
        m_context.notice("Please respond to banner.", MsgType_Info);
        std::string reason;
        bool accepted = false;
        if (const long status = m_context.askBanner(m_context.attempt().bannerText(), accepted); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::bannerRequest", status, nullptr, nullptr);
            reason = "Failed to display the post-authentication banner.";
        }
        else if (!accepted)
        {
            reason = "User rejected the post-authentication banner.";
        }
        m_context.attempt().bannerText().clear();
        if (!reason.empty())
        {
            bannerAccepted = false;
            SecureString<std::string>::Reset(reply);
            reply = m_context.aggAuth().CreateLogoutXML(reason);
            return;
        }
        bannerAccepted = true;
    }
    if (std::shared_ptr<UserPreferences> preferences = m_context.getUserPreferences(); preferences != nullptr)
    {
        static_cast<void>(preferences->storeAutomaticPreferences());
    }
}

void IpsecAnswers::refuseEmbeddedSsoIkev2(ConnectPromptInfo& prompt)
{
    bool cancel = false;
    // Single sign-on needs a browser this client does not have.
    const bool beforeLogon = m_context.isOperatingMode(OM_START_BEFORE_LOGON);
    const std::string text = beforeLogon
                                 ? "The requested authentication type is not supported during Start Before Logon."
                                 : "The requested authentication type is not supported in Kestrelink CLI.";
    m_context.errorNotice(text, false, "");
    if (hasGroupChoice(prompt))
    {
        // Another group may not need single sign-on: the attempt goes on.
        m_ssoSession.cleanupSsoData();
    }
    else
    {
        prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
        cancel = true;
    }
    prompt.removeMatchingPromptEntry(Prompt_SSO);
    prompt.setAuthenticationErrorMessage(text);
    prompt.setAuthenticationError(beforeLogon ? kSsoUnsupportedBeforeLogon : kSsoUnsupportedInCli);
    prompt.setResponseError(UserResponseError_None);
    handOverIkev2Prompt(prompt, cancel);
}

void IpsecAnswers::handOverRelayedPrompt(ConnectPromptInfo& prompt)
{
    bool cancel = false;
    const int error = prompt.getAuthenticationError();
    if (error == kAuthErrorNotice || error == kAuthErrorNoticeWithUrl)
    {
        prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
        cancel = true;
    }
    if (error == kAuthErrorCertTimeout)
    {
        m_certificates.offerManualEnrollment(prompt);
    }
    const bool lastWasSso = m_context.request().isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser);
    if ((lastWasSso || error == kAuthErrorSsoFailed) && !hasGroupChoice(prompt))
    {
        prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
    }
    if (lastWasSso)
    {
        prompt.removeMatchingPromptEntry(Prompt_SSO);
    }
    if (prompt.getConnectPromptType() == ConnectPromptType_SsoExternalBrowser)
    {
        prompt.setAutoSubmit(true);
    }
    handOverIkev2Prompt(prompt, cancel);
}

bool IpsecAnswers::hasGroupChoice(const ConnectPromptInfo& prompt)
{
    const PromptEntry* groups = prompt.getPromptEntry(PromptEntry::GroupList);
    return groups != nullptr && groups->getValueOptions().size() > 1;
}

void IpsecAnswers::handOverIkev2Prompt(ConnectPromptInfo& prompt, bool cancel)
{
    m_context.data().setUserPromptDisplayed();
    m_context.attempt().connectPrompt() = prompt;
    m_context.host().setUserPrompt(prompt);
    if (cancel)
    {
        m_ssoSession.handleSsoLogout();
        if (const long status = m_cancel.cancelUserAuth(true); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
        }
    }
}

void IpsecAnswers::sendResponseIkev2(ConnectPromptInfo& prompt)
{
    // The gateway's certificate authority, chosen in a relayed form.
    if (prompt.useEnrollmentCA() && m_localAnswers.startLocalEnrollment(prompt))
    {
        return;
    }
    if (m_ipsecCerts.answerMultiCertPinIkev2(prompt) || m_ipsecCerts.answerCertPinIkev2(prompt))
    {
        return;
    }
    if (m_context.attempt().isAggAuthEnabled())
    {
        if (!m_tokenPages.prepareAnswer(prompt))
        {
            return;
        }
        CredentialList answers;
        m_answers.collectFormAnswers(prompt, answers);
        if (!checkRelayedAnswers(prompt, answers) || m_sso.answerBySingleSignOn(prompt, answers))
        {
            return;
        }
        std::string document;
        m_context.aggAuth().CreateAuthReplyXML(answers, document, nullptr);
        const long status = m_replies.sendAggAuthResponseToAgent(document, false, true, false);
        SecureString<std::string>::Reset(document);
        m_context.data().clearCredentialsMap();
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAggAuthResponseToAgent", status, nullptr, nullptr);
        }
        return;
    }
    if (m_relay.userInputValidEap(prompt))
    {
        m_relay.generateResponseIkev2(prompt);
    }
}

bool IpsecAnswers::checkRelayedAnswers(ConnectPromptInfo& prompt, CredentialList& answers)
{
    if (!m_answers.userInputValid(answers))
    {
        // As on the SSL road: nothing is relayed, the prompt comes back and the
        // agent's request waits for the next answer.
        m_answers.showPromptAgainAfterRefusedInput();
        return false;
    }
    if (m_checks.confirmPostureToken())
    {
        if (m_context.data().getProcessedNimbrelData())
        {
            // The gateway learns the posture run's token with the answers.
            answers.emplace_back("zen-probe-token", m_context.data().getNimbrelToken());
        }
        if (prompt.getResponseError() == UserResponseError_None)
        {
            return true;
        }
        m_answers.answerResponseError(prompt.getResponseError());
        return false;
    }
    // The agent gives up its IKE exchange first: the application may close its
    // link as soon as it learns that the attempt ended.
    m_context.data().clearCredentialsMap();
    if (const long status = m_teardown.resetConnectMgr(); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::resetConnectMgr", status, nullptr, nullptr);
    }
    m_teardown.reportFailedAttempt(m_context.request().getConnectHost());
    m_teardown.resetConnection(false);
    return false;
}
