#pragma once

class Attempt;
class AttemptContext;
class AttemptTimers;
class BrowserLogin;
class GatewayLink;
class IpsecRelay;
class StepOutcome;
class Teardown;

// The gateway's poll while a browser login runs (the poll event): past the
// login's deadline the request is cancelled; otherwise the poll document goes to
// the gateway (relayed by the agent on the IPsec road) and its reply is to be
// examined. A failed poll is asked again while the poll timer runs; otherwise it
// ends the attempt and cancels the request. The answers that start the login
// are BrowserLogin's, the session's values SsoSession's.
class SingleSignOn
{
public:
    SingleSignOn(AttemptContext& context, BrowserLogin& browserLogin, Teardown& teardown, GatewayLink& link,
                 IpsecRelay& relay, AttemptTimers& timers);
    SingleSignOn(const SingleSignOn&) = delete;
    SingleSignOn& operator=(const SingleSignOn&) = delete;

    // One poll: cancel past the deadline; the reply's examination next on the SSL
    // road; done on the IPsec road (the gateway's answer comes as the agent's next
    // request); failed with the status when the poll could not be sent.
    StepOutcome resendAuthPollRequest(Attempt& attempt);
    // The poll's reply failed the examination: done while the poll timer runs (it
    // is asked again), otherwise the failure is reported, the attempt's objects
    // reset and the request is to be cancelled (with the reply's last error).
    StepOutcome endFailedPoll(Attempt& attempt);

private:
    AttemptContext& m_context;
    BrowserLogin& m_browserLogin;
    Teardown& m_teardown;
    GatewayLink& m_link;
    IpsecRelay& m_relay;
    AttemptTimers& m_timers;
};
