#pragma once

#include <list>
#include <string>

#include "Api/Model/ConnectPromptInfoBase.h"

class AttemptContext;
class CancelAndLogout;
class CertificateSteps;
class ConnectIfcData;
class ConnectPromptInfo;
class CredentialList;
class DialogueChecks;
class GatewayLink;
class IpsecAnswers;
class LocalAnswers;
class ReplyLoop;
class SingleSignOn;
class SsoSession;
class Teardown;
class TokenPages;

// The user's answers to a gateway prompt on their way to the gateway: checked,
// moved into the attempt (query parameters of the form dialogue, the credentials
// of the next document, the proxy credentials), sent, and the reply examined. A
// refused answer shows the prompt again; an answer that carries a failure of the
// user interface is answered here.
class Answers
{
public:
    Answers(AttemptContext& context, CancelAndLogout& cancel, Teardown& teardown, TokenPages& tokenPages,
            LocalAnswers& localAnswers, CertificateSteps& certSteps, DialogueChecks& checks, SingleSignOn& sso,
            SsoSession& ssoSession, ReplyLoop& replyLoop, GatewayLink& link, IpsecAnswers& ipsecAnswers);
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    // The user's answers to the prompt go to the gateway, and its reply is
    // examined; an attempt that fails there is reported and ended.
    void sendResponse(ConnectPromptInfo& prompt);
    // Moves the answers of a form prompt into the attempt: without a secret among
    // them and unless the document is posted, as query parameters of the form's
    // location; otherwise into the credentials the next request carries in its
    // body (never in a URL), with the form's hidden inputs when posted. A local
    // request keeps its password answers; the answer to the certificate password
    // prompt never leaves it. Proxy answers go into the attempt's proxy record.
    void generateResponse(ConnectIfcData& data, ConnectPromptInfo& prompt);
    // AggAuth::verifyCredentials of the answers; a refusal is shown as an error
    // notice with its text and gives false.
    bool userInputValid(const CredentialList& answers);
    // The answers of an auth-reply document in name order: every entry of prompt
    // but its banner, and the form's hidden inputs, except one named like an entry
    // of prompt (a hidden value never replaces the user's answer).
    void collectFormAnswers(const ConnectPromptInfo& prompt, CredentialList& answers);
    // An answer that carries the user interface's failure (an embedded browser or
    // a certificate step): nothing goes to the gateway. The failure's text is shown
    // as an error; when the user's prompt offers another group it comes back with
    // the failure's code and text (without its single-sign-on entries after an
    // embedded login), else the request is cancelled.
    void answerResponseError(UserResponseError error);
    // The authentication error code and text of a failure the user interface reported.
    static void getAuthErrInfoFromUserResponseError(UserResponseError error, std::string& text, int& code);
    // Input that userInputValid refused: nothing goes to the gateway; the prompt
    // the user submitted is shown again and the attempt goes on.
    void showPromptAgainAfterRefusedInput();
    // Sends the prepared request (on the open connection or a new one) and examines
    // the reply, connecting again while the reply asks for it; a failure ends the
    // attempt.
    void sendAndExamine(bool onOpenConnection);

private:
    // The answered entries of an EAP, embedded-browser or keep-authentication
    // prompt: as the request's query or its credentials; the certificate-store and
    // enrollment passwords stay with the local request.
    void addPromptAnswers(ConnectIfcData& data, ConnectPromptInfo& prompt, const std::list<std::string>& names,
                          bool asQuery, bool pendingPasswordRequest);
    // The proxy's credentials go to the attempt's proxy and to the agent.
    void answerProxyPrompt(ConnectIfcData& data, ConnectPromptInfo& prompt);
    // The request that carries the answers, prepared; false when nothing is to be
    // sent (a prompt was shown again or the attempt went elsewhere).
    bool prepareRequest(ConnectPromptInfo& prompt);
    // The aggregate-authentication auth-reply of the answers.
    bool prepareAuthReply(ConnectPromptInfo& prompt);
    // One request of sendAndExamine; the credentials it carried are emptied once
    // it is sent. False when it could not be made.
    bool sendAnswers(bool onOpenConnection);
    // The end of an attempt whose answer could not go on.
    void endAttemptWithFailure();

    AttemptContext& m_context;
    CancelAndLogout& m_cancel;
    Teardown& m_teardown;
    TokenPages& m_tokenPages;
    LocalAnswers& m_localAnswers;
    CertificateSteps& m_certSteps;
    DialogueChecks& m_checks;
    SingleSignOn& m_sso;
    SsoSession& m_ssoSession;
    ReplyLoop& m_replyLoop;
    GatewayLink& m_link;
    IpsecAnswers& m_ipsecAnswers;
};
