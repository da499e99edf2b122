#pragma once

#include "Api/ConnectMgr/Attempt/StepOutcome.h"

class Attempt;
class AttemptContext;
class ConnectPromptInfo;
class DialogueChecks;
class Teardown;

// The answers that stay with the connection manager instead of going to the
// gateway: the choice of the gateway's local certificate authority (the
// aggregate-authentication session is left, on the IPsec road the agent's
// exchange, and the enrollment link is fetched as a plain form request; its
// PKCS#12 reply is imported, the connection then starts again with the new
// certificate), the password of that import, and the PIN of the TLS client key,
// given to the key before the handshake that needed it is made again.
class LocalAnswers
{
public:
    LocalAnswers(AttemptContext& context, Teardown& teardown, DialogueChecks& checks);
    LocalAnswers(const LocalAnswers&) = delete;
    LocalAnswers& operator=(const LocalAnswers&) = delete;

    // The answer taken here, and what it leads to; the answer goes to the gateway
    // next when it is none of these.
    StepOutcome answerLocally(Attempt& attempt, ConnectPromptInfo& prompt);
    // The user chose the gateway's certificate authority, and the gateway offers
    // its enrollment link: after the store warning the enrollment request is made,
    // the choice becomes the last connect type, and the link is to be fetched next.
    // Failed when the user declines the warning.
    StepOutcome startLocalEnrollment(Attempt& attempt, ConnectPromptInfo& prompt);

private:
    // On the IPsec road the agent ends the tunnel under negotiation and the
    // enrollment runs as a plain HTTPS exchange on a new connection.
    void leaveIpsecForLocalEnrollment(Attempt& attempt);
    StepOutcome answerClientCertPin(Attempt& attempt, ConnectPromptInfo& prompt);
    StepOutcome answerImportPassword(Attempt& attempt, ConnectPromptInfo& prompt);

    AttemptContext& m_context;
    Teardown& m_teardown;
    DialogueChecks& m_checks;
};
