#pragma once

class Answers;
class AttemptContext;
class ConnectPromptInfo;
class ReplyLoop;
class SslRoad;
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
    LocalAnswers(AttemptContext& context, Teardown& teardown, Answers& answers, ReplyLoop& replyLoop, SslRoad& sslRoad);
    LocalAnswers(const LocalAnswers&) = delete;
    LocalAnswers& operator=(const LocalAnswers&) = delete;

    // True when the answer was taken here (the caller sends nothing).
    bool answerLocally(ConnectPromptInfo& prompt);
    // The user chose the gateway's certificate authority: after the store warning
    // the enrollment request is made and fetched. False when the gateway offers no
    // enrollment link.
    bool startLocalEnrollment(ConnectPromptInfo& prompt);

private:
    // On the IPsec road the agent ends the tunnel under negotiation and the
    // enrollment runs as a plain HTTPS exchange on a new connection.
    void leaveIpsecForLocalEnrollment();
    void answerClientCertPin(ConnectPromptInfo& prompt);
    void answerImportPassword(ConnectPromptInfo& prompt);

    AttemptContext& m_context;
    Teardown& m_teardown;
    Answers& m_answers;
    ReplyLoop& m_replyLoop;
    SslRoad& m_sslRoad;
};
