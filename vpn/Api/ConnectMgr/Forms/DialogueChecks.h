#pragma once

class AttemptContext;
class ConnectPromptInfo;

// The checks of the dialogue that decide how a form or an answer goes on:
// whether a form that carries the gateway's authentication error is shown for
// another answer or only shows the error, the error after a login in an embedded
// browser, and the posture token the gateway must have confirmed before the
// answers go out.
class DialogueChecks
{
public:
    explicit DialogueChecks(AttemptContext& context);
    DialogueChecks(const DialogueChecks&) = delete;
    DialogueChecks& operator=(const DialogueChecks&) = delete;

    // Whether a form that carries the gateway's authentication error is shown for
    // another answer (true) or only shows the error and ends the attempt (false).
    // Errors 9 and 112 only show. A form with nothing to answer only shows, unless
    // it offers enrollment after a certificate time-out (86); one with several
    // entries is shown; one with a single entry is shown when that is the password
    // or a choice of groups, or, outside Always On, when it offers enrollment.
    bool keepsPromptWithAuthError(const ConnectPromptInfo& prompt);
    // The gateway's authentication error on the reply to single sign-on in an
    // embedded browser (the last connect type 5), other than 9, 91 and 112: the
    // prompt loses its single-sign-on entries and carries the gateway's text, or
    // "Authentication failed due to unexpected error." when it gave none (shown
    // then, and the gateway's own text when nothing is left to answer). True when
    // the rule applied; ok is then true only when the prompt offers another group.
    bool processEmbeddedSsoAuthError(ConnectPromptInfo& prompt, bool& ok);
    // Before the answers go out: a posture token of the attempt must be confirmed by
    // the gateway (shows the scan's text while it still runs). False when it is not:
    // the failure is shown, the response type becomes 9 and the posture data and
    // the attempt's credentials are dropped.
    bool confirmPostureToken();
    // Whether the gateway offers the enrollment link of its certificate authority,
    // which the user chose (logged when it does not).
    bool offersLocalEnrollment();

private:
    AttemptContext& m_context;
};
