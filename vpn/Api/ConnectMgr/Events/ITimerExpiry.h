#pragma once

// What the manager's two timers lead to when they fire (on the manager's thread,
// inside the loop's timer check).
class ITimerExpiry
{
public:
    virtual ~ITimerExpiry() = default;

    // The user left the prompt unanswered: the authentication is cancelled.
    virtual void onAuthIdleTimeout() = 0;
    // The next status poll of a browser login is due.
    virtual void onSsoAuthPollDue() = 0;
};
