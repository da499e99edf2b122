/*
 * Turns what the gateway relays through the agent during an IPsec attempt into prompts, and the
 * user's answers into replies for the agent. A request is either an aggregate-authentication
 * document, which is read, classified and answered at once if a reply results, or an EAP
 * credentials request, which directly becomes a prompt. Answers come back through
 * sendResponseIkev2, where enrollment and PIN dialogues may claim the prompt before it counts as a
 * form. Both kinds share the marker in m_aggAuth, m_connectIfcData and m_connectPrompt; the
 * pending signing request is read under m_userAuthLock.
 */
#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Cancel/CancelAndLogout.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Dialogue/PromptTexts.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/ConnectMgr/Ipsec/AgentReplies.h"
#include "Api/ConnectMgr/LocalRequest.h"
#include "Api/ConnectMgr/Sso/SingleSignOn.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "Common/i18n/MsgCatalog.h"
#include "StatusCodes.h"

// The IPsec path's answers to the gateway: the relayed documents and their
// prompts, and the EAP credentials.

namespace
{
// Response types of a relayed reply that also end the IPsec tunnel.
constexpr int kPostureFailed = ConnectIfcData::RT_NIMBREL_FAILED;
// These two response types are plain numbers, which is why the reply's type is cast to int before
// it is compared.
constexpr int kHttpsNotAllowedByPolicy = 16;
constexpr int kHttpsServerCertUntrusted = 17;
// Authentication errors of a relayed form: the gateway's notices (which end the
// attempt), a failed single sign-on, and the codes of an unsupported one.
constexpr int kAuthErrorNotice = 9;
constexpr int kAuthErrorNoticeWithUrl = 112;
constexpr int kAuthErrorSsoFailed = 108;
// No client certificate came in time: the user may enroll for one.
constexpr int kAuthErrorCertTimeout = 86;
// The client puts these two on the prompt itself when it cannot run the requested sign-on; they
// are not read from the gateway's form.
constexpr int kSsoUnsupportedBeforeLogon = 1002;
constexpr int kSsoUnsupportedInCli = 1003;
} // namespace

// ---------------------------------------------------------------------------
// Aggregate-authentication and EAP requests

long ConnectMgr::processAggAuthRequest(const UserAuthenticationTlv& request)
{
    // Set before the document is read, so the marker stands even when reading fails;
    // processEapCredentials clears it again.
    m_aggAuth.setAggAuthMarker("1");
    std::string xml;
    long status = request.GetAggAuthRequest(xml);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::GetAggAuthRequest", status, nullptr, nullptr);
        return status;
    }
    std::string reply;
    bool certificate = false;
    // Starts as true so that a reply without a banner does not reach the agent as a refusal; only
    // a banner that was refused or could not be shown turns it false.
    bool bannerAccepted = true;
    bool aggAuthCertificate = false;
    status = processResponseStringFromSGIkev2(xml, reply, certificate, bannerAccepted, aggAuthCertificate);
    SecureString<std::string>::Reset(xml);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processResponseStringFromSGIkev2", status, nullptr, nullptr);
        return status;
    }
    // An empty reply is a normal result, for instance when the document became a prompt: nothing
    // goes to the agent now, and sendResponseIkev2 builds the answer later.
    if (!reply.empty())
    {
        status = m_agentReplies.sendAggAuthResponseToAgent(reply, certificate, bannerAccepted, aggAuthCertificate);
        SecureString<std::string>::Reset(reply);
    }
    return status;
}

// Returns as soon as the prompt is handed to the client interface; the typed credentials come back
// through sendResponseIkev2. The marker is cleared before the request is read, so a failed read
// leaves it cleared too.
long ConnectMgr::processEapCredentials(const UserAuthenticationTlv& request)
{
    std::string title;
    MsgCatalog::getMessage("Connect", title);
    ConnectPromptInfo prompt(title);
    m_aggAuth.clearAggAuthMarker();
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
    m_connectIfcData.setUserPromptDisplayed();
    m_connectPrompt = prompt;
    m_clientIfc.setUserPrompt(prompt);
    return 0;
}

// Asks the agent to disconnect only if the attempt is an IPsec one, but clears the type and the
// agent's failure reason in either case. A refused disconnect is just logged. The type has to be
// tested before it is set to none, or the disconnect would never be requested.
void ConnectMgr::resetIpsecConnectionType()
{
    if (m_attempt.connectionType() == kConnectionTypeIpsec && !m_agentIfc.disconnect())
    {
        VQC_LOG_DEBUG('W', "Unable to ask the agent to disconnect the IPsec tunnel.");
    }
    m_attempt.setConnectionType(kConnectionTypeNone);
    m_request.SetConnectFailureReasonFromAgent(CONNECT_FAILURE_REASON_NONE);
}

// Returns an error only when the document could not be processed; a refused banner or a cancelled
// sign-on still gives 0. The order of the tests matters: a session token comes first, then token
// pages, unsupported sign-on, forms with entries or an error, and last a bare external sign-on or
// a pending state.
long ConnectMgr::processResponseStringFromSGIkev2(const std::string& xml, std::string& reply, bool& certificate,
                                                  bool& bannerAccepted, bool& aggAuthCertificate)
{
    ConnectPromptInfo prompt("");
    if (!m_replyReader.processResponseStringFromSG(xml, prompt, reply, certificate, aggAuthCertificate))
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::processResponseStringFromSG", CONNECTMGR_ERROR_UNABLE_TO_PROCESS_AGGAUTH,
                            nullptr, nullptr);
        // Types other than the three below leave the connection type as it is; the caller gets the
        // same error code in every case.
        const int type = static_cast<int>(m_connectIfcData.getResponseType());
        if (type == kPostureFailed)
        {
            errorNotice(m_connectIfcData.getLastErrorText(), false, "");
            resetIpsecConnectionType();
        }
        else if (type == kHttpsNotAllowedByPolicy)
        {
            VQC_LOG_DEBUG('E', "HTTPS access to the gateway is not allowed due to gateway policy; the client services "
                               "port is disabled.  Nimbrel cannot run.");
            errorNotice("A VPN connection is not allowed due to administrative policy.  HTTPS access to the secure "
                        "gateway is not allowed during IPsec connections.  This prevents file downloads and does not "
                        "allow Varek Zenprobe to run.",
                        false, "");
            resetIpsecConnectionType();
        }
        else if (type == kHttpsServerCertUntrusted)
        {
            VQC_LOG_DEBUG('E', "HTTPS access to the gateway is not allowed because the server certificate is not "
                               "trusted.");
            resetIpsecConnectionType();
        }
        return CONNECTMGR_ERROR_UNABLE_TO_PROCESS_AGGAUTH;
    }
    if (!m_aggAuth.getSessionToken().empty())
    {
        if (!m_bannerText.empty())
        {
            m_clientIfc.notice("Please respond to banner.", MsgType_Info);
            std::string reason;
            if (const long status = bannerRequest(m_bannerText, false); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::bannerRequest", status, nullptr, nullptr);
                reason = "Failed to display the post-authentication banner.";
            }
            else if (!m_clientIfc.getUserResponse())
            {
                reason = "User rejected the post-authentication banner.";
            }
            // Cleared whatever the answer was, so that a later document does not bring up the same
            // banner again.
            m_bannerText.clear();
            if (!reason.empty())
            {
                // The refusal travels as a reply: the logout document replaces what was in reply,
                // and 0 is returned because processAggAuthRequest sends nothing on an error
                // status. The automatic preferences are not stored on this way out.
                bannerAccepted = false;
                SecureString<std::string>::Reset(reply);
                reply = m_aggAuth.CreateLogoutXML(reason);
                return 0;
            }
            bannerAccepted = true;
        }
        if (std::shared_ptr<UserPreferences> preferences = getUserPreferences(); preferences != nullptr)
        {
            static_cast<void>(preferences->storeAutomaticPreferences());
        }
        return 0;
    }
    if (m_tokenPages.isAutoSubmit())
    {
        // A token page answered without the user.
        m_answers.sendResponse(prompt);
        return 0;
    }
    bool cancel = false;
    if (prompt.getConnectPromptType() == ConnectPromptType_SsoEmbeddedBrowser &&
        (m_context.isOperatingMode(OM_START_BEFORE_LOGON) || m_context.isOperatingMode(OM_CLI_CLIENT)))
    {
        // Single sign-on needs a browser this client does not have.
        const bool beforeLogon = m_context.isOperatingMode(OM_START_BEFORE_LOGON);
        // If both modes are on, Start Before Logon decides: the prompt gets its text and code
        // 1002, not 1003.
        const std::string text = beforeLogon
                                     ? "The requested authentication type is not supported during Start Before Logon."
                                     : "The requested authentication type is not supported in Kestrelink CLI.";
        errorNotice(text, false, "");
        if (hasGroupChoice(prompt))
        {
            // Another group may not need single sign-on: the attempt goes on.
            m_sso.cleanupSsoData();
        }
        else
        {
            // With at most one group there is nothing else to try: the prompt changes its type and
            // handOverIkev2Prompt cancels the authentication after handing it over.
            prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
            cancel = true;
        }
        prompt.removeMatchingPromptEntry(Prompt_SSO);
        prompt.setAuthenticationErrorMessage(text);
        prompt.setAuthenticationError(beforeLogon ? kSsoUnsupportedBeforeLogon : kSsoUnsupportedInCli);
        // checkRelayedAnswers turns away a prompt that carries a response error, so none may be
        // left for the group choice that can follow.
        prompt.setResponseError(UserResponseError_None);
        handOverIkev2Prompt(prompt, cancel);
        return 0;
    }
    // A form with an error but no entries is handed over as well, so that the error reaches the
    // user.
    if (prompt.countPromptEntry() > 0 || prompt.hasAuthenticationError())
    {
        const int error = prompt.getAuthenticationError();
        if (error == kAuthErrorNotice || error == kAuthErrorNoticeWithUrl)
        {
            // The type changes before the external browser test further down. An external browser
            // prompt with code 9 is therefore no longer one when that test runs: it is not
            // submitted automatically, and it is cancelled after the handover.
            prompt.setConnectPromptType(ConnectPromptType_StateAndHost);
            cancel = true;
        }
        if (error == kAuthErrorCertTimeout)
        {
            m_certificates.offerManualEnrollment(prompt);
        }
        const bool lastWasSso = isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser);
        // With code 108 and one group the prompt becomes a StateAndHost one, though this alone
        // does not cancel the attempt; with two groups it keeps its type and the user can pick the
        // other.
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
        return 0;
    }
    // Reached only without entries and without an error, so the answer can go out without waiting
    // for the user.
    if (prompt.getConnectPromptType() == ConnectPromptType_SsoExternalBrowser)
    {
        // Only the posture token is checked.
        m_clientIfc.notice(prompt.getMessage(), MsgType_Info);
        m_connectIfcData.setVerifyNimbrelTokenOnly();
        m_answers.sendResponse(prompt);
    }
    else if (m_connectIfcData.getResponseType() == ConnectIfcData::RT_AUTH_PENDING)
    {
        startSsoAuthPollTimer();
    }
    return 0;
}

// True only if there is something to switch to: a form without a group list or with one option
// gives false, two options give true.
bool ConnectMgr::hasGroupChoice(const ConnectPromptInfo& prompt)
{
    const PromptEntry* groups = prompt.getPromptEntry(PromptEntry::GroupList);
    return groups != nullptr && groups->getValueOptions().size() > 1;
}

// The prompt is stored and shown before anything is cancelled, so the user gets the explanation
// first. A failed cancel is only logged.
void ConnectMgr::handOverIkev2Prompt(ConnectPromptInfo& prompt, bool cancel)
{
    m_connectIfcData.setUserPromptDisplayed();
    m_connectPrompt = prompt;
    m_clientIfc.setUserPrompt(prompt);
    if (cancel)
    {
        m_sso.handleSsoLogout();
        if (const long status = cancelUserAuth(true); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "ConnectMgr::cancelUserAuth", status, nullptr, nullptr);
        }
    }
}

// Offers the prompt to each dialogue that may own it before treating it as a form. Failures to
// send are logged and not returned, so the caller does not learn of them.
void ConnectMgr::sendResponseIkev2(ConnectPromptInfo& prompt)
{
    // The gateway's certificate authority, chosen in a relayed form.
    if (prompt.useEnrollmentCA() && m_localAnswers.startLocalEnrollment(prompt))
    {
        return;
    }
    // The multiple certificate check has to come first. It declines when the agent's signing
    // request owns the PIN, whereas answerCertPinIkev2 takes any certificate store password
    // request and resets the connection if no signing is pending.
    if (answerMultiCertPinIkev2(prompt) || answerCertPinIkev2(prompt))
    {
        return;
    }
    if (isAggAuthEnabled())
    {
        if (!m_tokenPages.prepareAnswer(prompt))
        {
            return;
        }
        CredentialList answers;
        m_answers.collectFormAnswers(prompt, answers);
        // The check runs first because it can add the posture token to the answers, which must be
        // there before the reply document is built. When either call claims the answers, nothing
        // more is sent here.
        if (!checkRelayedAnswers(prompt, answers) || m_sso.answerBySingleSignOn(prompt, answers))
        {
            return;
        }
        std::string document;
        m_aggAuth.CreateAuthReplyXML(answers, document, nullptr);
        const long status = m_agentReplies.sendAggAuthResponseToAgent(document, false, true, false);
        SecureString<std::string>::Reset(document);
        m_connectIfcData.clearCredentialsMap();
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendAggAuthResponseToAgent", status, nullptr, nullptr);
        }
        return;
    }
    if (userInputValidEap(prompt))
    {
        generateResponseIkev2(prompt);
    }
}

// A prompt that lacks either password field passes, since there is nothing to compare. On a
// mismatch, such as "abc" against "abd", both fields are emptied, the prompt is shown again and
// nothing goes to the agent.
bool ConnectMgr::userInputValidEap(ConnectPromptInfo& prompt)
{
    PromptEntry* password = prompt.getPromptEntry(PromptEntry::Password);
    PromptEntry* verify = prompt.getPromptEntry("verify_password");
    if (password == nullptr || verify == nullptr || password->getTrueValue() == verify->getTrueValue())
    {
        return true;
    }
    VQC_LOG_DEBUG('E', "Invalid user input.");
    m_clientIfc.notice("Passwords do not match.", MsgType_Error);
    m_connectIfcData.clearCredentialsMap();
    password->setValue("");
    verify->setValue("");
    m_clientIfc.setUserPrompt(prompt);
    return false;
}

// Accepts only an EAP prompt; any other type is logged and sends nothing. A missing entry leaves
// its value empty, and if a name occurs twice the last one counts.
void ConnectMgr::generateResponseIkev2(ConnectPromptInfo& prompt)
{
    if (prompt.getConnectPromptType() != ConnectPromptType_Eap)
    {
        VQC_LOG_DEBUG('E', "Invalid prompt type [%d] when credentials returned",
                      static_cast<int>(prompt.getConnectPromptType()));
        return;
    }
    std::string identity;
    std::string password;
    for (const PromptEntry* entry : prompt.getListPromptEntry())
    {
        if (entry == nullptr)
        {
            continue;
        }
        if (entry->getPromptName() == PromptEntry::Username)
        {
            identity = entry->getTrueValue();
        }
        else if (entry->getPromptName() == PromptEntry::Password)
        {
            SecureString<std::string>::Reset(password);
            password = entry->getTrueValue();
        }
    }
    const long status = m_agentReplies.sendEapCredentialsResponseToAgent(identity, password);
    SecureString<std::string>::Reset(password);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::sendEapCredentialsResponseToAgent", status, nullptr, nullptr);
    }
}

// Returns true when the prompt was a certificate store PIN, even if using it failed, so that
// sendResponseIkev2 does not go on to send the PIN as a form answer.
bool ConnectMgr::answerCertPinIkev2(ConnectPromptInfo& prompt)
{
    if (m_pLocalRequest == nullptr || m_pLocalRequest->m_requestType != LocalRequest::CERT_STORE_PASSWORD)
    {
        return false;
    }
    m_pLocalRequest.reset();
    bool signingPending = false;
    {
        // The lock covers only the access to the signing request; it is released before the
        // connection is reset or the signing is run.
        CAutoLock guard(m_userAuthLock);
        if (m_certSigningRequest.cert != nullptr)
        {
            signingPending = true;
            if (const PromptEntry* pin = prompt.getPromptEntry(CertStorePswdTag); pin != nullptr)
            {
                m_certSigningRequest.cert->setCertPin(pin->getTrueValue());
            }
        }
    }
    // Must follow the copy of the PIN into the certificate, which reads it from this prompt.
    prompt.clearPasswordData();
    m_connectIfcData.clearCredentialsMap();
    // Both halves are needed: a certificate to sign with and an agent request still waiting for
    // the signature.
    if (!signingPending || !m_agentReplies.hasPendingUserAuthRequest())
    {
        VQC_LOG_DEBUG('E', "Unexpected cert pin response");
        m_cancel.resetConnection(true);
        return true;
    }
    if (const long status = handleCertSigningRequest(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::handleCertSigningRequest", status, nullptr, nullptr);
    }
    return true;
}

// Always returns 0; a failed send is only logged.
long ConnectMgr::resendAuthPollRequestIkev2()
{
    if (isAggAuthEnabled())
    {
        // The poll document stays stored: every later poll sends it again.
        const long status =
            m_agentReplies.sendAggAuthResponseToAgent(m_connectIfcData.getAggAuthRequest(), false, true, false);
        m_connectIfcData.clearCredentialsMap();
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "sendResponseIkev2", status, nullptr, nullptr);
        }
        return 0;
    }
    // Without aggregate authentication the poll repeats the credentials held in the current
    // prompt, after the same password check as a first answer.
    ConnectPromptInfo prompt = m_clientIfc.getConnectPromptInfo();
    if (userInputValidEap(prompt))
    {
        generateResponseIkev2(prompt);
    }
    return 0;
}

std::shared_ptr<UserPreferences> ConnectMgr::getGlobalPreferences()
{
    return m_context.getGlobalPreferences();
}
