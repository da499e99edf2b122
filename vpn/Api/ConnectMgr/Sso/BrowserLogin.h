#pragma once

#include <ctime>
#include <string>

class AttemptContext;
class ConnectEvents;
class ConnectPromptInfo;
class CredentialList;
class SsoSession;

// The user's answers to a single-sign-on prompt, as both roads take them: the
// login in the default browser with the start of the gateway's poll (its
// deadline, its document, its first event), and the refusal of an embedded
// browser, which this client has none of, at the logon screen and on the command
// line. It sends nothing to the gateway and continues no attempt: what it leads
// to (the request cancelled, the prompt shown again) it returns.
class BrowserLogin
{
public:
    // How answerBySingleSignOn took the answers.
    enum class Answer
    {
        // Not a single-sign-on answer: it goes to the gateway.
        NotTaken,
        // Taken over here: nothing is to be sent.
        Taken,
        // Taken over here, and the request is to be cancelled.
        CancelRequest
    };

    BrowserLogin(AttemptContext& context, SsoSession& session, ConnectEvents& events);
    BrowserLogin(const BrowserLogin&) = delete;
    BrowserLogin& operator=(const BrowserLogin&) = delete;

    // Starts the login in the default browser for the validated answers and the
    // poll of the gateway; false (shown) when it could not start, and the request
    // is then to be cancelled.
    bool startBrowserSso(const CredentialList& answers);
    // The poll after the browser was opened: its deadline (120 s on the manager's
    // clock), the auth-poll document, the poll event and the SSOPOLLING state.
    void startSsoAuthPoll(const std::string& hashMethod, const CredentialList& answers);
    // Whether the poll's deadline has passed.
    bool isPollPastDeadline();
    // The answers of a single-sign-on prompt: the default-browser login starts,
    // or embedded single sign-on is refused here (command line, logon screen).
    Answer answerBySingleSignOn(ConnectPromptInfo& prompt, const CredentialList& answers);
    // Embedded single sign-on refused: the error shown, the prompt without its
    // single-sign-on entries and with the refusal's code and text.
    void refuseEmbeddedSso(ConnectPromptInfo& prompt, bool logonScreen);

private:
    AttemptContext& m_context;
    SsoSession& m_session;
    ConnectEvents& m_events;
    std::time_t m_ssoPollDeadline = 0;
};
