#pragma once

#include <string>

class Attempt;
class AttemptContext;
class AttemptTimers;
class ConnectEvents;
class IConnectMgrAgent;
class SsoSession;
class Teardown;

// The user's cancel of a running authentication, at once or deferred to the
// manager's thread; the logout and the reset it needs are Teardown's. Only the
// manager and its drive cancel: the steps ask for it in their outcome.
class CancelAndLogout
{
public:
    CancelAndLogout(AttemptContext& context, IConnectMgrAgent& agent, SsoSession& ssoSession, Teardown& teardown,
                    ConnectEvents& events, AttemptTimers& timers);
    CancelAndLogout(const CancelAndLogout&) = delete;
    CancelAndLogout& operator=(const CancelAndLogout&) = delete;

    // Cancels the running authentication once per request: with defer the rest
    // runs as the cancel event on the manager's thread (handleDeferredCancel);
    // otherwise at once: logout (SSL with aggregate authentication), the agent's
    // disconnect (of a tunnel it was handed too), the cancel notice to the agent,
    // and then DISCONNECTED. Until then the cancel is under way.
    [[nodiscard]] long cancelUserAuth(bool defer);
    // The cancel's event on the manager's thread.
    void handleDeferredCancel();
    // Whether this thread is in a cancel that reports the attempt's end (its
    // DISCONNECTED for the application).
    static bool isReportingItsEnd() { return st_reportingEnd; }

private:
    // Empties the single-sign-on values unless the gateway gave a session cookie;
    // on the attempt's own thread (a deferred cancel does it in its event).
    void cleanupSsoDataOfUnauthenticated();
    // The agent's disconnect: of a tunnel it was handed, or of one it reports.
    void disconnectAgent();
    // The cancel has done its work: DISCONNECTED for the application.
    void endCancel(Attempt& attempt, bool updateStateMessage);

    static thread_local bool st_reportingEnd;

    AttemptContext& m_context;
    IConnectMgrAgent& m_agent;
    SsoSession& m_ssoSession;
    Teardown& m_teardown;
    ConnectEvents& m_events;
    AttemptTimers& m_timers;
};
