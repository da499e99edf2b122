#pragma once

#include <ctime>
#include <string>

#include "Api/Gateway/ConnectIfcData.h"

class Answers;
class AttemptContext;
class CancelAndLogout;
class ConnectPromptInfo;
class CredentialList;
class IpsecAnswers;
class ReplyLoop;
class SslRoad;
class TokenPages;

// Single sign-on of an attempt: the session id and its hash that the login URL
// carries, the login in the default browser with the poll of the gateway while
// the browser runs, the refusal of an embedded browser where this client has
// none, the single-sign-on logout at the end, and the hand-off of a reply's prompt
// that the browser login or a token page answers without the user.
class SingleSignOn
{
public:
    SingleSignOn(AttemptContext& context, CancelAndLogout& cancel, TokenPages& tokenPages, Answers& answers,
                 ReplyLoop& replyLoop, SslRoad& sslRoad, IpsecAnswers& ipsecAnswers);
    SingleSignOn(const SingleSignOn&) = delete;
    SingleSignOn& operator=(const SingleSignOn&) = delete;

    // A random session id (64 upper-case hex characters and a NUL) and its Base64
    // form into the attempt; the status of the random source.
    [[nodiscard]] long generateSsoSessionId();
    // The digest (named by the attempt's hash algorithm) of the session id as
    // upper-case hex and its Base64 form into the attempt; the id is then wiped.
    // CONNECTMGR_ERROR_BAD_PARAMETER without an id.
    [[nodiscard]] long generateSsoSessionIdHash();
    // The login URL with its first "{session}" replaced by the session hash in
    // Base64; a new id is made for it. Empty on any failure.
    std::string getSsoLoginUrl(ConnectPromptInfo& prompt);
    // The logout URL with its first "{session}" replaced by the session hash.
    std::string getSsoLogoutUrl();
    // "sha256", "sha384" or "sha512" for the attempt's hash algorithm;
    // CONNECTMGR_ERROR_UNEXPECTED for none.
    [[nodiscard]] long getHashAlgorithmString(std::string& out);
    // Opens an https URL in the desktop's default browser (its only argument).
    // CONNECTMGR_ERROR_INVALID_SSO_LOGIN_URL for an empty or non-https URL;
    // CONNECTMGR_ERROR_BROWSER_NOT_ALLOWED_AT_LOGON_SCREEN before logon.
    [[nodiscard]] long launchDefaultBrowser(const std::string& url);
    // Starts the login in the default browser for the validated answers and the
    // poll of the gateway; a failure is shown and cancels the request.
    void startBrowserSso(const CredentialList& answers);
    // The poll after the browser was opened: its deadline (120 s on the manager's
    // clock), the auth-poll document, the poll event and the SSOPOLLING state.
    void startSsoAuthPoll(const std::string& hashMethod, const CredentialList& answers);
    // One poll (the poll event): past the deadline the request is cancelled;
    // otherwise the poll document goes to the gateway and its reply is examined.
    [[nodiscard]] long resendAuthPollRequest();
    // The single-sign-on logout at the end of an attempt or a session, then cleanupSsoData.
    void handleSsoLogout();
    // Empties every single-sign-on value of the attempt.
    void cleanupSsoData();
    // The agent's single-sign-on logout URL: with the event model posted for the
    // manager's thread, else into the attempt at once.
    void setExternalSSOLogoutUrlFromAgent(const std::string& url);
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
    CancelAndLogout& m_cancel;
    TokenPages& m_tokenPages;
    Answers& m_answers;
    ReplyLoop& m_replyLoop;
    SslRoad& m_sslRoad;
    IpsecAnswers& m_ipsecAnswers;
    std::time_t m_ssoPollDeadline = 0;
};
