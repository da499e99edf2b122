#pragma once

#include <ctime>
#include <string>

#include "Api/Gateway/ConnectIfcData.h"

class Answers;
class AttemptContext;
class CancelAndLogout;
class ConnectPromptInfo;
class CredentialList;
class GatewayLink;
class IpsecRelay;
class ReplyLoop;
class SsoSession;
class Teardown;
class TokenPages;

// Single sign-on of an attempt: the login in the default browser with the poll of
// the gateway while the browser runs, the refusal of an embedded browser where
// this client has none, and the hand-off of a reply's prompt that the browser
// login or a token page answers without the user. The session's values and its
// logout are SsoSession's.
class SingleSignOn
{
public:
    SingleSignOn(AttemptContext& context, SsoSession& session, CancelAndLogout& cancel, Teardown& teardown,
                 TokenPages& tokenPages, Answers& answers, ReplyLoop& replyLoop, GatewayLink& link, IpsecRelay& relay);
    SingleSignOn(const SingleSignOn&) = delete;
    SingleSignOn& operator=(const SingleSignOn&) = delete;

    // Starts the login in the default browser for the validated answers and the
    // poll of the gateway; a failure is shown and cancels the request.
    void startBrowserSso(const CredentialList& answers);
    // The poll after the browser was opened: its deadline (120 s on the manager's
    // clock), the auth-poll document, the poll event and the SSOPOLLING state.
    void startSsoAuthPoll(const std::string& hashMethod, const CredentialList& answers);
    // One poll (the poll event): past the deadline the request is cancelled;
    // otherwise the poll document goes to the gateway and its reply is examined.
    [[nodiscard]] long resendAuthPollRequest();
    // The answers of a single-sign-on prompt: the default-browser login starts,
    // or embedded single sign-on is refused here (command line, logon screen).
    // True when the answer was taken over and nothing is to be sent.
    bool answerBySingleSignOn(ConnectPromptInfo& prompt, const CredentialList& answers);
    // The hand-off of a reply's prompt: polls again while the gateway waits for
    // the browser, answers token pages and prompt-less browser logins at once,
    // refuses embedded single sign-on here. True when the reply was handled
    // (ok is the outcome); false when the prompt is to be shown.
    bool handOffSsoOrTokenPrompt(ConnectPromptInfo& prompt, ConnectIfcData::ResponseType type, bool& ok);

private:
    void refuseEmbeddedSso(ConnectPromptInfo& prompt, bool logonScreen);

    AttemptContext& m_context;
    SsoSession& m_session;
    CancelAndLogout& m_cancel;
    Teardown& m_teardown;
    TokenPages& m_tokenPages;
    Answers& m_answers;
    ReplyLoop& m_replyLoop;
    GatewayLink& m_link;
    IpsecRelay& m_relay;
    std::time_t m_ssoPollDeadline = 0;
};
