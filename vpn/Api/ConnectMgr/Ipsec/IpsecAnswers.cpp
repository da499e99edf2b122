/*
 * Handles the authentication requests that the agent relays during an IPsec attempt and turns the
 * user's answers into responses for it. A relayed AggAuth document is read into either a ready
 * reply or a prompt, while an EAP request becomes a prompt; the answer to a prompt goes through
 * sendResponseIkev2. A reply prepared while reading waits in the held members until sendHeldReply
 * passes it to the agent, so the document must be read first, and each new document drops what was
 * held. The StepOutcome returned tells the caller whether to wait, go on, answer by itself or end
 * the attempt.
 */
#include "Api/ConnectMgr/Ipsec/IpsecAnswers.h"

#include <memory>
#include <optional>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/CredentialList.h"
#include "Api/ConnectMgr/Attempt/StepOutcome.h"
#include "Api/ConnectMgr/Cancel/Teardown.h"
#include "Api/ConnectMgr/Events/AttemptTimers.h"
#include "Api/ConnectMgr/Forms/DialogueChecks.h"
#include "Api/ConnectMgr/Forms/FormAnswers.h"
#include "Api/ConnectMgr/Forms/PromptTexts.h"
#include "Api/ConnectMgr/Forms/ReplyReader.h"
#include "Api/ConnectMgr/Ipsec/IpsecCertificates.h"
#include "Api/ConnectMgr/Sso/BrowserLogin.h"
#include "Api/ConnectMgr/Sso/SsoSession.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/ConnectMgr/Transport/IpsecRelay.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CTestPoints.h"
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
// These two codes are not read from a relayed form here: refuseEmbeddedSsoIkev2 writes them into
// the prompt as its authentication error.
constexpr int kSsoUnsupportedBeforeLogon = 1002;
constexpr int kSsoUnsupportedInCli = 1003;
// The window hint that a browser login ended with the session.
constexpr auto kSsoLoginDoneHint = static_cast<WMHint>(6);
constexpr WMHintReason kSsoLoginDoneHintReason = WMHintReason_Preferences;
} // namespace

IpsecAnswers::IpsecAnswers(AttemptContext& context, ReplyReader& replyReader, AgentReplies& replies, IpsecRelay& relay,
                           TokenPages& tokenPages, FormAnswers& formAnswers, PromptTexts& promptTexts,
                           DialogueChecks& checks, BrowserLogin& browserLogin, SsoSession& ssoSession,
                           Teardown& teardown, AttemptCertificates& certificates, IpsecCertificates& ipsecCerts,
                           AttemptPosture& posture, AttemptTimers& timers)
    : m_context(context), m_replyReader(replyReader), m_replies(replies), m_relay(relay), m_tokenPages(tokenPages),
      m_formAnswers(formAnswers), m_promptTexts(promptTexts), m_checks(checks), m_browserLogin(browserLogin),
      m_ssoSession(ssoSession), m_teardown(teardown), m_certificates(certificates), m_ipsecCerts(ipsecCerts),
      m_posture(posture), m_timers(timers)
{
}

// Sets the marker that processEapCredentials clears, then reads the document into the held
// members. Nothing is sent from here: a reply found in the document stays held until sendHeldReply
// runs.
StepOutcome IpsecAnswers::processAggAuthRequest(Attempt& attempt, const UserAuthenticationTlv& request)
{
    attempt.aggAuth().setAggAuthMarker("1");
    CTestPoints::reach("IpsecAnswers.readingRelayedDocument");
    std::string xml;
    if (const long status = request.GetAggAuthRequest(xml); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::GetAggAuthRequest", status, nullptr, nullptr);
        return StepOutcome::failed(status);
    }
    // The held members must be back at their defaults before the read, because the steps below
    // write some of them only in certain cases. The banner flag, for one, is untouched when the
    // session comes without a banner.
    forgetHeldReply();
    StepOutcome outcome = processResponseStringFromSGIkev2(attempt, xml, m_heldReply, m_heldCertificate,
                                                           m_heldBannerAccepted, m_heldAggAuthCertificate);
    // Wiped before the outcome is looked at, so that a failed read does not leave the document's
    // text behind either.
    SecureString<std::string>::Reset(xml);
    if (outcome.isFailed())
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processResponseStringFromSGIkev2", outcome.status(), nullptr, nullptr);
        // A failed read may already have filled part of the reply; dropping it keeps a later
        // sendHeldReply from relaying it.
        forgetHeldReply();
    }
    return outcome;
}

// Having nothing held is a normal case that answers 0, since a document that led to a prompt may
// leave no reply.
long IpsecAnswers::sendHeldReply()
{
    if (m_heldReply.empty())
    {
        return 0;
    }
    const long status = m_replies.sendAggAuthResponseToAgent(m_heldReply, m_heldCertificate, m_heldBannerAccepted,
                                                             m_heldAggAuthCertificate);
    // Forgotten whether or not the hand-over worked: a second call sends nothing and returns 0, so
    // a failure has to be handled from the status returned here.
    forgetHeldReply();
    return status;
}

// Wipes the reply and restores the flags. The banner counts as accepted by default, because only a
// refused or failed banner question turns it to false.
void IpsecAnswers::forgetHeldReply()
{
    SecureString<std::string>::Reset(m_heldReply);
    m_heldCertificate = false;
    m_heldBannerAccepted = true;
    m_heldAggAuthCertificate = false;
}

// Builds a prompt from the message and field texts of the request and returns without waiting for
// the user. The 0 means that the prompt was handed over, not that it was answered.
long IpsecAnswers::processEapCredentials(Attempt& attempt, const UserAuthenticationTlv& request)
{
    std::string title;
    MsgCatalog::getMessage("Connect", title);
    ConnectPromptInfo prompt(title);
    attempt.aggAuth().clearAggAuthMarker();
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
    attempt.data().setUserPromptDisplayed();
    // The attempt gets its copy before the application sees the prompt, so it already holds the
    // prompt when an answer can arrive.
    attempt.connectPrompt() = prompt;
    m_context.setUserPrompt(prompt);
    return 0;
}

// The order of the tests decides which road a document takes, and the first match wins. For
// example, an external-browser prompt with one entry goes to handOverRelayedPrompt, while the same
// prompt without entries and without an error gets down to the posture-token case. A session token
// comes before everything else, so no form is shown once there is a session.
StepOutcome IpsecAnswers::processResponseStringFromSGIkev2(Attempt& attempt, const std::string& xml, std::string& reply,
                                                           bool& certificate, bool& bannerAccepted,
                                                           bool& aggAuthCertificate)
{
    // Shared because an answerPrompt outcome carries the prompt on after this function has
    // returned.
    auto relayed = std::make_shared<ConnectPromptInfo>("");
    ConnectPromptInfo& prompt = *relayed;
    if (!m_replyReader.processResponseStringFromSG(xml, prompt, reply, certificate, aggAuthCertificate))
    {
        return StepOutcome::failed(reportUnprocessedReply(attempt));
    }
    if (!attempt.aggAuth().getSessionToken().empty())
    {
        processSessionReply(attempt, reply, bannerAccepted);
        return StepOutcome::done();
    }
    if (m_tokenPages.isAutoSubmit())
    {
        // A token page answered without the user.
        return StepOutcome::answerPrompt(relayed, true);
    }
    if (prompt.getConnectPromptType() == ConnectPromptType_SsoEmbeddedBrowser &&
        (m_context.isOperatingMode(OM_START_BEFORE_LOGON) || m_context.isOperatingMode(OM_CLI_CLIENT)))
    {
        return refuseEmbeddedSsoIkev2(attempt, prompt);
    }
    if (prompt.countPromptEntry() > 0 || prompt.hasAuthenticationError())
    {
        return handOverRelayedPrompt(attempt, prompt);
    }
    if (prompt.getConnectPromptType() == ConnectPromptType_SsoExternalBrowser)
    {
        // Only the posture token is checked.
        m_context.notice(prompt.getMessage(), MsgType_Info);
        attempt.data().setVerifyNimbrelTokenOnly();
        return StepOutcome::answerPrompt(relayed, false);
    }
    // There is no form to show yet: the poll timer is started and the step stays open.
    if (attempt.data().getResponseType() == ConnectIfcData::RT_AUTH_PENDING)
    {
        m_timers.startSsoAuthPollTimer();
        return StepOutcome::needsMore();
    }
    return StepOutcome::done();
}

// Returns the same error for each response type; the type only decides what the user is told and
// whether the IPsec connection type is reset. A type that matches none of the three is just logged
// and resets nothing.
long IpsecAnswers::reportUnprocessedReply(Attempt& attempt)
{
    VQC_LOG_RETURN_CODE('E', "ConnectMgr::processResponseStringFromSG", CONNECTMGR_ERROR_UNABLE_TO_PROCESS_AGGAUTH,
                        nullptr, nullptr);
    const int type = static_cast<int>(attempt.data().getResponseType());
    // Each failure replaces whatever the attempt still had to say.
    if (type == kPostureFailed)
    {
        m_context.noticeClearingPending(m_posture.logAndRetreiveNimbrelOrZenprobeErrorText(), MsgType_Error);
        m_teardown.resetIpsecConnectionType();
    }
    else if (type == kHttpsNotAllowedByPolicy)
    {
        VQC_LOG_DEBUG('E', "HTTPS access to the gateway is not allowed due to gateway policy; the client services "
                           "port is disabled.  Nimbrel cannot run.");
        m_context.noticeClearingPending(
            "A VPN connection is not allowed due to administrative policy.  HTTPS access to the secure "
            "gateway is not allowed during IPsec connections.  This prevents file downloads and does not "
            "allow Varek Zenprobe to run.",
            MsgType_Error);
        // The posture module cannot run: its error text is used up unshown.
        static_cast<void>(m_posture.logAndRetreiveNimbrelOrZenprobeErrorText());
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

// Ends the dialogue once a session exists. A refused banner is not reported as a failed step: the
// prepared reply is swapped for a logout document and the caller still returns done, so the logout
// leaves through sendHeldReply like any other reply.
void IpsecAnswers::processSessionReply(Attempt& attempt, std::string& reply, bool& bannerAccepted)
{
    attempt.setAuthenticated();
    if (m_context.attempt().isLastConnectType(ConnectPromptType_SsoExternalBrowser))
    {
        m_context.setWMHint(kSsoLoginDoneHint, kSsoLoginDoneHintReason);
    }
    if (!attempt.bannerText().empty())
    {
        m_context.notice("Please respond to banner.", MsgType_Info);
        // Doubles as the verdict: it stays empty only when the banner was shown and accepted. With
        // status 0 and accepted false it holds the rejection text, which then goes into the logout
        // document.
        std::string reason;
        bool accepted = false;
        if (const long status = m_context.askBanner(attempt.bannerText(), accepted); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::bannerRequest", status, nullptr, nullptr);
            reason = "Failed to display the post-authentication banner.";
        }
        else if (!accepted)
        {
            reason = "User rejected the post-authentication banner.";
        }
        // Cleared before the verdict is acted on, so neither outcome leaves the banner to be asked
        // again.
        attempt.bannerText().clear();
        if (!reason.empty())
        {
            bannerAccepted = false;
            // The old reply is wiped first, since assigning over a string may leave its former
            // bytes in memory.
            SecureString<std::string>::Reset(reply);
            reply = attempt.aggAuth().CreateLogoutXML(reason);
            return;
        }
        bannerAccepted = true;
    }
    // Reached only without a banner or with an accepted one, so a rejected session does not store
    // preferences.
    if (std::shared_ptr<UserPreferences> preferences = m_context.getUserPreferences(); preferences != nullptr)
    {
        static_cast<void>(preferences->storeAutomaticPreferences());
    }
}

// The caller has checked that at least one of the two modes is set, so "not before logon" means
// the command-line client here. With both set, the before-logon text and code 1002 win.
StepOutcome IpsecAnswers::refuseEmbeddedSsoIkev2(Attempt& attempt, ConnectPromptInfo& prompt)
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
        // There is no other group to switch to, so the prompt is still shown but the attempt is
        // cancelled after it.
        prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
        cancel = true;
    }
    prompt.removeMatchingPromptEntry(Prompt_SSO);
    prompt.setAuthenticationErrorMessage(text);
    prompt.setAuthenticationError(beforeLogon ? kSsoUnsupportedBeforeLogon : kSsoUnsupportedInCli);
    prompt.setResponseError(UserResponseError_None);
    return handOverIkev2Prompt(attempt, prompt, cancel);
}

// Adjusts the prompt's type step by step before handing it over, and later tests see the earlier
// changes. With error 108 on an external-browser prompt that offers one group, the type becomes
// StateAndHost and auto-submit is not set; with two groups the type stays and auto-submit is set.
StepOutcome IpsecAnswers::handOverRelayedPrompt(Attempt& attempt, ConnectPromptInfo& prompt)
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
    // This is the type of the last connect prompt, not of the one being handed over.
    const bool lastWasSso = m_context.attempt().isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser);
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
    return handOverIkev2Prompt(attempt, prompt, cancel);
}

// A single group is no choice: one option gives false, two give true, and a prompt without a group
// list gives false.
bool IpsecAnswers::hasGroupChoice(const ConnectPromptInfo& prompt)
{
    const PromptEntry* groups = prompt.getPromptEntry(PromptEntry::GroupList);
    return groups != nullptr && groups->getValueOptions().size() > 1;
}

// Shows the prompt in both cases. With cancel set, the single sign-on logout and the cancel
// outcome follow only after the prompt was handed over, so the user still gets its message.
StepOutcome IpsecAnswers::handOverIkev2Prompt(Attempt& attempt, ConnectPromptInfo& prompt, bool cancel)
{
    if (attempt.isStopped())
    {
        // The step read the form while the request was cancelled (the token
        // manager's wait for a code ended with it): the form is not shown.
        return StepOutcome::cancelled();
    }
    attempt.data().setUserPromptDisplayed();
    attempt.connectPrompt() = prompt;
    m_context.setUserPrompt(prompt);
    if (!cancel)
    {
        return StepOutcome::needsMore();
    }
    m_ssoSession.handleSsoLogout();
    return StepOutcome::cancel(true);
}

// Tries the special answers in turn, and what none of them takes is relayed as an AggAuth
// document. Done means that this step is finished, not that the agent received the answer, as a
// failed hand-over is only logged.
StepOutcome IpsecAnswers::sendResponseIkev2(Attempt& attempt, ConnectPromptInfo& prompt, bool tokenPage)
{
    // As on the SSL road: the user name and group typed into a relayed form are
    // offered again on the next connect.
    if (std::shared_ptr<UserPreferences> preferences = m_context.getUserPreferences(); preferences != nullptr)
    {
        PromptTexts::setAutomaticPreferences(*preferences, prompt);
    }
    // The gateway's certificate authority, chosen in a relayed form: the choice
    // becomes the last answer given once the enrollment goes ahead.
    if (prompt.useEnrollmentCA() && m_checks.offersLocalEnrollment())
    {
        return StepOutcome::next(StepId::StartLocalEnrollment);
    }
    // Every other answer (a key's PIN and the EAP credentials too) goes past the
    // token manager first, and its prompt's type becomes the last connect type.
    if (!m_tokenPages.prepareAnswer(prompt, tokenPage))
    {
        // The token input could not be processed (shown): the attempt ends.
        return endAttempt(attempt);
    }
    // The second PIN handler is asked only when the first did not take the answer.
    if (m_ipsecCerts.answerMultiCertPinIkev2(prompt) || m_ipsecCerts.answerCertPinIkev2(prompt))
    {
        return StepOutcome::done();
    }
    // Without AggAuth there is no document to build: the relay checks the input itself and
    // generates a response only when it is valid.
    if (!attempt.isAggAuthEnabled())
    {
        if (m_relay.userInputValidEap(prompt))
        {
            m_relay.generateResponseIkev2(prompt);
        }
        return StepOutcome::done();
    }
    // The checks may append the posture token to these answers, so they must run before the
    // document is created.
    CredentialList answers;
    m_formAnswers.collectFormAnswers(prompt, answers);
    if (std::optional<StepOutcome> stopped = checkRelayedAnswers(attempt, prompt, answers); stopped.has_value())
    {
        return *stopped;
    }
    switch (m_browserLogin.answerBySingleSignOn(prompt, answers))
    {
    case BrowserLogin::Answer::Taken:
        return StepOutcome::needsMore();
    case BrowserLogin::Answer::CancelRequest:
        return StepOutcome::cancel(m_context.isUsingEventModel());
    case BrowserLogin::Answer::NotTaken:
        break;
    }
    std::string document;
    attempt.aggAuth().CreateAuthReplyXML(answers, document, nullptr);
    // The flags match the held reply's defaults: no certificate, banner not refused, no AggAuth
    // certificate.
    const long status = m_replies.sendAggAuthResponseToAgent(document, false, true, false);
    // The document and the stored credentials are cleared before the status is examined, so a
    // failed hand-over does not keep them.
    SecureString<std::string>::Reset(document);
    attempt.data().clearCredentialsMap();
    if (status != 0)
    {
        // Logged for the answer it relays, as every relayed answer's failed hand-over.
        VQC_LOG_RETURN_CODE_AS("sendResponseIkev2", 'E', "ConnectMgr::sendAggAuthResponseToAgent", status, nullptr,
                               nullptr);
    }
    return StepOutcome::done();
}

// An empty result lets the caller go on with the answers, to which the posture token may have been
// added; an outcome ends the step without relaying them.
std::optional<StepOutcome> IpsecAnswers::checkRelayedAnswers(Attempt& attempt, ConnectPromptInfo& prompt,
                                                             CredentialList& answers)
{
    if (!m_formAnswers.userInputValid(answers))
    {
        // As on the SSL road: nothing is relayed, the prompt comes back and the
        // agent's request waits for the next answer.
        m_formAnswers.showPromptAgainAfterRefusedInput();
        return StepOutcome::needsMore();
    }
    if (m_checks.confirmPostureToken())
    {
        if (attempt.data().getProcessedNimbrelData())
        {
            // The gateway learns the posture run's token with the answers.
            answers.emplace_back("zen-probe-token", attempt.data().getNimbrelToken());
        }
        if (prompt.getResponseError() == UserResponseError_None)
        {
            return std::nullopt;
        }
        // The prompt carries an error instead of usable answers: the attempt waits for more if
        // answerResponseError returns true, otherwise the request is cancelled.
        return m_formAnswers.answerResponseError(prompt.getResponseError())
                   ? StepOutcome::needsMore()
                   : StepOutcome::cancel(m_context.isUsingEventModel());
    }
    return endAttempt(attempt);
}

// Reports failure whatever the reset returns; a failed reset is only logged as a warning.
StepOutcome IpsecAnswers::endAttempt(Attempt& attempt)
{
    // The agent gives up its IKE exchange first: the application may close its
    // link as soon as it learns that the attempt ended.
    attempt.data().clearCredentialsMap();
    if (const long status = m_teardown.resetConnectMgr(); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "ConnectMgr::resetConnectMgr", status, nullptr, nullptr);
    }
    return StepOutcome::failed();
}
