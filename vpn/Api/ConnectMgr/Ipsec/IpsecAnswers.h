#pragma once

#include <string>

class AgentReplies;
class Answers;
class AttemptCertificates;
class AttemptContext;
class CancelAndLogout;
class ConnectPromptInfo;
class CredentialList;
class DialogueChecks;
class IpsecCertificates;
class IpsecRelay;
class LocalAnswers;
class PromptTexts;
class ReplyReader;
class SingleSignOn;
class SsoSession;
class Teardown;
class TokenPages;
class UserAuthenticationTlv;

// The gateway dialogue of an IPsec attempt, relayed by the agent: the gateway's
// aggregate-authentication documents (read as on the SSL road; the reply goes
// back through the agent at once, or after the user answered the prompt the
// document asked for), the EAP credentials prompt and its answer, the
// single-sign-on poll, and the logout.
class IpsecAnswers
{
public:
    IpsecAnswers(AttemptContext& context, ReplyReader& replyReader, AgentReplies& replies, IpsecRelay& relay,
                 TokenPages& tokenPages, Answers& answers, PromptTexts& promptTexts, DialogueChecks& checks,
                 LocalAnswers& localAnswers, SingleSignOn& sso, SsoSession& ssoSession, CancelAndLogout& cancel,
                 Teardown& teardown, AttemptCertificates& certificates, IpsecCertificates& ipsecCerts);
    IpsecAnswers(const IpsecAnswers&) = delete;
    IpsecAnswers& operator=(const IpsecAnswers&) = delete;

    // The request handlers; a reply goes at once or after the user's answer.
    [[nodiscard]] long processAggAuthRequest(const UserAuthenticationTlv& request);
    [[nodiscard]] long processEapCredentials(const UserAuthenticationTlv& request);
    // The relayed gateway document: the reply text to send at once, or none when a
    // prompt went to the user (the answer is sent by sendResponseIkev2).
    [[nodiscard]] long processResponseStringFromSGIkev2(const std::string& xml, std::string& reply, bool& certificate,
                                                        bool& bannerAccepted, bool& aggAuthCertificate);
    // The user's answer to a relayed prompt: to the gateway through the agent.
    void sendResponseIkev2(ConnectPromptInfo& prompt);

private:
    // A document that could not be read: the IPsec tunnel ends where the posture
    // scan or HTTPS access cannot go on.
    [[nodiscard]] long reportUnprocessedReply();
    // The session came: the post-login banner (declined: the logout document is
    // the reply) and the remembered preferences.
    void processSessionReply(std::string& reply, bool& bannerAccepted);
    // Single sign-on needs a browser this client does not have: refused, and the
    // attempt ends unless another group may be chosen.
    void refuseEmbeddedSsoIkev2(ConnectPromptInfo& prompt);
    // The relayed form's prompt for the user (a notice form ends the attempt).
    void handOverRelayedPrompt(ConnectPromptInfo& prompt);
    // Hands a relayed form's prompt to the application; with cancel the attempt
    // then ends (the form only told the user something).
    void handOverIkev2Prompt(ConnectPromptInfo& prompt, bool cancel);
    static bool hasGroupChoice(const ConnectPromptInfo& prompt);
    // The answers of a relayed form before they are sent: the same checks as on the
    // SSL road (refused input shows the prompt again and the agent's request waits;
    // a posture token the gateway does not confirm ends the attempt), the posture
    // token added, a failure of the user interface answered. True when the answers
    // are to be sent.
    bool checkRelayedAnswers(ConnectPromptInfo& prompt, CredentialList& answers);

    AttemptContext& m_context;
    ReplyReader& m_replyReader;
    AgentReplies& m_replies;
    IpsecRelay& m_relay;
    TokenPages& m_tokenPages;
    Answers& m_answers;
    PromptTexts& m_promptTexts;
    DialogueChecks& m_checks;
    LocalAnswers& m_localAnswers;
    SingleSignOn& m_sso;
    SsoSession& m_ssoSession;
    CancelAndLogout& m_cancel;
    Teardown& m_teardown;
    AttemptCertificates& m_certificates;
    IpsecCertificates& m_ipsecCerts;
};
