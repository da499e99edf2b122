#pragma once

#include "Api/ConnectMgr/Attempt/StepOutcome.h"

class Attempt;
class AttemptContext;
class BrowserLogin;
class CertificateSteps;
class ConnectPromptInfo;
class DialogueChecks;
class FormAnswers;
class GatewayLink;
class TokenPages;

// The user's answers to a gateway prompt on the SSL road, on their way to the
// gateway: taken for the attempt (the automatic preferences, the token manager),
// checked and moved into the next request (query parameters of the form
// dialogue, the credentials of the next document, the proxy credentials), and
// sent; the reply is then to be examined. A refused answer shows the prompt
// again; an answer that carries a failure of the user interface is answered
// here.
class Answers
{
public:
    Answers(AttemptContext& context, FormAnswers& formAnswers, TokenPages& tokenPages, CertificateSteps& certSteps,
            DialogueChecks& checks, BrowserLogin& browserLogin, GatewayLink& link);
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    // The user's answers to the prompt (tokenPage: the automatic answer of a token
    // page) taken for the attempt: the local answers next, or failed (a cancelled
    // prompt, the token input), or done when the attempt has no conversation left.
    StepOutcome sendResponse(Attempt& attempt, ConnectPromptInfo& prompt, bool tokenPage);
    // The answers that are the gateway's, prepared as the next request: sent next,
    // or the prompt shown again, or failed, or the request cancelled.
    StepOutcome sendToGateway(Attempt& attempt, ConnectPromptInfo& prompt);
    // Sends the prepared request (on the open connection or a new one); the
    // credentials and the document it carried are emptied once it is sent (the
    // document stays for the retry of a request that never reached the gateway).
    // Its reply is to be examined next, or failed (logged) when the request could
    // not be made.
    StepOutcome sendAnswers(Attempt& attempt, bool onOpenConnection);
    // Once a request with the answers went: the credentials and the document that
    // carried them are wiped, whatever the reply (an empty one included), but for
    // a request that never reached the gateway, which keeps them for its retry to
    // the same gateway (on its other address, or through the proxy once it has
    // its credentials). The retry, once sent, ends here too.
    static void forgetSentAnswers(Attempt& attempt);

private:
    // The request that carries the answers, prepared: sendAnswers(true) next, or
    // what the answers led to instead.
    StepOutcome prepareRequest(Attempt& attempt, ConnectPromptInfo& prompt);
    // The aggregate-authentication auth-reply of the answers.
    StepOutcome prepareAuthReply(Attempt& attempt, ConnectPromptInfo& prompt);

    AttemptContext& m_context;
    FormAnswers& m_formAnswers;
    TokenPages& m_tokenPages;
    CertificateSteps& m_certSteps;
    DialogueChecks& m_checks;
    BrowserLogin& m_browserLogin;
    GatewayLink& m_link;
};
