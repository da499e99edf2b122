#pragma once

#include <optional>
#include <string>

#include "Api/ConnectMgr/Attempt/StepOutcome.h"

class AgentReplies;
class Attempt;
class AttemptCertificates;
class AttemptContext;
class AttemptPosture;
class AttemptTimers;
class BrowserLogin;
class ConnectPromptInfo;
class CredentialList;
class DialogueChecks;
class FormAnswers;
class IpsecCertificates;
class IpsecRelay;
class PromptTexts;
class ReplyReader;
class SsoSession;
class Teardown;
class TokenPages;
class UserAuthenticationTlv;

// The gateway dialogue of an IPsec attempt, relayed by the agent: the gateway's
// aggregate-authentication documents (read as on the SSL road; the reply goes
// back through the agent once what the document led to is done, or after the
// user answered the prompt the document asked for), the EAP credentials prompt
// and its answer, and the single-sign-on answers.
class IpsecAnswers
{
public:
    IpsecAnswers(AttemptContext& context, ReplyReader& replyReader, AgentReplies& replies, IpsecRelay& relay,
                 TokenPages& tokenPages, FormAnswers& formAnswers, PromptTexts& promptTexts, DialogueChecks& checks,
                 BrowserLogin& browserLogin, SsoSession& ssoSession, Teardown& teardown,
                 AttemptCertificates& certificates, IpsecCertificates& ipsecCerts, AttemptPosture& posture,
                 AttemptTimers& timers);
    IpsecAnswers(const IpsecAnswers&) = delete;
    IpsecAnswers& operator=(const IpsecAnswers&) = delete;

    // The agent's relayed gateway document read: what it leads to (a prompt to
    // answer without the user, the request cancelled); the reply it asks for is
    // held for sendHeldReply. Failed with the status when it could not be read.
    StepOutcome processAggAuthRequest(Attempt& attempt, const UserAuthenticationTlv& request);
    // The reply held by processAggAuthRequest to the agent, once; its status (0
    // when none is held).
    [[nodiscard]] long sendHeldReply();
    // The held reply goes unsent (wiped): its request was cancelled.
    void forgetHeldReply();
    // The EAP credentials prompt for the user; its answer comes to sendResponseIkev2.
    [[nodiscard]] long processEapCredentials(Attempt& attempt, const UserAuthenticationTlv& request);
    // The relayed gateway document: the reply text to send, and what the document
    // leads to.
    StepOutcome processResponseStringFromSGIkev2(Attempt& attempt, const std::string& xml, std::string& reply,
                                                 bool& certificate, bool& bannerAccepted, bool& aggAuthCertificate);
    // The user's answer to a relayed prompt (tokenPage: the token manager's own
    // answer to a token page, which it does not take as the user's input again),
    // its user name and group remembered and its prompt's type kept as the last
    // connect type: to the gateway through the agent, or the local enrollment
    // next, or what the answer led to (failed when the token manager could not
    // process the input, which it sees in every answer but the enrollment's).
    StepOutcome sendResponseIkev2(Attempt& attempt, ConnectPromptInfo& prompt, bool tokenPage);

private:
    // A document that could not be read: the IPsec tunnel ends where the posture
    // scan or HTTPS access cannot go on; CONNECTMGR_ERROR_UNABLE_TO_PROCESS_AGGAUTH.
    [[nodiscard]] long reportUnprocessedReply(Attempt& attempt);
    // The session came: the post-login banner (declined: the logout document is
    // the reply) and the remembered preferences.
    void processSessionReply(Attempt& attempt, std::string& reply, bool& bannerAccepted);
    // Single sign-on needs a browser this client does not have: refused, and the
    // attempt ends unless another group may be chosen.
    StepOutcome refuseEmbeddedSsoIkev2(Attempt& attempt, ConnectPromptInfo& prompt);
    // The relayed form's prompt for the user (a notice form ends the attempt).
    StepOutcome handOverRelayedPrompt(Attempt& attempt, ConnectPromptInfo& prompt);
    // Hands a relayed form's prompt to the application; with cancel the request
    // is then cancelled (the form only told the user something).
    StepOutcome handOverIkev2Prompt(Attempt& attempt, ConnectPromptInfo& prompt, bool cancel);
    static bool hasGroupChoice(const ConnectPromptInfo& prompt);
    // The answers of a relayed form before they are sent: the same checks as on the
    // SSL road (refused input shows the prompt again and the agent's request waits;
    // a posture token the gateway does not confirm fails the attempt), the posture
    // token added, a failure of the user interface answered. Nothing when the
    // answers are to be sent.
    std::optional<StepOutcome> checkRelayedAnswers(Attempt& attempt, ConnectPromptInfo& prompt,
                                                   CredentialList& answers);
    // An answer that cannot go on ends the attempt: the agent is told to
    // disconnect, then the attempt fails (DISCONNECTED).
    StepOutcome endAttempt(Attempt& attempt);

    AttemptContext& m_context;
    ReplyReader& m_replyReader;
    AgentReplies& m_replies;
    IpsecRelay& m_relay;
    TokenPages& m_tokenPages;
    FormAnswers& m_formAnswers;
    PromptTexts& m_promptTexts;
    DialogueChecks& m_checks;
    BrowserLogin& m_browserLogin;
    SsoSession& m_ssoSession;
    Teardown& m_teardown;
    AttemptCertificates& m_certificates;
    IpsecCertificates& m_ipsecCerts;
    AttemptPosture& m_posture;
    AttemptTimers& m_timers;
    // The reply to the agent's relayed document, held until what it led to is done.
    std::string m_heldReply;
    bool m_heldCertificate = false;
    bool m_heldBannerAccepted = true;
    bool m_heldAggAuthCertificate = false;
};
